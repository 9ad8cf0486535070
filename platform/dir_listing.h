// Folder services in the shape the station's directory helpers were written
// for: a listing that yields every entry (with "." and "..") and tells a
// normal end from a failure, and single-file copy, delete, create and
// remove. Paths are native paths.
#pragma once

#include <string>

namespace plat {

struct ListedEntry {
  std::string name;
  // True for a real folder. A symbolic link is never a folder here, so a
  // walk over a tree never leaves it through a link.
  bool isDirectory = false;
};

class DirListing {
 public:
  DirListing() = default;
  ~DirListing();
  DirListing(const DirListing&) = delete;
  DirListing& operator=(const DirListing&) = delete;

  // Opens the listing of folder. False when it cannot be listed (missing,
  // not a folder, no access).
  bool Open(const std::string& folder);
  // The next entry; false at the end or on a failure, which EndError tells
  // apart.
  bool Next(ListedEntry& entry);
  // 0 after a normal end, otherwise the error number that stopped it.
  int EndError() const { return endError_; }
  void Close();

 private:
  void* dir_ = nullptr;  // DIR*
  std::string folder_;
  int endError_ = 0;
};

// Copies the file at from to to, replacing a file there. False when from
// is not a readable regular file, or to is something other than a regular
// file or cannot be written; a named pipe or a device at either end is
// refused without being opened for reading or writing, so nothing waits.
// A symbolic link counts as what it points to.
bool CopyFileReplacing(const std::string& from, const std::string& to);
// Deletes a file (or a symbolic link itself). False when it cannot.
bool DeleteFileAt(const std::string& path);
// Creates one folder level. False when it cannot (it exists, say).
bool CreateFolder(const std::string& path);
// Removes an empty folder. False when it cannot.
bool RemoveFolder(const std::string& path);
// The process's current folder; empty when it cannot be found.
std::string CurrentFolder();
// Makes folder the current one. False when it cannot.
bool SetCurrentFolder(const std::string& folder);

}  // namespace plat
