// What a path leads to on the local file system: the kind of file there,
// whether two paths name one file, and the path a file is reached by once
// symbolic links and other spellings are taken out. Paths are native paths.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// What stands at a path, symbolic links followed.
enum class FileKind {
  kMissing,
  kRegular,
  kDirectory,
  kFifo,
  kCharDevice,
  kBlockDevice,
  kSocket,
  kSymbolicLink,  // only from KindOfEntry
  kOther
};

FileKind KindOfFile(const std::string& path);

// What stands at path itself: a symbolic link is kSymbolicLink, whatever it
// leads to.
FileKind KindOfEntry(const std::string& path);

// What a listing of a folder needs to know of one of its files.
struct FileFacts {
  FileKind kind = FileKind::kMissing;
  std::uint64_t size = 0;     // bytes of a regular file
  std::int64_t modified = 0;  // when its content last changed, seconds since 1970
  // The same in nanoseconds since 1970, as finely as the file system keeps it.
  std::int64_t modifiedNs = 0;
};

// The facts of what stands at path, symbolic links followed. False, with
// errno set and facts untouched, when nothing can be found there.
bool FactsOfFile(const std::string& path, FileFacts& facts);

// "a regular file", "a directory", "a FIFO", "a character device", ...
const char* FileKindName(FileKind kind);

// Whether a and b lead to one file (the same device and inode): the same
// name spelled otherwise, a symbolic link to it or a hard link. False when
// either is missing.
bool SameFile(const std::string& a, const std::string& b);

// The folder a file at path lies in: "." for a bare name, "/" at the root.
std::string FolderOfPath(const std::string& path);

// Follows symbolic links from path to the name of what they lead to, also
// when the last one leads to nothing yet; a relative target counts from
// its link's folder. False when a link cannot be read or links lead on too
// long (a loop).
bool ResolveLinks(std::string& path);

// The absolute path without symbolic links, "." or ".." that path leads to,
// also for a file that does not exist yet (its folder must); empty when
// neither the file nor its folder can be found.
std::string ResolvedPath(const std::string& path);

}  // namespace plat
