#include "app/station_folder.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dir_listing.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/open_file.h"
#include "platform/paths.h"
#include "platform/private_file.h"
#include "platform/settings_table.h"

namespace velk {
namespace {

constexpr const char* kIniName = "velkids.ini";
// A sample deeper than this is not a station setup.
constexpr int kDeepestSample = 8;

std::string WithSeparator(std::string folder) {
  if (!folder.empty() && !plat::IsPathSeparator(folder.back())) folder += plat::kPathSeparator;
  return folder;
}

std::string WithoutSeparator(std::string folder) {
  while (folder.size() > 1 && plat::IsPathSeparator(folder.back())) folder.pop_back();
  return folder;
}

// The absolute form of a folder the operator named (relative to the current
// folder); empty when neither it nor its parent can be found.
std::string AbsoluteFolder(const std::string& named) {
  const std::string resolved = plat::ResolvedPath(WithoutSeparator(plat::NativePath(named)));
  return resolved.empty() ? resolved : WithSeparator(resolved);
}

std::string Reason() { return std::strerror(errno); }

int Fail(int result, std::string text, std::string& error) {
  error = std::move(text);
  return result;
}

// Puts a copy of the file from at to, unless something is there already.
// False with error set.
bool CopyIfAbsent(const std::string& from, const std::string& to, std::string& error) {
  if (plat::KindOfEntry(to) != plat::FileKind::kMissing) return true;
  std::string content;
  if (!plat::ReadWholeFile(from, content, UINT64_C(1) << 30)) {
    error = "cannot read the sample file " + from;
    return false;
  }
  std::string temp;
  plat::OpenFile file;
  if (!plat::OpenSaveTemporary(to, temp, file)) {
    error = "cannot write " + to + ": " + Reason();
    return false;
  }
  const bool written = file.WriteAt(0, content.data(), content.size()) && file.Close();
  const int placed = written ? plat::RenameIfAbsent(temp, to) : -1;
  const std::string why = Reason();
  if (placed != 1) plat::DeleteFileAt(temp);
  // Another start that placed it first (or cleared away this temporary file
  // as a leftover) has put a whole copy there.
  if (placed == -1 && plat::KindOfEntry(to) == plat::FileKind::kMissing) {
    error = "cannot write " + to + ": " + why;
    return false;
  }
  return true;
}

// Copies what the sample folder from holds into the folder to (both with a
// trailing separator), leaving out velkids.ini at the top; folders are made
// as needed, anything already in to stays.
bool CopySample(const std::string& from, const std::string& to, int depth, std::string& error) {
  if (depth > kDeepestSample) return true;
  std::vector<plat::ListedEntry> entries;
  {
    plat::DirListing listing;
    if (!listing.Open(from)) {
      error = "cannot list the sample folder " + from;
      return false;
    }
    plat::ListedEntry entry;
    while (listing.Next(entry)) {
      if (entry.name != "." && entry.name != "..") entries.push_back(entry);
    }
  }
  for (const plat::ListedEntry& entry : entries) {
    if (depth == 0 && entry.name == kIniName) continue;
    const std::string source = from + entry.name;
    const std::string target = to + entry.name;
    if (entry.isDirectory) {
      if (!plat::CreateFolder(target) && plat::KindOfFile(target) != plat::FileKind::kDirectory) {
        error = "cannot make the folder " + target + ": " + Reason();
        return false;
      }
      if (!CopySample(WithSeparator(source), WithSeparator(target), depth + 1, error)) {
        return false;
      }
    } else if (!CopyIfAbsent(source, target, error)) {
      return false;
    }
  }
  return true;
}

// Makes folder (no trailing separator) and, with parents, the folders above
// it that are missing. False with error set, naming the station folder.
bool MakeFolder(const std::string& folder, bool parents, const std::string& station,
                std::string& error) {
  if (plat::KindOfFile(folder) == plat::FileKind::kDirectory) return true;
  if (parents) {
    std::size_t cut = folder.size();
    while (cut > 0 && !plat::IsPathSeparator(folder[cut - 1])) --cut;
    if (cut > 1 && !MakeFolder(WithoutSeparator(folder.substr(0, cut)), true, station, error)) {
      return false;
    }
  }
  if (plat::CreatePrivateFolder(folder) == -1) {
    error = "cannot make the station folder " + station + ": " + Reason();
    return false;
  }
  if (plat::KindOfFile(folder) != plat::FileKind::kDirectory) {
    error = "cannot make the station folder " + station + ": " + folder + " is not a folder";
    return false;
  }
  return true;
}

// Whether a new file can be written in folder: one is made and removed.
bool CanWriteIn(const std::string& folder) {
  std::string temp;
  plat::OpenFile file;
  if (!plat::OpenSaveTemporary(folder + kIniName, temp, file)) return false;
  file.Close();
  plat::DeleteFileAt(temp);
  return true;
}

}  // namespace

int ChooseStationFolder(const StationFolderFacts& facts, StationFolderChoice& choice,
                        std::string& error) {
  choice = StationFolderChoice{};
  error.clear();
  if (facts.programHoldsIni) {
    // A station that lives beside its program stays there; naming another
    // folder as well is a mistake the operator should hear of.
    if (!facts.option.empty() && !facts.optionIsProgramFolder) {
      return Fail(kStationFolderClash,
                  "--station-dir " + facts.option + ": the program folder " + facts.programFolder +
                      " holds velkids.ini and is this station's folder; move that velkids.ini "
                      "to use another",
                  error);
    }
    choice = {facts.programFolder, true, false, "velkids.ini beside the program"};
    return kStationFolderOk;
  }
  if (!facts.option.empty()) {
    choice = {facts.option, false, false, "--station-dir"};
  } else if (!facts.variable.empty()) {
    choice = {facts.variable, false, false, plat::kEnvStationDir.name};
  } else if (!facts.programHoldsSample) {
    choice = {facts.programFolder, true, false, "the program folder (no sample setup beside it)"};
  } else if (!facts.userData.empty()) {
    choice = {facts.userData, false, true, "the user's data folder"};
  } else {
    return Fail(kStationFolderUnknown,
                "no station folder: the user has no data folder (no home folder is set); name "
                "one with --station-dir DIR or " +
                    std::string(plat::kEnvStationDir.name),
                error);
  }
  return kStationFolderOk;
}

bool GatherStationFolderFacts(const std::string& option, StationFolderFacts& facts,
                              std::string& error) {
  facts = StationFolderFacts{};
  facts.programFolder = plat::ProgramFolder();
  facts.programHoldsIni = plat::PathExists(facts.programFolder + kIniName);
  facts.programHoldsSample =
      plat::PathExists(plat::NativePath(facts.programFolder + kSampleSetup + "/" + kIniName));
  if (!option.empty()) {
    facts.option = AbsoluteFolder(option);
    if (facts.option.empty()) {
      error = "--station-dir " + option + ": neither the folder nor the one it lies in exists";
      return false;
    }
    facts.optionIsProgramFolder = plat::ResolvedPath(WithoutSeparator(facts.option)) ==
                                  plat::ResolvedPath(WithoutSeparator(facts.programFolder));
  }
  const char* variable = plat::EnvironmentValue(plat::kEnvStationDir);
  if (variable != nullptr && variable[0] != '\0') {
    facts.variable = AbsoluteFolder(variable);
    if (facts.variable.empty()) {
      error = std::string(plat::kEnvStationDir.name) + "=" + variable +
              ": neither the folder nor the one it lies in exists";
      return false;
    }
  }
  facts.userData = plat::UserDataFolder("VelkSN");
  return true;
}

int SetUpStationFolder(const std::string& folder, const std::string& sample, bool makeParents,
                       std::string& error) {
  error.clear();
  if (!plat::PathExists(folder + kIniName)) {
    if (!plat::PathExists(sample + kIniName)) {
      return Fail(kStationFolderNoSample,
                  "the station folder " + folder +
                      " holds no velkids.ini, and there is no sample setup (" + sample + kIniName +
                      ") to set it up from: put a velkids.ini there",
                  error);
    }
    if (!MakeFolder(WithoutSeparator(folder), makeParents, folder, error)) {
      return kStationFolderCannotMake;
    }
    // velkids.ini last: a station folder that holds it is complete.
    if (!CopySample(sample, folder, 0, error) ||
        !CopyIfAbsent(sample + kIniName, folder + kIniName, error)) {
      error = "cannot set up the station folder " + folder + ": " + error;
      return kStationFolderCannotMake;
    }
  }
  if (!CanWriteIn(folder)) {
    return Fail(kStationFolderNotWritable,
                "cannot write in the station folder " + folder + ": " + Reason(), error);
  }
  return kStationFolderOk;
}

int PrepareStationFolder(const std::string& option, bool setUp, std::string& error) {
  StationFolderFacts facts;
  if (!GatherStationFolderFacts(option, facts, error)) return kStationFolderUnknown;
  StationFolderChoice choice;
  if (const int r = ChooseStationFolder(facts, choice, error); r != kStationFolderOk) return r;
  // A station beside its program goes on exactly as it always did.
  if (choice.own) return kStationFolderOk;
  if (setUp) {
    const std::string sample = WithSeparator(plat::NativePath(facts.programFolder + kSampleSetup));
    if (const int r = SetUpStationFolder(choice.folder, sample, choice.makeParents, error);
        r != kStationFolderOk) {
      return r;
    }
  } else if (!plat::PathExists(choice.folder + kIniName)) {
    return Fail(kStationFolderNoStation,
                "no station in " + choice.folder + " (named by " + choice.namedBy +
                    "): it holds no velkids.ini; the station sets it up at its first start",
                error);
  }
  plat::SetStationFolder(choice.folder);
  return kStationFolderOk;
}

}  // namespace velk
