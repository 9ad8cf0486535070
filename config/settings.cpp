/*
 * Turns the station's ini file into settings and items, and writes the changed parts back.
 * ReadConfiguration takes the options first, because the source mode picks the item section while
 * path and pool steer how each item is filled; it then splits, checks and copies one key line at a
 * time. CheckItemFields refuses lines that would lose fields or change numbers when written back.
 * itemLines remembers the key line behind each item, so WriteConfiguration can put
 * FormatItemLine's text in the same place.
 */
#include "config/settings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "config/ini_parasor.h"
#include "platform/codepage.h"
#include "platform/debug_out.h"
#include "platform/settings_table.h"

namespace velk {
namespace {

std::int32_t OptionInt(const IniParasor& ini, const plat::Setting& key) {
  char buffer[kTextSize] = {};
  ini.GetOptionValue(key.name, buffer);
  return TextToInt(buffer);
}

// Folder and file name are joined with nothing between them: "etc/" and "sn.txt" give
// "etc/sn.txt". settings.path must already be filled.
void FillReadItem(const StationSettings& settings, const IdItem& item, ReadItem& read) {
  plat::CopyBounded(read.name, item.name);
  std::string path(settings.path);
  path += item.fileName;
  plat::CopyBounded(read.path, path);
}

// The fields an item line of the mode has; a line with more would lose
// them when written back.
std::size_t FieldsOfMode(std::int32_t sourceMode) {
  // The counts match the fields FormatItemLine writes, so the two must change together.
  // ReadConfiguration returns before this for an unknown mode, which leaves the default to auto
  // increase.
  switch (sourceMode) {
    case kSourceListFile:
      return 5;
    case kSourceScan:
      return 4;
    default:
      return 7;
  }
}

// Whether text is a decimal number the 32-bit settings hold as written:
// an optional sign (none with nonNegative) and digits; an empty field
// counts as 0 and is written back as 0, which loses nothing.
bool IsStoredNumber(const std::string& text, bool nonNegative) {
  if (text.empty()) return true;
  std::size_t pos = 0;
  if (text[0] == '-' || text[0] == '+') {
    if (nonNegative && text[0] == '-') return false;
    pos = 1;
  }
  // A lone sign is no number. At most ten digits keep strtoll from overflowing, and the range
  // check sorts out the rest: "2147483647" passes, "2147483648" does not. Leading zeros count
  // towards the ten.
  if (pos == text.size() || text.size() - pos > 10) return false;
  for (std::size_t i = pos; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const long long n = std::strtoll(text.c_str(), nullptr, 10);
  return n >= INT_MIN && n <= INT_MAX;
}

// Whether the station reads an item line's fields whole, so that writing
// the item back keeps what the line says; false with problem filled.
bool CheckItemFields(std::int32_t sourceMode, const std::vector<std::string>& f,
                     ConfigProblem& problem) {
  const auto fail = [&problem](ConfigProblemKind kind, std::size_t field, std::string text,
                               std::size_t limit) {
    problem.kind = kind;
    problem.field = static_cast<std::int32_t>(field);
    problem.fieldText = std::move(text);
    problem.limit = static_cast<std::int32_t>(limit);
    return false;
  };
  if (f.size() < 3) return fail(ConfigProblemKind::kTooFewFields, 0, {}, 3);
  const std::size_t most = FieldsOfMode(sourceMode);
  if (f.size() > most) return fail(ConfigProblemKind::kTooManyFields, 0, {}, most);
  for (std::size_t i : {0u, 1u}) {
    if (f[i].size() >= kNameSize) {
      return fail(ConfigProblemKind::kFieldTooLong, i + 1, f[i], kNameSize - 1);
    }
  }
  // FormatItemLine writes only "mac" or "char", and KindOf takes every word but "mac" as text.
  // Without this check a mistyped "mca" would be saved as "char".
  const std::string kind = plat::FoldLower(f[2]);
  if (kind != "mac" && kind != "char") return fail(ConfigProblemKind::kUnknownKind, 3, f[2], 0);
  const auto number = [&](std::size_t field, bool nonNegative) {
    return field > f.size() || IsStoredNumber(f[field - 1], nonNegative);
  };
  // The list position may not be negative; LongestStorableListPath relies on that when it reserves
  // ten digits and no sign.
  if (sourceMode == kSourceListFile && !number(5, true)) {
    return fail(ConfigProblemKind::kNotANumber, 5, f[4], 0);
  }
  if (sourceMode == kSourceAutoIncrease) {
    for (std::size_t field : {4u, 5u}) {
      if (!number(field, false)) {
        return fail(ConfigProblemKind::kNotANumber, field, f[field - 1], 0);
      }
    }
  }
  return true;
}

// Item sections of the other source modes that hold item lines: never
// read, so an operator who filled one in would ship units without those
// values.
void NoteOtherModeSections(const IniParasor& ini, std::int32_t sourceMode,
                           std::vector<ConfigProblem>& problems) {
  // The first key line of a section is enough to report it, hence the break. With an unknown
  // source mode, no section is skipped. limit carries the current mode.
  for (const std::int32_t mode : kSourceModes) {
    if (mode == sourceMode) continue;
    for (const IniSectionLine& line : ini.SectionLines(ItemSectionOf(mode))) {
      if (!line.keyed) continue;
      ConfigProblem& p = problems.emplace_back();
      p.kind = ConfigProblemKind::kOtherModeSection;
      p.section = ItemSectionOf(mode);
      p.line = line.line;
      p.limit = sourceMode;
      break;
    }
  }
}

// The [PoolLowWarn] section: each key line an item's name and its bound.
// Only the first section of the name is read, as for every section.
void ReadItemLowWarn(const IniParasor& ini, std::vector<ItemLowWarn>& bounds) {
  bounds.clear();
  for (const IniSection& section : ini.sections()) {
    if (plat::FoldUpper(section.name) != plat::FoldUpper(plat::kPoolLowWarnSection)) continue;
    for (const IniEntry& e : section.entries) {
      if (e.kind == IniEntry::kKey && e.key[0] != '\0') {
        bounds.push_back(ItemLowWarn{e.key, TextToInt(e.value)});
      }
    }
    return;
  }
}

}  // namespace

// An item's own bound wins even when it is 0, so one item can be exempt from the general bound.
std::int32_t PoolLowWarnFor(const StationConfig& config, std::string_view item) {
  const std::string folded = plat::FoldUpper(item);
  for (const ItemLowWarn& own : config.itemLowWarn) {
    if (plat::FoldUpper(own.item) == folded) return own.bound;
  }
  return config.settings.poolLowWarn;
}

std::int32_t KindOf(const std::string& field) {
  return plat::FoldUpper(field) == "MAC" ? kKindMac : kKindText;
}

const char* ItemSectionOf(std::int32_t sourceMode) {
  switch (sourceMode) {
    case kSourceListFile:
      return plat::kListFileSection;
    case kSourceScan:
      return plat::kScanSection;
    case kSourceAutoIncrease:
      return plat::kAutoIncreaseSection;
    default:
      return nullptr;
  }
}

namespace {

// Clearing value first gives empty text to a caller that ignores the result, as ReadOptions does.
// An environment setting is answered with 0 without a look in the file.
int OptionOf(const IniParasor& ini, const plat::Setting& key, char (&value)[kTextSize]) {
  std::memset(value, 0, sizeof value);
  if (key.IsEnvironment()) return 0;
  return ini.GetOptionValue(key.name, value) != 0 ? 1 : 0;
}

}  // namespace

int ReadOption(const char* iniPath, const plat::Setting& key, char (&value)[kTextSize]) {
  const IniParasor ini(iniPath);
  return OptionOf(ini, key, value);
}

// One parse serves the whole list, so all values come from the same state of the file.
void ReadOptions(const char* iniPath, std::initializer_list<OptionRead> reads) {
  const IniParasor ini(iniPath);
  for (const OptionRead& read : reads) OptionOf(ini, read.key, read.value);
}

std::int32_t TextToInt(const char* text) {
  if (text == nullptr) return 0;
  errno = 0;
  // strtoll stops at the first character that does not fit, so "12ab" gives 12. On overflow it
  // returns its own limit, which the checks below turn into INT_MAX or INT_MIN.
  const long long n = std::strtoll(text, nullptr, 10);
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(n);
}

// "a, b ,mac," gives "a", "b", "mac" and an empty fourth field. The last field is added after the
// loop, so empty text still gives one field.
std::vector<std::string> SplitItemLine(std::string_view text) {
  std::vector<std::string> fields;
  text = plat::Trim(text);
  for (std::size_t comma;
       !text.empty() && (comma = plat::FindChar(text, ',')) != std::string_view::npos;) {
    fields.emplace_back(plat::Trim(text.substr(0, comma)));
    text = text.substr(comma + 1);
  }
  fields.emplace_back(plat::Trim(text));
  return fields;
}

std::string FormatItemLine(std::int32_t sourceMode, const IdItem& item) {
  const char* kind = item.kind == kKindMac ? "mac" : "char";
  // The buffer is larger than a storable line, so that an overlong one keeps a size the callers
  // can recognise as too long.
  char line[4 * kTextSize];
  switch (sourceMode) {
    case kSourceListFile:
      std::snprintf(line, sizeof line, "%s,%s,%s,%s,%d", item.name, item.fileName, kind,
                    item.listPath, item.nextListIndex);
      break;
    case kSourceScan:
      std::snprintf(line, sizeof line, "%s,%s,%s,%s", item.name, item.fileName, kind, item.pattern);
      break;
    case kSourceAutoIncrease:
      std::snprintf(line, sizeof line, "%s,%s,%s,%d,%d,%s,%s", item.name, item.fileName, kind,
                    item.increase, item.radix, item.pattern, item.value);
      break;
    default:
      return {};
  }
  return line;
}

// Measures the line with an empty path and the longest position, 2147483647. For name "sn", file
// "sn.txt" and kind "char" that is 12 bytes, four commas and ten digits, 26 in all, which leaves
// 259 - 26 = 233 bytes for the path.
std::size_t LongestStorableListPath(const IdItem& item) {
  IdItem probe;
  plat::CopyBounded(probe.name, item.name);
  plat::CopyBounded(probe.fileName, item.fileName);
  probe.kind = item.kind;
  probe.nextListIndex = std::numeric_limits<std::int32_t>::max();
  const std::size_t rest = FormatItemLine(kSourceListFile, probe).size();
  return rest < kTextSize - 1 ? kTextSize - 1 - rest : 0;
}

std::string ModeCaption(std::int32_t sourceMode) {
  char caption[64];
  switch (sourceMode) {
    case kSourceListFile:
      std::snprintf(caption, sizeof caption, "VelkSN ID List Mode %s", "V2.0");
      break;
    case kSourceScan:
      std::snprintf(caption, sizeof caption, "VelkSN Scan Mode %s", "V2.0");
      break;
    case kSourceAutoIncrease:
      std::snprintf(caption, sizeof caption, "VelkSN Auto Increase Mode %s", "V2.0");
      break;
    default:
      return {};
  }
  return caption;
}

int ReadConfiguration(const char* iniPath, StationConfig& config, IdListLoader loader) {
  const IniParasor ini(iniPath);
  StationSettings& s = config.settings;
  s = StationSettings{};
  config.items.clear();
  config.readItems.clear();
  config.itemLines.clear();
  config.problems.clear();
  config.label = LabelSettings{};
  config.fileRead = ini.readResult();
  config.failedLine = ini.failedLine();
  config.encoding = ini.encoding();
  // Nothing is taken from a file that was understood only in part; the settings stay at the
  // struct's defaults.
  if (config.fileRead != kIniRead) return kConfigUnreadable;

  // These four become 0 when the key is missing, whatever the struct's default. Verify and
  // SkipLimit are assigned only when found, and otherwise keep 1 and 100.
  s.sourceMode = OptionInt(ini, plat::kSettingMode);
  s.operatingMode = OptionInt(ini, plat::kSettingOperatingMode);
  s.autoOp = OptionInt(ini, plat::kSettingAutoOperation);
  s.noRead = OptionInt(ini, plat::kSettingNoRead);
  char verify[kTextSize] = {};
  if (ini.GetOptionValue(plat::kSettingVerify.name, verify) != 0) s.verify = TextToInt(verify);
  char skipLimit[kTextSize] = {};
  if (ini.GetOptionValue(plat::kSettingSkipLimit.name, skipLimit) != 0)
    s.skipLimit = TextToInt(skipLimit);
  char poolLowWarn[kTextSize] = {};
  if (ini.GetOptionValue(plat::kSettingPoolLowWarn.name, poolLowWarn) != 0) {
    s.poolLowWarn = std::max(0, TextToInt(poolLowWarn));
  }
  if (s.noRead == 2) s.operatingMode = 0;  // "always" leaves no way out of write mode
  // path and pool must be set before the item loop: FillReadItem prefixes the path, and FromPool
  // decides whether list files are loaded.
  char path[kTextSize] = {};
  ini.GetOptionValue(plat::kSettingPath.name, path);
  plat::CopyBounded(s.path, path);
  char pool[kTextSize] = {};
  ini.GetOptionValue(plat::kSettingPool.name, pool);
  plat::CopyBounded(s.pool, pool);
  ReadLabelSettings(ini, config.label);
  ReadItemLowWarn(ini, config.itemLowWarn);

  const char* section = ItemSectionOf(s.sourceMode);
  // The check runs after the options are read, so the caller has the settings even with
  // kConfigLineTooLong, and before any item is built. An unknown mode has no section to check.
  for (const char* checked : {plat::kOptionSection, section}) {
    if (checked != nullptr && ini.CountLongLines(checked) > 0) {
      plat::DebugPrintf("velkids.ini: [%s] has a line longer than %zu bytes in one field", checked,
                        kTextSize - 1);
      return kConfigLineTooLong;
    }
  }
  NoteOtherModeSections(ini, s.sourceMode, config.problems);
  if (section == nullptr) return kConfigOk;

  std::int32_t keyLine = -1;
  for (const IniSectionLine& line : ini.SectionLines(section)) {
    ConfigProblem problem;
    problem.section = section;
    problem.line = line.line;
    problem.text = line.text;
    if (!line.keyed) {
      problem.kind = line.kind == IniEntry::kUnread ? ConfigProblemKind::kNoBracket
                                                    : ConfigProblemKind::kNoEquals;
      config.problems.push_back(std::move(problem));
      continue;
    }
    ++keyLine;
    // Refused lines take up no place, since the limit counts the items built. Key lines after this
    // point are neither read nor added to the problems.
    if (config.items.size() == kMaxItems) {
      plat::DebugPrintf(
          "velkids.ini: [%s] has more than %zu items; the station serves the first %zu", section,
          kMaxItems, kMaxItems);
      break;
    }
    const std::vector<std::string> f = SplitItemLine(line.value);
    if (f.size() < 3 && s.sourceMode == kSourceListFile) {
      // A list file line is an error the operator must fix before the
      // station starts.
      return kConfigBadListLine;
    }
    if (!CheckItemFields(s.sourceMode, f, problem)) {
      config.problems.push_back(std::move(problem));
      continue;
    }
    // The reference holds for this pass only: another emplace_back may move the elements, so the
    // loader must not add items to config either.
    IdItem& item = config.items.emplace_back();
    config.itemLines.push_back(keyLine);
    plat::CopyBounded(item.name, f[0]);
    plat::CopyBounded(item.fileName, f[1]);
    item.kind = KindOf(f[2]);
    switch (s.sourceMode) {
      case kSourceListFile:
        if (f.size() >= 4) plat::CopyBounded(item.listPath, f[3]);
        // Name, file name and kind must be copied by now, as they decide the room left. The item
        // is already in the list, so all three lists are emptied together.
        if (std::strlen(item.listPath) > LongestStorableListPath(item)) {
          plat::DebugPrintf(
              "velkids.ini: [%s] item %s: list path too long to store every list "
              "position (at most %zu bytes)",
              section, item.name, LongestStorableListPath(item));
          config.items.clear();
          config.readItems.clear();
          config.itemLines.clear();
          return kConfigLineTooLong;
        }
        // A line without a position field loads no list. The position is set after the loader has
        // run, so nothing the loader does can replace it.
        if (f.size() >= 5) {
          item.nextListIndex = TextToInt(f[4].c_str());
          if (item.listPath[0] != '\0' && loader != nullptr && !s.FromPool()) {
            loader(item.idList, item.listPath);
          }
          item.idList.currentIndex = item.nextListIndex;
        }
        break;
      case kSourceScan:
        if (f.size() >= 4) plat::CopyBounded(item.pattern, f[3]);
        break;
      case kSourceAutoIncrease:
        if (f.size() >= 5) {
          item.increase = TextToInt(f[3].c_str());
          item.radix = TextToInt(f[4].c_str());
        }
        if (f.size() >= 6) plat::CopyBounded(item.pattern, f[5]);
        if (f.size() >= 7) plat::CopyBounded(item.value, f[6]);
        break;
      default:
        break;
    }
    // Added once per item, so readItems[i] and items[i] stay a pair.
    FillReadItem(s, item, config.readItems.emplace_back());
  }
  return kConfigOk;
}

int WriteConfiguration(const char* iniPath, const StationConfig& config) {
  // The file is parsed again here, so changes made on disk since ReadConfiguration are the base
  // for the new values.
  IniParasor ini(iniPath);
  const StationSettings& s = config.settings;
  char number[16];
  std::snprintf(number, sizeof number, "%d", s.operatingMode);
  ini.SetOptionValue(plat::kSettingOperatingMode.name, number);
  std::snprintf(number, sizeof number, "%d", s.autoOp);
  ini.SetOptionValue(plat::kSettingAutoOperation.name, number);
  std::snprintf(number, sizeof number, "%d", s.noRead);
  ini.SetOptionValue(plat::kSettingNoRead.name, number);

  if (const char* section = ItemSectionOf(s.sourceMode); section != nullptr) {
    for (std::size_t i = 0; i < config.items.size(); ++i) {
      const std::size_t keyLine =
          i < config.itemLines.size() ? static_cast<std::size_t>(config.itemLines[i]) : i;
      const std::string line = FormatItemLine(s.sourceMode, config.items[i]);
      if (line.size() >= kTextSize) {
        // A cut line would lose its last fields (the list position or the
        // counter value); the old line stays instead.
        plat::DebugPrintf("velkids.ini: item %zu line of %zu bytes is too long to store", i,
                          line.size());
        continue;
      }
      ini.SetSectionValue(section, static_cast<int>(keyLine), line.c_str());
    }
  }
  return ini.Save();
}

}  // namespace velk
