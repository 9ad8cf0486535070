// Reading one value of a Windows-style profile (INI) file, with the
// behaviour of the platform call the language file was designed for:
// section and key names match without regard to case, white space around
// names and values is dropped, a value enclosed in a pair of matching single
// or double quotes loses them, a missing file, section or key gives the
// default text, and the result is cut to the caller's buffer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

// Looks key up in section of content, the text of a profile file, with the
// rules above; the first matching section and the first matching key win.
// Returns false (value untouched) when the section or the key is missing.
bool FindProfileValue(std::string_view content, std::string_view section, std::string_view key,
                      std::string& value);

// Copies the value (or defaultText, or "" when that is null) into buffer of
// size bytes, NUL-terminated and cut to size - 1 bytes on a character
// boundary. Returns the number of bytes copied, not counting the NUL.
std::size_t GetProfileString(const char* section, const char* key, const char* defaultText,
                             char* buffer, std::size_t size, const char* path);

}  // namespace plat
