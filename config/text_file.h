// A text file the operator writes (velkids.ini, velksn.lan) read in the
// encoding it is in, whatever editor saved it, and written back in that
// same encoding: the station works on its text in the ANSI code page, the
// file keeps its byte-order mark, its encoding and every character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "config/text_encoding.h"

namespace velk {

// Results of DecodeTextFile.
inline constexpr int kTextFileOk = 0;
inline constexpr int kTextFileMalformed = 1;    // bytes that are not text of the encoding
inline constexpr int kTextFileUnspellable = 2;  // characters the ANSI code page lacks
inline constexpr int kTextFileNul = 3;          // text after a NUL (NULs alone may end it)

struct DecodedText {
  TextEncoding encoding = TextEncoding::kSevenBit;
  std::string ansi;      // the text in the ANSI code page, line breaks as in the file
  std::size_t line = 0;  // where decoding failed: the file's line, from 1
};

// Decides the encoding of the file's bytes (DetectTextEncoding) and turns
// them into ANSI text. Returns kTextFileOk; kTextFileMalformed when the
// bytes are not text of that encoding (also ANSI text the code page cannot
// read, such as a GBK file on a UTF-8 station); kTextFileNul when text
// follows a NUL (NULs alone may end a file: the padding some tools leave);
// or kTextFileUnspellable
// when a character has no spelling in the ANSI code page (ansi then holds
// the text with a replacement character for each). Every failure sets
// line; a file read that way would be misread, and written back, changed.
int DecodeTextFile(std::string_view bytes, DecodedText& decoded);

// The ANSI text as the bytes of a file in encoding, with the byte-order
// mark it had. A seven-bit file stays in the ANSI code page, and so does
// an ANSI one.
std::string EncodeTextFile(std::string_view ansi, TextEncoding encoding);

}  // namespace velk
