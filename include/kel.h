/*
 * kel.h: the host programming interface of the Kel interpreter.
 *
 * A host never touches values directly: it names values on the interpreter's
 * value stack by ObjectHandle and moves them with the operations below.  Every
 * operation works on the current host frame: pushes append pending values,
 * fetches ("fix" a value) leave their value below the pending ones and return
 * its handle, and operations that consume operands take the values pushed
 * since the last fixed one.  Errors unwind with a C++ exception to the
 * innermost protected call (kel_dofile, kel_dostring, kel_callfunction,
 * kel_call); host functions written in C must be compiled with unwind tables.
 *
 * Every operation acts on the calling thread's current interpreter state
 * (kel_setstate).  A thread that has none gets a default state of its own at
 * its first call, freed when the thread ends.
 */
#ifndef KEL_H
#define KEL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library is built with hidden symbols: what this header declares is
   what a shared libkel exports. */
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

/* ---- shared types ------------------------------------------------------
   Every name here has the prefix Kel (types) or KEL_ (constants).  The same
   names without it (Number, Word, Object, ObjectHandle, TAG_NIL, ...) are
   defined too, unless KEL_NO_SHORT_NAMES is defined before this header is
   included: a host whose own names would collide defines it. */

typedef float KelNumber;        /* the only numeric type: IEEE single precision */
typedef uint16_t KelWord;       /* a 16-bit bytecode operand, host byte order   */
typedef void (*KelHostFunction)(void); /* arguments and results on the stack    */

/* Type tags.  Negative tags are the interpreter's own; 0 and above are
   userdata tags chosen by the host. */
typedef enum KelObjectTag {
  KEL_TAG_USERDATA = 0,
  KEL_TAG_NIL = -1,
  KEL_TAG_NUMBER = -2,
  KEL_TAG_STRING = -3,
  KEL_TAG_TABLE = -4,
  KEL_TAG_FUNCTION = -5,
  KEL_TAG_CFUNCTION = -6,
  KEL_TAG_FRAME = -7,  /* function slot of a running script function */
  KEL_TAG_CFRAME = -8, /* function slot of a running host function   */
  KEL_TAG_LINE = -9    /* current-line slot of a script frame        */
} KelObjectTag;

/* A tagged value, copied by value; it never owns what it points to. */
typedef struct KelObject {
  int32_t tag;
  union {
    KelNumber n;
    void *p;
    KelHostFunction f;
    int32_t line;
  } value;
} KelObject;

/* A handle h > 0 names value-stack slot h - 1; KEL_NOOBJECT names nothing. */
typedef int32_t KelObjectHandle;
#define KEL_NOOBJECT 0

#define KEL_ALL_RESULTS 255 /* result count that keeps every result of a call */

#ifndef KEL_NO_SHORT_NAMES
typedef KelNumber Number;
typedef KelWord Word;
typedef KelHostFunction HostFunction;
typedef KelObjectTag ObjectTag;
typedef KelObject Object;
typedef KelObjectHandle ObjectHandle;
enum {
  TAG_USERDATA = KEL_TAG_USERDATA,
  TAG_NIL = KEL_TAG_NIL,
  TAG_NUMBER = KEL_TAG_NUMBER,
  TAG_STRING = KEL_TAG_STRING,
  TAG_TABLE = KEL_TAG_TABLE,
  TAG_FUNCTION = KEL_TAG_FUNCTION,
  TAG_CFUNCTION = KEL_TAG_CFUNCTION,
  TAG_FRAME = KEL_TAG_FRAME,
  TAG_CFRAME = KEL_TAG_CFRAME,
  TAG_LINE = KEL_TAG_LINE
};
#define NOOBJECT KEL_NOOBJECT
#define ALL_RESULTS KEL_ALL_RESULTS
#endif

/* ---- interpreter states ------------------------------------------------
   A state is a whole interpreter: its stack, globals, fallbacks, strings,
   tables, limits and current streams.  States share nothing, so states on
   different threads run at the same time; one state is used by one thread
   at a time.  Handles and references name values of one state only. */

typedef struct KelState KelState;

/* A new state with the built-in functions; open the libraries in it (with
   it current) as needed.  The calling thread's current state is unchanged. */
KelState *kel_newstate(void);
/* Frees every block of the state and closes every stream its scripts left
   open.  Refused, with an error, while the state runs (a script or host
   function of it is active).  Closing the current state leaves none current. */
void kel_closestate(KelState *S);
/* Makes S (or no state, NULL) current on the calling thread; returns the
   state that was current.  This is how a state moves to another thread: the
   thread that used it stops, and the other makes it current. */
KelState *kel_setstate(KelState *S);
/* The calling thread's current state (its default state if it has none). */
KelState *kel_getstate(void);
/* Safe from any thread and from a signal handler: S stops at its next look
   at the interrupt with the error "interrupted" (see kel_setinterrupt). */
void kel_interruptstate(KelState *S);

/* ---- running code ------------------------------------------------------- */

/* Compile and run a file (NULL: standard input).  0 ok, 1 error (already
   reported), 2 the file cannot be opened.  Results follow kel_getparam. */
int kel_dofile(const char *filename);
/* Compile and run a source text.  0 ok, 1 error (already reported). */
int kel_dostring(const char *text);
/* Run `size' bytes held in memory as kel_dofile runs a file's: a binary
   chunk (verified as a file's is) when the first byte is 27, else source
   text (a first line beginning with `#' is skipped; a NUL byte ends it).
   `name' names it in messages (NULL: "(buffer)").  0 ok, 1 error (already
   reported; a malformed chunk too), 2 the buffer cannot be opened.  Results
   follow kel_getparam.  `kelc -c NAME' writes a chunk as a C array for it. */
int kel_dobuffer(const char *buff, size_t size, const char *name);
/* Call the function f with the values pushed since the last fixed value as
   arguments.  0 ok (results then read with kel_getparam), 1 error. */
int kel_callfunction(KelObjectHandle f);
/* Call the function held by the global `name', like kel_callfunction. */
int kel_call(const char *name);

/* ---- arguments and results of the running host function ---------------- */

/* Handle of argument n (1-based) of the current frame, or NOOBJECT. */
KelObjectHandle kel_getparam(int n);
/* Save the current frame; a later kel_endblock releases what was fixed. */
void kel_beginblock(void);
/* Restore the frame saved by kel_beginblock, dropping values above it. */
void kel_endblock(void);

/* ---- reading values (never raise; never change the stack except where a
   conversion in place is said) ----------------------------------------- */

int kel_type(KelObjectHandle h);           /* the tag; TAG_NIL for NOOBJECT     */
int kel_isnumber(KelObjectHandle h);       /* number, or string converted to one */
int kel_isstring(KelObjectHandle h);       /* string or number                   */
int kel_isfunction(KelObjectHandle h);     /* script or host function            */
KelNumber kel_getnumber(KelObjectHandle h);   /* 0 when it does not convert         */
const char *kel_getstring(KelObjectHandle h);      /* a number becomes text; else NULL */
KelHostFunction kel_getcfunction(KelObjectHandle h);  /* NULL unless a host function     */
void *kel_getuserdata(KelObjectHandle h);          /* NULL unless userdata            */

/* ---- pushing values (each appends one pending value) -------------------- */

void kel_pushnil(void);
void kel_pushnumber(KelNumber n);
void kel_pushstring(const char *s);          /* copied; NULL pushes nil         */
void kel_pushcfunction(KelHostFunction f);
void kel_pushusertag(void *u, int tag);      /* tag must be 0 or more          */
void kel_pushobject(KelObjectHandle h);         /* a copy; NOOBJECT raises         */
void kel_pushref(int ref);                   /* invalid reference raises        */
#define kel_pushuserdata(u) kel_pushusertag((u), KEL_TAG_USERDATA)

/* ---- globals, tables and references ------------------------------------- */

KelObjectHandle kel_getglobal(const char *name); /* fixes the global's value     */
void kel_storeglobal(const char *name);       /* pops 1 pushed value into it  */
KelObjectHandle kel_createtable(void);           /* fixes a new empty table      */
KelObjectHandle kel_getsubscript(void);          /* pushed t, k: fixes t[k]      */
void kel_storesubscript(void);                /* pushed t, k, v: t[k] = v     */
int kel_ref(int lock);          /* pops 1 pushed value; returns a reference   */
KelObjectHandle kel_getref(int ref);             /* fixes it; NOOBJECT if invalid */
void kel_unref(int ref);                      /* releases a reference         */

/* ---- errors and fallbacks ------------------------------------------------ */

/* Report message through the "error" fallback (NULL: no report) and unwind
   to the innermost protected call.  Does not return. */
#if defined(__GNUC__)
__attribute__((noreturn))
#endif
void kel_error(const char *message);
/* Install f as the handler of the named fallback; returns the handle of the
   previous handler, or NOOBJECT when the name is not a fallback's. */
KelObjectHandle kel_setfallback(const char *name, KelHostFunction f);

/* ---- debugging ----------------------------------------------------------- */

typedef void (*KelLineHook)(int line);
typedef void (*KelCallHook)(KelObjectHandle func, const char *file, int line);
#ifndef KEL_NO_SHORT_NAMES
typedef KelLineHook LineHook;
typedef KelCallHook CallHook;
#endif
/* The current state's hooks, as variables: `kel_linehook = f;'. */
KelLineHook *kel_linehookref(void);
KelCallHook *kel_callhookref(void);
#define kel_linehook (*kel_linehookref()) /* called at each line instruction, or NULL */
#define kel_callhook (*kel_callhookref()) /* called at each call and return, or NULL  */

/* Handle of the active function `level' calls down (0 innermost), or NOOBJECT. */
KelObjectHandle kel_stackedfunction(int level);
/* Line the active script function f executes, or -1. */
int kel_currentline(KelObjectHandle f);
/* Slot of local n (1-based) of the active script function f, and its name;
   NOOBJECT (name NULL) when there is no such local. */
KelObjectHandle kel_getlocal(KelObjectHandle f, int n, const char **name);
/* Pops 1 pushed value into local n of f; 1 when the local exists, else 0. */
int kel_setlocal(KelObjectHandle f, int n);
/* Where the function h was defined: "(C)" and -1 for host functions. */
void kel_funcinfo(KelObjectHandle h, const char **filename, int *linedefined);
/* How the function h is known: "global" or "fallback" with *name set, or "". */
const char *kel_getobjname(KelObjectHandle h, const char **name);
/* Write the listing of active functions to stream. */
void kel_printstack(FILE *stream);

/* Serve the Debug Adapter Protocol for the current state's scripts: requests
   are read from the file descriptor `in', responses and events written to
   `out' (a socket's descriptor may be both).  A thread of the debugger reads
   the requests.  Returns 0 once the client has sent its breakpoints and
   configurationDone (after an attach request), so that the scripts the host
   runs from then on stop where it asked; -1 when the client went away first
   or another tool is attached.  The script's output is not sent: it goes
   where the host's goes.  The debugger stays until kel_debugend. */
int kel_debugserve(int in, int out);
/* Ends the session of kel_debugserve: the client is told that the program
   terminated, the debugger lets go of the state.  Closing the state ends it
   too.  Neither closes the descriptors. */
void kel_debugend(void);

/* ---- resource limits ------------------------------------------------------
   For running code that must not run away; each state has its own.  A limit
   that runs out raises a script error at a point where every structure is
   consistent, and stays run out (every later check raises again, so a
   protected call inside the script cannot swallow it) until the host changes
   it.  The budget takes effect for the activations that start after it is
   set: set it before running the code. */

/* Cap the bytes the interpreter holds (its blocks, strings, tables, value
   stack and buffers) at `bytes'; 0 removes the cap.  An allocation that
   would pass it first runs a full collection where a collection can run (the
   creation of a string or table, the growth of a table's slots when no code
   would run); if it still does not fit, it raises "not enough memory".  A
   cap below the bytes in use is kept: allocations fail until enough is
   freed. */
void kel_setmemorylimit(size_t bytes);
size_t kel_memorylimit(void);  /* the cap, or 0 */
size_t kel_memoryused(void);   /* the bytes the interpreter holds now */
/* Run a full collection now (a host that runs for long may do so when it is
   idle).  Returns the strings, tables and functions it freed, or -1 when no
   collection may run here: inside a collection (a "gc" fallback), or while
   the compiler runs and the "gc" fallback is not the default. */
int kel_collectgarbage(void);
/* Let `steps' more instructions run; the next one raises "instruction limit
   exceeded".  A negative count removes the budget. */
void kel_setsteplimit(long long steps);
long long kel_stepsleft(void); /* the instructions left, or -1 without a budget */
/* The interpreter polls at every backward jump, every call and inside long
   library work (pattern matching, gsub, strrep, format); one poll in 1024
   looks at the interrupt and calls this callback while set.  It may stop the
   running code with kel_error, and must not push or pop values.  NULL
   removes it.  Setting it costs the running code next to nothing. */
typedef void (*KelInterruptHook)(void);
#ifndef KEL_NO_SHORT_NAMES
typedef KelInterruptHook InterruptHook;
#endif
void kel_setinterrupt(KelInterruptHook hook);
/* kel_interruptstate of the current state (none: nothing), safe from a
   signal handler: the next look raises "interrupted", and so does every
   poll after it until kel_clearinterrupt. */
void kel_requestinterrupt(void);
void kel_clearinterrupt(void);

/* ---- libraries ----------------------------------------------------------- */

void iolib_open(void);
void strlib_open(void);
void mathlib_open(void);

/* A registration record: the global name and its host function. */
typedef struct KelLibraryEntry {
  const char *name;
  KelHostFunction func;
} KelLibraryEntry;
#ifndef KEL_NO_SHORT_NAMES
typedef KelLibraryEntry LibraryEntry;
#endif
/* Store each entry's function as the global of its name. */
void kelI_openlib(const KelLibraryEntry *entries, int count);

/* Argument checks for host functions; fname names the function in the
   "incorrect argument to function `%s'" error. */
void kel_arg_check(int condition, const char *fname);
const char *kel_check_string(int n, const char *fname);
const char *kel_opt_string(int n, const char *deflt, const char *fname);
KelNumber kel_check_number(int n, const char *fname);
int kel_opt_number(int n, int deflt, const char *fname);

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif

#endif
