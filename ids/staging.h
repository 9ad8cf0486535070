// The staging folder: every burn's values are written as one file per item
// into "privatedata" beside the program, the folder the device's image is
// built from. Item files never leave that folder.
#pragma once

#include <string>

namespace velk {

// Result of WriteValueFile when the file cannot be created or written.
inline constexpr int kValueFileNotWritten = 941;

// Creates the folder path (stored form; a backslash counts as the native
// separator) and every missing folder above it. Returns 1 when it exists at
// the end (as folder or file), 0 otherwise. A path shorter than 2 bytes
// gives 0; one trailing separator is ignored; a path of at most 3 bytes (a
// drive such as "C:") is only looked for, never created.
int CreateDirectoryPath(const char* path);

// Writes the value's bytes (no terminator, no line break) to the file at
// filePath (stored form), replacing a file there. Returns 0, or 941 when
// the file cannot be created or not every byte reached it.
int WriteValueFile(const char* value, const char* filePath);

// The path of an item's file inside the image, made from the "path" option
// and the item's file name the way the read list names it (the option
// followed directly by the file name), with leading separators dropped, so
// that an empty option puts the file at the image's root as "\" does.
// Returns false when the file would not lie inside the image's folder tree:
// an empty file name, a file name that starts with a separator, a ".." part
// (or one of dots and blanks with a blank, which Windows reads as ".."), a
// device name (NUL, CON, COM1...) or a ':' (a drive or stream) in either, or an option that starts
// with two separators (a network path, \\?\ and \\.\ forms). The result uses '\' between its parts.
bool ImageRelativeItemPath(const char* optionPath, const char* fileName, std::string& relative);

}  // namespace velk
