// The main window's side of the configuration: velkids.ini read into the
// settings and items at start-up, the controls and the input panel set from
// them.
#include "app/velk_ids_dlg.h"
#include "ids/id_list.h"
#include "ids/list_load_text.h"
#include "platform/paths.h"
#include "ui/dialog_template.h"
#include "workflow/prepare_values.h"

namespace velk {

int CVelkIDsDlg::LoadListFile(IdList& list, const char* path) {
  ListLoadError error;
  // A relative list path counts from the station folder.
  const std::string file = plat::StationRelativePath(path);
  const int loaded = LoadIdList(list, file, &error);
  if (loaded == 1) return loaded;
  // The item being read holds list; it keeps the reason for the burns
  // that find its list empty.
  for (IdItem& item : config_.items) {
    if (&item.idList == &list) item.listLoadFailure = ListLoadFailureText(file, error);
  }
  return loaded;
}

bool CVelkIDsDlg::LoadConfiguration() {
  const int read = ReadConfiguration(
      IniPath().c_str(), config_,
      [this](IdList& list, const char* path) { return LoadListFile(list, path); });
  const StationSettings& s = config_.settings;
  switch (s.noRead) {
    case 0:
      window_.SetCheck(ui::kIdNoReadFlag, ui::kUnchecked);
      break;
    case 1:
      window_.SetCheck(ui::kIdNoReadFlag, ui::kChecked);
      break;
    case 2:
      // Always on: the operator can neither change it nor leave write mode
      // (the operating mode was read as write).
      window_.ShowControl(ui::kIdNoReadFlag, false);
      window_.ShowControl(ui::kIdWriteMode, false);
      window_.ShowControl(ui::kIdReadMode, false);
      break;
    default:
      break;
  }

  panel_.Prepare();
  if (const std::string caption = ModeCaption(s.sourceMode); !caption.empty()) {
    window_.SetCaption(caption);
  }
  if (s.sourceMode == kSourceScan) window_.ShowControl(ui::kIdAutoOperation, false);
  const int rows = static_cast<int>(config_.items.size());
  panel_.LayoutRows(s.sourceMode, rows);
  for (int i = 0; i < rows; ++i) {
    IdItem& item = config_.items[static_cast<std::size_t>(i)];
    if (!panel_.CreateItemRow(s.sourceMode, i, item, item.name)) break;
    if (s.sourceMode == kSourceListFile) {
      // With the pool no list file is read; the field says where values come from.
      window_.SetControlText(item.edit, s.FromPool() ? "(ID pool)" : item.listPath);
    }
  }
  if (read == kConfigBadListLine || read == kConfigLineTooLong) {
    window_.MessageBox("Error in reading the file velkids.ini", "VelkSN", ui::kMbOk);
    EndProcess(0);
    return false;
  }
  if (read == kConfigUnreadable) {
    AppendLog(UnreadableFileText(IniPath(), config_.fileRead, config_.failedLine, config_.encoding)
                  .c_str(),
              kLogRed, false);
  }
  for (const ConfigProblem& problem : config_.problems) {
    AppendLog(ConfigProblemText(problem).c_str(), kLogRed, false);
  }
  for (const IdItem& item : config_.items) {
    if (!item.listLoadFailure.empty()) AppendLog(item.listLoadFailure.c_str(), kLogRed, false);
    // A counter that never moves: every burn refuses it until it is mended.
    const std::string radix = s.sourceMode == kSourceAutoIncrease ? BadRadixText(item) : "";
    if (!radix.empty()) AppendLog(radix.c_str(), kLogRed, false);
  }
  if (s.sourceMode == kSourceScan) panel_.FocusFirstValueField();
  configLoaded_ = true;
  return true;
}

}  // namespace velk
