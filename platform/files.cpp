/*
 * Reads a file whole, replaces one whole through FileReplacement, and tests whether a path leads
 * to anything.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/debug_out.h"
#include "platform/file_replacement.h"

namespace plat {

bool ReadWholeFile(const std::string& path, std::string& content, std::uint64_t maxBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // Checked on the open descriptor, so kind and size belong to the file being read, and the limit
  // applies before the buffer is allocated.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return false;
  }
  std::string data(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  // read may deliver less than asked, so it goes on from got; an interrupted call is repeated,
  // while an error or an early end stops the loop.
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Short when the file shrank after fstat or a read failed; content is assigned only after this.
  if (got != data.size()) return false;
  content = std::move(data);
  return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view content) {
  FileReplacement file;
  std::string why;
  bool ok = file.Begin(path, why);
  if (ok && std::fwrite(content.data(), 1, content.size(), file.stream()) != content.size()) {
    why = path + ": " + std::strerror(errno);
    ok = false;
  }
  if (ok) ok = file.Commit(why);
  if (!ok) DebugPrintf("WriteFileAtomically: %s; the file stays as it is", why.c_str());
  return ok;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link leading to nothing gives false.
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace plat
