// Where a simulated device keeps its private area: in memory, or in a file
// so that a device plugged in again still holds what was burned. The no-read
// flag is part of the stored state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velk::sim {

class PrivateArea {
 public:
  virtual ~PrivateArea() = default;
  virtual std::uint32_t size() const = 0;
  // Reads or writes n bytes at offset; false when the range lies outside the
  // area or the store fails.
  virtual bool Read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) = 0;
  virtual bool Write(std::uint64_t offset, const std::uint8_t* src, std::size_t n) = 0;
  virtual bool noReadFlag() const = 0;
  virtual void SetNoReadFlag() = 0;

 protected:
  bool InRange(std::uint64_t offset, std::size_t n) const {
    return offset <= size() && n <= size() - offset;
  }
};

class MemoryArea final : public PrivateArea {
 public:
  explicit MemoryArea(std::uint32_t size) : bytes_(size, 0) {}
  std::uint32_t size() const override { return static_cast<std::uint32_t>(bytes_.size()); }
  bool Read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override;
  bool Write(std::uint64_t offset, const std::uint8_t* src, std::size_t n) override;
  bool noReadFlag() const override { return flag_; }
  void SetNoReadFlag() override { flag_ = true; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  bool flag_ = false;
};

// The area lives in path (created zero-filled at size when missing, or
// grown to size); the flag is the file path + ".flag". Returns null (errno
// set) when the file cannot be opened or sized.
std::unique_ptr<PrivateArea> OpenFileArea(const std::string& path, std::uint32_t size);

}  // namespace velk::sim
