#include "app/pool_tools.h"

#include <memory>
#include <vector>

#include "app/journal_print.h"
#include "app/journal_tools.h"
#include "config/ini_parasor.h"
#include "config/settings.h"
#include "ids/id_list.h"
#include "ids/value_rules.h"
#include "platform/codepage.h"
#include "platform/host_identity.h"
#include "platform/paths.h"
#include "platform/terminal.h"
#include "record/code_page_edge.h"
#include "record/pool_journal.h"
#include "record/pool_kinds.h"
#include "record/station_journal.h"

namespace velk {
namespace {

// At most this many values of a list are printed; the rest are counted.
constexpr std::size_t kListedValues = 20;

// An empty list prints nothing, not even its heading, so callers need not test for it. The heading
// carries the full count even when the list is cut short.
void ListValues(std::FILE* out, const char* heading, const std::vector<std::string>& values) {
  if (values.empty()) return;
  std::fprintf(out, "%s (%zu):\n", heading, values.size());
  for (std::size_t i = 0; i < values.size() && i < kListedValues; ++i) {
    std::fprintf(out, "  %s\n", Show(values[i]).c_str());
  }
  // With 25 values, 20 are printed and this line reports the other 5.
  if (values.size() > kListedValues) {
    std::fprintf(out, "  ... and %zu more\n", values.size() - kListedValues);
  }
}

// The kind of the list file item named item in velkids.ini (kKindText when
// it is not configured there); false when velkids.ini names no such item.
bool ListItemKind(const std::string& item, std::int32_t& kind) {
  char iniPath[plat::kMaxPath] = {};
  if (StationFilePath("velkids.ini", iniPath) == 0) return false;
  IniParasor ini(iniPath);
  std::vector<std::string> lines;
  ini.GetSectionValues(plat::kListFileSection, lines);
  for (const std::string& line : lines) {
    const std::vector<std::string> f = SplitItemLine(line);
    if (f.size() >= 3 && f[0] == item) {
      kind = KindOf(f[2]);
      return true;
    }
  }
  return false;
}

int Import(record::PoolJournal& pool, const StationOptions& options, std::FILE* out,
           std::FILE* err) {
  const std::string item = options.poolItem;  // station text, as velkids.ini holds it
  std::int32_t kind = kKindText;
  if (!ListItemKind(item, kind)) {
    std::fprintf(err,
                 "VelkSN: velkids.ini has no item %s in its [filelist] section; the pool's "
                 "items are the station's list file items\n",
                 item.c_str());
    return kExitJournal;
  }
  IdList list;
  if (LoadIdList(list, options.journalArgument) != 1) {
    std::fprintf(err,
                 "VelkSN: %s cannot be read as an ID list (missing, not a regular file, empty, "
                 "a NUL or other control character, or an entry longer than %zu bytes)\n",
                 options.journalArgument.c_str(), kMaxIdLength);
    return kExitJournal;
  }
  // Values go into the pool as their files receive them, so that the pool
  // compares them (and the record shows them) as burned.
  record::PoolImport import;
  import.item = plat::AnsiToUtf8(item);
  import.source = plat::AnsiToUtf8(options.journalArgument);
  import.by = plat::AnsiToUtf8(plat::LoginName());
  import.kind = record::PoolKindName(kind);
  std::vector<std::string> badMacs;
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::string value(list.id(i));
    if (kind == kKindMac) {
      std::string mac = value;
      if (FormatMacValue(mac) == 0) {
        badMacs.push_back(plat::AnsiToUtf8(value));
        continue;
      }
    }
    import.values.push_back(plat::AnsiToUtf8(StagedValue(kSourceListFile, kind, value)));
  }
  if (!badMacs.empty()) {
    ListValues(err, "VelkSN: nothing imported; entries that are no MAC address", badMacs);
    return kExitNothing;
  }
  // On a terminal, how far a long import has come.
  if (plat::IsTerminal(err)) {
    import.progress = [err](std::size_t done, std::size_t total) {
      std::fprintf(err, "\r%zu of %zu values sent", done, total);
    if (done == total) std::fputc('\n', err);
    std::fflush(err);
  };
}
record::PoolImportReport report;
const int result = pool.Import(import, report);
if (result == record::kJournalBadArgument && !report.invalid.empty()) {
  ListValues(err,
             ("VelkSN: nothing imported; entries no station can burn as " + import.kind).c_str(),
             report.invalid);
  return kExitNothing;
}
if (result != record::kJournalOk) return Failed(err, result, pool);
std::fprintf(out, "%lld values of %s added to the pool on %s\n",
             static_cast<long long>(report.added), Show(import.item).c_str(),
             Show(pool.Server()).c_str());
ListValues(out, "refused, already in the pool", report.inPool);
ListValues(out, "more than once in the file, added once", report.repeated);
return report.inPool.empty() && report.repeated.empty() ? kExitDone : kExitNothing;
}  // namespace

// "3d 04:05:06", "00:12:30"; "?" when unknown.
std::string Age(std::int64_t seconds) {
  // A negative age stands for unknown, and returning here also keeps the divisions below on
  // non-negative numbers.
  if (seconds < 0) return "?";
  char text[48];
  // For 273906 seconds, days is 3 and rest is 14706, which gives 4 hours, 245 % 60 = 5 minutes and
  // 6 seconds: "3d 04:05:06". Below one day the day part is dropped.
  const long long days = seconds / 86400;
  const long long rest = seconds % 86400;
  if (days > 0) {
    std::snprintf(text, sizeof text, "%lldd %02lld:%02lld:%02lld", days, rest / 3600,
                  rest / 60 % 60, rest % 60);
  } else {
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", rest / 3600, rest / 60 % 60,
                  rest % 60);
  }
  return text;
}

void PrintReservations(std::FILE* out, const std::vector<record::PoolReservation>& reserved) {
  if (reserved.empty()) {
    std::fputs("No attempt is reserved.\n", out);
    return;
  }
  std::fprintf(out, "Reserved attempts (%zu):\n", reserved.size());
  std::fprintf(out, "  %-10s %-20s %-12s %-9s %s\n", "attempt", "station", "age", "connected",
               "started");
  bool stuck = false;
  for (const record::PoolReservation& r : reserved) {
    // A gang's slot after the columns, which keep their places.
    std::fprintf(out, "  %-10lld %-20s %-12s %-9s %s%s\n", static_cast<long long>(r.id),
                 Show(r.station).c_str(), Age(r.ageSeconds).c_str(), r.claimed ? "yes" : "no",
                 Show(r.startTime).c_str(),
                 r.slot.empty() ? "" : ("  slot " + Show(r.slot)).c_str());
    stuck = stuck || !r.claimed;
  }
  if (stuck) {
    std::fputs(
        "A station that is not connected recovers its reservations when it starts; those "
        "of a renamed or retired station go in doubt with --pool-recover STATION "
        "--reason TEXT.\n",
        out);
  }
}

// Unlike PrintReservations, this says nothing when there is nothing to show.
void PrintSetAside(std::FILE* out, const std::vector<record::PoolSetAside>& values) {
  if (values.empty()) return;
  std::fprintf(out,
               "Values set aside, never handed out until released (--pool-release VALUE "
               "--reason TEXT) or retired (--journal-void VALUE --reason TEXT) (%zu):\n",
               values.size());
  for (const record::PoolSetAside& v : values) {
    std::fprintf(out, "  %s %s\n    %s; station %s, login %s, %s\n", Show(v.item).c_str(),
                 Show(v.value).c_str(), Show(v.reason).c_str(), Show(v.station).c_str(),
                 Show(v.dbLogin).c_str(), Show(v.time).c_str());
  }
}

// Values no attempt held, released or voided.
int PrintSettledValues(std::FILE* out, const record::PoolJournal& pool, const std::string& value,
                       const char* done) {
  // The list is read from the pool object, where the release or void call just made has left it,
  // so no other pool operation should come between. Each entry is printed as the item that value
  // belongs to.
  for (const std::string& v : pool.SettledValues()) {
    std::fprintf(out, "value %s of %s: %s\n", Show(value).c_str(), Show(v).c_str(), done);
  }
  return kExitDone;
}

// The station folder's velkids.ini as the station reads it (no settings
// when it has none or it cannot be read), for its PoolLowWarn bounds.
StationConfig StationSettingsRead() {
  StationConfig config;
  char iniPath[plat::kMaxPath] = {};
  if (StationFilePath("velkids.ini", iniPath) != 0) {
    ReadConfiguration(iniPath, config, [](IdList&, const char*) { return 0; });
  }
  return config;
}

int Status(record::PoolJournal& pool, std::FILE* out, std::FILE* err) {
  const StationConfig config = StationSettingsRead();
  // One snapshot for every count and list: they never contradict each
  // other while stations burn.
  std::vector<record::PoolItemCounts> counts;
  int result = pool.BeginSnapshot();
  if (result == record::kJournalOk) result = pool.Status(counts);
  std::vector<record::PoolReservation> reserved;
  if (result == record::kJournalOk) result = pool.Reservations(reserved);
  std::vector<record::BurnAttempt> unsettled;
  if (result == record::kJournalOk) result = pool.Unsettled(unsettled);
  std::vector<record::PoolSetAside> setAside;
  if (result == record::kJournalOk) result = pool.SetAsideValues(setAside);
  pool.EndSnapshot();
  if (result != record::kJournalOk) return Failed(err, result, pool);
  std::fprintf(out, "ID pool on %s\n", Show(pool.Server()).c_str());
  std::fprintf(out, "%-16s %10s %10s %10s %10s %10s %10s %s\n", "item", "free", "reserved",
               "burned", "in-doubt", "void", "set-aside", "kind");
  for (const record::PoolItemCounts& c : counts) {
    const std::int32_t lowWarn = PoolLowWarnFor(config, record::TextToStation(c.item));
    const std::string low =
        c.free < lowWarn ? "  LOW: fewer than PoolLowWarn=" + std::to_string(lowWarn) + " free"
                         : "";
    std::fprintf(out, "%-16s %10lld %10lld %10lld %10lld %10lld %10lld %s%s\n",
                 Show(c.item).c_str(), static_cast<long long>(c.free),
                 static_cast<long long>(c.reserved), static_cast<long long>(c.burned),
                 static_cast<long long>(c.inDoubt), static_cast<long long>(c.voided),
                 static_cast<long long>(c.setAside), c.kind.empty() ? "?" : Show(c.kind).c_str(),
                 low.c_str());
  }
  PrintSetAside(out, setAside);
  PrintReservations(out, reserved);
  PrintUnsettled(out, unsettled,
                 "check each unit, then give its values back with --pool-release VALUE "
                 "--reason TEXT or retire them with --journal-void VALUE --reason TEXT");
  return kExitDone;
}

int Release(record::PoolJournal& pool, const StationOptions& options, std::FILE* out,
            std::FILE* err) {
  const record::VoidRequest request = VoidRequestOf(options);
  std::vector<record::BurnAttempt> released;
  const int result = pool.Release(request, &released);
  if (result == record::kJournalNotFound || result == record::kJournalInProgress ||
      result == record::kJournalAmbiguous) {
    std::fprintf(err, "VelkSN: nothing released: %s\n", Show(pool.Detail()).c_str());
    if (result == record::kJournalAmbiguous) {
      std::fputs("Name the item with --item ITEM to release only where that item holds it.\n", err);
    }
    return kExitNothing;
  }
  if (result != record::kJournalOk) return Failed(err, result, pool);
  if (released.empty() && !pool.SettledValues().empty()) {
    return PrintSettledValues(out, pool, request.value, "free again");
  }
  for (const record::BurnAttempt& a : released) PrintAttempt(out, a);
  std::fprintf(out, "%zu attempt%s released; %s pool values are free again.\n", released.size(),
               released.size() == 1 ? "" : "s", released.size() == 1 ? "its" : "their");
  return kExitDone;
}

// Puts the reservations of the named station in doubt; their values are not freed here, but wait
// for a later release or void.
int RecoverStation(record::PoolJournal& pool, const StationOptions& options, std::FILE* out,
                   std::FILE* err) {
  record::StationRecovery request;
  request.station = plat::AnsiToUtf8(options.journalArgument);
  request.by = plat::AnsiToUtf8(plat::LoginName());
  request.reason = plat::AnsiToUtf8(options.reason);
  std::vector<record::BurnAttempt> inDoubt;
  const int result = pool.RecoverReservations(request, inDoubt);
  // A claimed station gives kExitJournal, while one that is not found gives kExitNothing below;
  // the messages start alike, so only the status and the detail tell them apart.
  if (result == record::kJournalStationClaimed) {
    std::fprintf(err, "VelkSN: nothing recovered: %s\n", Show(pool.Detail()).c_str());
    return kExitJournal;
  }
  if (result == record::kJournalNotFound) {
    std::fprintf(err, "VelkSN: nothing recovered: %s\n", Show(pool.Detail()).c_str());
    return kExitNothing;
  }
  if (result != record::kJournalOk) return Failed(err, result, pool);
  for (const record::BurnAttempt& a : inDoubt) PrintAttempt(out, a);
  std::fprintf(out,
               "%zu attempt%s of %s put in doubt; check each unit, then --pool-release or "
               "--journal-void its values.\n",
               inDoubt.size(), inDoubt.size() == 1 ? "" : "s", Show(request.station).c_str());
  return kExitDone;
}

int SettleMany(record::PoolJournal& pool, const StationOptions& options, std::FILE* out,
               std::FILE* err) {
  record::BulkSettle request;
  request.item = plat::AnsiToUtf8(options.item);
  request.state = plat::AnsiToUtf8(options.journalArgument);
  request.station = plat::AnsiToUtf8(options.station);
  request.release = options.journalTool == JournalTool::kPoolReleaseAll;
  request.by = plat::AnsiToUtf8(plat::LoginName());
  request.reason = plat::AnsiToUtf8(options.reason);
  request.dryRun = options.dryRun;
  std::vector<record::BurnAttempt> attempts;
  std::vector<std::string> values;
  const int result = pool.SettleMany(request, attempts, values);
  const char* done = request.release ? "released" : "voided";
  if (result == record::kJournalNotFound) {
    std::fprintf(err, "VelkSN: nothing %s: %s\n", done, Show(pool.Detail()).c_str());
    return kExitNothing;
  }
  if (result != record::kJournalOk) return Failed(err, result, pool);
  for (const record::BurnAttempt& a : attempts) PrintAttempt(out, a);
  for (const std::string& v : values) std::fprintf(out, "value %s\n", Show(v).c_str());
  const std::size_t n = attempts.size() + values.size();
  std::fprintf(out, "%zu %s%s %s%s\n", n, attempts.empty() ? "value" : "attempt", n == 1 ? "" : "s",
               request.dryRun ? "would be " : "", done);
  if (request.dryRun) std::fputs("Nothing was changed (--dry-run).\n", out);
  return kExitDone;
}

int LayOut(record::PoolJournal& pool, std::FILE* out, std::FILE* err) {
  const int result = pool.LayOut();
  if (result != record::kJournalOk) return Failed(err, result, pool);
  std::fprintf(out,
               "The pool on %s is laid out (version %d); the roles velk_station, "
               "velk_supervisor and velk_viewer, where they exist, have their rights. Only they "
               "and the database's owner may connect (GRANT CONNECT to any other login that "
               "needs to).\n",
               Show(pool.Server()).c_str(), record::kPoolSchemaVersion);
  return kExitDone;
}

}  // namespace velk

bool IsPoolTool(JournalTool tool) {
  return tool == JournalTool::kPoolImport || tool == JournalTool::kPoolStatus ||
         tool == JournalTool::kPoolRelease || tool == JournalTool::kPoolRecover ||
         tool == JournalTool::kPoolLayout || tool == JournalTool::kPoolReleaseAll ||
         tool == JournalTool::kPoolVoidAll;
}

bool PoolOption(std::string& conninfo, std::FILE* err) {
  conninfo.clear();
  char iniPath[plat::kMaxPath] = {};
  if (StationFilePath("velkids.ini", iniPath) == 0) {
    std::fputs("VelkSN: the station folder's path is too long for velkids.ini\n", err);
    return false;
  }
  char value[kTextSize] = {};
  ReadOption(iniPath, plat::kSettingPool, value);
  conninfo = plat::AnsiToUtf8(value);
  return true;
}

int RunPoolTool(const StationOptions& options, const std::string& conninfo, std::FILE* out,
                std::FILE* err) {
  std::unique_ptr<record::PoolJournal> pool;
  std::string detail;
  const int opened = record::OpenPoolJournal(conninfo, pool, detail);
  if (opened != record::kJournalOk) return Failed(err, opened, detail);
  switch (options.journalTool) {
    case JournalTool::kPoolImport:
      return Import(*pool, options, out, err);
    case JournalTool::kPoolStatus:
    case JournalTool::kStatus:
      return Status(*pool, out, err);
    case JournalTool::kPoolRelease:
      return Release(*pool, options, out, err);
    case JournalTool::kPoolRecover:
      return RecoverStation(*pool, options, out, err);
    case JournalTool::kPoolLayout:
      return LayOut(*pool, out, err);
    case JournalTool::kPoolReleaseAll:
    case JournalTool::kPoolVoidAll:
      return SettleMany(*pool, options, out, err);
    case JournalTool::kVoid: {
      const int done = RunRecordTool(*pool, options, out, err);
      if (done == kExitDone && !pool->SettledValues().empty()) {
        PrintSettledValues(out, *pool, plat::AnsiToUtf8(options.journalArgument), "retired (void)");
      }
      return done;
    }
    default:
      return RunRecordTool(*pool, options, out, err);
  }
}

}  // namespace velk
