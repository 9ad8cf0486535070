/*
 * Keeps one file open and reads blocks of it at offsets the caller gives. Open must succeed before
 * ReadAt can, and it records the size once, at that moment. ReadAt changes no member.
 */
#include "platform/file_reader.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace plat {

FileReader::~FileReader() {
  if (fd_ >= 0) _close(fd_);
}

bool FileReader::Open(const std::string& path, OpenRefusal* refusal) {
  if (fd_ >= 0) _close(fd_);
  size_ = 0;
  fd_ = OpenRegularFile(path, O_RDONLY, refusal);
  if (fd_ < 0) return false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd_)), &size) || size.QuadPart < 0) {
    _close(fd_);
    fd_ = -1;
    if (refusal != nullptr) *refusal = OpenRefusal::kFailed;
    return false;
  }
  size_ = static_cast<std::uint64_t>(size.QuadPart);
  return true;
}

bool FileReader::ReadAt(std::uint64_t offset, void* dst, std::size_t n) const {
  if (fd_ < 0) return false;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  auto* out = static_cast<char*>(dst);
  std::size_t got = 0;
  while (got < n) {
    // The offset of each read goes with it, so readers never share a
    // file position.
    OVERLAPPED at{};
    const std::uint64_t where = offset + got;
    // The 64-bit offset travels in two halves: 0x140000000 (5 GiB) gives Offset 0x40000000 and
    // OffsetHigh 1.
    at.Offset = static_cast<DWORD>(where & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    const std::size_t left = n - got;
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD r = 0;
    // Reaching the end early counts as failure, though dst may already hold the first part.
    if (!ReadFile(h, out + got, chunk, &r, &at) || r == 0) return false;
    got += r;
  }
  return true;
}

}  // namespace plat
