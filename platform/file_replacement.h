// Writing a file so that, whatever happens meanwhile (crash, power loss,
// full disk, a failure of the writer), it holds either its old content or
// the new one in full: the new content goes to a new temporary file in the
// same folder, which is flushed to disk and renamed over the file only once
// it is complete. Paths are native paths.
#pragma once

#include <cstdio>
#include <string>

namespace plat {

// The first step of every whole-file save of path (a FileReplacement, the
// image builder's): makes the new file's temporary file beside path, named
// by SaveTemporaryTemplate (files.h) so that a start after a crash knows it
// for a leftover, and gives it path's mode, or a plain new file's mode when
// path does not exist (never mkstemp's 0600). With keepOwner it also takes
// path's owner and group where the system permits, before the mode, which
// changing the owner may clear. Returns the open descriptor, with the
// file's name in temp; -1 with errno set when no file could be made or its
// mode not set (nothing is left behind then).
int CreateSaveTemporary(const std::string& path, bool keepOwner, std::string& temp);

// The last step of a save that does not wait for the disk (the image
// builder's scratch images): puts the complete file temp in path's place in
// one step. An existing file is swapped with the new one and then deleted
// under the temporary name: a plain rename over it would make some file
// systems (ext4) write the new file out before returning, their guard for
// files replaced by rename. Where swapping is not available, renames. False
// with errno set (EISDIR for a folder at path); temp is then left to the
// caller.
bool SwapInSaved(const std::string& temp, const std::string& path);

// While one lives on the thread, a FileReplacement's Commit does not wait
// for its rename to reach the disk (the new content itself still does,
// before the rename): after a power cut the file holds its old content or
// the new one in full, as always, but may hold the old one although the
// save returned. For saves whose loss something else covers; with active
// false it changes nothing. Windows always waits (MOVEFILE_WRITE_THROUGH).
class RenameNotAwaited {
 public:
  explicit RenameNotAwaited(bool active);
  ~RenameNotAwaited();
  RenameNotAwaited(const RenameNotAwaited&) = delete;
  RenameNotAwaited& operator=(const RenameNotAwaited&) = delete;

  // Whether a RenameNotAwaited is active on this thread.
  static bool Active();

 private:
  bool active_;
};

class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement() { Abandon(); }
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Opens a new temporary file beside the file path names. Symbolic links
  // are followed: the file they lead to is replaced, in its own folder,
  // and the links stay. The new file will keep the old one's mode, and its
  // owner and group where the system permits; a new file gets the mode a
  // plain file gets. False, with why naming the file, when path leads to
  // something other than a regular file (a directory, a FIFO, a device...)
  // or to a read-only file (no write bit, or no write access for this
  // process), when its folder may not be written, or when no temporary
  // file can be made; nothing has changed then.
  bool Begin(const std::string& path, std::string& why);

  // Where the new content goes; null unless begun.
  std::FILE* stream() const { return stream_; }

  // Flushes the new content to disk and renames it over the file, unless
  // something other than a regular file has taken the file's place since
  // Begin. False, with why, when that or any step fails: the temporary file
  // is removed and the file stays as it was.
  bool Commit(std::string& why);

  // Removes the temporary file; the file stays as it was.
  void Abandon();

 private:
  std::string Name() const;  // the file for messages, with the link it was reached by

  std::string path_;    // as given
  std::string target_;  // the file path leads to
  std::string folder_;
  std::string temp_;
  std::FILE* stream_ = nullptr;
};

}  // namespace plat
