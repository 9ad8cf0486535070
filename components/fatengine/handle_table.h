// Plain-number handles for objects a library hands out through a C table.
// A handle is looked up, never followed, so a stale or made-up one is
// refused. Callers hold their own lock around every use.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <utility>

namespace fat {

template <typename Handle, typename T>
class HandleTable {
 public:
  // Every number but 0 and all bits set can be a handle.
  static constexpr std::uint64_t kHandles = std::uint64_t{std::numeric_limits<Handle>::max()} - 1;

  // A table of at most limit objects; without one it grows as long as
  // there are handles left.
  explicit HandleTable(std::uint64_t limit = kHandles) : limit_(std::min(limit, kHandles)) {}

  // Stores object under a new handle; 0 when the table is full. Never hands
  // out 0 or all bits set, nor a number still in use after a wrap-around.
  Handle Add(std::unique_ptr<T> object) {
    if (objects_.size() >= limit_) return 0;
    for (;;) {
      const Handle h = next_++;
      if (h != 0 && h != static_cast<Handle>(~Handle{0}) && objects_.find(h) == objects_.end()) {
        objects_.emplace(h, std::move(object));
        return h;
      }
    }
  }

  // The object of handle; null for an unknown handle.
  T* Find(Handle handle) const {
    const auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : it->second.get();
  }

  // Drops the object of handle; false for an unknown handle.
  bool Remove(Handle handle) { return objects_.erase(handle) != 0; }

  void Clear() { objects_.clear(); }

 private:
  std::uint64_t limit_;
  Handle next_ = 1;
  std::map<Handle, std::unique_ptr<T>> objects_;
};

}  // namespace fat
