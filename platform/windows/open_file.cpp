// Open files as the C runtime's descriptors over Win32 handles: the files'
// own openers (OpenRegularFile, CreateSaveTemporary) hand out descriptors,
// and reads and writes at an offset go to the handle beneath with the
// offset in an OVERLAPPED, so they never move a shared file position.
#include "platform/open_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/file_identity.h"
#include "platform/file_replacement.h"
#include "platform/windows/wide.h"

namespace plat {

namespace {

HANDLE HandleOf(std::intptr_t fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(static_cast<int>(fd)));
}

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// The largest piece one ReadFile or WriteFile call moves.
constexpr std::size_t kMaxPiece = 1u << 30;

}  // namespace

bool OpenFile::Open(const std::string& path, OpenMode mode, OpenRefusal* refusal) {
  Close();
  int fd = -1;
  if (mode == OpenMode::kRead) {
    OpenRefusal why = OpenRefusal::kNone;
    fd = OpenRegularFile(path, O_RDONLY, &why);
    if (why == OpenRefusal::kNotRegular)
      errno = KindOfFile(path) == FileKind::kDirectory ? EISDIR : EINVAL;
    if (why == OpenRefusal::kMissing) errno = ENOENT;
    if (why == OpenRefusal::kDenied) errno = EACCES;
    if (refusal != nullptr) *refusal = why;
  } else {
    // A symbolic link (or junction) at the path is refused rather than
    // written through, as is anything but a regular file.
    const FileKind entry = KindOfEntry(path);
    if (entry == FileKind::kSymbolicLink) {
      errno = ELOOP;
    } else if (entry != FileKind::kMissing && entry != FileKind::kRegular) {
      errno = entry == FileKind::kDirectory ? EISDIR : EINVAL;
    } else {
      HANDLE h =
          CreateFileW(win::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        win::FailWithLastError();
      } else {
        fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), O_RDWR);
        if (fd < 0) {
          CloseHandle(h);
          errno = EMFILE;
        }
      }
    }
    if (refusal != nullptr) *refusal = fd >= 0 ? OpenRefusal::kNone : OpenRefusal::kFailed;
  }
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

bool OpenFile::ReadAt(std::uint64_t offset, void* dst, std::size_t n) const {
  if (!IsOpen()) return false;
  auto* out = static_cast<char*>(dst);
  while (n > 0) {
    OVERLAPPED at = At(offset);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min(n, kMaxPiece));
    if (!ReadFile(HandleOf(handle_), out, want, &got, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF)
        errno = EIO;
      else
        win::FailWithLastError();
      return false;
    }
    if (got == 0) {
      errno = EIO;  // the file ends first
      return false;
    }
    out += got;
    offset += got;
    n -= got;
  }
  return true;
}

bool OpenFile::WriteAt(std::uint64_t offset, const void* src, std::size_t n) {
  if (!IsOpen()) return false;
  const auto* in = static_cast<const char*>(src);
  while (n > 0) {
    OVERLAPPED at = At(offset);
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(std::min(n, kMaxPiece));
    if (!WriteFile(HandleOf(handle_), in, want, &put, &at)) return win::FailWithLastError();
    if (put == 0) {
      errno = EIO;
      return false;
    }
    in += put;
    offset += put;
    n -= put;
  }
  return true;
}

bool OpenFile::CopyFrom(const OpenFile& source, std::uint64_t sourceOffset, std::uint64_t offset,
                        std::uint64_t n) {
  if (!IsOpen() || !source.IsOpen()) return false;
  // Windows has no call that moves a range between two open files, so the
  // bytes pass through a buffer here.
  constexpr std::size_t kChunk = 1 << 16;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(n, kChunk)));
  while (n > 0) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, buffer.size()));
    if (!source.ReadAt(sourceOffset, buffer.data(), take) ||
        !WriteAt(offset, buffer.data(), take)) {
      return false;
    }
    sourceOffset += take;
    offset += take;
    n -= take;
  }
  return true;
}

bool OpenFile::NextData(std::uint64_t from, std::uint64_t size, std::uint64_t& start,
                        std::uint64_t& end) const {
  // Sparse regions are not asked for here: all of it counts as data.
  if (!IsOpen() || from >= size) return false;
  start = from;
  end = size;
  return true;
}

bool OpenFile::Size(std::uint64_t& size) const {
  LARGE_INTEGER length{};
  if (!IsOpen()) return false;
  if (!GetFileSizeEx(HandleOf(handle_), &length)) return win::FailWithLastError();
  size = static_cast<std::uint64_t>(length.QuadPart);
  return true;
}

bool OpenFile::SetSize(std::uint64_t size) {
  if (!IsOpen()) return false;
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFileInformationByHandle(HandleOf(handle_), FileEndOfFileInfo, &end, sizeof end)) {
    return win::FailWithLastError();
  }
  return true;
}

bool OpenFile::Flush() {
  if (!IsOpen()) return false;
  if (!FlushFileBuffers(HandleOf(handle_))) return win::FailWithLastError();
  return true;
}

bool OpenFile::Close() {
  if (!IsOpen()) return true;
  const int fd = static_cast<int>(std::exchange(handle_, kNone));
  return _close(fd) == 0;
}

bool OpenSaveTemporary(const std::string& path, std::string& temp, OpenFile& file) {
  file.Close();
  const int fd = CreateSaveTemporary(path, false, temp);
  if (fd < 0) {
    temp.clear();
    return false;
  }
  file.handle_ = fd;
  return true;
}

}  // namespace plat
