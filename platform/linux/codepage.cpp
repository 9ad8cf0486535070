/*
 * Picks code pages from the process's locale or environment and converts text between a code page,
 * UTF-16 and UTF-8 through iconv. The public conversions turn a page number into an iconv name and
 * hand the bytes to Convert, which takes its descriptor from a per-thread cache and puts a
 * replacement where input cannot be converted, instead of reporting an error. The UTF-16 pair
 * bypasses iconv for 7-bit text where the page allows it. Overloads without a page, and the UTF-8
 * pair, ask ActiveCodePage at each call.
 */
#include "platform/codepage.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace plat {
namespace {

// Names match whole and in any case, since charset is a copy that is upper-cased first. A name
// outside the table may still carry its number: "cp1251" gives 1251, while "CP0" and "CP70000" are
// out of range and end at 1252 like an unknown name.
unsigned CodePageFromCharset(std::string charset) {
  for (char& c : charset) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Entry {
    const char* name;
    unsigned cp;
  };
  static const Entry kTable[] = {
      {"UTF-8", 65001},         {"UTF8", 65001},  {"GBK", 936},         {"GB2312", 936},
      {"GB18030", 936},         {"EUC-CN", 936},  {"CP936", 936},       {"BIG5", 950},
      {"BIG5-HKSCS", 950},      {"CP950", 950},   {"SHIFT_JIS", 932},   {"SJIS", 932},
      {"CP932", 932},           {"EUC-KR", 949},  {"CP949", 949},       {"ISO-8859-1", 1252},
      {"ANSI_X3.4-1968", 1252}, {"CP1252", 1252}, {"ISO-8859-2", 1250}, {"ISO-8859-5", 1251},
      {"KOI8-R", 1251},
  };
  for (const Entry& e : kTable) {
    if (charset == e.name) return e.cp;
  }
  if (charset.rfind("CP", 0) == 0) {
    const unsigned long n = std::strtoul(charset.c_str() + 2, nullptr, 10);
    if (n > 0 && n < 65536) return static_cast<unsigned>(n);
  }
  return 1252;
}

}  // namespace

// The character set of the locale set by setlocale(LC_ALL or LC_CTYPE, "").
unsigned SystemCodePage() {
  // The program calls setlocale(LC_ALL or LC_CTYPE, "") at start; when nobody did yet
  // (a library or a test), ask the environment the same way without
  // changing the process locale.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  // "C" and "POSIX" are what a process has before it calls setlocale, so they count as not set and
  // the environment is asked.
  if (current != nullptr && std::strcmp(current, "C") != 0 && std::strcmp(current, "POSIX") != 0) {
    return CodePageFromCharset(nl_langinfo(CODESET));
  }
  const char* vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* var : vars) {
    const char* v = std::getenv(var);
    // An empty variable counts as unset; the first one with a value decides alone, even if it
    // names no character set.
    if (v == nullptr || *v == '\0') continue;
    std::string value(v);
    const std::size_t dot = value.find('.');
    if (dot == std::string::npos) return 1252;
    std::string charset = value.substr(dot + 1);
    // Drops a modifier: "de_DE.ISO-8859-1@euro" leaves "ISO-8859-1", hence 1252.
    return CodePageFromCharset(charset.substr(0, charset.find('@')));
  }
  return 1252;
}

namespace {

// One converter per direction and thread; iconv_open is not free and the
// list loader and the FAT engine convert many short names.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  // Each object owns its descriptor; a copy would close it twice.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

iconv_t GetConverter(const std::string& to, const std::string& from) {
  // Per thread because a descriptor carries conversion state and must not be shared by conversions
  // running at once. A pair that iconv_open refused stays cached too, so it is not tried again on
  // every call.
  thread_local std::map<std::pair<std::string, std::string>, std::unique_ptr<Converter>> cache;
  auto& slot = cache[{to, from}];
  if (!slot) slot = std::make_unique<Converter>(to, from);
  if (!slot->ok()) return reinterpret_cast<iconv_t>(-1);
  iconv(slot->get(), nullptr, nullptr, nullptr, nullptr);  // reset shift state
  return slot->get();
}

// Converts in to the target encoding; a unit that cannot be converted
// (unitSize bytes of input) is replaced by the replacement bytes.
std::string Convert(const std::string& to, const std::string& from, const char* in,
                    std::size_t inSize, std::size_t unitSize, std::string_view replacement) {
  std::string out;
  iconv_t cd = GetConverter(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // Unknown code page: keep 7-bit bytes, replace the rest.
    for (std::size_t i = 0; i + unitSize <= inSize; i += unitSize) {
      bool ascii = true;
      for (std::size_t k = 1; k < unitSize; ++k) ascii = ascii && in[i + k] == 0;
      if (ascii && static_cast<unsigned char>(in[i]) < 0x80)
        out += in[i];
      else
        out += replacement;
    }
    return out;
  }
  // Only a first guess: 3 input bytes get 22. Too small a buffer is doubled in the loop.
  out.resize(inSize * 2 + 16);
  char* src = const_cast<char*>(in);
  std::size_t srcLeft = inSize;
  std::size_t used = 0;
  while (srcLeft > 0) {
    char* dst = out.data() + used;
    std::size_t dstLeft = out.size() - used;
    const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // Counted before looking at the result, because iconv also keeps what it converted ahead of an
    // error, and has moved src and srcLeft past it.
    used = out.size() - dstLeft;
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // EILSEQ or EINVAL: replace one unit and go on.
    if (out.size() - used < replacement.size()) out.resize(out.size() * 2 + replacement.size());
    std::memcpy(out.data() + used, replacement.data(), replacement.size());
    used += replacement.size();
    // A truncated last unit can be shorter than unitSize; skipping more would wrap srcLeft around.
    // Skipping at least one byte is what makes the loop end on bad input.
    const std::size_t skip = srcLeft < unitSize ? srcLeft : unitSize;
    src += skip;
    srcLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(used);
  return out;
}

std::string AnsiReplacement(unsigned codePage) {
  return codePage == kCodePageUtf8 ? std::string("\xEF\xBF\xBD") : std::string("?");
}

// U+FFFD in little-endian order, matching the UTF-16LE that Convert produces for AnsiToUtf16.
const std::string_view kU16Replacement("\xFD\xFF", 2);

}  // namespace

unsigned OemCodePage() {
  const char* vars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* var : vars) {
    const char* v = std::getenv(var);
    if (v == nullptr || *v == '\0') continue;
    const std::string value(v);
    // Must come before the plain "zh" test, which matches these too: "zh_TW.UTF-8" gives 950,
    // "zh_CN.UTF-8" gives 936.
    if (value.rfind("zh_TW", 0) == 0 || value.rfind("zh_HK", 0) == 0) return 950;
    if (value.rfind("zh", 0) == 0) return 936;
    if (value.rfind("ja", 0) == 0) return 932;
    if (value.rfind("ko", 0) == 0) return 949;
    // The first variable with a value decides: LC_ALL=C gives 437 even when LANG is ja_JP.
    return 437;
  }
  return 437;
}

std::u16string AnsiToUtf16(std::string_view text, unsigned codePage) {
  // Names are mostly 7-bit: those need no converter (whose first use loads
  // a conversion module, a large part of a short program's run).
  if (KeepsSevenBit(codePage) &&
      std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
    return std::u16string(text.begin(), text.end());
  }
  const std::string bytes =
      Convert("UTF-16LE", IconvName(codePage), text.data(), text.size(), 1, kU16Replacement);
  std::u16string out(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The bytes 41 00 become 0x0041. Without the unsigned casts, a byte from 0x80 up could be
    // sign-extended and spoil the other half.
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return out;
}

std::u16string AnsiToUtf16(std::string_view text) { return AnsiToUtf16(text, ActiveCodePage()); }

std::string Utf16ToAnsi(std::u16string_view text, unsigned codePage) {
  if (KeepsSevenBit(codePage) &&
      std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) {
    return std::string(text.begin(), text.end());
  }
  // Laid out low byte first by hand, so the bytes fit "UTF-16LE" whatever the machine's own order.
  // The unit size of 2 given to Convert keeps its skips on whole UTF-16 units.
  std::string bytes(text.size() * 2, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return Convert(IconvName(codePage), "UTF-16LE", bytes.data(), bytes.size(), 2,
                 AnsiReplacement(codePage));
}

std::string Utf16ToAnsi(std::u16string_view text) { return Utf16ToAnsi(text, ActiveCodePage()); }

std::string AnsiToUtf8(std::string_view text) {
  const unsigned cp = ActiveCodePage();
  // Even UTF-8 goes through iconv, so that malformed bytes come out as U+FFFD rather than being
  // passed on.
  if (cp == kCodePageUtf8)
    return Convert("UTF-8", "UTF-8", text.data(), text.size(), 1, "\xEF\xBF\xBD");
  return Convert("UTF-8", IconvName(cp), text.data(), text.size(), 1, "\xEF\xBF\xBD");
}

// A character the active page lacks is skipped one byte at a time, so one character of several
// bytes can leave several replacements.
std::string Utf8ToAnsi(std::string_view text) {
  const unsigned cp = ActiveCodePage();
  return Convert(IconvName(cp), "UTF-8", text.data(), text.size(), 1, AnsiReplacement(cp));
}

}  // namespace plat
