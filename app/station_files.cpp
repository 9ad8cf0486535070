#include "app/station_files.h"

#include "platform/file_identity.h"
#include "platform/paths.h"
#include "record/station_journal.h"

namespace velk {

std::vector<std::string> StationFileNames() {
  const std::string journal = record::kJournalFileName;
  std::vector<std::string> names = {journal,
                                    journal + "-wal",
                                    journal + "-shm",
                                    journal + "-journal",
                                    record::kPoolSpoolFileName,
                                    "velkids.ini",
                                    "velksn.lan"};
  for (const char* library : {"modhive", "eZub", "Dskap", "Dskap_ex"}) {
    names.push_back(std::string(library) + plat::kLibrarySuffix);
  }
  for (const char* program : {"imgweld", "velk-devsim", "VelkSN"}) {
    names.push_back(std::string(program) + plat::kProgramSuffix);
  }
  return names;
}

std::string StationFileAt(const std::string& path) {
  const std::string folder = plat::ProgramFolder();
  if (folder.empty()) return {};
  const std::string resolved = plat::ResolvedPath(path);
  for (const std::string& name : StationFileNames()) {
    const std::string stationFile = folder + name;
    if (plat::SameFile(path, stationFile)) return name;
    if (!resolved.empty() && resolved == plat::ResolvedPath(stationFile)) return name;
  }
  return {};
}

}  // namespace velk
