// The starter's console for a window program: AttachConsole of the parent,
// then each standard stream without a handle of its own is opened on the
// console's input or screen buffer, for the system's calls (GetStdHandle)
// and the C runtime's descriptors 0, 1 and 2 alike.
#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace plat {
namespace {

bool HasHandle(DWORD which) {
  const HANDLE h = GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

bool OpenOnConsole(DWORD which, int fd, const wchar_t* device, DWORD access, int mode) {
  const HANDLE h = CreateFileW(device, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  SetStdHandle(which, h);
  const int opened = _open_osfhandle(reinterpret_cast<intptr_t>(h), mode);
  if (opened < 0) return false;
  const bool ok = _dup2(opened, fd) == 0;
  if (opened != fd) _close(opened);  // fd keeps a handle of its own
  return ok;
}

}  // namespace

bool UseStartersConsole() {
  const bool in = HasHandle(STD_INPUT_HANDLE);
  const bool out = HasHandle(STD_OUTPUT_HANDLE);
  const bool err = HasHandle(STD_ERROR_HANDLE);
  if (in && out && err) return true;
  // Started from a console: its streams; from a shortcut or Explorer there
  // is none, and the streams without a handle stay unusable.
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return false;
  bool ok = true;
  if (!in)
    ok = OpenOnConsole(STD_INPUT_HANDLE, 0, L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                       _O_RDONLY | _O_TEXT) &&
         ok;
  if (!out) {
    ok = OpenOnConsole(STD_OUTPUT_HANDLE, 1, L"CONOUT$", GENERIC_READ | GENERIC_WRITE, _O_TEXT) &&
         ok;
  }
  if (!err) {
    ok =
        OpenOnConsole(STD_ERROR_HANDLE, 2, L"CONOUT$", GENERIC_READ | GENERIC_WRITE, _O_TEXT) && ok;
  }
  return ok;
}

}  // namespace plat
