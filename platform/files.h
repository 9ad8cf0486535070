// Small file helpers over the local file system. Paths given here are
// native paths (see NativePath).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// Reads the whole file into content. Returns false (content untouched) when
// it cannot be opened or read completely, or is larger than maxBytes.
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

// True when something exists at path.
bool PathExists(const std::string& path);

}  // namespace plat
