// Whole-file saves on Windows: the temporary file is made beside the file
// with CREATE_NEW (a name nobody else has), flushed with FlushFileBuffers
// and moved over the file with MoveFileExW, which replaces it in one step;
// MOVEFILE_WRITE_THROUGH returns only once the move is on the disk.
// Windows keeps no mode bits: the new file gets the old one's attributes,
// and its access rules come from its folder as any new file's do.
#include "platform/file_replacement.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/windows/wide.h"

namespace plat {
namespace {

// Six letters or digits, different on every call in the process and
// between processes.
std::string RandomSuffix(unsigned attempt) {
  static std::atomic<unsigned long long> counter{0};
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  unsigned long long seed = static_cast<unsigned long long>(now.QuadPart) * 6364136223846793005ULL +
                            (static_cast<unsigned long long>(GetCurrentProcessId()) << 20) +
                            counter.fetch_add(1) * 1442695040888963407ULL + attempt;
  std::string out;
  for (int i = 0; i < 6; ++i) {
    seed ^= seed >> 29;
    seed *= 0xBF58476D1CE4E5B9ULL;
    out += kLetters[seed % 62];
  }
  return out;
}

std::string Problem(DWORD error) { return win::SystemMessage(error); }

// Why what stands at target may not be replaced by a regular file; empty
// when it may (nothing there, or a regular file).
std::string NotReplaceable(const std::string& target) {
  const FileKind kind = KindOfFile(target);
  if (kind == FileKind::kMissing || kind == FileKind::kRegular) return {};
  return std::string("it is ") + FileKindName(kind) + ", not a regular file";
}

}  // namespace

int CreateSaveTemporary(const std::string& path, bool keepOwner, std::string& temp) {
  (void)keepOwner;  // a new file takes its owner and access rules from its folder
  const std::string pattern = SaveTemporaryTemplate(path);
  const std::string stem = pattern.substr(0, pattern.size() - 6);
  DWORD attributes = GetFileAttributesW(win::Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) attributes = FILE_ATTRIBUTE_NORMAL;
  attributes &= FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string name = stem + RandomSuffix(attempt);
    HANDLE h =
        CreateFileW(win::Widen(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, attributes, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      errno = win::ErrnoOf(error);
      return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), O_RDWR);
    if (fd < 0) {
      CloseHandle(h);
      DeleteFileW(win::Widen(name).c_str());
      errno = EMFILE;
      return -1;
    }
    temp = name;
    return fd;
  }
  errno = EEXIST;
  return -1;
}

bool SwapInSaved(const std::string& temp, const std::string& path) {
  if (KindOfFile(path) == FileKind::kDirectory) {
    errno = EISDIR;
    return false;
  }
  if (MoveFileExW(win::Widen(temp).c_str(), win::Widen(path).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return true;
  }
  return win::FailWithLastError();
}

std::string FileReplacement::Name() const {
  return target_ == path_ ? path_ : path_ + " (leading to " + target_ + ")";
}

bool FileReplacement::Begin(const std::string& path, std::string& why) {
  Abandon();
  why.clear();
  path_ = path;
  target_ = path;
  folder_ = FolderOfPath(target_);
  if (const std::string refused = NotReplaceable(target_); !refused.empty()) {
    why = Name() + ": " + refused;
    return false;
  }
  const DWORD folder = GetFileAttributesW(win::Widen(folder_).c_str());
  if (folder == INVALID_FILE_ATTRIBUTES || (folder & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    why = Name() + ": its folder does not exist";
    return false;
  }
  const DWORD old = GetFileAttributesW(win::Widen(target_).c_str());
  if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY) != 0) {
    why = Name() + ": it is read-only";
    return false;
  }
  const int fd = CreateSaveTemporary(target_, true, temp_);
  if (fd < 0) {
    const int error = errno;
    why = Name() + (error == EACCES
                        ? std::string(": its folder may not be written")
                        : ": no temporary file beside it: " + std::string(std::strerror(error)));
    temp_.clear();
    return false;
  }
  stream_ = _fdopen(fd, "wb");
  if (stream_ == nullptr) {
    why = Name() + ": " + std::strerror(errno);
    _close(fd);
    Abandon();
    return false;
  }
  return true;
}

bool FileReplacement::Commit(std::string& why) {
  why.clear();
  if (stream_ == nullptr) {
    why = path_ + ": nothing to write";
    return false;
  }
  bool ok = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
  std::string problem = ok ? std::string() : std::string(std::strerror(errno));
  if (ok && !FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream_))))) {
    ok = false;
    problem = Problem(GetLastError());
  }
  if (std::fclose(stream_) != 0 && ok) {
    ok = false;
    problem = std::strerror(errno);
  }
  stream_ = nullptr;
  if (!ok) {
    why = Name() + ": " + problem;
    Abandon();
    return false;
  }
  // Something else may have taken the file's place since Begin.
  if (const std::string refused = NotReplaceable(target_); !refused.empty()) {
    why = Name() + ": " + refused;
    Abandon();
    return false;
  }
  if (!MoveFileExW(win::Widen(temp_).c_str(), win::Widen(target_).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    why = Name() + ": " + Problem(GetLastError());
    Abandon();
    return false;
  }
  temp_.clear();
  return true;
}

void FileReplacement::Abandon() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temp_.empty()) {
    DeleteFileW(win::Widen(temp_).c_str());
    temp_.clear();
  }
}

}  // namespace plat
