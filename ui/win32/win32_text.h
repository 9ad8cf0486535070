// Conversions at the edge of the Win32 window: station text (bytes in the
// station's code page) to and from the wide strings of the system's
// window functions.
#pragma once

#include <string>
#include <string_view>

namespace velk::ui::win32 {

// Characters the code page cannot hold come back as its replacement
// character, as plat's conversions do.
std::wstring Wide(std::string_view text);
std::string Narrow(std::wstring_view text);
// True when text survives a trip through the station's code page unchanged.
bool FitsCodePage(std::wstring_view text);

}  // namespace velk::ui::win32
