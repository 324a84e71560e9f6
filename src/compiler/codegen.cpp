// The code generator behind the grammar's actions: code buffers and emitters,
// locals and assignment targets, result-count adjustment, the switch between
// the main code and a function body, jumps, table constructors, line records.
// Nothing is built but bytecode: jumps and result counts are patched in place.
#include <string.h>
#include "compiler/codegen.h"
#include "compiler/input.h"
#include "compiler/lexer.h"
#include "compiler/parser.h"
#include "runtime/functions.h"
#include "runtime/memory.h"
#include "runtime/strings.h"
#include "runtime/symbols.h"
#include "grammar.hpp"

namespace kel {

int pc;
unsigned char *basepc;
static int maxcurr;             // capacity of the buffer in use

static int maincode;            // main code position while a body is compiled
static int maxmain;             // main code capacity, likewise
static unsigned char **initcode; // the main record's code field
static TFunc *chunk_main;        // the main record of the chunk being compiled
static bool in_function;        // basepc is the function buffer

// One buffer serves every function body; a finished body is copied out.
static unsigned char *funcCode;
static int maxcode;

static InternedString *localvar[MAXLOCALS];
int nlocalvar;
// The main code's locals, kept while a function body is compiled so that the
// main code goes on addressing the locals it declared before the definition.
static InternedString *main_localvar[MAXLOCALS];
static int main_nlocalvar;

static int varbuffer[MAXVAR];
int nvarbuffer;

int lastline;

static Word fields[MAXFIELDS];
static int nfields;

constexpr unsigned long MAX_CODE_SIZE = 2147483645;

void kelY_error(const char *message) {
  kelI_syntaxerror(message);
}

// ---- emitters -------------------------------------------------------------

// Every buffer keeps one spare byte, for the final OP_RETURN0 of the main code.
static void check_space(int n) {
  while (pc + n > maxcurr - 1) {
    maxcurr = (int)growvector(&basepc, (unsigned long)maxcurr, "code size overflow", MAX_CODE_SIZE);
    // The owner's record names the enlarged block at once, so that an error
    // unwinding from here on frees (or keeps) the right one.
    if (in_function) {
      funcCode = basepc;
      maxcode = maxcurr;
    } else {
      *initcode = basepc;
      maxmain = maxcurr;
    }
  }
}

void code_byte(int b) {
  check_space(1);
  basepc[pc++] = (unsigned char)b;
}

void code_word(Word w) {
  check_space(2);
  write_word(basepc + pc, w);
  pc += 2;
}

void code_float(Number n) {
  check_space(4);
  write_float(basepc + pc, n);
  pc += 4;
}

void code_code(TFunc *f) {
  check_space(4);
  write_funcref(basepc + pc, kelI_funcref(f));
  pc += 4;
}

void code_word_at(int position, int value) {
  if (value < 0 || value > 0xFFFF) kelY_error("block too big");
  write_word(basepc + position, (Word)value);
}

void code_jump_at(int slot, OpCode op, int displacement) {
  basepc[slot] = op;
  code_word_at(slot + 1, displacement);
}

void code_number(Number x) {
  // Numerals are never negative; an integral value up to 65535 fits a Word.
  if (x >= 0 && x <= 65535 && (Number)(Word)x == x) {
    Word w = (Word)x;
    if (w <= 2)
      code_byte(OP_NUM0 + w);
    else if (w <= 255) {
      code_byte(OP_NUMBYTE);
      code_byte(w);
    } else {
      code_byte(OP_NUMWORD);
      code_word(w);
    }
  } else {
    code_byte(OP_NUMFLOAT);
    code_float(x);
  }
}

// ---- variables ----------------------------------------------------------------

void store_localvar(InternedString *name, int n) {
  if (nlocalvar + n >= MAXLOCALS) kelY_error("too many local variables");
  localvar[nlocalvar + n] = name;
  if (kel_debug) kelI_registerlocalvar(name, kel_linenumber);
}

void add_localvar(InternedString *name) {
  store_localvar(name, 0);
  nlocalvar++;
}

void add_varbuffer(int descriptor) {
  if (nvarbuffer >= MAXVAR) kelY_error("variable buffer overflow");
  varbuffer[nvarbuffer++] = descriptor;
}

int kel_localname(InternedString *name) {
  // Innermost first, so that a local hides an outer one of the same name.
  for (int i = nlocalvar - 1; i >= 0; i--)
    if (localvar[i] == name) return i;
  return -1;
}

int singlevar(InternedString *name) {
  int local = kel_localname(name);
  if (local >= 0) return -(local + 1);
  return kelI_findsymbol(name) + 1;
}

void kel_pushvar(int descriptor) {
  if (descriptor > 0) {
    code_byte(OP_GLOBAL);
    code_word((Word)(descriptor - 1));
  } else if (descriptor < 0) {
    int k = -descriptor - 1;
    if (k <= 9)
      code_byte(OP_LOCAL0 + k);
    else {
      code_byte(OP_LOCAL);
      code_byte(k);
    }
  } else {
    code_byte(OP_INDEX);
  }
}

void storesinglevar(int descriptor) {
  if (descriptor > 0) {
    code_byte(OP_SETGLOBAL);
    code_word((Word)(descriptor - 1));
  } else if (descriptor < 0) {
    int k = -descriptor - 1;
    if (k <= 9)
      code_byte(OP_SETLOCAL0 + k);
    else {
      code_byte(OP_SETLOCAL);
      code_byte(k);
    }
  } else {
    code_byte(OP_SETINDEX0);
  }
}

void kel_codestore(int i) {
  if (varbuffer[i] != 0) {
    storesinglevar(varbuffer[i]);
    return;
  }
  int later = 0; // indexed targets after i: their table/key pairs stay put
  for (int j = i + 1; j < nvarbuffer; j++)
    if (varbuffer[j] == 0) later++;
  if (i == 0 && later == 0)
    code_byte(OP_SETINDEX0);
  else {
    // Between this target's key and its value lie the pairs of the later
    // indexed targets and the values of the i earlier targets.
    code_byte(OP_SETINDEX);
    code_byte(2 * later + i);
  }
}

void kel_codeadjust(int n) {
  n += nlocalvar;
  if (n == 0)
    code_byte(OP_ADJUST0);
  else {
    code_byte(OP_ADJUST);
    code_byte(n);
  }
}

int adjust_functioncall(int descriptor, int n) {
  if (descriptor <= 0) return -descriptor;
  int before = basepc[descriptor];
  basepc[descriptor] = (unsigned char)n;
  return before + n;
}

void adjust_mult_assign(int targets, int list, int temporaries) {
  if (list > 0) {
    int missing = targets - basepc[list];
    if (missing >= 0)
      basepc[list] = (unsigned char)missing;
    else {
      basepc[list] = 0;
      kel_codeadjust(temporaries);
    }
  } else if (-list != targets) {
    kel_codeadjust(temporaries);
  }
}

void code_assignment(int indexed, int list) {
  adjust_mult_assign(nvarbuffer, list, 2 * indexed + nvarbuffer);
  // Values are stored from the last target to the first.
  for (int i = nvarbuffer - 1; i >= 0; i--) kel_codestore(i);
  if (indexed > 1 || (indexed == 1 && varbuffer[0] != 0)) kel_codeadjust(0);
}

void close_block(int outer_nlocalvar) {
  if (nlocalvar == outer_nlocalvar) return;
  if (kel_debug) {
    for (; nlocalvar > outer_nlocalvar; nlocalvar--) kelI_unregisterlocalvar(kel_linenumber);
  } else {
    nlocalvar = outer_nlocalvar;
  }
  kel_codeadjust(0);
}

void code_local_declaration(int names, int list) {
  // Only now do the names become visible: the initialisers saw the outer ones.
  nlocalvar += names;
  adjust_mult_assign(names, list, 0);
}

// ---- calls, lists and returns ---------------------------------------------

int code_call(int method, int arguments) {
  // The argument count, the method's object included, is a byte operand.
  if (method + arguments > 255) kelY_error("too many arguments in call");
  code_byte(OP_CALL);
  code_byte(method + arguments);
  code_byte(0);
  return pc - 1;
}

int code_list_continue(int list) {
  return adjust_functioncall(list, 1);
}

int code_list_element(int count, int expression) {
  if (expression == 0) return -(count + 1);
  // The count waits in the call's result-count byte until the list closes.
  if (count > 255) kelY_error("too many values in expression list");
  adjust_functioncall(expression, count);
  return expression;
}

void codereturn(void) {
  if (nlocalvar == 0)
    code_byte(OP_RETURN0);
  else {
    code_byte(OP_RETURN);
    code_byte(nlocalvar);
  }
}

// ---- function definitions --------------------------------------------------

void savemain(void) {
  maincode = pc;
  *initcode = basepc;
  maxmain = maxcurr;
  main_nlocalvar = nlocalvar;
  memcpy(main_localvar, localvar, sizeof localvar);
}

void change2main(void) {
  pc = maincode;
  basepc = *initcode;
  maxcurr = maxmain;
  in_function = false;
  nlocalvar = main_nlocalvar;
  memcpy(localvar, main_localvar, sizeof localvar);
}

void init_func(void) {
  if (funcCode == nullptr) {
    funcCode = (unsigned char *)kelI_realloc(nullptr, 256);
    maxcode = 256;
  }
  savemain();
  pc = 0;
  basepc = funcCode;
  maxcurr = maxcode;
  in_function = true;
  nlocalvar = 0;
  kelI_codedebugline(kel_linenumber);
}

void init_method(void) {
  init_func();
  add_localvar(kelI_createfixedstring("self"));
}

int close_parlist(int dots) {
  if (!dots)
    kel_codeadjust(0); // arguments are cut or padded to the parameters
  else {
    code_byte(OP_VARARGS);
    code_byte(nlocalvar);
    add_localvar(kelI_createfixedstring("arg"));
  }
  return kel_linenumber;
}

TFunc *close_func(int line_defined) {
  codereturn();
  TFunc *f = (TFunc *)kelI_realloc(nullptr, sizeof(TFunc));
  kelI_initTFunc(f);
  kelI_addtochunk(chunk_main, f); // freed with the chunk unless its code pushes it
  f->code_size = pc;
  f->code = (unsigned char *)kelI_realloc(nullptr, (unsigned long)pc);
  memcpy(f->code, basepc, (size_t)pc);
  f->file_name = kel_parsedfile;
  f->line_defined = line_defined;
  if (kel_debug) kelI_closelocalvars(f);
  funcCode = basepc;
  maxcode = maxcurr;
  change2main();
  return f;
}

// ---- control flow ----------------------------------------------------------

void codeIf(int then_slot, int else_slot) {
  int else_start = else_slot + 3;
  if (pc == else_start) {
    // No else-part: the jump over it is taken back.
    pc = else_slot;
    else_start = else_slot;
  } else {
    code_jump_at(else_slot, OP_JMP, pc - else_start);
  }
  code_jump_at(then_slot, OP_IFFALSEJMP, else_start - (then_slot + 3));
}

void codeIfEqJmp(int position, int target) {
  code_word_at(position, target - (position + 2));
}

// ---- table constructors -----------------------------------------------------

void push_field(Word constant) {
  if (nfields >= MAXFIELDS) kelY_error("too many fields in nested constructors");
  fields[nfields++] = constant;
}

void flush_list(int block, int n) {
  if (n == 0) return;
  if (block == 0) {
    code_byte(OP_SETLIST0);
  } else if (block <= MAX_LIST_BLOCK) {
    code_byte(OP_SETLIST);
    code_byte(block);
  } else {
    kelY_error("list constructor too long");
  }
  code_byte(n);
}

void flush_record(int n) {
  if (n == 0) return;
  code_byte(OP_SETRECORD);
  code_byte(n);
  // The first Word names the value on top: the field written last.
  while (n-- > 0) code_word(fields[--nfields]);
}

// ---- line records ---------------------------------------------------------

void kelI_codedebugline(int line) {
  if (kel_debug && line != lastline) {
    code_byte(OP_SETLINE);
    code_word((Word)line);
    lastline = line;
  }
}

// ---- entry --------------------------------------------------------------------

void kel_parse(TFunc *function) {
  chunk_main = function;
  initcode = &function->code;
  *initcode = (unsigned char *)kelI_realloc(nullptr, 256);
  maincode = 0;
  maxmain = 256;
  main_nlocalvar = 0;
  change2main();
  nvarbuffer = 0;
  nfields = 0; // a failed compilation may have left field names pending
  // An error before the first token shows no stale token from the buffer.
  kelI_buffer(1)[0] = 0;
  if (kelY_parse() != 0) kel_error("parse error");
  savemain();
  (*initcode)[maincode++] = OP_RETURN0;
  function->code_size = maincode;
}

} // namespace kel
