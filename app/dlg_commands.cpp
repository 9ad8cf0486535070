// The operator's commands: the fixed buttons and check boxes, the rows'
// browse buttons and increase check boxes, and the keyboard filter.
//
// Every setting the operator changes is saved at once, not only when the
// window closes: a window that loses its display (an X server that goes
// away) ends the process without closing, and the operator's choices must
// not go with it.
#include <cstdio>
#include <string>

#include "app/keyboard_filter.h"
#include "app/velk_ids_dlg.h"
#include "ids/id_list.h"
#include "platform/codepage.h"
#include "ui/dialog_template.h"
#include "workflow/burn.h"
#include "workflow/read_back.h"

namespace velk {
namespace {

constexpr const char* kListFilter = "ids file(*.ids;*.cvs)|*.ids;*.cvs|All Type(*.*)|*.*||";
// A row's value field has the id of its browse button plus this.
constexpr int kBrowseToValueField = ui::kIdValueFirst - ui::kIdBrowseFirst;


}  // namespace

void CVelkIDsDlg::OnOk(int) { window_.EndDialog(ui::kIdOk); }

void CVelkIDsDlg::OnCancel(int) { window_.EndDialog(ui::kIdClose); }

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

namespace {
constexpr const char* kPoolNoListText =
    "This station takes its values from the ID pool: load ID lists into the pool with "
    "VelkSN --pool-import ITEM FILE.";
}  // namespace

void CVelkIDsDlg::OnBrowseIdList(int id) {
  const auto index = static_cast<std::size_t>(id - ui::kIdBrowseFirst);
  if (index >= config_.items.size()) return;
  if (config_.settings.FromPool()) {
    // The values come from the shared pool; lists go there with --pool-import.
    AppendLog(kPoolNoListText, kLogRed, false);
    return;
  }
  std::string path;
  if (!window_.OpenFileDialog(kListFilter, path)) return;
  IdItem& item = config_.items[index];

  // A path the configuration cannot keep would leave the old line in the
  // file, and a restart would resume the old list at its old position.
  const std::size_t longest = LongestStorableListPath(item);
  if (path.size() > longest) {
    char message[kTextSize + 160];
    std::snprintf(message, sizeof message,
                  "ID list path too long to be saved (%zu bytes, at most %zu for item %s); "
                  "choose a file with a shorter path.",
                  path.size(), longest, item.name);
    AppendLog(message, kLogRed, false);
    return;
  }

  window_.SetControlText(id + kBrowseToValueField, path);
  if (LoadIdList(item.idList, path) == 1) {
    plat::CopyBounded(item.spec, path);
    item.nextListIndex = 0;
    SaveSettings();
  } else {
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
  return FilterKeyDown(window_, panel_.valueEdits(), targetId, key, [this] { OnBurn(*this); });
}

}  // namespace velk
