/*
 * Reads, writes and copies byte ranges of a file through one descriptor that the OpenFile owns.
 * Open and OpenSaveTemporary first close whatever the object held and then fill handle_; while it
 * holds nothing, reads, writes, copies and size calls answer false. ReadAt and WriteAt loop over
 * positioned calls until the whole range is done, and CopyFrom falls back on them where the kernel
 * cannot copy by itself. A failure part way leaves the bytes already moved in place.
 */
#include "platform/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/file_identity.h"
#include "platform/file_replacement.h"

namespace plat {

namespace {

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

// Copies through a buffer of this process, for files the kernel cannot move
// bytes between by itself.
bool CopyThroughBuffer(const OpenFile& source, std::uint64_t from, OpenFile& target,
                       std::uint64_t to, std::uint64_t n) {
  constexpr std::size_t kChunk = 1 << 16;
  // At most 64 KiB, less for a short copy: 100000 bytes go as 65536 and then 34464.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(n, kChunk)));
  while (n > 0) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, buffer.size()));
    if (!source.ReadAt(from, buffer.data(), take) || !target.WriteAt(to, buffer.data(), take)) {
      return false;
    }
    from += take;
    to += take;
    n -= take;
  }
  return true;
}

}  // namespace

bool OpenFile::Open(const std::string& path, OpenMode mode, OpenRefusal* refusal) {
  // Closing first means that a failed Open leaves the object empty instead of still on the old
  // file.
  Close();
  int fd = -1;
  if (mode == OpenMode::kRead) {
    OpenRefusal why = OpenRefusal::kNone;
    fd = OpenRegularFile(path, O_RDONLY, &why);
    // A refused kind of file has no error number of its own.
    if (why == OpenRefusal::kNotRegular)
      errno = KindOfFile(path) == FileKind::kDirectory ? EISDIR : EINVAL;
    if (refusal != nullptr) *refusal = why;
  } else {
    // An existing file is emptied at once. With O_NOFOLLOW a symbolic link as the last part of
    // path fails the call, so the file it points to is left alone. The descriptor is write-only,
    // and ReadAt fails on it.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (refusal != nullptr) *refusal = fd >= 0 ? OpenRefusal::kNone : OpenRefusal::kFailed;
  }
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

bool OpenFile::NextData(std::uint64_t from, std::uint64_t size, std::uint64_t& start,
                        std::uint64_t& end) const {
  if (!IsOpen() || from >= size) return false;
  // With size 10000, data at 4096 and the next hole at 8192, a call with from 0 gives start 4096
  // and end 8192; passing that end as from finds the next stretch. lseek moves the descriptor's
  // own position, but the reads, writes and copies here carry their own offsets.
  const off_t data = ::lseek(Fd(handle_), static_cast<off_t>(from), SEEK_DATA);
  if (data < 0) {
    if (errno == ENXIO) return false;  // only a hole up to the end
    start = from;                      // the file system cannot tell
    end = size;
    return true;
  }
  if (static_cast<std::uint64_t>(data) >= size) return false;
  const off_t hole = ::lseek(Fd(handle_), data, SEEK_HOLE);
  start = static_cast<std::uint64_t>(data);
  // Without an answer about the hole the rest counts as data, which may read zeros needlessly but
  // leaves no data out.
  end = hole < 0 ? size : std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), size);
  return true;
}

bool OpenFile::ReadAt(std::uint64_t offset, void* dst, std::size_t n) const {
  if (!IsOpen()) return false;
  auto* out = static_cast<char*>(dst);
  while (n > 0) {
    const ssize_t got = ::pread(Fd(handle_), out, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ended before the range did. That is a failure too, though dst may be
    // partly filled and pread sets no errno for it.
    if (got <= 0) return false;
    out += got;
    offset += static_cast<std::uint64_t>(got);
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool OpenFile::WriteAt(std::uint64_t offset, const void* src, std::size_t n) {
  if (!IsOpen()) return false;
  const auto* in = static_cast<const char*>(src);
  while (n > 0) {
    const ssize_t put = ::pwrite(Fd(handle_), in, n, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    in += put;
    offset += static_cast<std::uint64_t>(put);
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool OpenFile::CopyFrom(const OpenFile& source, std::uint64_t sourceOffset, std::uint64_t offset,
                        std::uint64_t n) {
  if (!IsOpen() || !source.IsOpen()) return false;
  // The kernel moves the bytes between the files; where it cannot (other
  // file systems, old kernels) the plain copy takes over from where it
  // stopped.
  while (n > 0) {
    // The kernel advances these two copies, not the real offsets, so they are made afresh in each
    // round from what was actually moved.
    loff_t from = static_cast<loff_t>(sourceOffset);
    loff_t to = static_cast<loff_t>(offset);
    const ssize_t moved = ::copy_file_range(Fd(source.handle_), &from, Fd(handle_), &to,
                                            static_cast<std::size_t>(n), 0);
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0 &&
        (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
      return CopyThroughBuffer(source, sourceOffset, *this, offset, n);
    }
    // Zero bytes moved means the source ended early; without this check the loop would never
    // finish.
    if (moved <= 0) return false;
    sourceOffset += static_cast<std::uint64_t>(moved);
    offset += static_cast<std::uint64_t>(moved);
    n -= static_cast<std::uint64_t>(moved);
  }
  return true;
}

bool OpenFile::Size(std::uint64_t& size) const {
  struct stat st {};
  if (!IsOpen() || ::fstat(Fd(handle_), &st) != 0) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool OpenFile::SetSize(std::uint64_t size) {
  return IsOpen() && ::ftruncate(Fd(handle_), static_cast<off_t>(size)) == 0;
}

bool OpenFile::Flush() { return IsOpen() && ::fsync(Fd(handle_)) == 0; }

bool OpenFile::Close() {
  if (!IsOpen()) return true;
  // handle_ is cleared before the result is known: Linux frees the descriptor even when close
  // reports an error, and closing it again could hit a file opened since under the same number.
  const int fd = Fd(std::exchange(handle_, kNone));
  return ::close(fd) == 0;
}

bool OpenSaveTemporary(const std::string& path, std::string& temp, OpenFile& file) {
  file.Close();
  const int fd = CreateSaveTemporary(path, false, temp);
  if (fd < 0) {
    // Emptied so that no name of a file that was not made reaches the caller.
    temp.clear();
    return false;
  }
  file.handle_ = fd;
  return true;
}

}  // namespace plat
