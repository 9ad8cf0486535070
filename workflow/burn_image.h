// The first half of a burn: the image file "tmp.data" is made anew as an
// empty FAT volume of the device's private-area size, the staged values in
// "privatedata" are built into it, and a copy of them is kept in "private".
#pragma once

#include <cstdint>

#include "image/fsop_fun.h"

namespace velk {

// Results of BuildBurnImage besides 0 and the image layer's own codes,
// which are passed through (image/zad_fsop.h): kOpenImageFailed (29) when
// the formatted image cannot be opened, kBuildImageFailed (187) when the
// builder did not build it.
inline constexpr int kBurnNoFileSystem = 1090;  // the file-system library is not loaded
inline constexpr int kBurnFormatFailed = 1105;  // the empty volume could not be made

// Deletes imagePath, formats it as an empty FAT volume of areaSize (the
// size the device reported, passed on unchanged) labelled "DIREROD", opens
// it into workDir where the values are staged, copies workDir to keepDir,
// and builds the image from workDir, which is removed afterwards. Paths are
// in the stored form. Returns 0 when the image holds the staged files,
// otherwise the failure's code; the image must then not be sent.
int BuildBurnImage(const FSOpFun* fs, std::uint32_t areaSize, const char* imagePath,
                   const char* workDir, const char* keepDir);

}  // namespace velk
