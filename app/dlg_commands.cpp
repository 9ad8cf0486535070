// The operator's commands: the fixed buttons and check boxes, the rows'
// browse buttons and increase check boxes, and the keyboard filter.
//
// Every setting the operator changes is saved at once, not only when the
// window closes: a window that loses its display (an X server that goes
// away) ends the process without closing, and the operator's choices must
// not go with it.
#include <string>
#include <utility>

#include "app/keyboard_filter.h"
#include "app/velk_ids_dlg.h"
#include "config/lang_format.h"
#include "config/station_texts.h"
#include "ids/id_list.h"
#include "ids/list_load_text.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "record/record_texts.h"
#include "record/station_journal.h"
#include "ui/dialog_template.h"
#include "ui/value_field.h"
#include "workflow/burn.h"
#include "workflow/read_back.h"

namespace velk {
namespace {

constexpr const char* kListFilter = "ids file(*.ids;*.cvs)|*.ids;*.cvs|All Type(*.*)|*.*||";

}  // namespace

void CVelkIDsDlg::OnOk(int) { window_.EndDialog(ui::kIdOk); }

void CVelkIDsDlg::OnCancel(int) {
  // Results of burns the pool has not taken yet are said before the
  // window goes: in red in the log, and in a box, since the log closes
  // with the window. The box only informs: nothing is lost by closing (they
  // are in the spool and written at the next start), and staying open
  // would not write them while the server is away.
  // A gang's slots first end their burns; each keeps its own.
  std::string kept = gang_ != nullptr ? gang_->ClosingText() : std::string();
  if (const std::string own = record::ClosingPoolText(journal_); !own.empty()) {
    kept += (kept.empty() ? "" : "\r\n") + own;
  }
  if (!kept.empty()) {
    AppendLog(kept.c_str(), kLogRed, false);
    window_.MessageBox(kept, "VelkSN", ui::kMbOk | ui::kMbIconWarning);
  }
  window_.EndDialog(ui::kIdClose);
}

void CVelkIDsDlg::OnBurnCommand(int) { OnBurn(*this); }

void CVelkIDsDlg::OnReadCommand(int) { ReadDevice(*this); }

void CVelkIDsDlg::OnWriteMode(int) {
  config_.settings.operatingMode = 0;
  window_.ShowControl(ui::kIdBurn, true);
  window_.ShowControl(ui::kIdRead, false);
  SaveSettings();
}

void CVelkIDsDlg::OnReadMode(int) {
  config_.settings.operatingMode = 1;
  window_.ShowControl(ui::kIdBurn, false);
  window_.ShowControl(ui::kIdRead, true);
  SaveSettings();
}

void CVelkIDsDlg::OnAutoOperation(int) {
  config_.settings.autoOp = window_.Check(ui::kIdAutoOperation) == ui::kChecked ? 1 : 0;
  SaveSettings();
}

void CVelkIDsDlg::OnClearLog(int) { log_.Clear(); }

void CVelkIDsDlg::OnNoReadFlag(int) {
  if (config_.settings.noRead == 2) return;  // always on; its box is hidden
  config_.settings.noRead = window_.Check(ui::kIdNoReadFlag) == ui::kChecked ? 1 : 0;
  SaveSettings();
}

void CVelkIDsDlg::OnBrowseIdList(int id) {
  const auto index = static_cast<std::size_t>(id - ui::kIdBrowseFirst);
  if (index >= config_.items.size()) return;
  if (config_.settings.FromPool()) {
    // The values come from the shared pool; lists go there with --pool-import.
    AppendLog(WrapForLog(LangText(kTextPoolNoList)).c_str(), kLogRed, false);
    return;
  }
  std::string path;
  browsing_ = true;
  const bool chosen = window_.OpenFileDialog(kListFilter, path);
  browsing_ = false;
  if (chosen) UseIdList(index, path);
  if (arrivalPending_) {
    arrivalPending_ = false;
    OnDeviceArrived(std::exchange(pendingArrival_, std::string()));
  }
}

void CVelkIDsDlg::UseIdList(std::size_t index, const std::string& path) {
  IdItem& item = config_.items[index];
  const int pathDisplay = ui::ValueFieldOf(item, index);

  // A path the configuration cannot keep would leave the old line in the
  // file, and a restart would resume the old list at its old position.
  const std::size_t longest = LongestStorableListPath(item);
  if (path.size() > longest) {
    const std::string text = FormatLangText(
        LangText(kTextListPathTooLong),
        {item.name, static_cast<long long>(path.size()), static_cast<long long>(longest)});
    AppendLog(record::TextWithLines(text, {path}).c_str(), kLogRed, false);
    return;
  }

  ListLoadError error;
  // Kept as chosen; a relative path counts from the station folder, as it
  // will when velkids.ini is read again.
  const std::string file = plat::StationRelativePath(path);
  if (LoadIdList(item.idList, file, &error) == 1) {
    // The display shows the list in use: only a list that loaded.
    window_.SetControlText(pathDisplay, path);
    plat::CopyBounded(item.listPath, path);
    item.nextListIndex = 0;
    item.listLoadFailure.clear();
    SaveSettings();
  } else {
    // The item keeps the list it had; the log says why this one did not load.
    AppendLog(ListLoadFailureText(file, error).c_str(), kLogRed, false);
    window_.MessageBox("Load IDS file Error.", "VelkSN", ui::kMbOk);
  }
}

void CVelkIDsDlg::OnIncreaseCheck(int id) {
  const auto index = static_cast<std::size_t>(id - ui::kIdIncreaseFirst);
  if (index >= config_.items.size()) return;
  config_.items[index].increase = window_.Check(id) == ui::kChecked ? 1 : 0;
  SaveSettings();
}

bool CVelkIDsDlg::PreTranslateKeyDown(int targetId, int key) {
  return FilterKeyDown(
      window_, panel_.valueEdits(), targetId, key, [this] { OnBurn(*this); },
      [this] { OnReadCommand(ui::kIdRead); });
}

}  // namespace velk
