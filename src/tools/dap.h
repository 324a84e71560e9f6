// The debug adapter: the Debug Adapter Protocol, which editors speak, over
// the debugging engine.  kel --dap serves it on standard input and output
// and runs the program a launch request names, its output sent as output
// events; a host serves it for its own scripts with kel_debugserve (kel.h).
#ifndef KEL_TOOLS_DAP_H
#define KEL_TOOLS_DAP_H

namespace kel {

// kel --dap: serves one session on standard input and output, in the
// current state (its libraries open).  The program's standard input is
// empty, its standard output and error become output events.  Returns the
// exit status for the process.
int dap_serve_launch(void);

} // namespace kel

#endif
