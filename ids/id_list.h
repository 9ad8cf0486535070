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

// Decodes the bytes of a list file (any encoding DetectTextEncoding knows)
// into list: CR, space and tab are dropped, empty lines skipped, runs of
// identical neighbouring lines kept once, entries stored in the ANSI code
// page with their used mark 0, the current index set to 0.
// Returns 1 when decoded (also with no entry at all), 0 when there is
// nothing to decode (no bytes, or only a byte-order mark), when an entry is
// longer than kMaxIdLength, when the text holds a NUL character, or when
// UTF-16 text ends in half a unit; list is then left as it was.
std::int32_t DecodeIdList(std::string_view bytes, IdList& list);

// Reads the list file at path (stored form; backslashes are mapped to the
// native separator) and decodes it as DecodeIdList does. Returns 1 when
// loaded, 0 when the file cannot be read completely, is 4 GiB or larger, or
// does not decode; list is then left as it was.
std::int32_t LoadIdList(IdList& list, std::string_view path);

// LoadIdList with the file read in pieces of pieceSize bytes (rounded up
// to an even number) instead of the usual 1 MiB; lets tests put piece
// boundaries anywhere.
std::int32_t LoadIdListInPieces(IdList& list, std::string_view path, std::size_t pieceSize);

// Sets text to the first entry not yet used at or after the list's current
// index, moving the index forward over used entries so that it rests on the
// entry returned; nothing is marked used. When no such entry exists
// (the index is negative or past the end, or every later entry is used),
// text becomes empty and the index stays where the search ended.
void TakeNextListValue(IdList& list, std::string& text);

}  // namespace velk
