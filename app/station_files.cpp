#include "app/station_files.h"

#include "config/ini_parasor.h"
#include "config/settings.h"
#include "label/label_spool.h"
#include "platform/file_identity.h"
#include "platform/paths.h"
#include "record/station_journal.h"

namespace velk {

std::vector<StationFile> StationFiles() {
  const std::string journal = record::kJournalFileName;
  std::vector<StationFile> files;
  for (const std::string& name :
       {journal, journal + "-wal", journal + "-shm", journal + "-journal",
        std::string(record::kPoolSpoolFileName), std::string(label::kLabelSpoolFileName),
        std::string("velkids.ini"), std::string("velksn.lan")}) {
    files.push_back({name, false});
  }
  // The language file may also come with the program (see the start-up).
  files.push_back({"velksn.lan", true});
  for (const char* library : {"modhive", "eZub", "Dskap", "Dskap_ex"}) {
    files.push_back({std::string(library) + plat::kLibrarySuffix, true});
  }
  for (const char* program : {"imgweld", "velk-devsim", "VelkSN"}) {
    files.push_back({std::string(program) + plat::kProgramSuffix, true});
  }
  return files;
}

namespace {

// Whether path and file are one file: by identity, or by the path both
// would have.
bool SameFileOrPath(const std::string& path, const std::string& resolved, const std::string& file) {
  if (plat::SameFile(path, file)) return true;
  return !resolved.empty() && resolved == plat::ResolvedPath(file);
}

// The folders above path, from the nearest, as far as the root.
std::vector<std::string> FoldersAbove(const std::string& resolved) {
  std::vector<std::string> folders;
  std::string folder = resolved;
  for (;;) {
    const std::string above = plat::FolderOfPath(folder);
    if (above == folder || above == ".") break;
    folders.push_back(above);
    folder = above;
  }
  return folders;
}

// The ID list files of the "filelist" section, whatever the source mode, each
// as the station would open it and as it counts from the station folder.
struct NamedList {
  std::string written;  // as velkids.ini gives it
  std::string item;
  std::vector<std::string> paths;
};
std::vector<NamedList> ListFilesOfStation() {
  std::vector<NamedList> lists;
  const std::string station = plat::StationFolder();
  if (station.empty()) return lists;
  const IniParasor ini((station + "velkids.ini").c_str());
  std::vector<std::string> lines;
  ini.GetSectionValues(plat::kListFileSection, lines);
  for (const std::string& line : lines) {
    const std::vector<std::string> fields = SplitItemLine(line);
    if (fields.size() < 4 || fields[3].empty()) continue;
    NamedList& list = lists.emplace_back();
    list.written = fields[3];
    list.item = fields[0];
    list.paths.push_back(plat::StationRelativePath(fields[3]));
    list.paths.push_back(plat::NativePath(fields[3]));
    if (!plat::IsPathSeparator(list.paths.back().front())) {
      list.paths.push_back(station + list.paths.back());
    }
  }
  return lists;
}

}  // namespace

std::string StationFileAt(const std::string& path) {
  const std::string resolved = plat::ResolvedPath(path);
  for (const StationFile& file : StationFiles()) {
    const std::string folder = file.inProgramFolder ? plat::ProgramFolder() : plat::StationFolder();
    if (folder.empty()) continue;
    if (SameFileOrPath(path, resolved, folder + file.name)) return file.name;
  }
  const std::string station = plat::StationFolder();
  if (station.empty()) return {};
  for (const char* name : kWorkFiles) {
    if (SameFileOrPath(path, resolved, station + name)) return name;
  }
  // A work folder itself, or anything inside one.
  const std::vector<std::string> above = FoldersAbove(resolved);
  for (const char* name : kWorkFolders) {
    const std::string folder = station + name;
    if (SameFileOrPath(path, resolved, folder)) return std::string(name) + "/";
    for (const std::string& parent : above) {
      if (SameFileOrPath(parent, parent, folder)) {
        return std::string(name) + "/" + resolved.substr(parent.size() + 1);
      }
    }
  }
  for (const NamedList& list : ListFilesOfStation()) {
    for (const std::string& listPath : list.paths) {
      if (SameFileOrPath(path, resolved, listPath)) {
        return list.written + ", the ID list file of item " + list.item + " in velkids.ini";
      }
    }
  }
  return {};
}

}  // namespace velk
