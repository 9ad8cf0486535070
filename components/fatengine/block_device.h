// The small block-device interface the FAT engine works over: byte-addressed
// reads and writes within a fixed size. The engine runs over a memory buffer
// (tests, fuzzing) or a file alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/open_file.h"

namespace fat {

class BlockDevice {
 public:
  virtual ~BlockDevice() = default;
  // Size in bytes.
  virtual std::uint64_t Size() const = 0;
  // Read or write exactly n bytes at offset. False when any byte lies
  // outside the device or the medium fails; nothing is promised about the
  // buffer (read) or the device (write) then.
  virtual bool Read(std::uint64_t offset, void* data, std::size_t n) = 0;
  virtual bool Write(std::uint64_t offset, const void* data, std::size_t n) = 0;
  // Writes the first n bytes of the open file source at offset. False when
  // source ends early or fails, or the device fails. Devices that can let
  // the system move the bytes override it.
  virtual bool WriteFromFile(const plat::OpenFile& source, std::uint64_t offset, std::uint64_t n);

 protected:
  bool InRange(std::uint64_t offset, std::size_t n) const {
    return offset <= Size() && n <= Size() - offset;
  }
};

// A device over bytes in memory, zero-filled at construction.
class MemoryDevice final : public BlockDevice {
 public:
  explicit MemoryDevice(std::size_t size) : bytes_(size, 0) {}
  explicit MemoryDevice(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool Read(std::uint64_t offset, void* data, std::size_t n) override;
  bool Write(std::uint64_t offset, const void* data, std::size_t n) override;
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A read-only device over a caller's buffer, which must outlive it (fuzzing
// and read-back of bytes already in memory).
class ConstMemoryDevice final : public BlockDevice {
 public:
  ConstMemoryDevice(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool Read(std::uint64_t offset, void* data, std::size_t n) override;
  bool Write(std::uint64_t, const void*, std::size_t) override { return false; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// A device over an open file. The size is fixed when opened (the
// file's length, or the length it is given for writing).
class FileDevice final : public BlockDevice {
 public:
  FileDevice() = default;
  FileDevice(const FileDevice&) = delete;
  FileDevice& operator=(const FileDevice&) = delete;

  // Opens an existing file for reading. False when it cannot be opened or
  // is not a regular file.
  bool OpenRead(const std::string& path);
  // Takes over a file open for writing and sets its length to size (the
  // new bytes read as zeros and take no space). False when the length
  // cannot be set; the file is owned (and closed) either way.
  bool AdoptForWrite(plat::OpenFile file, std::uint64_t size);
  // Closes the file, flushing it to the medium first when flush is set.
  // False when either fails.
  bool Close(bool flush = true);

  std::uint64_t Size() const override { return size_; }
  bool Read(std::uint64_t offset, void* data, std::size_t n) override;
  bool Write(std::uint64_t offset, const void* data, std::size_t n) override;
  bool WriteFromFile(const plat::OpenFile& source, std::uint64_t offset, std::uint64_t n) override;

 private:
  plat::OpenFile file_;
  std::uint64_t size_ = 0;
};

}  // namespace fat
