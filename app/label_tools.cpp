#include "app/label_tools.h"

#include <memory>
#include <string>
#include <vector>

#include "app/journal_print.h"
#include "config/settings.h"
#include "config/slots.h"
#include "label/label_station.h"
#include "label/printers.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/host_identity.h"
#include "record/journal_time.h"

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

// The station's configuration and its labels, started without a spool;
// false (said on err) when there are none or they cannot be made.
bool StartLabels(StationConfig& config, label::LabelStation& labels, std::FILE* err) {
  char iniPath[plat::kMaxPath] = {};
  if (StationFilePath("velkids.ini", iniPath) == 0) {
    std::fputs("VelkSN: the station folder's path is too long for velkids.ini\n", err);
    return false;
  }
  if (ReadConfiguration(iniPath, config, nullptr) != kConfigOk) {
    std::fputs("VelkSN: velkids.ini cannot be read\n", err);
    return false;
  }
  if (!config.label.present) {
    std::fputs("VelkSN: velkids.ini has no [label] section: no labels are set up\n", err);
    return false;
  }
  labels.Start(PlaceLabelSettings(config.label), "",
               StationSampleValues(config, plat::HostName(), iniPath),
               [err](const std::string& text, bool red) {
                 if (red) std::fprintf(err, "VelkSN: %s\n", text.c_str());
               });
  return labels.ready();
}

int LabelTest(std::FILE* out, std::FILE* err) {
  StationConfig config;
  label::LabelStation labels;
  if (!StartLabels(config, labels, err)) return kExitJournal;
  char iniPath[plat::kMaxPath] = {};
  StationFilePath("velkids.ini", iniPath);
  const label::LabelValues samples = StationSampleValues(config, plat::HostName(), iniPath);
  std::string why;
  if (labels.PrintNow(samples, "label-test-" + record::NowUtc().substr(0, 19), why) !=
      label::kPrinted) {
    std::fprintf(err, "VelkSN: the test label is not printed: %s\n", why.c_str());
    return kExitJournal;
  }
  std::fprintf(out, "test label printed to %s (%s)\n", config.label.printer.c_str(),
               label::UnitText(samples).c_str());
  return kExitDone;
}

int LabelReprint(const StationOptions& options, const RecordOpener& openRecord, std::FILE* out,
                 std::FILE* err) {
  StationConfig config;
  label::LabelStation labels;
  if (!StartLabels(config, labels, err)) return kExitJournal;
  std::unique_ptr<record::BurnJournal> journal;
  if (const int opened = openRecord(journal); opened != kExitDone) return opened;
  const std::string value = plat::AnsiToUtf8(options.journalArgument);
  std::vector<record::BurnAttempt> found;
  const int result =
      journal->Find(plat::AnsiToUtf8(options.item), value, record::TimeRange{}, found);
  if (result != record::kJournalOk) return Failed(err, result, *journal);
  std::vector<const record::BurnAttempt*> burned;
  for (const record::BurnAttempt& a : found) {
    if (a.state == record::AttemptState::kBurned) burned.push_back(&a);
  }
  if (burned.size() != 1) {
    std::fprintf(err, "VelkSN: no label reprinted: %s burned attempt holds %s\n",
                 burned.empty() ? "no" : "more than one", options.journalArgument.c_str());
    for (const record::BurnAttempt* a : burned) PrintAttempt(err, *a);
    if (!burned.empty()) std::fputs("Name the item with --item ITEM.\n", err);
    return kExitNothing;
  }
  const record::BurnAttempt& a = *burned.front();
  label::LabelValues unit;
  for (const record::ItemValue& v : a.items) {
    unit.items.emplace_back(plat::Utf8ToAnsi(v.item), plat::Utf8ToAnsi(v.value));
  }
  unit.station = a.station;
  unit.time = a.endTime;
  unit.attempt = std::to_string(a.id);
  unit.slot = plat::Utf8ToAnsi(a.unit.slot);
  std::vector<record::LabelPrint> before;
  if (const int r = journal->LabelsOf(a.id, before); r != record::kJournalOk) {
    return Failed(err, r, *journal);
  }
  std::size_t reprints = 0;
  for (const record::LabelPrint& l : before) reprints += l.reprint ? 1 : 0;
  std::string why;
  // Its own name: a reprint never replaces the label a folder printer kept.
  const std::string name =
      "label-" + std::to_string(a.id) + "-reprint-" + std::to_string(reprints + 1);
  if (labels.PrintNow(unit, name, why) != label::kPrinted) {
    std::fprintf(err, "VelkSN: the label of attempt %lld is not printed: %s\n",
                 static_cast<long long>(a.id), why.c_str());
    return kExitJournal;
  }
  record::LabelPrint print;
  print.reprint = true;
  print.printer = config.label.printer;
  print.by = plat::AnsiToUtf8(plat::LoginName());
  print.reason = plat::AnsiToUtf8(options.reason);
  if (const int r = journal->RecordLabel(a.id, print); r != record::kJournalOk) {
    std::fprintf(err, "VelkSN: the label was reprinted but the record could not keep it\n");
    return Failed(err, r, *journal);
  }
  std::fprintf(out, "label of attempt %lld (%s) reprinted to %s\n", static_cast<long long>(a.id),
               label::UnitText(unit).c_str(), print.printer.c_str());
  return kExitDone;
}

}  // namespace

label::LabelValues StationSampleValues(const StationConfig& config, const std::string& station,
                                       const char* iniPath) {
  label::LabelValues samples = label::SampleValues(config, station);
  SlotSection slots;
  ReadSlotSection(iniPath, slots);
  for (const SlotSpec& spec : slots.specs) {
    if (spec.name.size() > samples.slot.size()) samples.slot = spec.name;
  }
  return samples;
}

LabelSettings PlaceLabelSettings(LabelSettings settings) {
  settings.templateFile = InStationFolder(settings.templateFile);
  if (settings.printer.rfind("file:", 0) == 0) {
    settings.printer = "file:" + InStationFolder(settings.printer.substr(5));
  }
  return settings;
}

int RunLabelTool(const StationOptions& options, const RecordOpener& openRecord, std::FILE* out,
                 std::FILE* err) {
  return options.journalTool == JournalTool::kLabelTest
             ? LabelTest(out, err)
             : LabelReprint(options, openRecord, out, err);
}

}  // namespace velk
