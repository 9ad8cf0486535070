// Small file helpers over the local file system. Paths given here are
// native paths (see NativePath).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// Why OpenRegularFile gave no descriptor.
enum class OpenRefusal : int {
  kNone = 0,
  kMissing,     // nothing at path
  kDenied,      // no permission to open it
  kNotRegular,  // a folder, a named pipe, a device, a socket
  kFailed,      // any other failure
};

// Opens path with open(2) flags only when it is a regular file, never
// waiting: the kind is checked before opening, because opening a named pipe
// waits for its other end, and again on the open file, in case path was
// swapped meanwhile; O_NONBLOCK keeps that second open from waiting (it
// changes nothing for a regular file). A symbolic link counts as the file it
// leads to. A missing path is fine when flags create it. Returns the
// descriptor (close-on-exec), or -1 with the reason in *refusal when given.
int OpenRegularFile(const std::string& path, int flags, OpenRefusal* refusal = nullptr);

// Reads the whole file into content. Returns false (content untouched) when
// it cannot be opened or read completely, is not a regular file (a named
// pipe is refused without waiting for its other end), or is larger than
// maxBytes.
bool ReadWholeFile(const std::string& path, std::string& content,
                   std::uint64_t maxBytes = UINT64_C(0xFFFFFFFF));

// Writes content to path so that, whatever happens meanwhile (crash, power
// loss, full disk), path holds either its old content or the new one in
// full: a temporary file in the same folder is written, flushed and renamed
// over path. When path is a symbolic link, the file it leads to is replaced
// (in that file's folder) and the link stays. The new file keeps the old
// one's mode, and its owner and group where the system permits. Returns
// false, with a debug line, when the file is read-only (no write bit, or no
// write access for this process) or not a regular file, when its folder may
// not be written, or when any step fails; the temporary file is then
// removed and path is untouched.
bool WriteFileAtomically(const std::string& path, std::string_view content);

// The temporary file a whole-file save writes beside path before it
// replaces path (WriteFileAtomically; the image builder too) is named path
// followed by this and six letters or digits, a name only these saves use.
inline constexpr const char* kSaveTemporaryInfix = ".velksn-tmp-";

// The mkstemp template of such a temporary file: path + infix + "XXXXXX".
std::string SaveTemporaryTemplate(const std::string& path);

// Whether name (a file name, no folder) is one such temporary file of the
// file named base: base, the infix and six letters or digits.
bool IsSaveTemporaryName(const std::string& name, const std::string& base);

// Removes the temporary files saves of path left behind when they were cut
// short (the process killed before the rename): the regular files in path's
// folder named as SaveTemporaryTemplate names them; nothing else, not even
// a symbolic link or folder of such a name. When path is a symbolic link,
// the file it leads to is meant, as WriteFileAtomically writes beside that
// file. Returns how many were removed.
int RemoveSaveLeftovers(const std::string& path);

// True when something exists at path.
bool PathExists(const std::string& path);

// path (station text) as a library that takes UTF-8 file names (SQLite)
// must be given it to reach the same file as the station's own calls. On
// Windows those calls turn station text into the system's wide characters,
// so the library gets the same characters in UTF-8; on Linux a file name is
// the bytes the station hands on, whatever the code page, and such a
// library hands them on as well, so they stay as they are.
std::string PathForUtf8Library(const std::string& path);

}  // namespace plat
