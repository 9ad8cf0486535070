// What an open file's handle does the same on every system: it is closed
// with its owner and moves with it.
#include "platform/open_file.h"

#include <utility>

namespace plat {

OpenFile::~OpenFile() { Close(); }

OpenFile::OpenFile(OpenFile&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

}  // namespace plat
