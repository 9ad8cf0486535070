#include "image/dir_helpers.h"

#include <cstring>
#include <string>

#include "platform/debug_out.h"
#include "platform/dir_listing.h"
#include "platform/paths.h"

namespace {

constexpr std::size_t kMaxPathChars = plat::kMaxPath - 1;

// folder + separator + name, or false when that exceeds 259 characters.
bool Compose(const std::string& folder, const std::string& name, std::string& out) {
  if (folder.size() + 1 + name.size() > kMaxPathChars) return false;
  out = folder + plat::kPathSeparator + name;
  return true;
}

bool IsDots(const plat::ListedEntry& e) {
  return e.isDirectory && (e.name == "." || e.name == "..");
}

int DeleteTree(const std::string& base) {
  plat::DirListing listing;
  if (!listing.Open(base)) return 213;
  plat::ListedEntry entry;
  while (listing.Next(entry)) {
    std::string path;
    if (IsDots(entry) || !Compose(base, entry.name, path)) continue;
    if (entry.isDirectory)
      DeleteTree(path);
    else
      plat::DeleteFileAt(path);
  }
  if (listing.EndError() != 0)
    plat::DebugPrintf("_DeletePath FindNextFile failed %d", listing.EndError());
  listing.Close();
  plat::RemoveFolder(base);
  return 0;
}

void CopyTree(const std::string& source, const std::string& destination, int recursive) {
  plat::CreateFolder(destination);
  plat::DirListing listing;
  if (!listing.Open(source)) return;
  plat::ListedEntry entry;
  while (listing.Next(entry)) {
    if (entry.name == ".svn" || entry.name == ".git" || entry.name == ".repo") continue;
    if (IsDots(entry)) continue;
    std::string from;
    std::string to;
    if (!Compose(source, entry.name, from) || !Compose(destination, entry.name, to)) continue;
    if (entry.isDirectory) {
      if (recursive != 0) CopyTree(from, to, recursive);
    } else {
      // A file of that name goes first: copying onto it would follow a
      // symbolic link out of the tree, and a file truncated in place is
      // written out to the disk when it is closed (ext4), which costs a burn
      // several milliseconds per file.
      plat::DeleteFileAt(to);
      plat::CopyFileReplacing(from, to);
    }
  }
  if (listing.EndError() != 0) plat::DebugPrintf(" FindNextFile failed %d", listing.EndError());
}

bool Usable(const char* path) { return path != nullptr && std::strlen(path) <= kMaxPathChars; }

}  // namespace

int _DeletePath(const char* path) {
  if (!Usable(path)) return 213;
  return DeleteTree(plat::NativePath(path));
}

void _CopyPath(const char* source, const char* destination, int recursive) {
  if (!Usable(source) || !Usable(destination)) return;
  CopyTree(plat::NativePath(source), plat::NativePath(destination), recursive);
}
