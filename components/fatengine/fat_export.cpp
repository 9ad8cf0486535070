#include "components/fatengine/fat_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "components/fatengine/fat_walk.h"

namespace fat {

namespace {

bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

// Creates a folder or accepts an existing one. Below the destination a
// symbolic link is not accepted, so nothing is written outside it; the
// destination itself may be reached through one.
bool MakeFolder(const std::string& path, bool followLink) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat st {};
  const int r = followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  return r == 0 && S_ISDIR(st.st_mode);
}

class LocalWriter final : public TreeVisitor {
 public:
  LocalWriter(const Volume& volume, std::string root) : volume_(volume), root_(std::move(root)) {}

  bool EnterDirectory(const std::vector<std::string>& path) override {
    return MakeFolder(Local(path), path.empty());
  }

  bool File(const std::vector<std::string>& path, const Entry& entry,
            const std::vector<std::uint32_t>& chain) override {
    const std::string target = Local(path);
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = true;
    std::uint64_t done = 0;
    constexpr std::size_t kChunk = 1 << 20;
    buffer_.resize(kChunk);
    while (ok && done < entry.size) {
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, entry.size - done));
      ok = volume_.ReadFileData(chain, entry.size, done, buffer_.data(), take) &&
           WriteAll(fd, buffer_.data(), take);
      done += take;
    }
    ok = (::close(fd) == 0) && ok;
    return ok;
  }

 private:
  std::string Local(const std::vector<std::string>& path) const {
    std::string out = root_;
    for (const std::string& part : path) out += "/" + part;
    return out;
  }

  const Volume& volume_;
  std::string root_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace

int ExportTree(const Volume& volume, const std::string& directory, const std::string& localDir) {
  Entry start;
  if (!volume.Lookup(directory, start) || !start.isDirectory) return kExportNotFound;
  std::string root = localDir;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  LocalWriter writer(volume, root);
  return WalkTree(volume, start, writer) == 0 ? kExportOk : kExportIncomplete;
}

}  // namespace fat
