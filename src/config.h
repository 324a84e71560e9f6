// Build switches for development; all off in a normal build.
//   KEL_GC_STRESS  run a full collection at every creation of a string, table
//                  or function record (the tests run under it with the
//                  sanitizers, less those whose output depends on when
//                  collections run).
//   KEL_TRACE      print each instruction the interpreter executes.
#ifndef KEL_CONFIG_H
#define KEL_CONFIG_H

#ifndef KEL_GC_STRESS
#define KEL_GC_STRESS 0
#endif
#ifndef KEL_TRACE
#define KEL_TRACE 0
#endif

#endif
