/* The grammar of Kel and its actions.  Every reduction emits bytecode at
   once through the code generator (codegen.h); the empty nonterminals named
   *_start, *_dup, *_pop, *_test, *_slot, *_continue and *_flush are markers
   whose actions run at their place in a right side.  The rules keep their
   order, so that rule numbers are stable, and the tables are bison's default
   LALR(1) ones: a state whose only action is a reduction reduces without
   reading a token, which decides where line records fall. */

%code requires {
#include "kel.h"
namespace kel {
struct InternedString;
struct TFunc;
}
}

%{
#include "compiler/codegen.h"
#include "compiler/input.h"
#include "compiler/lexer.h"
#include "runtime/strings.h"
#include "runtime/symbols.h"
#include "runtime/state.h"

using namespace kel;

/* The code generator's state, which the markers' actions read. */
static CodegenState &cg(void) { return kel_current->codegen; }

/* yyoverflow never returns, so the label bison keeps for it goes unused. */
#pragma GCC diagnostic ignored "-Wunused-label"

/* The parser holds 500 entries.  Bison calls yyoverflow as soon as the last
   slot of its arrays is filled, so they get one slot of slack: the push that
   finds all 500 entries in use is the one that fails. */
#define YYINITDEPTH 501
#define YYMAXDEPTH 501
#define yyoverflow(message, ss, sssize, vs, vssize, size) kelY_error("yacc stack overflow")
%}

%define api.prefix {kelY_}
/* The parser keeps its stacks and lookahead in the call: every state
   compiles on its own. */
%define api.pure full

%union {
  Number vReal;
  Word vWord;
  kel::InternedString *pStr;
  int vInt;
  kel::TFunc *pFunc;
}

%token TOKEN_INVALID 257
%token TOKEN_NIL 258
%token TOKEN_IF 259
%token TOKEN_THEN 260
%token TOKEN_ELSE 261
%token TOKEN_ELSEIF 262
%token TOKEN_WHILE 263
%token TOKEN_DO 264
%token TOKEN_REPEAT 265
%token TOKEN_UNTIL 266
%token TOKEN_CASE 267
%token TOKEN_GLOBMATCH 268
%token TOKEN_OF 269
%token TOKEN_END 270
%token TOKEN_RETURN 271
%token TOKEN_LOCAL 272
%token TOKEN_FUNCTION 273
%token TOKEN_ELLIPSIS 274
%token TOKEN_ARROW 275
%token <vReal> TOKEN_NUMBER 276
%token <vWord> TOKEN_STRING 277
%token <pStr> TOKEN_NAME 278
%token TOKEN_AND 279
%token TOKEN_OR 280
%token TOKEN_EQUAL 281
%token TOKEN_NOT_EQUAL 282
%token TOKEN_LESS_EQUAL 283
%token TOKEN_GREATER_EQUAL 284
%token TOKEN_CONCAT 285
%token TOKEN_UNARY 286
%token TOKEN_NOT 287

%left TOKEN_AND TOKEN_OR
%left TOKEN_EQUAL TOKEN_NOT_EQUAL '<' '>' TOKEN_LESS_EQUAL TOKEN_GREATER_EQUAL
%left TOKEN_CONCAT
%left '+' '-'
%left '*' '/'
%precedence TOKEN_UNARY TOKEN_NOT
%right '^'

%type <vInt> function_name parameter_list parameters parameter block_start
%type <vInt> single_expression expression function_call expression_list
%type <vInt> optional_expression_list optional_local_init list_continue
%type <vInt> call_target call_arguments assignment_targets variable
%type <vInt> name_variable variable_value local_names
%type <vInt> jump_slot while_start repeat_start case_value_test glob_value_test
%type <vInt> case_arm glob_arm constructor_start constructor_fields
%type <vInt> list_items optional_list_items record_fields optional_record_fields
%type <vInt> record_section
%type <pFunc> function_body

%start program

%%

program : top_level_items optional_return
        ;

top_level_items : %empty
                | top_level_items statement optional_semicolon
                | top_level_items function_definition
                ;

function_definition : TOKEN_FUNCTION function_name function_body
                      { code_byte(OP_FUNCTION); code_code($3); storesinglevar($2); }
                    ;

function_name : variable { $$ = $1; init_func(); }
              | variable_value ':' TOKEN_NAME
                { code_byte(OP_STRING); code_word(kelI_findconstant($3)); $$ = 0; init_method(); }
              ;

function_body : '(' parameter_list ')' statement_block TOKEN_END { $$ = close_func($2); }
              ;

statements : %empty
           | statements statement optional_semicolon
           ;

optional_semicolon : %empty
                   | ';'
                   ;

statement : TOKEN_IF single_expression TOKEN_THEN jump_slot statement_block jump_slot else_part TOKEN_END
            { codeIf($4, $6); }
          | TOKEN_CASE single_expression TOKEN_OF case_arms TOKEN_END
          | TOKEN_GLOBMATCH single_expression TOKEN_OF glob_arms TOKEN_END
          ;

while_start : %empty { $$ = cg().pc; }
            ;

statement : TOKEN_WHILE while_start single_expression TOKEN_DO jump_slot statement_block jump_slot TOKEN_END
            {
              code_jump_at($5, OP_IFFALSEJMP, cg().pc - ($5 + 3));
              code_jump_at($7, OP_BACKJMP, ($7 + 3) - $2);
            }
          ;

repeat_start : %empty { $$ = cg().pc; }
             ;

statement : TOKEN_REPEAT repeat_start statement_block TOKEN_UNTIL single_expression jump_slot
            { code_jump_at($6, OP_IFFALSEBACKJMP, ($6 + 3) - $2); }
          | assignment_targets '=' expression_list { code_assignment($1, $3); }
          | function_call
          | TOKEN_LOCAL local_names optional_local_init { code_local_declaration($2, $3); }
          ;

else_part : %empty
          | TOKEN_ELSE statement_block
          | TOKEN_ELSEIF single_expression TOKEN_THEN jump_slot statement_block jump_slot else_part
            { codeIf($4, $6); }
          ;

case_arm_dup : %empty { code_byte(OP_DUP); }
             ;

case_arms : '|' case_arm_dup case_arm
          ;

case_else_pop : %empty { code_byte(OP_POP); }
              ;

case_arms : TOKEN_ELSE TOKEN_ARROW case_else_pop statement_block
          | %empty { code_byte(OP_POP); }
          ;

case_next_dup : %empty { code_byte(OP_DUP); }
              ;

case_arm : single_expression case_value_test ',' case_next_dup case_arm
           { codeIfEqJmp($2, $5); $$ = $5; }
         ;

case_last_test : %empty { code_byte(OP_EQ); }
               ;

case_body_pop : %empty { code_byte(OP_POP); }
              ;

case_arm : single_expression case_last_test jump_slot TOKEN_ARROW case_body_pop statement_block jump_slot case_arms
           { codeIf($3, $7); $$ = $3 + 3; }
         ;

glob_arm_dup : %empty { code_byte(OP_DUP); }
             ;

glob_arms : '|' glob_arm_dup glob_arm
          ;

glob_else_pop : %empty { code_byte(OP_POP); }
              ;

glob_arms : TOKEN_ELSE TOKEN_ARROW glob_else_pop statement_block
          | %empty { code_byte(OP_POP); }
          ;

glob_next_dup : %empty { code_byte(OP_DUP); }
              ;

glob_arm : single_expression glob_value_test ',' glob_next_dup glob_arm
           { codeIfEqJmp($2, $5); $$ = $5; }
         ;

glob_last_test : %empty { code_byte(OP_GLOBMATCH); }
               ;

glob_body_pop : %empty { code_byte(OP_POP); }
              ;

glob_arm : single_expression glob_last_test jump_slot TOKEN_ARROW glob_body_pop statement_block jump_slot glob_arms
           { codeIf($3, $7); $$ = $3 + 3; }
         ;

block_start : %empty { $$ = cg().nlocalvar; }
            ;

statement_block : block_start statements optional_return { close_block($1); }
                ;

optional_return : %empty
                | TOKEN_RETURN optional_expression_list optional_semicolon
                  { adjust_functioncall($2, ALL_RESULTS); codereturn(); }
                ;

jump_slot : %empty { $$ = cg().pc; code_byte(0); code_word(0); }
          ;

case_value_test : %empty
                  { code_byte(OP_EQ); code_byte(OP_NOT); code_byte(OP_IFFALSEJMP); $$ = cg().pc; code_word(0); }
                ;

glob_value_test : %empty
                  { code_byte(OP_GLOBMATCH); code_byte(OP_NOT); code_byte(OP_IFFALSEJMP); $$ = cg().pc; code_word(0); }
                ;

single_expression : expression { adjust_functioncall($1, 1); $$ = $1; }
                  ;

expression : '(' expression ')' { $$ = $2; }
           | single_expression TOKEN_EQUAL single_expression { code_byte(OP_EQ); $$ = 0; }
           | single_expression '<' single_expression { code_byte(OP_LT); $$ = 0; }
           | single_expression '>' single_expression { code_byte(OP_GT); $$ = 0; }
           | single_expression TOKEN_NOT_EQUAL single_expression { code_byte(OP_EQ); code_byte(OP_NOT); $$ = 0; }
           | single_expression TOKEN_LESS_EQUAL single_expression { code_byte(OP_LE); $$ = 0; }
           | single_expression TOKEN_GREATER_EQUAL single_expression { code_byte(OP_GE); $$ = 0; }
           | single_expression '+' single_expression { code_byte(OP_ADD); $$ = 0; }
           | single_expression '-' single_expression { code_byte(OP_SUB); $$ = 0; }
           | single_expression '*' single_expression { code_byte(OP_MUL); $$ = 0; }
           | single_expression '/' single_expression { code_byte(OP_DIV); $$ = 0; }
           | single_expression '^' single_expression { code_byte(OP_POW); $$ = 0; }
           | single_expression TOKEN_CONCAT single_expression { code_byte(OP_CONCAT); $$ = 0; }
           | '-' single_expression %prec TOKEN_UNARY { code_byte(OP_NEG); $$ = 0; }
           | table_constructor { $$ = 0; }
           | variable_value { $$ = 0; }
           | TOKEN_NUMBER { code_number($1); $$ = 0; }
           | TOKEN_STRING { code_byte(OP_STRING); code_word($1); $$ = 0; }
           | TOKEN_NIL { code_byte(OP_NIL); $$ = 0; }
           | function_call { $$ = $1; }
           | TOKEN_NOT single_expression { code_byte(OP_NOT); $$ = 0; }
           ;

and_pop : %empty { code_byte(OP_POP); }
        ;

expression : single_expression TOKEN_AND jump_slot and_pop single_expression
             { code_jump_at($3, OP_ANDJMP, cg().pc - ($3 + 3)); $$ = 0; }
           ;

or_pop : %empty { code_byte(OP_POP); }
       ;

expression : single_expression TOKEN_OR jump_slot or_pop single_expression
             { code_jump_at($3, OP_ORJMP, cg().pc - ($3 + 3)); $$ = 0; }
           ;

constructor_start : %empty { code_byte(OP_NEWTABLE); $$ = cg().pc; code_word(0); }
                  ;

table_constructor : constructor_start '{' constructor_fields '}' { code_word_at($1, $3); }
                  ;

function_call : call_target call_arguments { $$ = code_call($1, $2); }
              ;

call_target : variable_value { $$ = 0; }
            | variable_value ':' TOKEN_NAME
              { code_byte(OP_SELF); code_word(kelI_findconstant($3)); $$ = 1; }
            ;

call_arguments : '(' optional_expression_list ')' { $$ = adjust_functioncall($2, 1); }
               | table_constructor { $$ = 1; }
               ;

optional_expression_list : %empty { $$ = 0; }
                         | expression_list { $$ = $1; }
                         ;

expression_list : expression { $$ = $1 != 0 ? $1 : -1; }
                ;

list_continue : %empty { $$ = code_list_continue($<vInt>-1); }
              ;

expression_list : expression_list ',' list_continue expression { $$ = code_list_element($3, $4); }
                ;

parameter_list : %empty { $$ = close_parlist(0); }
               | parameters { $$ = close_parlist($1); }
               ;

parameters : parameter { $$ = $1; }
           | parameters ',' parameter
             { if ($1) kel_error("invalid parameter list"); $$ = $3; }
           ;

parameter : TOKEN_NAME { add_localvar($1); $$ = 0; }
          | TOKEN_ELLIPSIS { $$ = 1; }
          ;

list_flush : %empty { flush_list($<vInt>0 / LIST_BLOCK_SIZE, $<vInt>0 % LIST_BLOCK_SIZE); }
           ;

constructor_fields : optional_list_items list_flush record_section { $$ = $1 + $3; }
                   | record_fields optional_comma { $$ = $1; flush_record($1 % RECORD_BLOCK_SIZE); }
                   ;

record_section : %empty { $$ = 0; }
               | ';' optional_record_fields { $$ = $2; flush_record($2 % RECORD_BLOCK_SIZE); }
               ;

optional_comma : %empty
               | ','
               ;

optional_record_fields : %empty { $$ = 0; }
                       | record_fields optional_comma { $$ = $1; }
                       ;

record_fields : record_field { $$ = 1; }
              | record_fields ',' record_field
                { $$ = $1 + 1; if ($$ % RECORD_BLOCK_SIZE == 0) flush_record(RECORD_BLOCK_SIZE); }
              ;

record_field : TOKEN_NAME '=' single_expression { push_field(kelI_findconstant($1)); }
             ;

optional_list_items : %empty { $$ = 0; }
                    | list_items optional_comma { $$ = $1; }
                    ;

list_items : single_expression { $$ = 1; }
           | list_items ',' single_expression
             {
               $$ = $1 + 1;
               if ($$ % LIST_BLOCK_SIZE == 0) flush_list($$ / LIST_BLOCK_SIZE - 1, LIST_BLOCK_SIZE);
             }
           ;

assignment_targets : variable { cg().nvarbuffer = 0; add_varbuffer($1); $$ = $1 == 0; }
                   | assignment_targets ',' variable { add_varbuffer($3); $$ = $1 + ($3 == 0); }
                   ;

variable : name_variable { $$ = $1; }
         | variable_value '[' single_expression ']' { $$ = 0; }
         | variable_value '.' TOKEN_NAME { code_byte(OP_STRING); code_word(kelI_findconstant($3)); $$ = 0; }
         ;

name_variable : TOKEN_NAME { $$ = singlevar($1); }
              ;

variable_value : variable { kel_pushvar($1); $$ = $1; }
               ;

local_names : TOKEN_NAME { store_localvar($1, 0); $$ = 1; }
            | local_names ',' TOKEN_NAME { store_localvar($3, $1); $$ = $1 + 1; }
            ;

optional_local_init : %empty { $$ = 0; }
                    | '=' expression_list { $$ = $2; }
                    ;

%%
