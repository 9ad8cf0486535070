/*
 * Copies a folder of a volume to local disk: a tree walk calls a visitor, which creates each
 * folder and copies file data in chunks.
 */
#include "components/fatengine/fat_export.h"

#include <algorithm>

#include "components/fatengine/fat_walk.h"
#include "platform/dir_listing.h"
#include "platform/file_identity.h"
#include "platform/open_file.h"

namespace fat {

namespace {

// Creates a folder or accepts an existing one. Below the destination a
// symbolic link is not accepted, so nothing is written outside it; the
// destination itself may be reached through one.
bool MakeFolder(const std::string& path, bool followLink) {
  // Creation can fail because the path exists, so its kind then decides.
  if (plat::CreateFolder(path)) return true;
  const plat::FileKind kind = followLink ? plat::KindOfFile(path) : plat::KindOfEntry(path);
  return kind == plat::FileKind::kDirectory;
}

class LocalWriter final : public TreeVisitor {
 public:
  LocalWriter(const Volume& volume, std::string root) : volume_(volume), root_(std::move(root)) {}

  bool EnterDirectory(const std::vector<std::string>& path) override {
    // An empty path is the destination itself, the one place where a link may be followed.
    return MakeFolder(Local(path), path.empty());
  }

  bool File(const std::vector<std::string>& path, const Entry& entry,
            const std::vector<std::uint32_t>& chain) override {
    const std::string target = Local(path);
    plat::OpenFile file;
    if (!file.Open(target, plat::OpenMode::kCreateNoLink)) return false;
    bool ok = true;
    std::uint64_t done = 0;
    constexpr std::size_t kChunk = 1 << 20;
    // The buffer is a member, so its memory is reused from file to file.
    buffer_.resize(kChunk);
    // A file of 2.5 MiB takes chunks of 1, 1 and 0.5 MiB; an empty one is just created.
    while (ok && done < entry.size) {
      const std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, entry.size - done));
      ok = volume_.ReadFileData(chain, entry.size, done, buffer_.data(), take) &&
           file.WriteAt(done, buffer_.data(), take);
      done += take;
    }
    // Close comes first so that it runs even after a failed copy, and its own failure counts too.
    ok = file.Close() && ok;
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
  // Local adds a slash before each part, so trailing ones are dropped; "/" alone stays.
  std::string root = localDir;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  LocalWriter writer(volume, root);
  return WalkTree(volume, start, writer) == 0 ? kExportOk : kExportIncomplete;
}

}  // namespace fat
