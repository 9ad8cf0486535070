// The station's configuration file: the settings of the option section and
// the item lines of the current source mode, read into items and read items
// and written back.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "config/item.h"
#include "config/label_settings.h"
#include "config/text_encoding.h"
#include "platform/settings_table.h"

namespace velk {

// The input panel serves ten rows; key lines past the tenth are ignored.
inline constexpr std::size_t kMaxItems = 10;

struct StationSettings {
  std::int32_t sourceMode = kSourceListFile;
  std::int32_t operatingMode = 0;  // 0 write, otherwise read
  std::int32_t autoOp = 0;         // non-zero: a device arrival starts the operation
  std::int32_t noRead = 0;         // 0 off, 1 chosen by the operator, 2 always
  std::int32_t verify = 1;         // non-zero: a burn reads every transfer back before
                                   // it flags and finishes the device (key "Verify";
                                   // a missing key means on)
  // Key "SkipLimit": how many values the burn record already holds one burn
  // may pass over in list files and counters before it is refused (a list
  // that is mostly used is probably the wrong one).
  std::int32_t skipLimit = 100;
  // Key "PoolLowWarn": with the pool, an item with fewer free values than
  // this is said in red at start and after every burn while it stays so;
  // 0 (or a key that is missing or not positive): never.
  std::int32_t poolLowWarn = 0;
  char path[kTextSize] = {};  // folder inside the image for every item file
  // Key "pool": a PostgreSQL connection string. When set, list file items
  // take their values from the ID pool several stations share, and their
  // list files are not read.
  char pool[kTextSize] = {};
  bool FromPool() const { return pool[0] != '\0'; }
};

// What the station does not read of velkids.ini, said to the operator at
// start (ConfigProblemText): an item line it cannot read whole (the item is
// left out and its line stays in the file as written), or a section of
// another source mode, which is never read.
enum class ConfigProblemKind : std::int32_t {
  kNoEquals,          // a line without '='
  kNoBracket,         // a '[' without a ']' after it
  kTooFewFields,      // fewer than three fields (scan and auto increase)
  kTooManyFields,     // limit: the fields the mode has
  kUnknownKind,       // field 3 is neither char nor mac
  kNotANumber,        // field: a decimal number is wanted
  kFieldTooLong,      // field longer than limit bytes
  kOtherModeSection,  // section: items of another source mode
};

struct ConfigProblem {
  ConfigProblemKind kind = ConfigProblemKind::kNoEquals;
  std::string section;     // the item section, or the section not read
  std::int32_t line = 0;   // in the file, from 1
  std::string text;        // the line as written
  std::int32_t field = 0;  // from 1
  std::string fieldText;
  std::int32_t limit = 0;
};

// A line of the [PoolLowWarn] section: an item's own bound, which wins
// over the option section's PoolLowWarn.
struct ItemLowWarn {
  std::string item;  // the item's name (field 1 of its line), station text
  std::int32_t bound = 0;
};

struct StationConfig {
  StationSettings settings;
  // The [PoolLowWarn] section's lines, in file order.
  std::vector<ItemLowWarn> itemLowWarn;
  std::vector<IdItem> items;
  std::vector<ReadItem> readItems;
  LabelSettings label;  // the [label] section
  // For each item, the index of its line among the key lines of its
  // section (the items leave out lines the station cannot read). Empty:
  // item i is key line i.
  std::vector<std::int32_t> itemLines;
  std::vector<ConfigProblem> problems;
  // How velkids.ini was read (kIniRead, kIniMalformed, kIniUnspellable, kIniNul of
  // config/ini_parasor.h), where reading failed, and the encoding it was
  // taken to be in.
  int fileRead = 0;
  std::size_t failedLine = 0;
  TextEncoding encoding = TextEncoding::kSevenBit;
};

// Loads an item's ID list from a file; returns 1 when loaded, 0 otherwise
// (the list is then unchanged). It is called while list refers to the item
// being read, the last of config.items.
using IdListLoader = std::function<int(IdList& list, const char* path)>;

// Results of ReadConfiguration.
inline constexpr int kConfigOk = 0;  // also with problems: the station says them and goes on
inline constexpr int kConfigBadListLine = 1;  // a list file line with fewer than three fields
inline constexpr int kConfigLineTooLong = 2;  // an option or item line does not fit 259 bytes
// The file is not text the station can read (config.fileRead says why):
// it is not used, so every setting is 0 and there are no items, and it is
// never saved over.
inline constexpr int kConfigUnreadable = 3;

// Reads the settings and the items of the current source mode from the file
// at iniPath (a missing file gives every setting 0 and no items). In list
// file mode each item's list is loaded with loader (when not null). Returns
// kConfigOk; kConfigBadListLine, with config holding the items read before
// the bad line; or kConfigLineTooLong, in any source mode, when a key line
// of the option section or of the mode's item section holds a key, value or
// comment longer than 259 bytes, or, in list file mode, a line whose list
// path leaves no room for every list position it may have to store, with
// config holding the settings and no items (reading such a line would give
// an item a different list position or counter, or leave it out; storing
// it could fail later and hand out burned IDs again after a restart). After either error the
// station must say "Error in reading the file velkids.ini" and end without saving.
int ReadConfiguration(const char* iniPath, StationConfig& config, IdListLoader loader);

// Writes the operating mode, the automatic operation, the no-read option and
// the item lines of the current source mode back into the file at iniPath,
// keeping every other line as it is on disk now. The file is replaced
// atomically. Returns 0, or 1 when the file could not be written.
int WriteConfiguration(const char* iniPath, const StationConfig& config);

// An item's kind from its line's kind field: "mac" in any case is a MAC
// address, anything else text.
std::int32_t KindOf(const std::string& field);

// The fields of an item line: split at ',' and trimmed; never empty.
std::vector<std::string> SplitItemLine(std::string_view text);

// The item line of item in the given source mode, as the file stores it.
// Empty for a source mode without items.
std::string FormatItemLine(std::int32_t sourceMode, const IdItem& item);

// The longest list file path item's "filelist" line can carry and still be
// saved whatever its list position becomes: a line is stored only when it
// fits 259 bytes, so a longer one would keep an old position in the file.
std::size_t LongestStorableListPath(const IdItem& item);

// The red text that tells the operator of a problem, in the language
// strings.
std::string ConfigProblemText(const ConfigProblem& problem);

// The red text that tells the operator why the file at path (velkids.ini
// or velksn.lan) was not used: read (kIniMalformed, kIniUnspellable or kIniNul),
// the line where it failed and the encoding it was taken to be in.
std::string UnreadableFileText(const std::string& path, int read, std::size_t line,
                               TextEncoding encoding);

// The window caption of a source mode; empty for an unknown mode.
std::string ModeCaption(std::int32_t sourceMode);

// The item section of a source mode; nullptr for a mode the station does
// not know.
const char* ItemSectionOf(std::int32_t sourceMode);

// Copies the value of key (an option of platform/settings_table.h) in the
// velkids.ini at iniPath into value (station text). Returns 1 when the key
// is there, 0 when the file or the key is missing or key is no option of
// the file; value is then empty. Code outside config/ reads options only
// through this.
int ReadOption(const char* iniPath, const plat::Setting& key, char (&value)[kTextSize]);

// Several options of one velkids.ini, read from one reading of the file
// (each as ReadOption reads it).
struct OptionRead {
  const plat::Setting& key;
  char (&value)[kTextSize];
};
void ReadOptions(const char* iniPath, std::initializer_list<OptionRead> reads);

// The PoolLowWarn bound of the item named item (station text): its own
// line of the [PoolLowWarn] section, matched as keys are (without regard
// to case; the first wins), else the option section's PoolLowWarn; 0 (or
// less) when its free values are never said to run low.
std::int32_t PoolLowWarnFor(const StationConfig& config, std::string_view item);

// Text read as the C library's atoi reads it (leading white space, a sign,
// decimal digits; anything else gives 0), clamped to the 32-bit range.
std::int32_t TextToInt(const char* text);

}  // namespace velk
