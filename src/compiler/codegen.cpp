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
#include "runtime/state.h"
#include "grammar.hpp"

namespace kel {

constexpr unsigned long MAX_CODE_SIZE = 2147483645;

void kelY_error(const char *message) {
  kelI_syntaxerror(message);
}

// ---- emitters -------------------------------------------------------------

// Every buffer keeps one spare byte, for the final OP_RETURN0 of the main code.
static void check_space(int n) {
  CodegenState &g = kel_current->codegen;
  while (g.pc + n > g.maxcurr - 1) {
    g.maxcurr = (int)growvector(&g.basepc, (unsigned long)g.maxcurr, "code size overflow", MAX_CODE_SIZE);
    // The owner's record names the enlarged block at once, so that an error
    // unwinding from here on frees (or keeps) the right one.
    if (g.in_function) {
      g.funcCode = g.basepc;
      g.maxcode = g.maxcurr;
    } else {
      *g.initcode = g.basepc;
      g.maxmain = g.maxcurr;
    }
  }
}

void code_byte(int b) {
  CodegenState &g = kel_current->codegen;
  check_space(1);
  g.basepc[g.pc++] = (unsigned char)b;
}

void code_word(Word w) {
  CodegenState &g = kel_current->codegen;
  check_space(2);
  write_word(g.basepc + g.pc, w);
  g.pc += 2;
}

void code_float(Number n) {
  CodegenState &g = kel_current->codegen;
  check_space(4);
  write_float(g.basepc + g.pc, n);
  g.pc += 4;
}

void code_code(TFunc *f) {
  CodegenState &g = kel_current->codegen;
  check_space(4);
  write_funcref(g.basepc + g.pc, kelI_funcref(f));
  g.pc += 4;
}

void code_word_at(int position, int value) {
  CodegenState &g = kel_current->codegen;
  if (value < 0 || value > 0xFFFF) kelY_error("block too big");
  write_word(g.basepc + position, (Word)value);
}

void code_jump_at(int slot, OpCode op, int displacement) {
  CodegenState &g = kel_current->codegen;
  g.basepc[slot] = op;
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
  CodegenState &g = kel_current->codegen;
  if (g.nlocalvar + n >= MAXLOCALS) kelY_error("too many local variables");
  g.localvar[g.nlocalvar + n] = name;
  if (kel_current->lexer.kel_debug) kelI_registerlocalvar(name, kel_current->input.kel_linenumber);
}

void add_localvar(InternedString *name) {
  CodegenState &g = kel_current->codegen;
  store_localvar(name, 0);
  g.nlocalvar++;
}

void add_varbuffer(int descriptor) {
  CodegenState &g = kel_current->codegen;
  if (g.nvarbuffer >= MAXVAR) kelY_error("variable buffer overflow");
  g.varbuffer[g.nvarbuffer++] = descriptor;
}

int kel_localname(InternedString *name) {
  CodegenState &g = kel_current->codegen;
  // Innermost first, so that a local hides an outer one of the same name.
  for (int i = g.nlocalvar - 1; i >= 0; i--)
    if (g.localvar[i] == name) return i;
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
  CodegenState &g = kel_current->codegen;
  if (g.varbuffer[i] != 0) {
    storesinglevar(g.varbuffer[i]);
    return;
  }
  int later = 0; // indexed targets after i: their table/key pairs stay put
  for (int j = i + 1; j < g.nvarbuffer; j++)
    if (g.varbuffer[j] == 0) later++;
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
  CodegenState &g = kel_current->codegen;
  n += g.nlocalvar;
  if (n == 0)
    code_byte(OP_ADJUST0);
  else {
    code_byte(OP_ADJUST);
    code_byte(n);
  }
}

int adjust_functioncall(int descriptor, int n) {
  CodegenState &g = kel_current->codegen;
  if (descriptor <= 0) return -descriptor;
  int before = g.basepc[descriptor];
  g.basepc[descriptor] = (unsigned char)n;
  return before + n;
}

void adjust_mult_assign(int targets, int list, int temporaries) {
  CodegenState &g = kel_current->codegen;
  if (list > 0) {
    int missing = targets - g.basepc[list];
    if (missing >= 0)
      g.basepc[list] = (unsigned char)missing;
    else {
      g.basepc[list] = 0;
      kel_codeadjust(temporaries);
    }
  } else if (-list != targets) {
    kel_codeadjust(temporaries);
  }
}

void code_assignment(int indexed, int list) {
  CodegenState &g = kel_current->codegen;
  adjust_mult_assign(g.nvarbuffer, list, 2 * indexed + g.nvarbuffer);
  // Values are stored from the last target to the first.
  for (int i = g.nvarbuffer - 1; i >= 0; i--) kel_codestore(i);
  if (indexed > 1 || (indexed == 1 && g.varbuffer[0] != 0)) kel_codeadjust(0);
}

void close_block(int outer_nlocalvar) {
  CodegenState &g = kel_current->codegen;
  if (g.nlocalvar == outer_nlocalvar) return;
  if (kel_current->lexer.kel_debug) {
    for (; g.nlocalvar > outer_nlocalvar; g.nlocalvar--) kelI_unregisterlocalvar(kel_current->input.kel_linenumber);
  } else {
    g.nlocalvar = outer_nlocalvar;
  }
  kel_codeadjust(0);
}

void code_local_declaration(int names, int list) {
  CodegenState &g = kel_current->codegen;
  // Only now do the names become visible: the initialisers saw the outer ones.
  g.nlocalvar += names;
  adjust_mult_assign(names, list, 0);
}

// ---- calls, lists and returns ---------------------------------------------

int code_call(int method, int arguments) {
  CodegenState &g = kel_current->codegen;
  // The argument count, the method's object included, is a byte operand.
  if (method + arguments > 255) kelY_error("too many arguments in call");
  code_byte(OP_CALL);
  code_byte(method + arguments);
  code_byte(0);
  return g.pc - 1;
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
  CodegenState &g = kel_current->codegen;
  if (g.nlocalvar == 0)
    code_byte(OP_RETURN0);
  else {
    code_byte(OP_RETURN);
    code_byte(g.nlocalvar);
  }
}

// ---- function definitions --------------------------------------------------

void savemain(void) {
  CodegenState &g = kel_current->codegen;
  g.maincode = g.pc;
  *g.initcode = g.basepc;
  g.maxmain = g.maxcurr;
  g.main_nlocalvar = g.nlocalvar;
  memcpy(g.main_localvar, g.localvar, sizeof g.localvar);
}

void change2main(void) {
  CodegenState &g = kel_current->codegen;
  g.pc = g.maincode;
  g.basepc = *g.initcode;
  g.maxcurr = g.maxmain;
  g.in_function = false;
  g.nlocalvar = g.main_nlocalvar;
  memcpy(g.localvar, g.main_localvar, sizeof g.localvar);
}

void init_func(void) {
  CodegenState &g = kel_current->codegen;
  if (g.funcCode == nullptr) {
    g.funcCode = (unsigned char *)kelI_realloc(nullptr, 256);
    g.maxcode = 256;
  }
  savemain();
  g.pc = 0;
  g.basepc = g.funcCode;
  g.maxcurr = g.maxcode;
  g.in_function = true;
  g.nlocalvar = 0;
  // For a tool, a function's line records and local names are its own:
  // its first line gets a record even when the main code's last one is of
  // the same line, and the main code's pending locals stay the main code's.
  if (kel_current->lexer.tool_records) {
    g.main_vars = kel_current->functions.numcurrvars;
    g.main_lastline = g.lastline;
    g.lastline = 0;
  }
  kelI_codedebugline(kel_current->input.kel_linenumber);
}

void init_method(void) {
  init_func();
  add_localvar(kelI_createfixedstring("self"));
}

int close_parlist(int dots) {
  CodegenState &g = kel_current->codegen;
  if (!dots)
    kel_codeadjust(0); // arguments are cut or padded to the parameters
  else {
    code_byte(OP_VARARGS);
    code_byte(g.nlocalvar);
    add_localvar(kelI_createfixedstring("arg"));
  }
  return kel_current->input.kel_linenumber;
}

TFunc *close_func(int line_defined) {
  CodegenState &g = kel_current->codegen;
  codereturn();
  TFunc *f = (TFunc *)kelI_realloc(nullptr, sizeof(TFunc));
  kelI_initTFunc(f);
  kelI_addtochunk(g.chunk_main, f); // freed with the chunk unless its code pushes it
  f->code_size = g.pc;
  f->code = (unsigned char *)kelI_realloc(nullptr, (unsigned long)g.pc);
  memcpy(f->code, g.basepc, (size_t)g.pc);
  f->file_name = kel_current->input.kel_parsedfile;
  f->line_defined = line_defined;
  if (kel_current->lexer.tool_records) {
    if (kel_current->lexer.kel_debug) kelI_closelocalvars(f, g.main_vars);
    kel_current->functions.numcurrvars = g.main_vars;
    g.lastline = g.main_lastline;
  } else if (kel_current->lexer.kel_debug) {
    kelI_closelocalvars(f);
  }
  kelI_holdnames(f);
  g.funcCode = g.basepc;
  g.maxcode = g.maxcurr;
  change2main();
  return f;
}

// ---- control flow ----------------------------------------------------------

void codeIf(int then_slot, int else_slot) {
  CodegenState &g = kel_current->codegen;
  int else_start = else_slot + 3;
  if (g.pc == else_start) {
    // No else-part: the jump over it is taken back.
    g.pc = else_slot;
    else_start = else_slot;
  } else {
    code_jump_at(else_slot, OP_JMP, g.pc - else_start);
  }
  code_jump_at(then_slot, OP_IFFALSEJMP, else_start - (then_slot + 3));
}

void codeIfEqJmp(int position, int target) {
  code_word_at(position, target - (position + 2));
}

// ---- table constructors -----------------------------------------------------

void push_field(Word constant) {
  CodegenState &g = kel_current->codegen;
  if (g.nfields >= MAXFIELDS) kelY_error("too many fields in nested constructors");
  g.fields[g.nfields++] = constant;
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
  CodegenState &g = kel_current->codegen;
  if (n == 0) return;
  code_byte(OP_SETRECORD);
  code_byte(n);
  // The first Word names the value on top: the field written last.
  while (n-- > 0) code_word(g.fields[--g.nfields]);
}

// ---- line records ---------------------------------------------------------

void kelI_codedebugline(int line) {
  CodegenState &g = kel_current->codegen;
  if (kel_current->lexer.kel_debug && line != g.lastline) {
    code_byte(OP_SETLINE);
    code_word((Word)line);
    g.lastline = line;
  }
}

// ---- entry --------------------------------------------------------------------

// The names the compilation reads stay pinned until it ends, by when every
// function it made holds those its code names.
void kel_parse(TFunc *function) {
  PinScope pins;
  CodegenState &g = kel_current->codegen;
  g.chunk_main = function;
  g.initcode = &function->code;
  *g.initcode = (unsigned char *)kelI_realloc(nullptr, 256);
  g.maincode = 0;
  g.maxmain = 256;
  g.main_nlocalvar = 0;
  // The scopes another source left (its main code's locals, or a failed
  // compilation's) are not this one's: their names are held by nothing, and
  // a collection may have freed them since.
  kel_current->functions.numcurrvars = 0;
  // For a tool, nor are a source's line records another's: the line of the
  // token read last and of the record written last stay with the source
  // they were in.
  if (kel_current->lexer.tool_records) {
    g.main_vars = 0;
    g.lastline = 0;
    kel_current->lexer.linelasttoken = 0;
  }
  change2main();
  g.nvarbuffer = 0;
  g.nfields = 0; // a failed compilation may have left field names pending
  // An error before the first token shows no stale token from the buffer.
  kelI_buffer(1)[0] = 0;
  if (kelY_parse() != 0) kel_error("parse error");
  savemain();
  (*g.initcode)[g.maincode++] = OP_RETURN0;
  function->code_size = g.maincode;
  // A $file pragma may have named the source anew; the main record goes by
  // the last name.
  function->file_name = kel_current->input.kel_parsedfile;
  // The main code's locals have their names, as a function's have, for a
  // debugger at a stop in the main code.
  if (kel_current->lexer.tool_records && kel_current->functions.numcurrvars > 0) kelI_closelocalvars(function);
  kelI_holdnames(function);
}

void kelI_closecodegen(CodegenState &g) { kelI_free(g.funcCode); }

} // namespace kel
