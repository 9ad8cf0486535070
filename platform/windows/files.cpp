#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "platform/debug_out.h"
#include "platform/dir_listing.h"
#include "platform/file_identity.h"
#include "platform/windows/path_parts.h"
#include "platform/codepage.h"
#include "platform/windows/wide.h"

namespace plat {
namespace {

// Goes through win::ErrnoOf, so system errors that share an errno value give the same refusal.
OpenRefusal RefusalOf(DWORD error) {
  switch (win::ErrnoOf(error)) {
    case ENOENT:
      return OpenRefusal::kMissing;
    case EACCES:
      return OpenRefusal::kDenied;
    default:
      return OpenRefusal::kFailed;
  }
}

// Turns the open flags into CreateFileW's single creation choice. O_EXCL counts only together with
// O_CREAT and is tested first: O_CREAT | O_EXCL | O_TRUNC gives CREATE_NEW, whereas O_CREAT |
// O_TRUNC gives CREATE_ALWAYS.
DWORD Disposition(int flags) {
  const bool create = (flags & O_CREAT) != 0;
  const bool truncate = (flags & O_TRUNC) != 0;
  if (create && (flags & O_EXCL) != 0) return CREATE_NEW;
  if (create) return truncate ? CREATE_ALWAYS : OPEN_ALWAYS;
  return truncate ? TRUNCATE_EXISTING : OPEN_EXISTING;
}

}  // namespace

int OpenRegularFile(const std::string& path, int flags, OpenRefusal* refusal) {
  OpenRefusal ignored = OpenRefusal::kNone;
  OpenRefusal& why = refusal != nullptr ? *refusal : ignored;
  why = OpenRefusal::kNone;
  const FileKind kind = KindOfFile(path);
  // A missing file is let through when O_CREAT is set, since CreateFileW will then make it.
  if (kind == FileKind::kMissing && (flags & O_CREAT) == 0) {
    why = OpenRefusal::kMissing;
    return -1;
  }
  if (kind != FileKind::kMissing && kind != FileKind::kRegular) {
    why = OpenRefusal::kNotRegular;
    return -1;
  }
  DWORD access = GENERIC_READ;
  if ((flags & O_ACCMODE) == O_WRONLY) access = GENERIC_WRITE;
  if ((flags & O_ACCMODE) == O_RDWR) access = GENERIC_READ | GENERIC_WRITE;
  // Others may read, write, rename and delete the file meanwhile, as on
  // every other system: a save may replace it while a reader has it open.
  HANDLE h = CreateFileW(win::Widen(path).c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         Disposition(flags), FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    why = RefusalOf(GetLastError());
    return -1;
  }
  // Again on the open file, in case path was swapped meanwhile.
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(h);
    why = OpenRefusal::kNotRegular;
    return -1;
  }
  // Creating and truncating were done by CreateFileW, so only the access mode and O_APPEND are
  // passed on. On success the descriptor owns the handle, and _close on it closes both; until then
  // h must be closed directly.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags & (O_ACCMODE | O_APPEND));
  if (fd < 0) {
    CloseHandle(h);
    why = OpenRefusal::kFailed;
    return -1;
  }
  return fd;
}

bool ReadWholeFile(const std::string& path, std::string& content, std::uint64_t maxBytes) {
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return false;
  LARGE_INTEGER size{};
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  // The size is checked before any memory is taken, and the SIZE_MAX / 2 bound keeps the cast to
  // size_t below from cutting it short in a 32-bit build.
  if (!GetFileSizeEx(h, &size) || size.QuadPart < 0 ||
      static_cast<std::uint64_t>(size.QuadPart) > maxBytes ||
      static_cast<std::uint64_t>(size.QuadPart) > SIZE_MAX / 2) {
    _close(fd);
    return false;
  }
  std::string data(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    const std::size_t left = data.size() - got;
    // ReadFile takes a 32-bit count, so large files go in pieces of at most 1 GiB: 2.5 GiB takes
    // at least three reads.
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!ReadFile(h, data.data() + got, chunk, &n, nullptr) || n == 0) break;
    got += n;
  }
  _close(fd);
  // A file that shrank or failed midway is refused whole, and content keeps its earlier value.
  if (got != data.size()) return false;
  content = std::move(data);
  return true;
}

int RemoveSaveLeftovers(const std::string& path) {
  const std::size_t nameStart = win::NameStart(path);
  const std::string base = path.substr(nameStart);
  const std::string folder = FolderOfPath(path);
  DirListing listing;
  if (base.empty() || !listing.Open(folder)) return 0;
  // The prefix keeps the folder part as the caller wrote it, separator included, so adding an
  // entry's name gives a full path to delete. A bare name has no such part and gets ".\".
  std::string prefix = path.substr(0, nameStart);
  if (prefix.empty()) prefix = ".\\";
  int removed = 0;
  for (ListedEntry entry; listing.Next(entry);) {
    if (!IsSaveTemporaryName(entry.name, base)) continue;
    const std::string leftover = prefix + entry.name;
    const std::wstring wide = win::Widen(leftover);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // Regular files only: never a folder or a link of such a name.
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      continue;
    }
    // Only files really deleted are counted; one that cannot be deleted is passed over and the
    // walk goes on.
    if (DeleteFileW(wide.c_str())) {
      DebugPrintf("removed %s, left by a save that was cut short", leftover.c_str());
      ++removed;
    }
  }
  return removed;
}

std::string PathForUtf8Library(const std::string& path) { return AnsiToUtf8(path); }

bool PathExists(const std::string& path) {
  return GetFileAttributesW(win::Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace plat
