// The station's text is bytes in the "ANSI code page" of the machine. On
// Linux that code page follows the locale's character set (UTF-8 or GBK, say)
// unless VELKSN_CODEPAGE forces one. Everything that searches, trims, folds or
// cuts station text goes through the helpers here so that the trail byte of a
// double-byte character is never mistaken for an ASCII delimiter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

inline constexpr unsigned kCodePageUtf8 = 65001;

// The active code page: VELKSN_CODEPAGE when set to a number, otherwise the
// one matching the character set of the locale set by setlocale(LC_ALL or LC_CTYPE, "").
// Decided on first use and cached.
unsigned ActiveCodePage();

// The code page the system gives the process, VELKSN_CODEPAGE aside: the
// character set of the locale on Linux, the ANSI code page on Windows.
unsigned SystemCodePage();

// Forces the active code page (tests, and a station configured for one).
void SetActiveCodePage(unsigned codePage);

// The OEM code page of the operator's locale (936 for Simplified Chinese,
// 950 for Traditional Chinese, 932 Japanese, 949 Korean, 437 otherwise).
unsigned OemCodePage();

// True for the double-byte code pages 932, 936, 949 and 950.
bool IsDbcsCodePage(unsigned codePage);

// True when b starts a two-byte character in the given double-byte code page.
bool IsDbcsLeadByte(unsigned codePage, unsigned char b);

// Bytes taken by the character that starts at text[0] in the active code
// page: 2 for a lead byte followed by any byte, the sequence length for a
// well-formed UTF-8 sequence, 1 otherwise; never more than text.size().
std::size_t CharLength(std::string_view text);
std::size_t CharLength(std::string_view text, unsigned codePage);

// The longest prefix length of text that is at most maxBytes and does not
// end inside a multi-byte character.
std::size_t FitLength(std::string_view text, std::size_t maxBytes);

// Copies text into dst (size bytes), cut on a character boundary, and fills
// the rest of dst with zero bytes. Returns the number of bytes stored before
// the first NUL.
std::size_t CopyBounded(char* dst, std::size_t size, std::string_view text);
template <std::size_t N>
std::size_t CopyBounded(char (&dst)[N], std::string_view text) {
  return CopyBounded(dst, N, text);
}

// Case folding of single-byte characters with the C library's rules;
// multi-byte characters (lead and trail bytes) are copied untouched.
std::string FoldLower(std::string_view text);
std::string FoldUpper(std::string_view text);

// Whether the first n bytes of the C strings a and b (fewer where one ends
// first) are equal once folded as FoldUpper folds them.
bool EqualNoCase(const char* a, const char* b, std::size_t n);

// C library white space: space, tab, LF, VT, FF, CR.
inline bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Trims white space at both ends, stepping over multi-byte characters so
// that a byte belonging to one is never taken for white space.
std::string_view Trim(std::string_view text);

// Finds the first occurrence of the single-byte character c, stepping over
// multi-byte characters; npos when absent.
std::size_t FindChar(std::string_view text, char c, std::size_t from = 0);

// Conversions. Characters the target lacks become its replacement
// character: '?' in a narrow code page, U+FFFD in UTF-8 and UTF-16.
// Malformed input bytes are replaced the same way, one per bad byte.
std::u16string AnsiToUtf16(std::string_view text);
std::u16string AnsiToUtf16(std::string_view text, unsigned codePage);
std::string Utf16ToAnsi(std::u16string_view text);
std::string Utf16ToAnsi(std::u16string_view text, unsigned codePage);
std::string AnsiToUtf8(std::string_view text);
std::string Utf8ToAnsi(std::string_view text);

// True when the code page maps the bytes 0x00 to 0x7F to U+0000 to U+007F
// (UTF-8, the double-byte code pages, the ISO 8859 and Windows and common OEM
// single-byte ones), so that 7-bit text converts unit for unit.
bool KeepsSevenBit(unsigned codePage);

// The iconv name of a code page ("UTF-8", "GBK", "BIG5", "CP1252", ...).
std::string IconvName(unsigned codePage);

}  // namespace plat
