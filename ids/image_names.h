// The names the image builder stores. Item files are staged on the local
// file system, which takes names that a FAT volume cannot hold ("a*b?.txt",
// "..."), and the builder would refuse the whole image at burn time; the
// station applies the builder's rules to item paths before it stages them.
//
// The builder's rules live in the FAT engine (components/fatengine:
// fat::StorableName, fat::FoldAscii and fat::kMaxFolderDepth), a component
// the station reaches only through its plug-ins; they are repeated here,
// and tests/ids/image_names_test.cpp holds both to the same table of names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

// How deep folders may nest in the image (fat::kMaxFolderDepth).
inline constexpr std::size_t kMaxImageFolderDepth = 64;

// True when the builder stores name (one file or folder name, ANSI code
// page): in UTF-16 it has 1 to 255 units, none of them a control character,
// one of " * / : < > ? \ | or a replacement character (bytes the code page
// does not know), it does not end in a dot or a blank, and it is not "." or
// "..".
bool ImageStorableName(std::string_view name);

// Why an item file's path inside the image cannot be stored.
enum class ImagePathFault {
  kNone,
  kBadName,  // a part is not a name the builder stores
  kTooDeep,  // more than kMaxImageFolderDepth folders above the file
};

// Checks relative, an item file's path inside the image as
// ImageRelativeItemPath gives it ('\' between parts; "." parts stand for
// the folder they are in, as the file system takes them when staging).
ImagePathFault CheckImageItemPath(std::string_view relative);

// The builder refuses two names in one folder that differ only in the case
// of ASCII letters. Returns the index of the first of relatives (paths as
// CheckImageItemPath takes them) that names a file or folder differing that
// way from one an earlier path names; npos when there is none. Equal paths
// name the same file and do not clash.
std::size_t FindImageCaseClash(const std::vector<std::string>& relatives);

}  // namespace velk
