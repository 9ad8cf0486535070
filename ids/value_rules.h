// The rules a value obeys: the colon form of MAC addresses, the check of a
// value against its item's patterns, and the counter step of auto-increase
// mode. Pure operations on ANSI byte strings; the callers report failures.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "config/item.h"

namespace velk {

// Brings a MAC text into its colon form. A 17-byte text is accepted as it is
// when its third byte is ':'; a 12-byte text is cut into six pairs joined by
// ':' (digits are neither checked nor re-cased). Returns 1 when accepted,
// 0 when refused (any other length or shape); a refused text is unchanged.
std::int32_t FormatMacValue(std::string& text);

// The form in which the record compares MAC values, so that one address in
// several spellings ("001122AABB01", "00:11:22:aa:bb:01", "00-11-22-AA-BB-01")
// is one value: the separators ':', '-' and '.' dropped and the hexadecimal
// letters in upper case. A text that is not twelve hexadecimal digits after
// dropping the separators comes back as it is, so that it is compared
// exactly as written.
std::string MacRecordKey(std::string_view text);

// Whether every one of the twelve digits of a MAC text (separators ':',
// '-' and '.' aside) is hexadecimal and there are exactly twelve.
bool MacDigitsAreHex(std::string_view text);

// FormatMacValue that also refuses a text whose twelve digits are not all
// hexadecimal (MacDigitsAreHex): what a station may burn as a MAC. Returns
// 1 accepted (the text in its colon form), 0 refused (the text unchanged).
std::int32_t FormatBurnableMac(std::string& text);

// The form in which an item's value (station text) goes into its file: in
// list file mode the text as it stands, a MAC item's in its colon form; in
// scan and auto-increase mode the colon form of a MAC item, then the whole
// text upper-cased (double-byte characters untouched). A MAC text that is
// refused (FormatMacValue) keeps its spelling. Value preparation writes
// this form, and the burn record and labels keep and compare it.
std::string StagedValue(std::int32_t sourceMode, std::int32_t kind, const std::string& text);

// Whether a counter of this radix counts (IncrementValue moves it): 10 or
// 16; a counter of any other radix never moves.
bool RadixCounts(std::int32_t radix);

// Appends to parts the pieces of spec between '_' characters, each trimmed
// of white space; a trailing '_' gives an empty last piece.
void SplitSpec(std::string_view spec, std::vector<std::string>& parts);

// Checks the item's value against its specification text: an empty
// specification passes everything; otherwise the trimmed value passes when,
// ignoring case, it has the length of a pattern and matches it up to the
// pattern's first '?'. Patterns without '?' match nothing. Returns 1 when it
// passes, 0 when it fails.
std::int32_t CheckValueSpec(const IdItem& item);

// Advances a counter text in place, keeping its width: radix 10 counts
// '0'..'9', radix 16 counts '0'..'9','A'..'F' (upper case only); a carry
// past the first byte wraps to all zeros. Any other radix, an empty text, or
// a step that would have to turn a byte 0xFF into a NUL leaves the text as
// it is.
void IncrementValue(std::int32_t radix, std::string& text);
void IncrementValue(std::int32_t radix, char* text, std::size_t length);
template <std::size_t N>
void IncrementValue(std::int32_t radix, char (&text)[N]) {
  IncrementValue(radix, text, strnlen(text, N));
}

}  // namespace velk
