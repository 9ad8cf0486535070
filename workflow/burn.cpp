#include "workflow/burn.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "config/lang_format.h"
#include "config/lang_table.h"
#include "config/settings.h"
#include "device/connection.h"
#include "device/device_control.h"
#include "ids/prepare_values.h"
#include "image/zad_fsop.h"
#include "platform/debug_out.h"
#include "platform/paths.h"
#include "ui/dialog_template.h"
#include "workflow/burn_image.h"
#include "workflow/burn_progress.h"
#include "workflow/image_transfer.h"

namespace velk {

namespace {

// What the operator sees of a failed burn besides the closing "烧写失败.":
// the failure points differ only in what comes before it.
enum class Lead { kNothing, kImageText, kFlagText };
struct FailureReport {
  int code;
  Lead lead;
  bool silent;  // the log is left alone
};
constexpr FailureReport kFailureReports[] = {
    {29, Lead::kImageText, false},
    {kBuildImageFailed, Lead::kImageText, false},
    {kBurnNoFileSystem, Lead::kImageText, false},
    {kBurnFormatFailed, Lead::kImageText, false},
    {kBurnPathTooLong, Lead::kImageText, false},
    {kBurnImageUnreadable, Lead::kNothing, true},
    {kBurnWriteFailed, Lead::kNothing, false},
    {kBurnSetFlagFailed, Lead::kFlagText, false},
    {kBurnFinishFailed, Lead::kNothing, false},
    {kBurnBadSourceMode, Lead::kNothing, false},
};

int Fail(StationHost& station, int code) {
  FailureReport report{code, Lead::kNothing, false};
  for (const FailureReport& r : kFailureReports) {
    if (r.code == code) report = r;
  }
  if (report.silent) return code;
  switch (report.lead) {
    case Lead::kImageText:
      station.AppendLog(FormatLangText(StationText(kImageBuildFailedText), {code}).c_str(), kLogRed,
                        false);
      break;
    case Lead::kFlagText:
      station.AppendLog(GetLangString(136), kLogRed, true);
      break;
    case Lead::kNothing:
      break;
  }
  station.AppendLog(GetLangString(138), kLogRed, false);
  return code;
}

bool KnownSourceMode(std::int32_t mode) {
  return mode == kSourceListFile || mode == kSourceScan || mode == kSourceAutoIncrease;
}

// Sends the built image; 0 or kBurnImageUnreadable / kBurnWriteFailed.
int SendImage(const DeviceSession& session, const char* imagePath) {
  std::FILE* image = std::fopen(plat::NativePath(imagePath).c_str(), "rb");
  if (image == nullptr) return kBurnImageUnreadable;
  auto buffer = std::make_unique<TransferBuffer>();
  std::uint32_t sector = 0;
  const std::int32_t r = SendImageFile(session.transport, session.current, image, *buffer, sector);
  std::fclose(image);
  if (r != 0) {
    plat::DebugPrintf("BurnDevice: EZub_Dev_Write at sector %u returned %d", sector, r);
    return kBurnWriteFailed;
  }
  return 0;
}

// Sets the no-read flag when the option asks for it, then finishes the
// burn; 0 or kBurnSetFlagFailed / kBurnFinishFailed.
int FlagAndFinish(const DeviceSession& session, std::int32_t noRead) {
  const DeviceTransport* transport = session.transport;
  if (noRead == 1 || noRead == 2) {
    const std::int32_t r =
        transport != nullptr ? EZub_Dev_SetFlag(transport, session.current) : kSetFlagNullHandle;
    if (r != 0) {
      plat::DebugPrintf("BurnDevice: EZub_Dev_SetFlag returned %d", r);
      return kBurnSetFlagFailed;
    }
  }
  unsigned char reply[usb::kTextReplySize] = {};
  const std::int32_t r =
      transport != nullptr ? EZub_Dev_Finish(transport, session.current, reply) : kFinishNullHandle;
  if (r != 0 || !usb::ReplyTextIs(reply, sizeof reply, usb::kFinishReply)) {
    plat::DebugPrintf("BurnDevice: EZub_Dev_Finish returned %d", r);
    return kBurnFinishFailed;
  }
  return 0;
}

}  // namespace

void OnBurn(StationHost& station) {
  ui::Window& window = station.Window();
  window.EnableControl(ui::kIdBurn, false);
  if (PrepareValues(station) != kPrepareOk) {
    station.SaveSettings();
    window.EnableControl(ui::kIdBurn, false);
    return;
  }
  BurnDevice(station);
}

int BurnDevice(StationHost& station) {
  StationConfig& config = station.Config();
  DeviceSession& session = station.Device();
  // Checked before the device is touched: a burn that cannot move its
  // sources on must not use up a device.
  if (!KnownSourceMode(config.settings.sourceMode)) return Fail(station, kBurnBadSourceMode);

  char imagePath[plat::kMaxPath];
  char workDir[plat::kMaxPath];
  char keepDir[plat::kMaxPath];
  if (ProgramFilePath("tmp.data", imagePath) == 0 || ProgramFilePath("privatedata", workDir) == 0 ||
      ProgramFilePath("private", keepDir) == 0) {
    return Fail(station, kBurnPathTooLong);
  }
  const std::uint32_t areaSize = usb::Load32(session.handshake + usb::kReplyPrivateSize);
  if (const int r = BuildBurnImage(station.FileSystem(), areaSize, imagePath, workDir, keepDir); r != 0) {
    return Fail(station, r);
  }
  if (const int r = SendImage(session, imagePath); r != 0) return Fail(station, r);
  if (const int r = FlagAndFinish(session, config.settings.noRead); r != 0) return Fail(station, r);

  CloseDevice(session.transport, session.current);
  session.current = nullptr;
  std::string summary;
  std::vector<std::string> warnings;
  MoveSourcesOn(station, summary, warnings);
  // Saved at once: a station that goes down before its next save must not
  // hand out again what this device now holds.
  const int saved = station.SaveSettings();
  station.AppendLog(summary.c_str(), kLogGreen, true);
  for (const std::string& w : warnings) station.AppendLog(w.c_str(), kLogRed, false);
  if (saved != 0) station.AppendLog(StationText(kProgressNotSavedText).c_str(), kLogRed, false);
  return kBurnOk;
}

}  // namespace velk
