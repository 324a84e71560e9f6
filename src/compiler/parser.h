// Entry to the compiler: compiles the whole open input into a main function.
#ifndef KEL_COMPILER_PARSER_H
#define KEL_COMPILER_PARSER_H

namespace kel {

struct TFunc;
void kel_parse(TFunc *function); // errors unwind through kel_error

} // namespace kel

#endif
