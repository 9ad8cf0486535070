// Small files only their owner may read (mode 0600 where the system has
// modes), such as the secrets one program leaves for another of the same
// user.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// Writes content to path, made anew (whatever was there is replaced) and
// readable by this user alone. False with errno set when it cannot; what
// was written so far is then removed.
bool WritePrivateFile(const std::string& path, std::string_view content);

// Renames from to to in one step, replacing what is at to. False with
// errno set when it cannot.
bool RenameInPlace(const std::string& from, const std::string& to);

// Renames the file from to to in one step, but only where nothing stands at
// to yet: two processes placing the same file never replace each other's.
// Returns 1 when renamed; 0 when something is at to already (from is left
// as it was); -1 with errno set when it cannot.
int RenameIfAbsent(const std::string& from, const std::string& to);

// Creates one folder level that only this user may enter (mode 0700; on
// Windows the security a new folder takes from its parent, which under the
// user's profile is the user's alone). Returns 1 when made; 0 when
// something stands at path already (made by someone else, or not a folder
// at all: the caller looks); -1 with errno set when it cannot be made.
int CreatePrivateFolder(const std::string& path);

}  // namespace plat
