// ID list files: one ID per line, in any of the encodings list tools write,
// loaded into an item's IdList and handed out entry by entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/item.h"

namespace velk {

// The longest ID an entry may hold: it must fit an item's value field.
inline constexpr std::size_t kMaxIdLength = kTextSize - 1;

// Why a list file did not load.
enum class ListLoadFault : std::int32_t {
  kNone = 0,
  kMissing,       // no file at the path
  kDenied,        // no permission to read it
  kNotRegular,    // a folder, a named pipe, a device: refused without waiting
  kUnreadable,    // any other failure to open or read it
  kEmpty,         // no bytes, or only a byte-order mark
  kTooLarge,      // 4 GiB or larger
  kHalfUnit,      // UTF-16 text that ends in half a unit
  kNulCharacter,  // a NUL character in the text
  kBinary,        // a control character other than tab, CR and LF
  kLineTooLong,   // an entry longer than kMaxIdLength
};

struct ListLoadError {
  ListLoadFault fault = ListLoadFault::kNone;
  std::size_t line = 0;  // the line at fault (1: the first) for the faults inside the text
};

// Decodes the bytes of a list file (any encoding DetectTextEncoding knows)
// into list: CR, space and tab are dropped, empty lines skipped, runs of
// identical neighbouring lines kept once, entries stored in the ANSI code
// page with their used mark 0, the current index set to 0. Each entry keeps
// the line it came from, and whether the code page spells it: a character
// the code page lacks (or a malformed sequence) becomes the replacement
// character, and the entry is marked unspelled so that it is never burned.
// Returns 1 when decoded (also with no entry at all), 0 when there is
// nothing to decode (no bytes, or only a byte-order mark), when an entry is
// longer than kMaxIdLength, when the text holds a NUL character or another
// control character besides tab, CR and LF (the file is not text), or when
// UTF-16 text ends in half a unit; list is then left as it was, and *error
// (when given) says why.
std::int32_t DecodeIdList(std::string_view bytes, IdList& list, ListLoadError* error = nullptr);

// Reads the list file at path (stored form; backslashes are mapped to the
// native separator) and decodes it as DecodeIdList does. Returns 1 when
// loaded, 0 when the file is not a regular file, cannot be read completely,
// is 4 GiB or larger, or does not decode; list is then left as it was, and
// *error (when given) says why. A loaded list carries the file's stamp
// (list_edit.h), taken before it was read.
std::int32_t LoadIdList(IdList& list, std::string_view path, ListLoadError* error = nullptr);

// LoadIdList with the file read in pieces of pieceSize bytes (rounded up
// to an even number) instead of the usual 1 MiB; lets tests put piece
// boundaries anywhere.
std::int32_t LoadIdListInPieces(IdList& list, std::string_view path, std::size_t pieceSize,
                                ListLoadError* error = nullptr);

// Sets text to the first entry not yet used at or after the list's current
// index, moving the index forward over used entries so that it rests on the
// entry returned; nothing is marked used. When no such entry exists
// (the index is negative or past the end, or every later entry is used),
// text becomes empty and the index stays where the search ended.
void TakeNextListValue(IdList& list, std::string& text);

}  // namespace velk
