// kel --lsp: the language server.  Speaks the Language Server Protocol on a
// pair of file descriptors (the driver passes standard input and output)
// until the client says exit or the input ends.
#ifndef KEL_TOOLS_LSP_H
#define KEL_TOOLS_LSP_H

namespace kel {

// The exit status: 0 after shutdown and exit, 1 when the input ended or
// exit came without shutdown.
int lsp_serve(int in, int out);
// On standard input and output, which only the protocol may use: whatever
// else would write to standard output goes to standard error instead.
int lsp_serve_stdio(void);

} // namespace kel

#endif
