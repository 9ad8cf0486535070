/*
 * Lists folders through the Win32 find calls and wraps single system calls for copying, deleting,
 * creating and changing folders. Open starts a search, Next hands out one entry per call until it
 * returns false, and Close or the destructor ends it. Between calls the search lives in a
 * FindState on the heap, held through dir_. Paths are widened for the system, and names are
 * narrowed on the way back.
 */
#include "platform/dir_listing.h"

#include <windows.h>

#include <cerrno>

#include "platform/file_identity.h"
#include "platform/windows/path_parts.h"
#include "platform/windows/wide.h"

namespace plat {
namespace {

struct FindState {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data{};
  bool pending = false;  // data holds an entry not handed out yet
};

}  // namespace

DirListing::~DirListing() { Close(); }

bool DirListing::Open(const std::string& folder) {
  Close();
  std::string pattern = folder;
  // "C:\logs" becomes "C:\logs\*", while "C:\" already ends in a separator and becomes "C:\*".
  if (pattern.empty() || !win::IsSeparator(pattern.back())) pattern += '\\';
  pattern += '*';
  auto* state = new FindState;
  state->find = FindFirstFileW(win::Widen(pattern).c_str(), &state->data);
  if (state->find == INVALID_HANDLE_VALUE) {
    // A drive's root without entries has no "." either: it lists nothing.
    const DWORD error = GetLastError();
    // The error is saved before this test because KindOfFile makes system calls of its own, which
    // can overwrite it.
    if (error != ERROR_FILE_NOT_FOUND || KindOfFile(folder) != FileKind::kDirectory) {
      delete state;
      errno = win::ErrnoOf(error);
      return false;
    }
  } else {
    // FindFirstFileW has already fetched the first entry, so Next must hand it out before asking
    // for another.
    state->pending = true;
  }
  // For an empty root the state is kept with an invalid handle, so Open succeeds and Next returns
  // false at once.
  dir_ = state;
  folder_ = folder;
  endError_ = 0;
  return true;
}

bool DirListing::Next(ListedEntry& entry) {
  auto* state = static_cast<FindState*>(dir_);
  if (state == nullptr || state->find == INVALID_HANDLE_VALUE) return false;
  if (!state->pending) {
    if (!FindNextFileW(state->find, &state->data)) {
      const DWORD error = GetLastError();
      // Next returns false both at the end and on an error; endError_ tells them apart, with 0 for
      // a normal end.
      endError_ = error == ERROR_NO_MORE_FILES ? 0 : win::ErrnoOf(error);
      return false;
    }
  }
  state->pending = false;
  entry.name = win::Narrow(state->data.cFileName);
  // A link or junction to a folder is not a folder here.
  const DWORD attributes = state->data.dwFileAttributes;
  entry.isDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  return true;
}

void DirListing::Close() {
  auto* state = static_cast<FindState*>(dir_);
  if (state != nullptr) {
    if (state->find != INVALID_HANDLE_VALUE) FindClose(state->find);
    delete state;
  }
  dir_ = nullptr;
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
  if (KindOfFile(from) != FileKind::kRegular) return false;
  const FileKind target = KindOfFile(to);
  if (target != FileKind::kMissing && target != FileKind::kRegular) return false;
  return CopyFileW(win::Widen(from).c_str(), win::Widen(to).c_str(), FALSE) != 0;
}

bool DeleteFileAt(const std::string& path) {
  const std::wstring wide = win::Widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    // A link to a folder is removed as a link; a real folder is refused.
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && RemoveDirectoryW(wide.c_str()) != 0;
  }
  return DeleteFileW(wide.c_str()) != 0;
}

bool CreateFolder(const std::string& path) {
  return CreateDirectoryW(win::Widen(path).c_str(), nullptr) != 0;
}

bool RemoveFolder(const std::string& path) {
  return RemoveDirectoryW(win::Widen(path).c_str()) != 0;
}

std::string CurrentFolder() {
  const DWORD need = GetCurrentDirectoryW(0, nullptr);
  if (need == 0) return {};
  std::wstring folder(need, L'\0');
  const DWORD n = GetCurrentDirectoryW(need, folder.data());
  // need counts the closing null but n does not: for "C:\tmp" need is 7 and n is 6. A larger n
  // means the current folder changed to a longer one between the two calls.
  if (n == 0 || n >= need) return {};
  folder.resize(n);
  return win::Narrow(folder);
}

bool SetCurrentFolder(const std::string& folder) {
  return SetCurrentDirectoryW(win::Widen(folder).c_str()) != 0;
}

}  // namespace plat
