// The station's labels at start-up: the [label] section's files placed in
// the station folder, the spool beside the configuration, the burn record
// that keeps each label, and a test label drawn from sample values.
#include "app/label_tools.h"
#include "app/velk_ids_dlg.h"
#include "label/label_spool.h"
#include "platform/paths.h"

namespace velk {

void CVelkIDsDlg::StartLabels() {
  if (!config_.label.present) return;
  char spool[plat::kMaxPath] = {};
  StationFilePath(label::kLabelSpoolFileName, spool);
  labels_.SetRecord(journal_.journal.get());
  labels_.Start(PlaceLabelSettings(config_.label), plat::NativePath(spool),
                StationSampleValues(config_, journal_.station, IniPath().c_str()),
                [this](const std::string& text, bool red) {
                  AppendLog(text.c_str(), red ? kLogRed : kLogGreen, false);
                });
}

}  // namespace velk
