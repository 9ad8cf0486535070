// What a path leads to on Windows. Paths are Windows paths: drive letters
// ("C:\x"), network paths ("\\server\share\x") and their \\?\ forms, with
// '\' or '/' between the parts. Symbolic links and junctions are left to
// the system, which follows them when a file is opened.
#include "platform/file_identity.h"

#include <windows.h>

#include "platform/codepage.h"
#include "platform/windows/path_parts.h"
#include "platform/windows/wide.h"

namespace plat {
namespace {

using win::IsSeparator;
using win::LastSeparator;
using win::RootLength;

// A handle for asking about what stands at path, without reading or
// writing it; folders too. INVALID_HANDLE_VALUE when nothing can be opened.
HANDLE OpenForQuery(const std::string& path) {
  return CreateFileW(win::Widen(path).c_str(), 0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The name GetFinalPathNameByHandleW gives an open file, its \\?\ taken
// off again; empty when the system does not say.
std::string FinalPath(HANDLE file) {
  std::wstring name(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()), 0);
  if (n >= name.size()) {
    name.resize(n + 1);
    n = GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()), 0);
  }
  if (n == 0 || n >= name.size()) return {};
  name.resize(n);
  if (name.rfind(L"\\\\?\\UNC\\", 0) == 0)
    name = L"\\\\" + name.substr(8);
  else if (name.rfind(L"\\\\?\\", 0) == 0 && name.size() >= 6 && name[5] == L':')
    name = name.substr(4);
  return win::Narrow(name);
}

// GetFullPathNameW: the absolute path with "." and ".." taken out.
std::string FullPath(const std::string& path) {
  const std::wstring wide = win::Widen(path);
  const DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (need == 0) return {};
  std::wstring full(need, L'\0');
  const DWORD n = GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
  if (n == 0 || n >= need) return {};
  full.resize(n);
  return win::Narrow(full);
}

}  // namespace

FileKind KindOfFile(const std::string& path) {
  const std::size_t root = RootLength(path);
  // A named pipe is never opened to ask: opening one takes its server's
  // only free instance.
  if (root >= 4 && path[2] == '.' && FoldUpper(path.substr(4, 5)) == "PIPE\\")
    return FileKind::kFifo;
  const DWORD attributes = GetFileAttributesW(win::Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Devices ("NUL", "\\.\COM1") have no attributes but open.
    HANDLE h = OpenForQuery(path);
    if (h == INVALID_HANDLE_VALUE) return FileKind::kMissing;
    const DWORD type = GetFileType(h);
    CloseHandle(h);
    if (type == FILE_TYPE_CHAR) return FileKind::kCharDevice;
    if (type == FILE_TYPE_PIPE) return FileKind::kFifo;
    return FileKind::kOther;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::kDirectory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileKind::kCharDevice;
  HANDLE h = OpenForQuery(path);
  if (h == INVALID_HANDLE_VALUE) return FileKind::kRegular;  // locked, but a file
  const DWORD type = GetFileType(h);
  CloseHandle(h);
  if (type == FILE_TYPE_CHAR) return FileKind::kCharDevice;
  if (type == FILE_TYPE_PIPE) return FileKind::kFifo;
  return FileKind::kRegular;
}

FileKind KindOfEntry(const std::string& path) {
  // A symbolic link or junction is a reparse point of that tag; other
  // reparse points (deduplicated or cloud files) are what they hold.
  WIN32_FIND_DATAW data{};
  const std::wstring wide = win::Widen(path);
  if (wide.find_first_of(L"*?") == std::wstring::npos) {
    HANDLE find = FindFirstFileW(wide.c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      FindClose(find);
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
          (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
           data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT)) {
        return FileKind::kSymbolicLink;
      }
    }
  }
  return KindOfFile(path);
}

bool FactsOfFile(const std::string& path, FileFacts& facts) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(win::Widen(path).c_str(), GetFileExInfoStandard, &data)) {
    return win::FailWithLastError();
  }
  FileFacts found;
  found.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kDirectory
                                                                       : KindOfFile(path);
  if (found.kind == FileKind::kRegular) {
    found.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  // FILETIME counts 100 ns steps since 1601; 1970 is 11644473600 s later.
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
      data.ftLastWriteTime.dwLowDateTime;
  found.modified = static_cast<std::int64_t>(ticks / 10000000u) - INT64_C(11644473600);
  found.modifiedNs = (static_cast<std::int64_t>(ticks) - INT64_C(116444736000000000)) * 100;
  facts = found;
  return true;
}

bool SameFile(const std::string& a, const std::string& b) {
  HANDLE ha = OpenForQuery(a);
  if (ha == INVALID_HANDLE_VALUE) return false;
  HANDLE hb = OpenForQuery(b);
  bool same = false;
  if (hb != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION ia{};
    BY_HANDLE_FILE_INFORMATION ib{};
    same = GetFileInformationByHandle(ha, &ia) && GetFileInformationByHandle(hb, &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
    CloseHandle(hb);
  }
  CloseHandle(ha);
  return same;
}

std::string FolderOfPath(const std::string& path) {
  const std::size_t root = RootLength(path);
  const std::size_t slash = LastSeparator(path, root);
  if (slash == std::string::npos) return root > 0 ? path.substr(0, root) : ".";
  return path.substr(0, slash);
}

bool ResolveLinks(std::string& path) {
  (void)path;  // the system follows links itself when the file is opened
  return true;
}

std::string ResolvedPath(const std::string& path) {
  if (path.empty()) return {};
  HANDLE h = OpenForQuery(path);
  if (h != INVALID_HANDLE_VALUE) {
    std::string final = FinalPath(h);
    CloseHandle(h);
    if (!final.empty()) return final;
  }
  // Not there (yet): its folder must be.
  const std::string full = FullPath(path);
  if (full.empty()) return {};
  const std::size_t root = RootLength(full);
  const std::size_t slash = LastSeparator(full, root);
  if (slash == std::string::npos || slash + 1 >= full.size()) return {};
  const std::string name = full.substr(slash + 1);
  const std::string folder = full.substr(0, slash < root ? root : slash);
  HANDLE f = OpenForQuery(folder);
  if (f == INVALID_HANDLE_VALUE) return {};
  std::string resolvedFolder = FinalPath(f);
  CloseHandle(f);
  if (resolvedFolder.empty()) return {};
  if (!IsSeparator(resolvedFolder.back())) resolvedFolder += '\\';
  return resolvedFolder + name;
}

}  // namespace plat
