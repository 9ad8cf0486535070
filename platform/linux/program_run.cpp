/*
 * Runs a program to its end and returns its exit code, or -1 when it cannot be started or a signal
 * ends it.
 */
#include "platform/program_run.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace plat {

int RunProgramAndWait(const std::string& program, const std::string& parameters) {
  if (program.empty() || ::access(program.c_str(), X_OK) != 0) return -1;
  std::vector<std::string> args = SplitParameters(parameters);
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  // The pointers lead into args, so it must stay unchanged until posix_spawn has returned.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace plat
