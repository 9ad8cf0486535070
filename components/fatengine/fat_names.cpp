/*
 * Converts names between UTF-16 text and the two forms a FAT directory stores: an 11-byte short
 * name, and the long-name slots placed before it. A writer tries PlainShortName first; when that
 * refuses, GenerateShortName picks a unique alias, ShortNameChecksum sums it, and
 * AppendLongNameSlots writes the slots carrying that sum. ShortNameText goes the other way for
 * readers. The functions keep no state of their own; uniqueness rests on the set of taken names
 * the caller passes along.
 */
#include "components/fatengine/fat_names.h"

#include <cstdio>
#include <cstring>

#include "components/fatengine/fat_bytes.h"
#include "platform/codepage.h"

namespace fat {

namespace {

bool IsLongForbidden(char16_t c) {
  // Control characters include NUL, which inside a name would read back as the terminator of the
  // long-name slots.
  return c < 0x20 || c == u'"' || c == u'*' || c == u'/' || c == u':' || c == u'<' || c == u'>' ||
         c == u'?' || c == u'\\' || c == u'|';
}

// Characters a short name may hold besides letters and digits.
bool IsShortSpecial(char16_t c) {
  static constexpr char16_t kSpecial[] = u"!#$%&'()-@^_`{}~";
  for (const char16_t* p = kSpecial; *p != 0; ++p) {
    if (*p == c) return true;
  }
  return false;
}

bool IsLower(char16_t c) { return c >= u'a' && c <= u'z'; }
bool IsUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }
bool IsShortChar(char16_t c) {
  return IsLower(c) || IsUpper(c) || (c >= u'0' && c <= u'9') || IsShortSpecial(c);
}
char16_t Upper(char16_t c) { return IsLower(c) ? static_cast<char16_t>(c - 32) : c; }

// Case of one part: 0 no letters, 1 all lower, 2 all upper, 3 mixed.
int PartCase(std::u16string_view part) {
  int seen = 0;
  for (char16_t c : part) {
    if (IsLower(c)) seen |= 1;
    if (IsUpper(c)) seen |= 2;
  }
  return seen;
}

}  // namespace

bool ValidLongName(std::u16string_view name) {
  if (name.empty() || name.size() > 255) return false;
  if (name == u"." || name == u"..") return false;
  for (char16_t c : name) {
    if (IsLongForbidden(c)) return false;
  }
  const char16_t last = name.back();
  return last != u'.' && last != u' ';
}

bool StorableName(std::string_view ansiName) {
  // Bytes unknown to the code page turn into U+FFFD, which ValidLongName alone would let through,
  // so it is looked for separately.
  const std::u16string name = plat::AnsiToUtf16(ansiName);
  return ValidLongName(name) && name.find(u'\uFFFD') == std::u16string::npos;
}

// The outputs are written only after the last check, so a refusal leaves them untouched.
// "readme.TXT" gives "README  TXT" with only the lower-case base bit; "Readme.txt" is refused,
// because one bit per part cannot record mixed case.
bool PlainShortName(std::u16string_view name, ShortName& shortName, std::uint8_t& caseBits) {
  if (name.empty() || name.front() == u'.') return false;
  const std::size_t dot = name.find(u'.');
  if (dot != std::u16string_view::npos && name.find(u'.', dot + 1) != std::u16string_view::npos) {
    return false;
  }
  const std::u16string_view base = name.substr(0, dot);
  const std::u16string_view ext =
      dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  // A trailing dot has no place in the 11 bytes and would be lost on reading back.
  if (dot != std::u16string_view::npos && ext.empty()) return false;
  for (char16_t c : name.substr(0, name.size())) {
    if (c != u'.' && !IsShortChar(c)) return false;
  }
  const int baseCase = PartCase(base);
  const int extCase = PartCase(ext);
  if (baseCase == 3 || extCase == 3) return false;
  shortName.fill(' ');
  for (std::size_t i = 0; i < base.size(); ++i)
    shortName[i] = static_cast<std::uint8_t>(Upper(base[i]));
  for (std::size_t i = 0; i < ext.size(); ++i)
    shortName[8 + i] = static_cast<std::uint8_t>(Upper(ext[i]));
  caseBits = static_cast<std::uint8_t>((baseCase == 1 ? kCaseLowerBase : 0) |
                                       (extCase == 1 ? kCaseLowerExt : 0));
  return true;
}

bool GenerateShortName(std::u16string_view name, std::set<ShortName>& taken, ShortName& out) {
  // Strip leading dots and all blanks; the last remaining dot splits base and
  // extension.
  std::u16string clean;
  // Without this, ".profile" would split at its first dot into an empty base and the extension
  // "PRO"; stripped, it yields "PROFIL~1".
  std::size_t start = 0;
  while (start < name.size() && name[start] == u'.') ++start;
  for (std::size_t i = start; i < name.size(); ++i) {
    if (name[i] != u' ') clean += name[i];
  }
  const std::size_t dot = clean.rfind(u'.');
  std::string base;
  std::string ext;
  auto map = [](char16_t c) -> char {
    if (IsShortChar(c)) return static_cast<char>(Upper(c));
    return '_';
  };
  for (std::size_t i = 0; i < (dot == std::u16string::npos ? clean.size() : dot); ++i) {
    if (clean[i] == u'.') continue;  // inner dots are lost
    base += map(clean[i]);
  }
  if (dot != std::u16string::npos) {
    for (std::size_t i = dot + 1; i < clean.size() && ext.size() < 3; ++i) ext += map(clean[i]);
  }
  if (base.empty()) base.push_back('_');
  for (unsigned n = 1; n <= 999999; ++n) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "~%u", n);
    const std::size_t tailLength = std::strlen(tail);
    // The base gives way as the tail grows: "My long file.text" becomes "MYLONG~1" plus "TEX",
    // while "~10" leaves five base characters and "~999999" leaves one.
    const std::size_t keep = std::min(base.size(), 8 - tailLength);
    ShortName candidate;
    candidate.fill(' ');
    std::memcpy(candidate.data(), base.data(), keep);
    std::memcpy(candidate.data() + keep, tail, tailLength);
    std::memcpy(candidate.data() + 8, ext.data(), ext.size());
    // Insertion tests and reserves the candidate in one step; a duplicate moves on to the next
    // number.
    if (taken.insert(candidate).second) {
      out = candidate;
      return true;
    }
  }
  return false;
}

std::uint8_t ShortNameChecksum(const ShortName& name) {
  std::uint8_t sum = 0;
  for (std::uint8_t c : name) {
    // Rotates the sum right by one bit, then adds the byte modulo 256: after 'A' it is 0x41, and
    // 'B' makes it 0x80 + 0x20 + 0x42 = 0xE2.
    sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + c);
  }
  return sum;
}

void AppendLongNameSlots(std::u16string_view name, std::uint8_t checksum,
                         std::vector<std::uint8_t>& out) {
  static constexpr int kUnitOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  const std::size_t slots = LongNameSlots(name.size());
  // The last piece goes first. A 15-unit name takes two slots: ordinal 0x42 holds units 13 and 14,
  // a zero and ten 0xFFFF fillers, then ordinal 1 holds units 0 to 12. A name of exactly 13 units
  // fills its slot and gets no terminator.
  for (std::size_t s = slots; s >= 1; --s) {
    std::uint8_t slot[dirent::kSize] = {};
    slot[dirent::kLfnOrdinal] = static_cast<std::uint8_t>(s | (s == slots ? 0x40 : 0));
    slot[dirent::kAttr] = kAttrLongName;
    slot[dirent::kLfnType] = 0;
    slot[dirent::kLfnChecksum] = checksum;
    St16(slot + dirent::kLfnCluster, 0);
    for (std::size_t k = 0; k < 13; ++k) {
      const std::size_t index = (s - 1) * 13 + k;
      std::uint16_t unit = 0xFFFF;
      if (index < name.size())
        unit = name[index];
      else if (index == name.size())
        unit = 0x0000;
      St16(slot + kUnitOffsets[k], unit);
    }
    out.insert(out.end(), slot, slot + dirent::kSize);
  }
}

std::u16string ShortNameText(const std::uint8_t* raw11, std::uint8_t caseBits) {
  std::uint8_t raw[11];
  std::memcpy(raw, raw11, 11);
  // A first byte of 0xE5 marks a deleted entry, so a name that really begins with it is stored
  // with 0x05.
  if (raw[0] == 0x05) raw[0] = 0xE5;
  auto part = [&](int from, int length, bool lower) {
    int end = length;
    while (end > 0 && raw[from + end - 1] == ' ') --end;
    std::string bytes(reinterpret_cast<const char*>(raw + from), static_cast<std::size_t>(end));
    bool ascii = true;
    for (char& c : bytes) {
      if (static_cast<unsigned char>(c) >= 0x80)
        ascii = false;
      else if (lower && c >= 'A' && c <= 'Z')
        c = static_cast<char>(c + 32);
    }
    // Pure ASCII is widened directly; a part with any higher byte goes through the OEM code page
    // as a whole.
    if (ascii) return std::u16string(bytes.begin(), bytes.end());
    return plat::AnsiToUtf16(bytes, plat::OemCodePage());
  };
  std::u16string text = part(0, 8, (caseBits & kCaseLowerBase) != 0);
  const std::u16string ext = part(8, 3, (caseBits & kCaseLowerExt) != 0);
  if (!ext.empty()) text += u'.' + ext;
  return text;
}

std::u16string FoldAscii(std::u16string_view name) {
  std::u16string out(name);
  // Other letters stay as they are, so names differing only in the case of an accented letter
  // compare as different.
  for (char16_t& c : out) c = Upper(c);
  return out;
}

}  // namespace fat
