// The station's labels at start-up: the [label] section's template and
// printer folder taken from the station folder when relative, the spool
// beside the configuration, and a test label drawn from sample values.
#include <cstring>

#include "app/velk_ids_dlg.h"
#include "label/label_spool.h"
#include "platform/paths.h"

namespace velk {
namespace {

bool IsAbsolute(const std::string& path) {
  return !path.empty() &&
         (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

// path as the station folder places it; empty when it does not fit.
std::string InStationFolder(const std::string& path) {
  if (path.empty() || IsAbsolute(path)) return plat::NativePath(path);
  char full[plat::kMaxPath] = {};
  if (StationFilePath(path.c_str(), full) == 0) return {};
  return plat::NativePath(full);
}

}  // namespace

void CVelkIDsDlg::StartLabels() {
  LabelSettings settings = config_.label;
  if (!settings.present) return;
  settings.templateFile = InStationFolder(settings.templateFile);
  if (settings.printer.rfind("file:", 0) == 0) {
    settings.printer = "file:" + InStationFolder(settings.printer.substr(5));
  }
  const std::string spool = InStationFolder(label::kLabelSpoolFileName);
  labels_.SetRecord(journal_.journal.get());
  labels_.Start(settings, spool, label::SampleValues(config_, journal_.station),
                [this](const std::string& text, bool red) {
                  AppendLog(text.c_str(), red ? kLogRed : kLogKeepColour, false);
                });
}

}  // namespace velk
