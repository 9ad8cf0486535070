// Devices coming and going: the watcher's notices, handled on the
// user-interface thread.
#include "app/velk_ids_dlg.h"
#include "ui/dialog_template.h"
#include "workflow/burn.h"
#include "workflow/read_back.h"

namespace velk {

void CVelkIDsDlg::OnDeviceNotice(const DeviceNotice& notice) {
  switch (DecodeDeviceChange(notice.event, &notice.broadcast)) {
    case DeviceChange::kArrival:
      OnDeviceArrived();
      break;
    case DeviceChange::kRemoval:
      OnDeviceRemoved();
      break;
    case DeviceChange::kNone:
      break;
  }
}

void CVelkIDsDlg::OnDeviceArrived() {
  const auto failureLog = [this](const char* text) { AppendLog(text, kLogRed, true); };
  if (ConnectDevice(session_, failureLog) != 1) {
    window_.EnableControl(ui::kIdBurn, false);
    return;
  }
  AppendLog(GetLangString(139, lang_), window_.WindowTextColour(), true);
  const StationSettings& s = config_.settings;
  if (s.operatingMode != 0) {
    if (s.autoOp != 0) {
      ReadDevice(*this);
    } else {
      window_.EnableControl(ui::kIdRead, true);
    }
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

void CVelkIDsDlg::OnDeviceRemoved() {
  // Whichever device of the class left, the one held is let go.
  CloseCurrentDevice(session_);
  window_.EnableControl(ui::kIdBurn, false);
  window_.EnableControl(ui::kIdRead, false);
  if (lang_ != nullptr) AppendLog(GetLangString(154, lang_), kLogKeepColour, false);
}

}  // namespace velk
