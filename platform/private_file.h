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

}  // namespace plat
