#include "app/velk_ids_dlg.h"

#include "platform/paths.h"
#include "ui/dialog_template.h"

namespace velk {

// Which handler serves which command ids; the browse buttons and increase
// check boxes of the ten rows each share one handler that reads the row
// from the id.
const CVelkIDsDlg::CommandRange CVelkIDsDlg::kCommands[] = {
    {ui::kIdOk, ui::kIdOk, &CVelkIDsDlg::OnOk},
    {ui::kIdClose, ui::kIdClose, &CVelkIDsDlg::OnCancel},
    {ui::kIdBurn, ui::kIdBurn, &CVelkIDsDlg::OnBurnCommand},
    {ui::kIdRead, ui::kIdRead, &CVelkIDsDlg::OnReadCommand},
    {ui::kIdWriteMode, ui::kIdWriteMode, &CVelkIDsDlg::OnWriteMode},
    {ui::kIdReadMode, ui::kIdReadMode, &CVelkIDsDlg::OnReadMode},
    {ui::kIdAutoOperation, ui::kIdAutoOperation, &CVelkIDsDlg::OnAutoOperation},
    {ui::kIdClearLog, ui::kIdClearLog, &CVelkIDsDlg::OnClearLog},
    {ui::kIdNoReadFlag, ui::kIdNoReadFlag, &CVelkIDsDlg::OnNoReadFlag},
    {ui::kIdBrowseFirst, ui::kIdBrowseFirst + ui::kPanelRows - 1, &CVelkIDsDlg::OnBrowseIdList},
    {ui::kIdIncreaseFirst, ui::kIdIncreaseFirst + ui::kPanelRows - 1,
     &CVelkIDsDlg::OnIncreaseCheck},
};

CVelkIDsDlg::CVelkIDsDlg(ui::Window& window) : window_(window), panel_(window), log_(window) {}

CVelkIDsDlg::~CVelkIDsDlg() {
  // Every slot's burn ends before the sources are saved.
  gang_.reset();
  panel_.Clear();
  // A station that never got as far as its configuration has nothing of its
  // own to save, and must not write its defaults over the file.
  if (!processEnded_ && configLoaded_) SaveSettings();
  UnregisterDeviceWatch(watch_);
  // A device still connected is let go, so the transport can release it.
  CloseCurrentDevice(session_);
}

void CVelkIDsDlg::OnCommand(int id) {
  // While slots burn, the allocator owns the items and settings: the
  // gang takes only closing and clearing the log.
  if (gang_ != nullptr && id != ui::kIdClose && id != ui::kIdClearLog) return;
  for (const CommandRange& c : kCommands) {
    if (id >= c.first && id <= c.last) {
      (this->*c.handler)(id);
      return;
    }
  }
}

void CVelkIDsDlg::AppendLog(const char* text, ui::Colour colour, bool clearFirst) {
  log_.Append(text, colour, clearFirst);
}

int CVelkIDsDlg::SaveSettings() { return WriteConfiguration(IniPath().c_str(), config_); }

std::string CVelkIDsDlg::IniPath() const {
  char path[plat::kMaxPath] = {};
  StationFilePath("velkids.ini", path);
  return path;
}

void CVelkIDsDlg::EndProcess(int exitCode) {
  processEnded_ = true;
  window_.EndProcess(exitCode);
}

}  // namespace velk
