// The image description file the image builder works from.
#pragma once

#include <cstdint>

// Writes the description at descriptionPath, replacing any earlier file
// whole: sections "system", "fsinfo" and "c" with the builder's keys,
// "fsname" = imagePath, "format" = "fat16" for type code 1 or "fat32" for 2
// (no "format" line for any other code), "size" = size in unsigned decimal,
// and "root0" = rootPath. Lines end in CR LF. Returns 0 always; a file that
// cannot be written (or a path holding a line break, which the file could
// not carry) leaves no description and a diagnostic line.
int WriteImageDescription(const char* descriptionPath, std::int32_t fatType, const char* imagePath,
                          const char* rootPath, std::uint32_t size);
