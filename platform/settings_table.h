// Every setting the station's programs read, in one table: the keys of
// velkids.ini's option and label sections and the environment variables, each with
// where it lives, its type, its default and what it does. Code reads a
// setting only through its entry here (the key or variable's name is never
// spelt anywhere else), and the help texts, the manual pages and the
// configuration reference are checked against this table.
//
// It lives at the bottom of the layers because the readers span them all:
// the code page and the debug channel here in platform/, the simulator
// folder in wire/, the transfer bounds in the transport plug-in, the rest
// in config/ and above.
#pragma once

namespace plat {

enum class SettingType {
  kNumber,        // decimal, read as C's atoi reads it
  kMilliseconds,  // a decimal number of milliseconds
  kFlag,          // on or off
  kText,
  kPath,        // a file or folder
  kConnection,  // a libpq connection string
  kUsbIds,      // "vvvv:pppp" pairs, separated by spaces or commas
};

// The programs a setting is documented for (Setting::readers): their help
// and manual pages name it. Settings of the platform layer (the code page,
// the debug channel) reach every program; they are documented for the
// station.
inline constexpr unsigned kReadByStation = 1;    // VelkSN and its tools
inline constexpr unsigned kReadBySimulator = 2;  // velk-devsim
inline constexpr unsigned kReadByUdevRules = 4;  // velksn-udev-rules

// velkids.ini's sections: the options, and the item section of each
// source mode.
inline constexpr const char* kOptionSection = "option";
inline constexpr const char* kListFileSection = "filelist";
inline constexpr const char* kScanSection = "scan";
inline constexpr const char* kAutoIncreaseSection = "auto";
// The gang station's slots, a line each (config/slots.h): the keys are
// the slots' names, so the table holds no entry for them.
inline constexpr const char* kSlotsSection = "slots";
// An item's own PoolLowWarn, a line each: the item's name, '=', the bound
// (config/settings.h, PoolLowWarnFor); the keys are the items' names.
inline constexpr const char* kPoolLowWarnSection = "PoolLowWarn";
// Labels for verified units (config/label_settings.h).
inline constexpr const char* kLabelSection = "label";

// Every section of velkids.ini the station reads.
inline constexpr const char* kSections[] = {
    kOptionSection, kListFileSection, kScanSection,        kAutoIncreaseSection,
    kSlotsSection,  kLabelSection,    kPoolLowWarnSection,
};

struct Setting {
  const char* name;
  const char* section;  // velkids.ini's section; nullptr: an environment variable
  SettingType type;
  const char* defaultValue;  // as the configuration reference states it
  const char* meaning;
  unsigned readers;

  constexpr bool IsEnvironment() const { return section == nullptr; }
};

// One entry a block: name, section (nullptr: the environment), type and
// default; meaning; the programs it is documented for.
// clang-format off
// velkids.ini's option section.
inline constexpr Setting kSettingMode{
    "mode", kOptionSection, SettingType::kNumber, "0",
    "the source mode: 0 list file, 1 scan, 2 auto increase; fixed while the station runs",
    kReadByStation};
inline constexpr Setting kSettingOperatingMode{
    "RW", kOptionSection, SettingType::kNumber, "0",
    "the operating mode: 0 write, any other number read; saved",
    kReadByStation};
inline constexpr Setting kSettingAutoOperation{
    "autoop", kOptionSection, SettingType::kNumber, "0",
    "non-zero: an arriving device is burned or read back at once; saved",
    kReadByStation};
inline constexpr Setting kSettingNoRead{
    "BurnFlag", kOptionSection, SettingType::kNumber, "0",
    "the no-read flag: 0 off, 1 on (the operator's box), 2 always on; saved",
    kReadByStation};
inline constexpr Setting kSettingPath{
    "path", kOptionSection, SettingType::kText, "",
    "the folder inside the image put before every item's file name, as it stands",
    kReadByStation};
inline constexpr Setting kSettingVerify{
    "Verify", kOptionSection, SettingType::kNumber, "1",
    "non-zero: a burn reads every transfer back and compares it",
    kReadByStation};
inline constexpr Setting kSettingSkipLimit{
    "SkipLimit", kOptionSection, SettingType::kNumber, "100",
    "how many values the record already holds one burn may pass over",
    kReadByStation};
inline constexpr Setting kSettingJournal{
    "Journal", kOptionSection, SettingType::kNumber, "on",
    "the burn record velkjournal.db: a missing key means on, 0 turns it off",
    kReadByStation};
inline constexpr Setting kSettingPool{
    "pool", kOptionSection, SettingType::kConnection, "",
    "the shared ID pool (PostgreSQL) list file items take their values from",
    kReadByStation};
inline constexpr Setting kSettingStation{
    "station", kOptionSection, SettingType::kText, "the host name",
    "the name the station is known by in the pool",
    kReadByStation};
inline constexpr Setting kSettingPoolTimeout{
    "PoolTimeout", kOptionSection, SettingType::kMilliseconds, "5000",
    "the bound of each of a burn's statements on the pool, kept within 200 to 30000",
    kReadByStation};
inline constexpr Setting kSettingPoolLowWarn{
    "PoolLowWarn", kOptionSection, SettingType::kNumber, "0",
    "with the pool: items with fewer free values than this are said in red (0: never); "
    "an item's own line NAME=N in the [PoolLowWarn] section wins over it",
    kReadByStation};

// velkids.ini's label section.
inline constexpr Setting kSettingLabelTemplate{
    "Template", kLabelSection, SettingType::kPath, "",
    "the label template (relative: in the station folder); .zpl printer text, else a layout",
    kReadByStation};
inline constexpr Setting kSettingLabelPrinter{
    "Printer", kLabelSection, SettingType::kText, "",
    "where labels go: file:DIR, raw:HOST:PORT or cups:QUEUE",
    kReadByStation};
inline constexpr Setting kSettingLabelRequired{
    "LabelRequired", kLabelSection, SettingType::kNumber, "0",
    "non-zero: no unit is burned while a label is kept unprinted",
    kReadByStation};
inline constexpr Setting kSettingPrinterTimeout{
    "PrinterTimeout", kLabelSection, SettingType::kMilliseconds, "5000",
    "the bound of one attempt to reach the printer, kept within 100 to 60000",
    kReadByStation};

// The environment.
inline constexpr Setting kEnvStationDir{
    "VELKSN_STATION_DIR", nullptr, SettingType::kPath, "",
    "the station folder, when --station-dir names none",
    kReadByStation};
inline constexpr Setting kEnvDebug{
    "VELKSN_DEBUG", nullptr, SettingType::kFlag, "off",
    "1: the developer's debug lines also go to standard error",
    kReadByStation};
inline constexpr Setting kEnvSimulation{
    "VELKSN_SIMULATION", nullptr, SettingType::kFlag, "off",
    "set to anything but empty or 0: watch simulated devices as well as USB ones",
    kReadByStation};
inline constexpr Setting kEnvSimDir{
    "VELKSN_SIM_DIR", nullptr, SettingType::kPath,
    "$XDG_RUNTIME_DIR/velksn-sim, else /tmp/velksn-sim-UID (Windows: "
    "%LOCALAPPDATA%\\velksn-sim, else %TEMP%\\velksn-sim)",
    "the simulator folder",
    kReadByStation | kReadBySimulator};
inline constexpr Setting kEnvCodePage{
    "VELKSN_CODEPAGE", nullptr, SettingType::kNumber, "the system's",
    "forces the station's code page (936, 65001, ...)",
    kReadByStation};
inline constexpr Setting kEnvTransferTimeout{
    "VELKSN_TRANSFER_TIMEOUT_MS", nullptr, SettingType::kMilliseconds, "5000",
    "the longest a device transfer may take (1 to 600000)",
    kReadByStation};
inline constexpr Setting kEnvUsbHandshakeTimeout{
    "VELKSN_USB_TIMEOUT_HANDSHAKE_MS", nullptr, SettingType::kMilliseconds, "5000",
    "a real device's bound for the greeting's transfers",
    kReadByStation};
inline constexpr Setting kEnvUsbWriteTimeout{
    "VELKSN_USB_TIMEOUT_WRITE_MS", nullptr, SettingType::kMilliseconds, "10000",
    "a real device's bound for a write's transfers",
    kReadByStation};
inline constexpr Setting kEnvUsbReadTimeout{
    "VELKSN_USB_TIMEOUT_READ_MS", nullptr, SettingType::kMilliseconds, "5000",
    "a real device's bound for a read's transfers",
    kReadByStation};
inline constexpr Setting kEnvUsbSetFlagTimeout{
    "VELKSN_USB_TIMEOUT_SETFLAG_MS", nullptr, SettingType::kMilliseconds, "10000",
    "a real device's bound for setting the no-read flag",
    kReadByStation};
inline constexpr Setting kEnvUsbFinishTimeout{
    "VELKSN_USB_TIMEOUT_FINISH_MS", nullptr, SettingType::kMilliseconds, "30000",
    "a real device's bound for finishing the burn",
    kReadByStation};
inline constexpr Setting kEnvUsbIds{
    "VELKSN_USB_IDS", nullptr, SettingType::kUsbIds, "",
    "more USB ids to take for the station's devices",
    kReadByStation | kReadByUdevRules};
inline constexpr Setting kEnvUdevRules{
    "VELKSN_UDEV_RULES", nullptr, SettingType::kPath, "/etc/udev/rules.d/70-velksn.rules",
    "the udev rule --check-devices reads",
    kReadByStation};
inline constexpr Setting kEnvSameUnitWindow{
    "VELKSN_SAME_UNIT_WINDOW_MS", nullptr, SettingType::kMilliseconds, "5000",
    "how long a unit without a serial number that comes back counts as the one just "
    "finished (0 to 600000)",
    kReadByStation};
inline constexpr Setting kEnvStepTimes{
    "VELKSN_STEP_TIMES", nullptr, SettingType::kPath, "",
    "a file to which each burn step's time in microseconds is appended, for profiling",
    kReadByStation};
// clang-format on

// The whole table, velkids.ini's keys first.
inline constexpr const Setting* kSettings[] = {
    &kSettingMode,
    &kSettingOperatingMode,
    &kSettingAutoOperation,
    &kSettingNoRead,
    &kSettingPath,
    &kSettingVerify,
    &kSettingSkipLimit,
    &kSettingJournal,
    &kSettingPool,
    &kSettingStation,
    &kSettingPoolTimeout,
    &kSettingPoolLowWarn,
    &kSettingLabelTemplate,
    &kSettingLabelPrinter,
    &kSettingLabelRequired,
    &kSettingPrinterTimeout,
    &kEnvStationDir,
    &kEnvDebug,
    &kEnvSimulation,
    &kEnvSimDir,
    &kEnvCodePage,
    &kEnvTransferTimeout,
    &kEnvUsbHandshakeTimeout,
    &kEnvUsbWriteTimeout,
    &kEnvUsbReadTimeout,
    &kEnvUsbSetFlagTimeout,
    &kEnvUsbFinishTimeout,
    &kEnvUsbIds,
    &kEnvUdevRules,
    &kEnvSameUnitWindow,
    &kEnvStepTimes,
};

// The value of an environment setting as the process was given it; nullptr
// when it is not set (or setting is a velkids.ini key). An empty value is
// set: each reader says what empty means.
const char* EnvironmentValue(const Setting& setting);

}  // namespace plat
