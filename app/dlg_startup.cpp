// The main window's initialisation, in the order the station depends on:
// texts, fonts, the outside components, device watching, the
// configuration and its panel, the operation controls, and no device
// attached before the operator starts.
#include <cstring>

#include "app/locale_check.h"
#include "app/velk_ids_dlg.h"
#include "config/lang_format.h"
#include "config/lang_table.h"
#include "config/settings.h"
#include "config/station_texts.h"
#include "device/plugin_center.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "record/in_doubt_report.h"
#include "record/station_journal.h"
#include "ui/dialog_template.h"
#include "workflow/burn.h"

namespace velk {
namespace {

// Caption of the station's message boxes: the program's name.
constexpr const char* kBoxCaption = "VelkSN";

// Texts of the fixed controls, from the language strings, in the order they
// are set.
struct ControlText {
  int id;
  unsigned text;
};
constexpr ControlText kControlTexts[] = {
    {ui::kIdOperationGroup, kTextOperationGroup},
    {ui::kIdWriteMode, kTextWriteMode},
    {ui::kIdReadMode, kTextReadMode},
    {ui::kIdNoReadFlag, kTextNoReadFlag},
    {ui::kIdAutoOperation, kTextAutoOperation},
    {ui::kIdBurn, kTextBurnButton},
    {ui::kIdOutputGroup, kTextOutputGroup},
    {ui::kIdInputGroup, kTextInputGroup},
    {ui::kIdClearLog, kTextClearLog},
    {ui::kIdClose, kTextCloseButton},
    {ui::kIdRead, kTextReadButton},
};

}  // namespace

void LanguageFilePath(char (&path)[plat::kMaxPath]) {
  if (StationFilePath("velksn.lan", path) == 0 || !plat::PathExists(plat::NativePath(path))) {
    ProgramFilePath("velksn.lan", path);
  }
}

bool CVelkIDsDlg::OnInitDialog() {
  initialised_ = InitDialog();
  return initialised_;
}

bool CVelkIDsDlg::InitDialog() {
  // The message log control takes its colours as the dialog binds it.
  log_.Bind();
  config_ = StationConfig{};
  char lanPath[plat::kMaxPath] = {};
  LanguageFilePath(lanPath);
  lang_ = GetLangTable(lanPath);
  log_.CreateFonts();
  SayWhatCannotBeRead(lanPath);
  if (!LoadComponents()) return false;
  RegisterDeviceWatch(watch_, &window_);  // without a watch the station still works by hand
  std::memset(session_.handshake, 0, sizeof session_.handshake);
  RemoveSaveLeftovers();
  if (!LoadConfiguration()) return false;
  OpenBurnRecord();
  StartLabels();
  SetOperationControls();
  SetControlTexts();
  if (!AskToUnplugDevices()) return false;
  StartGang();
  return true;
}

void CVelkIDsDlg::StartGang() {
  SlotSection section;
  ReadSlotSection(IniPath().c_str(), section);
  if (!section.declared) return;
  gangDeclared_ = true;
  if (const std::string refusal = GangRefusalText(section, config_, journal_); !refusal.empty()) {
    AppendLog(WrapForLog(refusal).c_str(), kLogRed, false);
    return;
  }
  gang_ = std::make_unique<GangStation>(
      window_, config_, [this] { return SaveSettings(); }, session_.transport, fsOpFun_, IniPath(),
      section.specs, journal_, [this] { return RecoverAtStart(); },
      [this](const std::string& text, bool red) {
        AppendLog(text.c_str(), red ? kLogRed : kLogGreen, false);
      },
      &labels_);
}

void CVelkIDsDlg::SayWhatCannotBeRead(const char* lanPath) {
  if (const std::string locale = LocaleWarningText(); !locale.empty()) {
    AppendLog(WrapForLog(locale).c_str(), kLogRed, false);
  }
  if (lang_ != nullptr && lang_->readResult() != 0) {
    AppendLog(
        UnreadableFileText(lanPath, lang_->readResult(), lang_->failedLine(), lang_->encoding())
            .c_str(),
        kLogRed, false);
  }
}

bool CVelkIDsDlg::LoadComponents() {
  const PluginManager* manager = LoadPluginCenter();
  if (manager == nullptr) {
    window_.MessageBox("Load DLL Failed!!!", kBoxCaption, ui::kMbOk | ui::kMbIconError);
    EndProcess(1);
    return false;
  }
  fsOpFun_ = static_cast<const FSOpFun*>(RequestPluginInterface(manager, VELK_ID_DSKAP, "Dskap"));
  if (fsOpFun_ == nullptr) {
    window_.MessageBox("Load FS DLL Failed!!!", kBoxCaption, ui::kMbOk | ui::kMbIconError);
    EndProcess(1);
    return false;
  }
  // A missing transport is not fatal here: devices then never connect.
  session_.transport =
      static_cast<const DeviceTransport*>(RequestPluginInterface(manager, VELK_ID_EZUB, "eZub"));
  session_.openFailureLog = [this](const std::string& path, std::int32_t result) {
    ReportUnopenedDevice(path, result);
  };
  return true;
}

void CVelkIDsDlg::RemoveSaveLeftovers() {
  // Only this station saves these files (a second copy never starts), so a
  // temporary file beside them now is one a killed run never renamed.
  for (const char* name : {"velkids.ini", "tmp.data"}) {
    char path[plat::kMaxPath] = {};
    if (StationFilePath(name, path) != 0) plat::RemoveSaveLeftovers(plat::NativePath(path));
  }
}

void CVelkIDsDlg::OpenBurnRecord() {
  journal_ = record::OpenStationJournal(IniPath().c_str());
  if (!journal_.CanBurn()) {
    AppendLog(record::JournalUnavailableText(journal_).c_str(), kLogRed, false);
  }
  // A spool of completions that cannot be used: its burns go in doubt.
  if (const std::string spool = record::SpoolReportText(journal_); !spool.empty()) {
    AppendLog(spool.c_str(), kLogRed, false);
  }
  // A gang on the pool recovers once its slots' sessions have written
  // what their spools keep (GangStation); a station of one unit writes
  // what a gang's slots left before its recovery, whenever that runs.
  SlotSection section;
  if (journal_.pool != nullptr) {
    ReadSlotSection(IniPath().c_str(), section);
    if (!section.declared) journal_.leftSpools = record::OpenLeftSlotSpools(IniPath().c_str(), {});
  }
  if (journal_.pool != nullptr && journal_.openResult != record::kJournalOk) {
    // The pool's server did not answer: recovery waits for the first burn,
    // which connects again.
    AppendLog(journal_.openResult == record::kJournalStationClaimed
                  ? record::PoolRefusalText(journal_, journal_.openResult).c_str()
                  : record::PoolNotReadyText(journal_.openResult, journal_.detail).c_str(),
              kLogRed, false);
    return;
  }
  if (section.declared) return;
  RecoverAtStart();
}

int CVelkIDsDlg::RecoverAtStart() {
  // A burn an earlier run never completed may have reached its unit: its
  // values are not handed out again, and the operator is told which.
  record::RecoveryOutcome recovery;
  const int result = record::RecoverStation(
      journal_, config_, [this] { return SaveSettings(); }, recovery);
  for (const std::string& text : recovery.redTexts) AppendLog(text.c_str(), kLogRed, false);
  if (recovery.settingsNotSaved) {
    AppendLog(WrapForLog(LangText(kTextProgressNotSaved)).c_str(), kLogRed, false);
  }
  // The log is replaced at the next arrival: the operator acknowledges
  // what must be checked before the line goes on, every start until a
  // supervisor has settled it.
  ShowStillInDoubt();
  if (recovery.sourcesMoved && config_.settings.sourceMode == kSourceAutoIncrease) {
    for (const IdItem& item : config_.items) {
      if (item.edit != 0) window_.SetControlText(item.edit, item.value);
    }
  }
  return result;
}

void CVelkIDsDlg::ShowStillInDoubt() {
  constexpr std::size_t kShown = 5;  // a box the screen can hold; --journal-status lists all
  std::vector<record::BurnAttempt> attempts;
  if (record::StillInDoubt(journal_, attempts) != record::kJournalOk || attempts.empty()) return;
  window_.MessageBox(record::StillInDoubtText(attempts, kShown, config_.settings.FromPool()),
                     kBoxCaption, ui::kMbOk | ui::kMbIconWarning);
}

void CVelkIDsDlg::SetOperationControls() {
  // Both operation buttons wait for a device.
  window_.EnableControl(ui::kIdBurn, false);
  window_.EnableControl(ui::kIdRead, false);
  const bool write = config_.settings.operatingMode == 0;
  window_.SetCheck(ui::kIdWriteMode, write ? ui::kChecked : ui::kUnchecked);
  window_.SetCheck(ui::kIdReadMode, write ? ui::kUnchecked : ui::kChecked);
  window_.ShowControl(ui::kIdBurn, write);
  window_.ShowControl(ui::kIdRead, !write);
  window_.SetCheck(ui::kIdAutoOperation,
                   config_.settings.autoOp != 0 ? ui::kChecked : ui::kUnchecked);
}

void CVelkIDsDlg::SetControlTexts() {
  for (const ControlText& c : kControlTexts) {
    window_.SetControlText(c.id, GetLangString(c.text, lang_));
  }
}

bool CVelkIDsDlg::AskToUnplugDevices() {
  const auto failureLog = [this](const char* text) { AppendLog(text, kLogRed, true); };
  while (ConnectDevice(session_, failureLog) == 1) {
    const int answer = window_.MessageBox("Please plug out all the device.  ", kBoxCaption,
                                          ui::kMbCancelTryContinue | ui::kMbIconWarning);
    if (answer == ui::kAnswerCancel) {
      EndProcess(0);
      return false;
    }
  }
  return true;
}

}  // namespace velk
