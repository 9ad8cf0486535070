// Devices coming and going: the watcher's notices, handled on the
// user-interface thread.
#include "app/velk_ids_dlg.h"
#include "app/device_texts.h"
#include "config/lang_table.h"
#include "platform/step_times.h"
#include "record/unit_burns.h"
#include "ui/dialog_template.h"
#include "workflow/burn.h"
#include "workflow/read_back.h"

namespace velk {

void CVelkIDsDlg::OnDeviceNotice(const DeviceNotice& notice) {
  const DeviceChange change = DecodeDeviceChange(notice.event, &notice.broadcast);
  // Until the window is set up no device is acted on: the start-up check
  // that asks for every device to be unplugged sees one that came early.
  if (!initialised_) return;
  if (gang_ != nullptr && gang_->OnNotice(notice)) return;
  // A gang that did not start takes no unit; the classic station neither.
  if (gangDeclared_) return;
  switch (change) {
    case DeviceChange::kArrival:
      OnDeviceArrived(notice.devicePath);
      break;
    case DeviceChange::kRemoval:
      OnDeviceRemoved(notice.devicePath);
      break;
    case DeviceChange::kNone:
      break;
  }
}

void CVelkIDsDlg::OnDeviceArrived(const std::string& devicePath) {
  const auto failureLog = [this](const char* text) { AppendLog(text, kLogRed, true); };
  // The device that arrived, never another one still attached (a unit just
  // burned or read back): that one was dealt with at its own arrival.
  if (browsing_) {
    // The operator is choosing a list: a burn now would take its values
    // from the list being replaced. The arrival waits for the dialog.
    pendingArrival_ = devicePath;
    arrivalPending_ = true;
    return;
  }
  plat::MarkStep("arrival");
  if (ConnectDeviceAt(session_, devicePath, failureLog) != 1) {
    // Neither operation may run on a device that did not answer.
    window_.EnableControl(ui::kIdBurn, false);
    window_.EnableControl(ui::kIdRead, false);
    return;
  }
  plat::MarkStep("connect-greet");
  AppendLog(GetLangString(kTextNewDevice, lang_), window_.WindowTextColour(), true);
  const StationSettings& s = config_.settings;
  if (s.operatingMode != 0) {
    if (s.autoOp != 0) {
      ReadDevice(*this);
    } else {
      window_.EnableControl(ui::kIdRead, true);
    }
    return;
  }
  // The unit just burned, back on the bus (it restarted after its finish,
  // or was put back at once), gets new values only when the operator asks.
  if (CurrentIsJustFinished(session_)) {
    AppendLog(SameUnitBackText(session_.path, session_.identity).c_str(), kLogRed, false);
    window_.EnableControl(ui::kIdBurn, true);
    return;
  }
  // A unit the record holds as burned (back after a restart, after other
  // units, from another station) is burned again only when the operator
  // asks: a rework.
  std::vector<record::BurnAttempt> burns;
  record::FindUnitBurnsAt(journal_, session_.path, burns);
  if (!burns.empty()) {
    AppendLog(record::UnitBurnedBeforeText(session_.path, burns).c_str(), kLogRed, false);
    window_.EnableControl(ui::kIdBurn, true);
    return;
  }
  // Scan mode waits for the operator's values whatever automatic operation
  // says.
  if (s.sourceMode != kSourceScan && s.autoOp != 0) {
    OnBurn(*this);
  } else {
    window_.EnableControl(ui::kIdBurn, true);
  }
}

void CVelkIDsDlg::OnDeviceRemoved(const std::string& devicePath) {
  // Another unit leaving changes nothing for the one connected; without a
  // name, the one held is let go only when it is no longer there.
  if (RemovalSparesCurrent(session_, devicePath)) return;
  CloseCurrentDevice(session_);
  window_.EnableControl(ui::kIdBurn, false);
  window_.EnableControl(ui::kIdRead, false);
  if (lang_ != nullptr) AppendLog(GetLangString(kTextDeviceRemoved, lang_), kLogKeepColour, false);
}

void CVelkIDsDlg::ReportUnopenedDevice(const std::string& path, std::int32_t result) {
  AppendLog(UnopenedDeviceText(path, result).c_str(), kLogRed, false);
}

}  // namespace velk
