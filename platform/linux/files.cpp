/*
 * Opens and reads regular files only, and clears away temporary files that interrupted saves left
 * behind. OpenRegularFile checks the kind before and after opening and can tell its caller the
 * reason for a refusal; ReadWholeFile builds on it. The cleanup follows links first, then matches
 * names in the folder where the save would have written.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/debug_out.h"
#include "platform/dir_listing.h"
#include "platform/file_identity.h"

namespace plat {

namespace {

OpenRefusal RefusalOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return OpenRefusal::kMissing;
    case EACCES:
    case EPERM:
      return OpenRefusal::kDenied;
    default:
      return OpenRefusal::kFailed;
  }
}

}  // namespace

// Returns a descriptor the caller must close, or -1. The refusal may be null; otherwise it is
// reset to kNone and set on failure.
int OpenRegularFile(const std::string& path, int flags, OpenRefusal* refusal) {
  OpenRefusal ignored = OpenRefusal::kNone;
  OpenRefusal& why = refusal != nullptr ? *refusal : ignored;
  why = OpenRefusal::kNone;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      why = OpenRefusal::kNotRegular;
      return -1;
    }
  } else if (errno != ENOENT || (flags & O_CREAT) == 0) {
    // A missing file is acceptable only when the flags ask for its creation.
    why = RefusalOf(errno);
    return -1;
  }
  // O_NONBLOCK keeps the open from hanging if a FIFO has taken the place since the check, and
  // O_NOCTTY keeps a terminal from becoming the controlling one.
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    why = RefusalOf(errno);
    return -1;
  }
  // Checks what was really opened, as the path may have changed since stat.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = OpenRefusal::kNotRegular;
    return -1;
  }
  return fd;
}

bool ReadWholeFile(const std::string& path, std::string& content, std::uint64_t maxBytes) {
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return false;
  }
  std::string data(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // The file became shorter while being read; content is left untouched, as on every failure.
  if (got != data.size()) return false;
  content = std::move(data);
  return true;
}

int RemoveSaveLeftovers(const std::string& link) {
  // A save through a link writes beside the file the link leads to.
  std::string path = link;
  // A failed resolution may have changed path, so it is set back.
  if (!ResolveLinks(path)) path = link;
  const std::size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = FolderOfPath(path);
  DirListing listing;
  if (base.empty() || !listing.Open(folder)) return 0;
  int removed = 0;
  for (ListedEntry entry; listing.Next(entry);) {
    if (!IsSaveTemporaryName(entry.name, base)) continue;
    const std::string leftover = folder + "/" + entry.name;
    struct stat st {};
    // lstat keeps a link or folder that merely has a matching name from being removed.
    if (::lstat(leftover.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(leftover.c_str()) == 0) {
      DebugPrintf("removed %s, left by a save that was cut short", leftover.c_str());
      ++removed;
    }
  }
  return removed;
}

std::string PathForUtf8Library(const std::string& path) { return path; }

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace plat
