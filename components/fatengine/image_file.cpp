#include "components/fatengine/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/dir_listing.h"
#include "platform/files.h"

namespace fat {

namespace {

// Puts the finished file at temp in place of path in one step. An existing
// image is swapped with the new one and then deleted under the temporary
// name: a plain rename over it would make ext4 write the new file out
// before returning (its guard for files replaced by rename), which costs
// more than building the image. Where swapping is not available, rename.
bool ReplaceWith(const std::string& temp, const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
#if defined(RENAME_EXCHANGE)
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
      ::unlink(temp.c_str());
      return true;
    }
#endif
  }
  return ::rename(temp.c_str(), path.c_str()) == 0;
}

bool ReadFolder(const std::string& dir, Node& node, int depth, std::string& why) {
  if (depth > kMaxFolderDepth) {
    why = "folders nest deeper than " + std::to_string(kMaxFolderDepth) + " levels at \"" + dir + "\"";
    return false;
  }
  plat::DirListing listing;
  if (!listing.Open(dir)) {
    why = "cannot list \"" + dir + "\": " + std::strerror(errno);
    return false;
  }
  std::vector<std::string> names;
  for (plat::ListedEntry e; listing.Next(e);) {
    if (e.name != "." && e.name != "..") names.push_back(e.name);
  }
  if (listing.EndError() != 0) {
    why = "cannot list \"" + dir + "\": " + std::strerror(listing.EndError());
    return false;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      why = "cannot read \"" + path + "\": " + std::strerror(errno);
      return false;
    }
    Node child;
    child.name = name;
    child.mtime = st.st_mtime;
    if (S_ISDIR(st.st_mode)) {
      child.isDirectory = true;
      if (!ReadFolder(path, child, depth + 1, why)) return false;
    } else if (S_ISREG(st.st_mode)) {
      child.size = static_cast<std::uint64_t>(st.st_size);
      child.sourcePath = path;
    } else {
      why = "\"" + path + "\" is neither a file nor a folder";
      return false;
    }
    node.children.push_back(std::move(child));
  }
  return true;
}

}  // namespace

int WriteImageFile(const std::string& path, const Layout& layout, const BuildOptions& options,
                   const Node& tree, std::string& why) {
  std::string temp = plat::SaveTemporaryTemplate(path);
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    why = "cannot create a file beside \"" + path + "\": " + std::strerror(errno);
    return kBuildIoError;
  }
  temp.assign(name.data());
  // A fresh image gets a plain file's mode, not mkstemp's 0600; a replaced
  // one keeps the old file's mode.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat old {};
  const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~mask);
  ::fchmod(fd, mode);
  FileDevice device;
  int result = kBuildOk;
  if (!device.AdoptForWrite(fd, layout.VolumeBytes())) {
    why = "cannot size \"" + temp + "\": " + std::strerror(errno);
    result = kBuildIoError;
  } else {
    BuildOptions fresh = options;
    fresh.deviceIsZeroed = true;  // a new file, sized by ftruncate
    result = BuildVolume(device, layout, fresh, tree, why);
  }
  if (!device.Close(false) && result == kBuildOk) {
    why = "cannot write \"" + temp + "\": " + std::strerror(errno);
    result = kBuildIoError;
  }
  if (result == kBuildOk && !ReplaceWith(temp, path)) {
    why = "cannot replace \"" + path + "\": " + std::strerror(errno);
    result = kBuildIoError;
  }
  if (result != kBuildOk) {
    ::unlink(temp.c_str());
    return result;
  }
  return kBuildOk;
}

bool ReadLocalTree(const std::string& dir, Node& root, std::string& why) {
  root = Node{};
  root.isDirectory = true;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = "\"" + dir + "\" is not a folder";
    return false;
  }
  root.mtime = st.st_mtime;
  return ReadFolder(dir, root, 0, why);
}

}  // namespace fat
