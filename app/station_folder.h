// The station folder: where the station reads and writes its own files,
// apart from the program folder its programs and components are loaded
// from (an installed program folder may not be written). Which folder it is:
//   1. the program folder, when it holds velkids.ini (as it always did);
//   2. the folder --station-dir names;
//   3. else the folder VELKSN_STATION_DIR names;
//   4. else the program folder, when no sample setup lies beside it (a
//      program folder put together by hand or by the build, not installed);
//   5. else the user's data folder (plat::UserDataFolder("VelkSN")).
// A station folder without velkids.ini is set up from the sample setup
// beside the program (kSampleSetup) on the station's first start.
#pragma once

#include <string>

namespace velk {

// The setup a new station folder starts from, under the program folder.
inline constexpr const char* kSampleSetup = "examples/list-file";

// Results of the functions below.
inline constexpr int kStationFolderOk = 0;
inline constexpr int kStationFolderClash = 1;        // --station-dir beside a velkids.ini
inline constexpr int kStationFolderUnknown = 2;      // no folder can be named
inline constexpr int kStationFolderNoSample = 3;     // nothing to set a new one up from
inline constexpr int kStationFolderCannotMake = 4;   // the folder or a file cannot be made
inline constexpr int kStationFolderNotWritable = 5;  // a file cannot be written there
inline constexpr int kStationFolderNoStation = 6;    // a tool found no velkids.ini there

// What decides the choice, gathered from the file system and environment.
struct StationFolderFacts {
  std::string programFolder;        // with a trailing separator
  bool programHoldsIni = false;     // velkids.ini beside the program
  bool programHoldsSample = false;  // the sample setup beside the program
  std::string option;               // --station-dir, made absolute; empty when not given
  bool optionIsProgramFolder = false;
  std::string variable;  // VELKSN_STATION_DIR, made absolute; empty when unset
  std::string userData;  // plat::UserDataFolder; empty when there is none
};

struct StationFolderChoice {
  std::string folder;        // with a trailing separator
  bool own = false;          // the program folder itself
  bool makeParents = false;  // missing folders above it may be made (the user's data folder)
  std::string namedBy;       // what named it, for messages
};

// Applies the rule above. Returns kStationFolderOk with choice set;
// kStationFolderClash or kStationFolderUnknown with error set.
int ChooseStationFolder(const StationFolderFacts& facts, StationFolderChoice& choice,
                        std::string& error);

// Gathers the facts for the option (empty when not given) from the program
// folder and the environment. False with error set when the option or the
// variable names a folder whose parent cannot be found.
bool GatherStationFolderFacts(const std::string& option, StationFolderFacts& facts,
                              std::string& error);

// Makes folder (with a trailing separator) a station folder when it holds
// no velkids.ini yet: creates it (mode 0700) and, with makeParents, the
// missing folders above it, and copies the sample setup at sample (with a
// trailing separator) into it, velkids.ini last. Nothing that exists is
// ever replaced, and every file appears whole (written under a temporary
// name and renamed into place only where its name is free), so stations
// started at once each find a complete setup. Then checks that a file can
// be written there. Returns kStationFolderOk, or kStationFolderNoSample,
// kStationFolderCannotMake or kStationFolderNotWritable with error set (a
// setup cut short leaves only whole files, and no velkids.ini).
int SetUpStationFolder(const std::string& folder, const std::string& sample, bool makeParents,
                       std::string& error);

// The station program's whole step: chooses the station folder for option,
// sets it up when setUp (the station itself; the tools only look, and
// refuse a folder without velkids.ini with kStationFolderNoStation), and
// makes it the station folder (plat::SetStationFolder). Returns
// kStationFolderOk or a result above, with error set to a sentence for the
// operator.
int PrepareStationFolder(const std::string& option, bool setUp, std::string& error);

}  // namespace velk
