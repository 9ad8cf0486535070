// A file held open for reading and writing at any offset: the FAT engine's
// image files, the files it builds images from and the files it exports.
// Paths are native paths. A failing call leaves errno set to what went
// wrong, so callers can say why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

namespace plat {

// How OpenFile::Open opens a path.
enum class OpenMode : int {
  // An existing regular file, for reading. A named pipe, a device or a
  // folder is refused without waiting for anything.
  kRead = 0,
  // A file for writing, created when missing and emptied when present; a
  // symbolic link at the path is refused, so nothing is written through it.
  kCreateNoLink,
};

class OpenFile {
 public:
  OpenFile() = default;
  ~OpenFile();
  OpenFile(OpenFile&& other) noexcept;
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // Opens path as mode says, closing a file held before. False when it
  // cannot, with the reason in *refusal when given.
  bool Open(const std::string& path, OpenMode mode, OpenRefusal* refusal = nullptr);

  bool IsOpen() const { return handle_ != kNone; }

  // Reads exactly n bytes at offset into dst. False on a read error or when
  // the file ends first.
  bool ReadAt(std::uint64_t offset, void* dst, std::size_t n) const;

  // Writes exactly n bytes from src at offset, growing the file when it
  // ends before. False when any byte could not be written.
  bool WriteAt(std::uint64_t offset, const void* src, std::size_t n);

  // Writes the n bytes of source that start at sourceOffset to this file at
  // offset, letting the system move them without a round trip through this
  // process where it can. False when source ends first or either file fails.
  bool CopyFrom(const OpenFile& source, std::uint64_t sourceOffset, std::uint64_t offset,
                std::uint64_t n);

  // The next stretch of the file at or after from that may hold data, as
  // [start, end): the file system's holes (bytes that read as zeros and
  // have no storage) are passed over. Where holes cannot be told apart,
  // everything from from to size is data. False when no data follows.
  bool NextData(std::uint64_t from, std::uint64_t size, std::uint64_t& start,
                std::uint64_t& end) const;

  // The file's current length in bytes. False when it cannot be asked.
  bool Size(std::uint64_t& size) const;

  // Sets the file's length: bytes past the old end read as zeros and take
  // no space where the file system allows. False when it cannot be set.
  bool SetSize(std::uint64_t size);

  // Waits until what was written has reached the medium. False when it
  // could not be written there.
  bool Flush();

  // Closes the file. False when the system reports a failure of writes not
  // yet done; the file is closed either way. True when nothing was open.
  bool Close();

 private:
  friend bool OpenSaveTemporary(const std::string& path, std::string& temp, OpenFile& file);

  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;  // the system's handle of the open file
};

// Makes the temporary file of a whole-file save of path, as
// CreateSaveTemporary (file_replacement.h) does with keepOwner off, and
// holds it open for writing in file. False, with nothing left behind and
// file closed, when it cannot; temp then names nothing.
bool OpenSaveTemporary(const std::string& path, std::string& temp, OpenFile& file);

}  // namespace plat
