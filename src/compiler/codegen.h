// The code generator: the state and emitters that the grammar's actions use
// to write bytecode in one pass, straight into the main code or the body of
// the function being defined.
//
// Variable descriptors: > 0 a global (symbol index + 1), < 0 a local
// (-(index + 1)), 0 an indexed variable whose table and key are pushed.
// Result descriptors of an expression: 0 one value pushed, > 0 an open call
// (the position of its result-count byte); of a list: <= 0 minus the number of
// values pushed, > 0 a list ending in an open call, whose result-count byte
// holds the number of values before it until the list is closed.
#ifndef KEL_COMPILER_CODEGEN_H
#define KEL_COMPILER_CODEGEN_H

#include "kel.h"
#include "bytecode/opcodes.h"

namespace kel {

struct InternedString;
struct TFunc;

constexpr int MAXLOCALS = 32;         // active and pending locals of one function
constexpr int MAXVAR = 32;            // targets of one assignment
constexpr int MAXFIELDS = 80;         // pending field names of open constructors
constexpr int RECORD_BLOCK_SIZE = 40; // fields one OP_SETRECORD stores at most
constexpr int MAX_LIST_BLOCK = 254;   // highest OP_SETLIST block number

// The code generator's part of the interpreter state.
struct CodegenState {
  int pc;                 // write position in the buffer in use
  unsigned char *basepc;  // the buffer in use
  int maxcurr;            // capacity of the buffer in use
  int maincode;           // main code position while a body is compiled
  int maxmain;            // main code capacity, likewise
  unsigned char **initcode; // the main record's code field
  TFunc *chunk_main;      // the main record of the chunk being compiled
  bool in_function;       // basepc is the function buffer
  // One buffer serves every function body; a finished body is copied out.
  unsigned char *funcCode;
  int maxcode;
  InternedString *localvar[MAXLOCALS];
  int nlocalvar;          // active locals of the function being compiled
  // The main code's locals, kept while a function body is compiled so that
  // the main code goes on addressing the locals it declared before the
  // definition.
  InternedString *main_localvar[MAXLOCALS];
  int main_nlocalvar;
  // With a tool's records (see LexerState): the main code's pending
  // local-variable records, which a function's follow and leave for the
  // main function when it closes.
  int main_vars;
  int varbuffer[MAXVAR];
  int nvarbuffer;         // targets in the assignment being compiled
  int lastline;           // line of the last OP_SETLINE written in the code being compiled
  int main_lastline;      // the main code's, while a function's is compiled (a tool's records)
  Word fields[MAXFIELDS]; // pending field names of open constructors
  int nfields;
};
void kelI_closecodegen(CodegenState &g);

// Raises a compile error with the position suffix; never returns.
[[noreturn]] void kelY_error(const char *message);

// Emitters.
void code_byte(int b);
void code_word(Word w);
void code_float(Number n);
void code_code(TFunc *f);
void code_word_at(int position, int value);
void code_number(Number x);
void code_jump_at(int slot, OpCode op, int displacement);

// Variables, locals and assignment targets.
void store_localvar(InternedString *name, int n);
void add_localvar(InternedString *name);
void add_varbuffer(int descriptor);
int kel_localname(InternedString *name);
int singlevar(InternedString *name);
void kel_pushvar(int descriptor);
void storesinglevar(int descriptor);
void kel_codestore(int i);
void code_assignment(int indexed, int list); // steps after the values of an assignment
void kel_codeadjust(int n);
int adjust_functioncall(int descriptor, int n);
void adjust_mult_assign(int targets, int list, int temporaries);
void close_block(int outer_nlocalvar);
void code_local_declaration(int names, int list);

// Calls, expression lists and returns.
int code_call(int method, int arguments);
int code_list_continue(int list);
int code_list_element(int count, int expression);
void codereturn(void);

// Function definitions.
int close_parlist(int dots);
void init_func(void);
void init_method(void);
TFunc *close_func(int line_defined);
void savemain(void);
void change2main(void);

// Control flow and table constructors.
void codeIf(int then_slot, int else_slot);
void codeIfEqJmp(int position, int target);
void push_field(Word constant);
void flush_list(int block, int n);
void flush_record(int n);

// Line records: an OP_SETLINE when debug information is on and line is new.
void kelI_codedebugline(int line);

} // namespace kel

#endif
