#include "ui/win32/win32_text.h"

#include "platform/codepage.h"

namespace velk::ui::win32 {

// wchar_t is UTF-16 on Windows, the form plat's conversions use.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring Wide(std::string_view text) {
  const std::u16string wide = plat::AnsiToUtf16(text);
  return std::wstring(reinterpret_cast<const wchar_t*>(wide.data()), wide.size());
}

std::string Narrow(std::wstring_view text) {
  return plat::Utf16ToAnsi(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

bool FitsCodePage(std::wstring_view text) { return Wide(Narrow(text)) == text; }

}  // namespace velk::ui::win32
