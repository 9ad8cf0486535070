// A file mapping through CreateFileMappingW and MapViewOfFile. The view
// keeps the mapping and the file open by itself, so both handles close
// once it is made; the system writes the view's pages back to the file.
#include "platform/mapped_file.h"

#include <windows.h>

#include <cerrno>

#include "platform/windows/wide.h"

namespace plat {

namespace {

// The file at path, created when missing. A new file takes the default
// security of its folder; in the user's profile that is the user's alone.
HANDLE OpenOrCreate(const std::string& path, DWORD access) {
  return CreateFileW(win::Widen(path).c_str(), access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::unique_ptr<MappedFile> MappedFile::Open(const std::string& path, std::size_t size) {
  if (size == 0) {
    errno = EINVAL;
    return nullptr;
  }
  HANDLE file = OpenOrCreate(path, GENERIC_READ | GENERIC_WRITE);
  if (file == INVALID_HANDLE_VALUE) {
    win::FailWithLastError();
    return nullptr;
  }
  // A mapping larger than the file grows the file to its size, with zeros;
  // a longer file keeps its tail outside the view.
  const std::uint64_t wanted = size;
  HANDLE mapping =
      CreateFileMappingW(file, nullptr, PAGE_READWRITE, static_cast<DWORD>(wanted >> 32),
                         static_cast<DWORD>(wanted & 0xFFFFFFFFu), nullptr);
  void* view = nullptr;
  if (mapping != nullptr) view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size);
  const DWORD error = GetLastError();
  if (mapping != nullptr) CloseHandle(mapping);
  CloseHandle(file);
  if (view == nullptr) {
    errno = win::ErrnoOf(error);
    return nullptr;
  }
  return std::unique_ptr<MappedFile>(new MappedFile(static_cast<std::uint8_t*>(view), size));
}

MappedFile::~MappedFile() { UnmapViewOfFile(data_); }

bool TouchFile(const std::string& path) {
  HANDLE file = OpenOrCreate(path, GENERIC_WRITE);
  if (file == INVALID_HANDLE_VALUE) return win::FailWithLastError();
  CloseHandle(file);
  return true;
}

}  // namespace plat
