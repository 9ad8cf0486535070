// The process list through a Toolhelp snapshot: each process's executable
// file name ("VelkSN.exe"), as the names the station asks for carry.
#include "platform/process_list.h"

#include <windows.h>
#include <tlhelp32.h>

#include <string>

#include "platform/codepage.h"
#include "platform/windows/wide.h"

namespace plat {

int IsProcessRunning(const char* name) {
  if (name == nullptr || *name == '\0') return 0;
  const std::string wanted = FoldUpper(name);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = GetCurrentProcessId();
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  int found = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) continue;
    if (FoldUpper(win::Narrow(entry.szExeFile)) == wanted) {
      found = 1;
      break;
    }
  }
  CloseHandle(snapshot);
  return found;
}

std::uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

}  // namespace plat
