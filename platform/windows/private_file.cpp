// Private files on Windows. There are no modes here: a file takes the
// default security of the folder it is made in, and the folders these
// files live in (in the user's profile, such as %LOCALAPPDATA%) give
// access to the user alone (with the system and administrators), so no
// security is set on the file itself.
#include "platform/private_file.h"

#include <windows.h>

#include <cerrno>

#include "platform/windows/wide.h"

namespace plat {

bool WritePrivateFile(const std::string& path, std::string_view content) {
  const std::wstring wide = win::Widen(path);
  // Made anew, so that it takes its folder's security and not the one an
  // older file at path was given.
  if (!DeleteFileW(wide.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    return win::FailWithLastError();
  }
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return win::FailWithLastError();
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < content.size()) {
    const std::size_t left = content.size() - done;
    const DWORD want = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD put = 0;
    ok = WriteFile(file, content.data() + done, want, &put, nullptr) && put != 0;
    done += put;
  }
  ok = ok && FlushFileBuffers(file);
  const DWORD error = ok ? 0 : GetLastError();
  CloseHandle(file);
  if (!ok) {
    DeleteFileW(wide.c_str());
    errno = error != 0 ? win::ErrnoOf(error) : EIO;
    return false;
  }
  return true;
}

bool RenameInPlace(const std::string& from, const std::string& to) {
  if (!MoveFileExW(win::Widen(from).c_str(), win::Widen(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return win::FailWithLastError();
  }
  return true;
}

int RenameIfAbsent(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move refuses a name in use.
  if (MoveFileExW(win::Widen(from).c_str(), win::Widen(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
    return 1;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return 0;
  win::FailWithLastError();
  return -1;
}

int CreatePrivateFolder(const std::string& path) {
  if (CreateDirectoryW(win::Widen(path).c_str(), nullptr)) return 1;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) return 0;
  win::FailWithLastError();
  return -1;
}

}  // namespace plat
