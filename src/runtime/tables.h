// Tables: open addressing with linear probing over prime sizes, traversal in
// slot order, and the tables' share of a collection.
#ifndef KEL_RUNTIME_TABLES_H
#define KEL_RUNTIME_TABLES_H

#include "kel.h"

namespace kel {

struct Node {
  Object key;   // a free slot has key tag TAG_NIL
  Object value;
};

struct Table {
  Table *next_table;
  Node *nodes;
  int node_count; // a prime of dimensions
  int used_count; // keys ever placed in a free slot
  unsigned char mark;
};

extern Table *listhead;
extern const int dimensions[];

Table *kel_createarray(int size_hint);
Object *kel_hashget(Table *t, const Object *key);
Object *kel_hashdefine(Table *t, const Object *key);
void kel_next(void);
int kelI_redimension(int n);
void kel_hashmark(Table *t);
int kel_hashcollector(void);
// Drops pending marking work after a collection was abandoned by an error.
void kelI_resetmarking(void);
// Slot index of key, or of the free slot where it would go.
int kelI_present(Table *t, const Object *key);

} // namespace kel

#endif
