// Starting another program and waiting for it to end.
#pragma once

#include <string>
#include <vector>

namespace plat {

// Splits a command-line parameter text into arguments the way Windows
// programs read their command line: blanks separate arguments, double
// quotes group, 2n backslashes before a quote give n backslashes and the
// quote toggles grouping, 2n+1 give n backslashes and a literal quote, other
// backslashes are kept as they are.
std::vector<std::string> SplitParameters(const std::string& parameters);

// Starts program (a native path) with the arguments of parameters, in the
// current folder, and waits for it to end without a time limit. No shell
// takes part. Returns the exit code, or -1 when it could not be started or
// did not end normally.
int RunProgramAndWait(const std::string& program, const std::string& parameters);

}  // namespace plat
