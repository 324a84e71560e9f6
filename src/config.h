// Build switches for development; all off in a normal build.
//   KEL_GC_STRESS  run a full collection at every creation of a string, table
//                  or function record (the tests run under it with the
//                  sanitizers, less those whose output depends on when
//                  collections run).
//   KEL_TRACE      print each instruction the interpreter executes.
//   KEL_SWITCH_DISPATCH  dispatch with a switch even where computed goto
//                  is available (the form other compilers get).
//   KEL_SMALL_POOL  strings and tables come from the interpreter's own free
//                  lists (on, except under AddressSanitizer, which must see
//                  every block to check its use).
#ifndef KEL_CONFIG_H
#define KEL_CONFIG_H

#ifndef KEL_GC_STRESS
#define KEL_GC_STRESS 0
#endif
#ifndef KEL_TRACE
#define KEL_TRACE 0
#endif
#ifndef KEL_SWITCH_DISPATCH
#define KEL_SWITCH_DISPATCH 0
#endif
#ifndef KEL_SMALL_POOL
#if defined(__SANITIZE_ADDRESS__)
#define KEL_SMALL_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEL_SMALL_POOL 0
#endif
#endif
#endif
#ifndef KEL_SMALL_POOL
#define KEL_SMALL_POOL 1
#endif
// The interpreter loop dispatches through computed goto (a GNU extension)
// unless tracing or asked not to.
#if defined(__GNUC__) && !KEL_TRACE && !KEL_SWITCH_DISPATCH
#define KEL_COMPUTED_GOTO 1
#else
#define KEL_COMPUTED_GOTO 0
#endif

#endif
