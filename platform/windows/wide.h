// What the Windows implementations share: the station's text (bytes in the
// active ANSI code page) to and from the wide characters of the system's
// calls, and the system's error codes as errno numbers and as text.
#pragma once

#include <string>
#include <string_view>

namespace plat::win {

// text in the active code page as wide characters.
std::wstring Widen(std::string_view text);
// Wide characters in the active code page; what it lacks becomes '?'.
std::string Narrow(std::wstring_view text);

// The errno number closest to a system error code (EIO when none is).
int ErrnoOf(unsigned long error);
// Sets errno from the calling thread's last system error; returns false.
bool FailWithLastError();

// The system's text for an error code, without the line break it ends
// with; "error N" when the system has none.
std::string SystemMessage(unsigned long error);

}  // namespace plat::win
