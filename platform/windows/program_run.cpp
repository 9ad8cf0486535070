#include "platform/program_run.h"

#include <windows.h>

#include "platform/windows/wide.h"

namespace plat {
namespace {

// One argument as the command line carries it, read back by the rules of
// SplitParameters: quoted when it is empty or holds a blank or a quote;
// backslashes doubled in front of a quote and at the end of a quoted one.
std::wstring QuoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

}  // namespace

int RunProgramAndWait(const std::string& program, const std::string& parameters) {
  if (program.empty()) return -1;
  const std::wstring file = win::Widen(program);
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return -1;
  // The program's own name leads its command line; the parameters are
  // already a Windows command-line text and follow as they are.
  std::wstring commandLine = QuoteArgument(file);
  if (!parameters.empty()) commandLine += L" " + win::Widen(parameters);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // A console program (imgweld) started by the window station would open a
  // console window of its own: it gets none.
  if (!CreateProcessW(file.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &startup, &process)) {
    return -1;
  }
  CloseHandle(process.hThread);
  DWORD code = 0;
  const bool ended = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  if (!ended) return -1;
  // A process ended by an exception (0xC0000005...) did not end normally.
  if (code >= 0xC0000000u) return -1;
  return static_cast<int>(code);
}

}  // namespace plat
