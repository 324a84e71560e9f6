// The superinstructions, declared once.  Each row names a superinstruction,
// the body its handler runs (one of the bodies in fused.inc, each of which
// states the shape of sequence it runs) and the sequence of plain handlers it
// stands for, each element one handler or a set of them (seq:: in
// translate.h).  Translation picks, for each entry, the longest row whose
// sequence the entries from there match; the handlers in fused.inc are made
// from the same rows, and their moves, operand reads, jumps and room on the
// stack are taken from the row's sequence, checked at compile time.
//
// Names: L a local, K a number constant, S a string constant, J the jump of a
// following IFFALSEJMP (taken when the test fails), _S a store into a local.
#ifndef KEL_VM_FUSED_H
#define KEL_VM_FUSED_H

// Arithmetic on locals and number constants, or on the top of the stack and
// one of them, the result pushed or stored into a local.
#define KEL_FUSED_ARITH(X, OP)                                     \
  X(OP##_LL, ARITH_ENTRIES, LOCAL, LOCAL, OP)                      \
  X(OP##_LK, ARITH_ENTRIES, LOCAL, NUMBER, OP)                     \
  X(OP##_L, ARITH_TOP, LOCAL, OP)                                  \
  X(OP##_K, ARITH_TOP, NUMBER, OP)                                 \
  X(OP##_LL_S, ARITH_ENTRIES_STORED, LOCAL, LOCAL, OP, SETLOCAL)   \
  X(OP##_LK_S, ARITH_ENTRIES_STORED, LOCAL, NUMBER, OP, SETLOCAL)  \
  X(OP##_L_S, ARITH_TOP_STORED, LOCAL, OP, SETLOCAL)               \
  X(OP##_K_S, ARITH_TOP_STORED, NUMBER, OP, SETLOCAL)
#define KEL_FUSED_ARITHMETIC(X) \
  KEL_FUSED_ARITH(X, ADD) KEL_FUSED_ARITH(X, SUB) KEL_FUSED_ARITH(X, MUL) KEL_FUSED_ARITH(X, DIV)

// A test and the jump after it.  Each of these rows has a twin that a
// backward jump to it runs (see KEL_HANDLER_LIST), so they are all here and
// only they end in IFFALSEJMP.  `~=' compiles to EQ NOT.
#define KEL_FUSED_ORDER(X, T)                                      \
  X(T##_J, ORDER_STACK, T, IFFALSEJMP)                             \
  X(T##_LL_J, ORDER_ENTRIES, LOCAL, LOCAL, T, IFFALSEJMP)          \
  X(T##_LK_J, ORDER_ENTRIES, LOCAL, NUMBER, T, IFFALSEJMP)         \
  X(T##_L_J, ORDER_TOP, LOCAL, T, IFFALSEJMP)                      \
  X(T##_K_J, ORDER_TOP, NUMBER, T, IFFALSEJMP)
#define KEL_FUSED_EQUALITY(X, T, ...)                                       \
  X(T##_J, EQUAL_STACK, __VA_ARGS__, IFFALSEJMP)                            \
  X(T##_LL_J, EQUAL_ENTRIES, LOCAL, LOCAL, __VA_ARGS__, IFFALSEJMP)         \
  X(T##_LK_J, EQUAL_ENTRIES, LOCAL, NUMBER, __VA_ARGS__, IFFALSEJMP)        \
  X(T##_L_J, EQUAL_TOP, LOCAL, __VA_ARGS__, IFFALSEJMP)                     \
  X(T##_K_J, EQUAL_TOP, NUMBER, __VA_ARGS__, IFFALSEJMP)                    \
  X(T##_S_J, EQUAL_TOP, STRING, __VA_ARGS__, IFFALSEJMP)                    \
  X(T##_LS_J, EQUAL_ENTRIES, LOCAL, STRING, __VA_ARGS__, IFFALSEJMP)
#define KEL_FUSED_TESTS(X)                                                  \
  KEL_FUSED_ORDER(X, LT) KEL_FUSED_ORDER(X, LE) KEL_FUSED_ORDER(X, GT)      \
  KEL_FUSED_ORDER(X, GE) KEL_FUSED_EQUALITY(X, EQ, EQ)                      \
  KEL_FUSED_EQUALITY(X, NE, EQ, NOT)                                        \
  X(NOT_J, NOT_TEST, NOT, IFFALSEJMP)                                       \
  X(LOCAL_J, LOCAL_TEST, LOCAL, IFFALSEJMP)

// Table reads with a constant or local key.
#define KEL_FUSED_READS(X)                                         \
  X(GETFIELD, FIELD_TOP, STRING, INDEX)                            \
  X(GETFIELD_L, FIELD_LOCAL, LOCAL, STRING, INDEX)                 \
  X(GETINDEX_L, INDEX_TOP, LOCAL, INDEX)                           \
  X(GETINDEX_LL, INDEX_LOCAL, LOCAL, LOCAL, INDEX)                 \
  X(GETINDEX_K, INDEX_TOP, NUMBER, INDEX)

// Stores t[k] = v: of a pushed value under a pushed key, or into a local
// table under a local or string key of a local or number value.
#define KEL_FUSED_STORES(X)                                          \
  X(SETINDEX0_L, STORE_TOP, LOCAL, SETINDEX0)                        \
  X(SETINDEX0_K, STORE_TOP, NUMBER, SETINDEX0)                       \
  X(SETINDEX0_S, STORE_TOP, STRING, SETINDEX0)                       \
  X(SETINDEX0_LLL, STORE_LOCAL, LOCAL, LOCAL, LOCAL, SETINDEX0)      \
  X(SETINDEX0_LLK, STORE_LOCAL, LOCAL, LOCAL, NUMBER, SETINDEX0)     \
  X(SETINDEX0_LSL, STORE_LOCAL, LOCAL, STRING, LOCAL, SETINDEX0)     \
  X(SETINDEX0_LSK, STORE_LOCAL, LOCAL, STRING, NUMBER, SETINDEX0)

// Every row, tests first (their twins follow the same order).
#define KEL_FUSED(X) KEL_FUSED_TESTS(X) KEL_FUSED_ARITHMETIC(X) KEL_FUSED_READS(X) KEL_FUSED_STORES(X)

// CONCAT_N joins a chain a .. b .. c at once, from the CONCAT of a and b: the
// entries after that CONCAT are parts of these shapes, each ending in a
// CONCAT.  A push that has no effect but its value, or a read t[k] of a local
// or global table under a local or constant key, which runs no code while
// the key is there.
#define KEL_CHAIN_PARTS(X)                                               \
  X(PUSHED_PART, LOCAL | STRING | NUMBER | GLOBAL, CONCAT)               \
  X(READ_PART, LOCAL | GLOBAL, LOCAL | STRING | NUMBER, INDEX, CONCAT)

#endif
