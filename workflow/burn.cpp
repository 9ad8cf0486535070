#include "workflow/burn.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "config/lang_format.h"
#include "config/lang_table.h"
#include "config/settings.h"
#include "config/station_texts.h"
#include "device/connection.h"
#include "device/device_control.h"
#include "device/transport_tap.h"
#include "ids/value_rules.h"
#include "image/zad_fsop.h"
#include "label/label_station.h"
#include "platform/debug_out.h"
#include "platform/file_reader.h"
#include "platform/file_replacement.h"
#include "platform/paths.h"
#include "platform/step_times.h"
#include "record/record_texts.h"
#include "record/recovery.h"
#include "record/station_journal.h"
#include "record/unit_burns.h"
#include "ui/dialog_template.h"
#include "ui/value_field.h"
#include "workflow/burn_image.h"
#include "workflow/burn_progress.h"
#include "workflow/failure_cause.h"
#include "workflow/free_values.h"
#include "workflow/image_transfer.h"
#include "workflow/list_edits.h"
#include "workflow/prepare_values.h"
#include "workflow/unreadable_unit.h"

namespace velk {

namespace {

// What the operator sees of a failed burn besides the closing "烧写失败.":
// the failure points differ only in what comes before it.
enum class Lead { kNothing, kImageText, kFlagText, kGivenText };
struct FailureReport {
  int code;
  Lead lead;
  bool silent;  // the log is left alone
};
// One failure point a row (clang-format would pack the rows in columns).
// clang-format off
constexpr FailureReport kFailureReports[] = {
    {kOpenImageFailed, Lead::kImageText, false},
    {kBuildImageFailed, Lead::kImageText, false},
    {kBurnNoFileSystem, Lead::kImageText, false},
    {kBurnFormatFailed, Lead::kImageText, false},
    {kBurnPathTooLong, Lead::kImageText, false},
    {kBurnImageUnreadable, Lead::kNothing, true},
    {kBurnNotRecorded, Lead::kGivenText, false},
    {kBurnWriteFailed, Lead::kNothing, false},
    {kBurnVerifyReadFailed, Lead::kGivenText, false},
    {kBurnVerifyRefused, Lead::kGivenText, false},
    {kBurnVerifyMismatch, Lead::kGivenText, false},
    {kBurnSetFlagFailed, Lead::kFlagText, false},
    {kBurnFinishFailed, Lead::kNothing, false},
    {kBurnBadSourceMode, Lead::kNothing, false},
};
// clang-format on

// lead: the red text that replaces the log first (Lead::kGivenText);
// cause: the line below "烧写失败." that says why and what to do.
int Fail(StationHost& station, int code, const std::string& lead = "",
         const std::string& cause = "") {
  FailureReport report{code, Lead::kNothing, false};
  for (const FailureReport& r : kFailureReports) {
    if (r.code == code) report = r;
  }
  if (report.silent) return code;
  switch (report.lead) {
    case Lead::kImageText:
      station.AppendLog(WrapForLog(FormatLangText(LangText(kTextImageBuildFailed), {code})).c_str(),
                        kLogRed, false);
      break;
    case Lead::kFlagText:
      station.AppendLog(GetLangString(kTextSetFlagFailed), kLogRed, true);
      break;
    case Lead::kGivenText:
      station.AppendLog(lead.c_str(), kLogRed, true);
      break;
    case Lead::kNothing:
      break;
  }
  station.AppendLog(GetLangString(kTextBurnFailed), kLogRed, false);
  if (!cause.empty()) station.AppendLog(cause.c_str(), kLogRed, false);
  return code;
}

// How a step of the device exchange ended: 0 or a BurnResult, the red text
// that leads the failure report (verification), what the burn record keeps
// of it (UTF-8), and the operator's line on why it failed.
struct StepResult {
  int code = 0;
  std::string lead;
  std::string record;
  std::string cause;
};

StepResult Failed(int code, std::string record, std::string lead = "") {
  return StepResult{code, std::move(lead), std::move(record), {}};
}

// The step failed in a command that returned result: the operator's line
// on why, from what the tap saw of the device.
StepResult FailedAt(const TransportTap& tap, std::int32_t result, StepResult step) {
  step.cause = FailureCauseText(CauseOfFailure(result, tap.last()), tap.last().waitedMs);
  return step;
}

// Reads every transfer of the image back and compares it with what was
// sent; 0 or kBurnVerifyReadFailed / kBurnVerifyRefused /
// kBurnVerifyMismatch. kBurnVerifyRefused: the unit refused to read back
// its first transfer (a failed status), as a unit with the no-read flag
// refuses every read.
StepResult VerifyImage(TransportTap& tap, const std::vector<unsigned char>& image) {
  auto sent = std::make_unique<TransferBuffer>();
  auto read = std::make_unique<TransferBuffer>();
  VerifyFailure failure;
  const std::int32_t r =
      VerifyImageBytes(tap.transport(), tap.device(), image, *sent, *read, failure);
  if (r == 0) return {};
  const long long sector = failure.sector;
  if (failure.result == kReadBadStatus && failure.sector == 0) {
    plat::DebugPrintf("BurnDevice: the device refused to read sector %u back", failure.sector);
    return FailedAt(tap, failure.result,
                    Failed(kBurnVerifyRefused,
                           "verify: the unit refused to read sector " + std::to_string(sector) +
                               " back (" + std::to_string(failure.result) + "): the no-read flag",
                           WrapForLog(FormatLangText(LangText(kTextVerifyRefused), {sector})) +
                               "\r\n" + WrapForLog(LangText(kTextReworkNoVerifyHint))));
  }
  if (failure.result != 0) {
    plat::DebugPrintf("BurnDevice: EZub_Dev_Read at sector %u returned %d", failure.sector,
                      failure.result);
    return FailedAt(tap, failure.result,
                    Failed(kBurnVerifyReadFailed,
                           "verify: reading sector " + std::to_string(sector) + " back returned " +
                               std::to_string(failure.result),
                           WrapForLog(FormatLangText(LangText(kTextVerifyReadFailed),
                                                     {sector, failure.result}))));
  }
  plat::DebugPrintf("BurnDevice: the device holds other data at sector %u", failure.sector);
  StepResult step =
      Failed(kBurnVerifyMismatch, "verify: sector " + std::to_string(sector) + " differs",
             WrapForLog(FormatLangText(LangText(kTextVerifyMismatch), {sector})));
  step.cause = FailureCauseText(FailureCause::kStoredWrongly, 0);
  return step;
}

// Sends the built image and, when verify is set and a transport is loaded
// (without one nothing was sent), reads it back and compares; verified tells
// whether that comparison passed, and sent whether a write command went
// out, after which the device may hold the values. 0 or
// kBurnImageUnreadable / kBurnWriteFailed / kBurnVerifyReadFailed /
// kBurnVerifyRefused / kBurnVerifyMismatch.
StepResult SendImage(TransportTap& tap, const std::vector<unsigned char>* image, bool verify,
                     bool& verified, bool& sent) {
  verified = false;
  sent = false;
  if (image == nullptr) return Failed(kBurnImageUnreadable, "the image cannot be read");
  StepResult result;
  auto buffer = std::make_unique<TransferBuffer>();
  std::uint32_t sector = 0;
  const std::int32_t r = SendImageBytes(tap.transport(), tap.device(), *image, *buffer, sector);
  plat::MarkStep("write");
  // Only a write refused before its command block left the station (no
  // device handle) proves that nothing reached the device.
  sent = tap.transport() != nullptr && !(r == kWriteNullHandle && sector == 0);
  if (r != 0) {
    plat::DebugPrintf("BurnDevice: EZub_Dev_Write at sector %u returned %d", sector, r);
    result = FailedAt(tap, r,
                      Failed(kBurnWriteFailed, "writing sector " + std::to_string(sector) +
                                                   " returned " + std::to_string(r)));
  } else if (verify && tap.transport() != nullptr) {
    buffer.reset();  // verification works in two buffers of its own
    result = VerifyImage(tap, *image);
    verified = result.code == 0;
    plat::MarkStep("read-back");
  }
  return result;
}

// Sets the no-read flag when the option asks for it, then finishes the
// burn; 0 or kBurnSetFlagFailed / kBurnFinishFailed.
StepResult FlagAndFinish(TransportTap& tap, std::int32_t noRead) {
  const DeviceTransport* transport = tap.transport();
  if (noRead == 1 || noRead == 2) {
    const std::int32_t r =
        transport != nullptr ? EZub_Dev_SetFlag(transport, tap.device()) : kSetFlagNullHandle;
    if (r != 0) {
      plat::DebugPrintf("BurnDevice: EZub_Dev_SetFlag returned %d", r);
      return FailedAt(tap, r, Failed(kBurnSetFlagFailed, "set-flag returned " + std::to_string(r)));
    }
  }
  unsigned char reply[usb::kTextReplySize] = {};
  const std::int32_t r =
      transport != nullptr ? EZub_Dev_Finish(transport, tap.device(), reply) : kFinishNullHandle;
  if (r != 0 || !usb::ReplyTextIs(reply, sizeof reply, usb::kFinishReply)) {
    plat::DebugPrintf("BurnDevice: EZub_Dev_Finish returned %d", r);
    return FailedAt(tap, r,
                    Failed(kBurnFinishFailed, r != 0 ? "finish returned " + std::to_string(r)
                                                     : "finish did not answer usb_burn_finish"));
  }
  return {};
}

// Completes the burn's record; a completion that cannot be written is said
// in red (the attempt stays reserved and the next start puts it in doubt).
// 0 when written.
int CompleteRecord(StationHost& station, std::int64_t attemptId,
                   const record::Completion& completion) {
  std::string failure;
  const int r = record::CompleteBurn(station.Journal(), attemptId, completion, failure);
  if (r != 0) {
    station.AppendLog(failure.c_str(), kLogRed, false);
  } else if (completion.burned) {
    // Each burn while an item of the pool runs low says so again.
    const std::string low = record::PoolLowText(station.Journal(), station.Config());
    if (!low.empty()) station.AppendLog(low.c_str(), kLogRed, false);
  }
  return r;
}

// The burn failed after the device may have received its values: they must
// never go to another unit, with the record on or off. Every source moves
// past its values and is saved, the log names the device and the values
// for the operator to set the unit aside, and the attempt (when recorded)
// goes in doubt.
void SettleInDoubt(StationHost& station, std::int64_t attemptId, const StepResult& step,
                   bool verified) {
  const StationConfig& config = station.Config();
  std::vector<std::string> values;
  for (const IdItem& item : config.items) {
    values.push_back(std::string(item.name) + ":" +
                     StagedValue(config.settings.sourceMode, item.kind, item.value));
  }
  std::string summary;
  std::vector<std::string> warnings;
  MoveSourcesOn(station, summary, warnings);
  const int saved = station.SaveSettings();
  const std::string text =
      station.Journal().enabled
          ? record::InDoubtText(station.Device().path, values, config.settings.FromPool())
          : record::InDoubtUnrecordedText(station.Device().path, values);
  station.AppendLog(text.c_str(), kLogRed, false);
  for (const std::string& w : warnings) station.AppendLog(w.c_str(), kLogRed, false);
  if (saved != 0)
    station.AppendLog(WrapForLog(LangText(kTextProgressNotSaved)).c_str(), kLogRed, false);
  if (attemptId == 0) return;  // no record
  record::Completion completion{false, step.code, step.record, verified, ""};
  completion.inDoubt = true;
  CompleteRecord(station, attemptId, completion);
}

// Saves the sources' progress after a burn. With the local record on, the
// rename that makes the save survive a power cut is not waited for: the
// values were recorded before the device was written, so a position lost
// to a power cut only brings back values that the preparation passes over
// as held (and ext4 writes the rename out with the record's next commit).
int SaveProgress(StationHost& station) {
  const record::StationJournal& journal = station.Journal();
  const bool covered =
      journal.enabled && journal.journal != nullptr && !record::BurnsFromPool(station.Config());
  const plat::RenameNotAwaited rename(covered);
  return station.SaveSettings();
}

}  // namespace

namespace {

// With the shared pool, what an earlier run of this station left reserved
// must be put in doubt before this run reserves anything (recovery puts
// every reservation of the station in doubt). A pool that did not answer at
// start-up is recovered here; false when it still cannot be. The texts
// about values put in doubt go to notices, for the log after the burn's own
// messages, which clear it.
bool RecoverPoolFirst(StationHost& station, std::vector<std::string>& notices) {
  record::StationJournal& journal = station.Journal();
  if (journal.pool == nullptr || journal.recovered) return true;
  record::RecoveryOutcome outcome;
  const int r = record::RecoverStation(
      journal, station.Config(), [&station] { return station.SaveSettings(); }, outcome);
  if (r != record::kJournalOk) {
    const std::string text =
        r == record::kJournalUnreachable
            ? record::PoolRefusalText(journal, r)
            : (outcome.redTexts.empty() ? std::string() : outcome.redTexts.back());
    Fail(station, kBurnNotRecorded, text);
    return false;
  }
  notices = outcome.redTexts;
  return true;
}

// Gives the values reserved from the pool for this burn back when the burn
// ended before it adopted them.
void ReleaseUnadopted(StationHost& station, int code) {
  std::string failure;
  if (record::ReleasePoolValues(
          station.Journal(), code,
          "the burn ended before the device was written (" + std::to_string(code) + ")",
          failure) != 0) {
    station.AppendLog(failure.c_str(), kLogRed, false);
  }
}

// The refusals of a scanned value that another scan can mend; the others
// (no item, a staging folder that cannot be written) need the
// configuration mended first.
constexpr int kRescanMends[] = {kPrepareSpecFailed, kPrepareTypedBadMac, kHeldScanned};

bool RescanMends(std::int32_t sourceMode, int prepared) {
  if (sourceMode != kSourceScan) return false;
  for (const int r : kRescanMends) {
    if (r == prepared) return true;
  }
  return false;
}

// A scanned value was refused before anything reached the device (its
// pattern, its MAC form, a value the record holds): the unit stays ready
// for the next scan. Every field is emptied, the first has the focus, and
// the burn button is enabled again while the device is connected, so that
// the next complete scan burns it.
void ReadyForRescan(StationHost& station) {
  ui::Window& window = station.Window();
  std::vector<IdItem>& items = station.Config().items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    window.SetControlText(ui::ValueFieldOf(items[i], i), std::string());
  }
  if (!items.empty()) {
    window.SetFocus(ui::ValueFieldOf(items[0], 0));
  }
  if (station.Device().current != nullptr) window.EnableControl(ui::kIdBurn, true);
}

// Takes the values (from the pool, when it is used), prepares and burns;
// texts for the log after the burn's own go to notices.
void Burn(StationHost& station, std::vector<std::string>& notices) {
  ui::Window& window = station.Window();
  if (RefuseUnreadableUnit(station)) return;
  if (record::BurnsFromPool(station.Config())) {
    std::string refusal;
    const int r =
        record::TakePoolValues(station.Journal(), station.Config(), station.Device().path, refusal);
    if (r == record::kJournalPoolUsedUp) {
      station.AppendLog(refusal.c_str(), kLogRed, true);  // as a used-up list
      return;
    }
    if (r != record::kJournalOk) {
      Fail(station, kBurnNotRecorded, refusal);
      return;
    }
  }
  int prepared = station.ReloadLists(notices);
  if (prepared == kPrepareOk) prepared = station.PrepareBurnValues(notices);
  plat::MarkStep("prepare");
  if (prepared != kPrepareOk) {
    ReleaseUnadopted(station, prepared);
    station.SaveSettings();
    window.EnableControl(ui::kIdBurn, false);
    if (RescanMends(station.Config().settings.sourceMode, prepared)) ReadyForRescan(station);
    return;
  }
  const int burned = BurnDevice(station);
  ReleaseUnadopted(station, burned);
}

}  // namespace

void OnBurn(StationHost& station) {
  ui::Window& window = station.Window();
  window.EnableControl(ui::kIdBurn, false);
  plat::MarkStep("until-burn");
  std::vector<std::string> notices;
  std::string held;
  if (station.Labels() != nullptr && !station.Labels()->BeforeBurn(station.Journal().slot, &held)) {
    station.AppendLog(held.c_str(), kLogRed, false);
    // Nothing was sent: the unit can be burned once the labels are out.
    if (station.Device().current != nullptr) window.EnableControl(ui::kIdBurn, true);
    return;
  }
  if (!RecoverPoolFirst(station, notices)) return;
  Burn(station, notices);
  for (const std::string& text : notices) station.AppendLog(text.c_str(), kLogRed, false);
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
  if (station.WorkFilePath("tmp.data", imagePath) == 0 ||
      station.WorkFilePath("privatedata", workDir) == 0 ||
      station.WorkFilePath("private", keepDir) == 0) {
    return Fail(station, kBurnPathTooLong);
  }
  const std::uint32_t areaSize = usb::Load32(session.handshake + usb::kReplyPrivateSize);
  if (const int r = BuildBurnImage(station.FileSystem(), areaSize, imagePath, workDir, keepDir);
      r != 0) {
    return Fail(station, r);
  }
  // The values are recorded before anything goes to the device; a value
  // already burned or in doubt, or a record that cannot be written, stops
  // the burn here.
  // The image is read once, for the record's digest (computed beside the
  // transfers), the writes and the read-back alike; one that cannot be read
  // is recorded without its digest, and the burn then fails before it
  // sends anything.
  auto image = std::make_shared<std::vector<unsigned char>>();
  if (!plat::ReadFileSkippingHoles(plat::NativePath(imagePath), *image)) image.reset();
  const std::vector<unsigned char>* readable = image.get();
  std::int64_t attemptId = 0;
  std::string refusal;
  if (record::ReserveBurn(station.Journal(), config, session.path, image, attemptId, refusal) !=
      0) {
    return Fail(station, kBurnNotRecorded, refusal);
  }
  bool verified = false;
  bool sent = false;
  // The device is reached through a tap that keeps how its last exchange
  // ended, for the operator's line on why a burn failed.
  TransportTap tap(session.transport, session.current);
  StepResult step = SendImage(tap, readable, config.settings.verify != 0, verified, sent);
  if (step.code == 0) step = FlagAndFinish(tap, config.settings.noRead);
  plat::MarkStep("finish");
  if (step.code != 0) {
    Fail(station, step.code, step.lead, step.cause);
    // Such a unit is not written again (RefuseUnreadableUnit).
    if (step.code == kBurnVerifyRefused) NoteRefusesReads(session);
    if (sent) {
      SettleInDoubt(station, attemptId, step, verified);
    } else {
      CompleteRecord(station, attemptId,
                     record::Completion{false, step.code, step.record, verified, ""});
    }
    return step.code;
  }

  NoteUnitFinished(session);
  CloseCurrentDevice(session);
  label::LabelValues unit = label::UnitValues(config, station.Journal().station, attemptId);
  unit.slot = station.Journal().slot;
  std::string summary;
  std::vector<std::string> warnings;
  MoveSourcesOn(station, summary, warnings);
  plat::MarkStep("close-move-on");
  // Saved at once: a station that goes down before its next save must not
  // hand out again what this device now holds.
  const int saved = SaveProgress(station);
  plat::MarkStep("save-settings");
  station.AppendLog(summary.c_str(), kLogGreen, true);
  plat::MarkStep("summary");
  for (const std::string& w : warnings) station.AppendLog(w.c_str(), kLogRed, false);
  if (saved != 0)
    station.AppendLog(WrapForLog(LangText(kTextProgressNotSaved)).c_str(), kLogRed, false);
  // Completed after the progress is saved: a station that goes down in
  // between finds the attempt in doubt at its next start, with its sources
  // already past the values, rather than a burned value its sources still
  // offer.
  // A unit whose completion the record could not take is in doubt at the
  // next start: it gets no label.
  if (CompleteRecord(station, attemptId, record::Completion{true, 0, "", verified, ""}) == 0) {
    // The unit's earlier burns, if any (a rework), are superseded by this one.
    std::string failure;
    if (record::SupersedeEarlierBurns(station.Journal(), attemptId, failure) != 0) {
      station.AppendLog(failure.c_str(), kLogRed, false);
    }
    if (station.Labels() != nullptr) station.Labels()->UnitVerified(unit);
  }
  plat::MarkStep("complete");
  return kBurnOk;
}

}  // namespace velk
