/*
 * Reads a local folder into a Node tree, and builds a volume into a temporary file that then takes
 * the place of the target. ReadLocalTree checks the top folder and lets ReadFolder fill in the
 * children recursively; names, times, sizes and paths are recorded, not file contents.
 * WriteImageFile goes through create, size, build, close and swap in that order, and a failure
 * after the create step deletes the temporary file.
 */
#include "components/fatengine/image_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/dir_listing.h"
#include "platform/file_identity.h"
#include "platform/file_replacement.h"
#include "platform/open_file.h"

namespace fat {

namespace {

bool ReadFolder(const std::string& dir, Node& node, int depth, std::string& why) {
  // The top folder has depth 0, so depth 64 is still read and depth 65 fails the whole read.
  if (depth > kMaxFolderDepth) {
    why = "folders nest deeper than " + std::to_string(kMaxFolderDepth) + " levels at \"" + dir +
          "\"";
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
  // The loop ends both when the names run out and on an error; EndError tells them apart, so a
  // half-read folder is not taken as complete.
  if (listing.EndError() != 0) {
    why = "cannot list \"" + dir + "\": " + std::strerror(listing.EndError());
    return false;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    plat::FileFacts facts;
    if (!plat::FactsOfFile(path, facts)) {
      why = "cannot read \"" + path + "\": " + std::strerror(errno);
      return false;
    }
    Node child;
    child.name = name;
    child.mtime = facts.modified;
    if (facts.kind == plat::FileKind::kDirectory) {
      child.isDirectory = true;
      // A failure at any depth ends the whole read, and root may then be partly filled.
      if (!ReadFolder(path, child, depth + 1, why)) return false;
    } else if (facts.kind == plat::FileKind::kRegular) {
      child.size = facts.size;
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
  // A fresh image gets a plain file's mode; a replaced one keeps the old
  // file's mode.
  std::string temp;
  plat::OpenFile file;
  if (!plat::OpenSaveTemporary(path, temp, file)) {
    why = "cannot create a file beside \"" + path + "\": " + std::strerror(errno);
    return kBuildIoError;
  }
  FileDevice device;
  int result = kBuildOk;
  if (!device.AdoptForWrite(std::move(file), layout.VolumeBytes())) {
    why = "cannot size \"" + temp + "\": " + std::strerror(errno);
    result = kBuildIoError;
  } else {
    BuildOptions fresh = options;
    fresh.deviceIsZeroed = true;  // a new file, only given its length
    result = BuildVolume(device, layout, fresh, tree, why);
  }
  // Close stands first in the condition so that it also runs after a failed build; why then keeps
  // the build's own reason.
  if (!device.Close(false) && result == kBuildOk) {
    why = "cannot write \"" + temp + "\": " + std::strerror(errno);
    result = kBuildIoError;
  }
  // Swapped only after a successful close, since closing can still report a failed write.
  if (result == kBuildOk && !plat::SwapInSaved(temp, path)) {
    why = "cannot replace \"" + path + "\": " + std::strerror(errno);
    result = kBuildIoError;
  }
  if (result != kBuildOk) {
    plat::DeleteFileAt(temp);
    return result;
  }
  return kBuildOk;
}

bool ReadLocalTree(const std::string& dir, Node& root, std::string& why) {
  root = Node{};
  root.isDirectory = true;
  plat::FileFacts facts;
  if (!plat::FactsOfFile(dir, facts) || facts.kind != plat::FileKind::kDirectory) {
    why = "\"" + dir + "\" is not a folder";
    return false;
  }
  root.mtime = facts.modified;
  return ReadFolder(dir, root, 0, why);
}

}  // namespace fat
