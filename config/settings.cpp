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

namespace velk {
namespace {

const char* SectionOf(std::int32_t sourceMode) {
  switch (sourceMode) {
    case kSourceListFile:
      return "filelist";
    case kSourceScan:
      return "scan";
    case kSourceAutoIncrease:
      return "auto";
    default:
      return nullptr;
  }
}

std::int32_t OptionInt(const IniParasor& ini, const char* key) {
  char buffer[kTextSize] = {};
  ini.GetOptionValue(key, buffer);
  return TextToInt(buffer);
}

void FillReadItem(const StationSettings& settings, const IdItem& item, ReadItem& read) {
  plat::CopyBounded(read.name, item.name);
  std::string path(settings.path);
  path += item.fileName;
  plat::CopyBounded(read.path, path);
}

}  // namespace

std::int32_t KindOf(const std::string& field) {
  return plat::FoldUpper(field) == "MAC" ? kKindMac : kKindText;
}

std::int32_t TextToInt(const char* text) {
  if (text == nullptr) return 0;
  errno = 0;
  const long long n = std::strtoll(text, nullptr, 10);
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(n);
}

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

  s.sourceMode = OptionInt(ini, "mode");
  s.operatingMode = OptionInt(ini, "RW");
  s.autoOp = OptionInt(ini, "autoop");
  s.noRead = OptionInt(ini, "BurnFlag");
  char verify[kTextSize] = {};
  if (ini.GetOptionValue("Verify", verify) != 0) s.verify = TextToInt(verify);
  char skipLimit[kTextSize] = {};
  if (ini.GetOptionValue("SkipLimit", skipLimit) != 0) s.skipLimit = TextToInt(skipLimit);
  if (s.noRead == 2) s.operatingMode = 0;  // "always" leaves no way out of write mode
  char path[kTextSize] = {};
  ini.GetOptionValue("path", path);
  plat::CopyBounded(s.path, path);
  char pool[kTextSize] = {};
  ini.GetOptionValue("pool", pool);
  plat::CopyBounded(s.pool, pool);
  ReadLabelSettings(ini, config.label);

  const char* section = SectionOf(s.sourceMode);
  for (const char* checked : {"option", section}) {
    if (checked != nullptr && ini.CountLongLines(checked) > 0) {
      plat::DebugPrintf("velkids.ini: [%s] has a line longer than %zu bytes in one field", checked,
                        kTextSize - 1);
      return kConfigLineTooLong;
    }
  }
  if (section == nullptr) return kConfigOk;
  std::vector<std::string> lines;
  ini.GetSectionValues(section, lines);
  if (lines.size() > kMaxItems) {
    plat::DebugPrintf("velkids.ini: [%s] has %zu items; the station serves the first %zu", section,
                      lines.size(), kMaxItems);
    lines.resize(kMaxItems);
  }

  for (const std::string& line : lines) {
    const std::vector<std::string> f = SplitItemLine(line);
    if (f.size() < 3) {
      // A list file line is an error the operator must fix; in the other
      // modes reading stops here and the later lines get no item at all.
      return s.sourceMode == kSourceListFile ? kConfigBadListLine : kConfigOk;
    }
    IdItem& item = config.items.emplace_back();
    plat::CopyBounded(item.name, f[0]);
    plat::CopyBounded(item.fileName, f[1]);
    item.kind = KindOf(f[2]);
    switch (s.sourceMode) {
      case kSourceListFile:
        if (f.size() >= 4) plat::CopyBounded(item.listPath, f[3]);
        if (std::strlen(item.listPath) > LongestStorableListPath(item)) {
          plat::DebugPrintf(
              "velkids.ini: [%s] item %s: list path too long to store every list "
              "position (at most %zu bytes)",
              section, item.name, LongestStorableListPath(item));
          config.items.clear();
          config.readItems.clear();
          return kConfigLineTooLong;
        }
        if (f.size() >= 5) {
          // A negative position is meaningless; the list starts at its top.
          item.nextListIndex = std::max<std::int32_t>(0, TextToInt(f[4].c_str()));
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
    FillReadItem(s, item, config.readItems.emplace_back());
  }
  return kConfigOk;
}

int WriteConfiguration(const char* iniPath, const StationConfig& config) {
  IniParasor ini(iniPath);
  const StationSettings& s = config.settings;
  char number[16];
  std::snprintf(number, sizeof number, "%d", s.operatingMode);
  ini.SetOptionValue("RW", number);
  std::snprintf(number, sizeof number, "%d", s.autoOp);
  ini.SetOptionValue("autoop", number);
  std::snprintf(number, sizeof number, "%d", s.noRead);
  ini.SetOptionValue("BurnFlag", number);

  if (const char* section = SectionOf(s.sourceMode); section != nullptr) {
    for (std::size_t i = 0; i < config.items.size(); ++i) {
      const std::string line = FormatItemLine(s.sourceMode, config.items[i]);
      if (line.size() >= kTextSize) {
        // A cut line would lose its last fields (the list position or the
        // counter value); the old line stays instead.
        plat::DebugPrintf("velkids.ini: item %zu line of %zu bytes is too long to store", i,
                          line.size());
        continue;
      }
      ini.SetSectionValue(section, static_cast<int>(i), line.c_str());
    }
  }
  return ini.Save();
}

}  // namespace velk
