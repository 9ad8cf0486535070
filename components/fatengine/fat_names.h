// Names on a FAT volume: 8.3 short names, the lowercase bits, long-name
// slots and their checksum.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fat {

using ShortName = std::array<std::uint8_t, 11>;  // base padded to 8, extension to 3

// True when name can be a long name: 1 to 255 UTF-16 units, no control
// characters, none of " * / : < > ? \ |, not ending in a dot or a blank,
// and not "." or "..".
bool ValidLongName(std::u16string_view name);

// True when the builder stores name, a file or folder name in the ANSI
// code page as the local file system gives it: in UTF-16 it is a valid long
// name and holds no replacement character (a byte sequence the code page
// does not know). The station checks its item files against the same rule
// before it stages them (ids/image_names.h).
bool StorableName(std::string_view ansiName);

// When name can be stored as a short name alone (an 8.3 name of characters
// valid there, each part in one case), fills shortName and caseBits (0x08
// lower-case base, 0x10 lower-case extension) and returns true.
bool PlainShortName(std::u16string_view name, ShortName& shortName, std::uint8_t& caseBits);

// A short name for a name that needs long-name slots: the upper-cased name
// with invalid characters as '_', blanks and leading dots dropped, up to 8
// characters before the last dot and 3 after, with a numeric tail "~n" that
// makes it unique against taken (which it is added to). False only when
// every tail up to ~999999 is taken.
bool GenerateShortName(std::u16string_view name, std::set<ShortName>& taken, ShortName& out);

// The checksum long-name slots carry of their short name.
std::uint8_t ShortNameChecksum(const ShortName& name);

// Number of 32-byte slots a long name takes (13 UTF-16 units each).
inline std::size_t LongNameSlots(std::size_t units) { return (units + 12) / 13; }

// Appends the long-name slots for name, in on-disk order (the slot with the
// 0x40 mark first), to out.
void AppendLongNameSlots(std::u16string_view name, std::uint8_t checksum,
                         std::vector<std::uint8_t>& out);

// The short name as text ("NAME.EXT"), honouring the lowercase bits; bytes
// above 0x7F are taken in the OEM code page.
std::u16string ShortNameText(const std::uint8_t* raw11, std::uint8_t caseBits);

// Case folding of ASCII letters only, for name comparison.
std::u16string FoldAscii(std::u16string_view name);

}  // namespace fat
