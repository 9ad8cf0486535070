#include "workflow/burn_image.h"

#include <cstdio>

#include "image/dir_helpers.h"
#include "image/zad_fsop.h"
#include "platform/debug_out.h"
#include "platform/paths.h"
#include "platform/step_times.h"

namespace velk {

namespace {

constexpr std::int32_t kFormatFat16 = 1;
constexpr const char* kVolumeLabel = "DIREROD";

}  // namespace

int BuildBurnImage(const FSOpFun* fs, std::uint32_t areaSize, const char* imagePath,
                   const char* workDir, const char* keepDir) {
  std::remove(plat::NativePath(imagePath).c_str());
  if (fs == nullptr) return kBurnNoFileSystem;
  const VelkVolume volume = fs->OpenVolume(imagePath);
  if (volume == 0) return kBurnFormatFailed;
  const std::int32_t formatted = fs->FormatVolume(volume, kFormatFat16, areaSize, kVolumeLabel);
  fs->CloseVolume(volume);
  plat::MarkStep("format");
  if (formatted != 0) {
    plat::DebugPrintf("BurnDevice: FormatVolume of %u bytes returned %d", areaSize, formatted);
    return kBurnFormatFailed;
  }

  int built = 0;
  {
    CZadFatFsop image;  // removes the work folder when it goes
    if (const int r = image.OpenImage(imagePath, workDir, static_cast<int>(areaSize)); r != 0) {
      return r;
    }
    plat::MarkStep("open");
    _CopyPath(workDir, keepDir, 1);
    plat::MarkStep("copy-private");
    built = image.BuildImage("");
    plat::MarkStep("imgweld");
  }
  plat::MarkStep("remove-work-folder");
  return built;
}

}  // namespace velk
