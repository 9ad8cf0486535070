/*
 * Lists the files that must not be overwritten and tests a path against that list, rebuilt for
 * each lookup, first by file identity and then by resolved path.
 */
#include "app/station_files.h"

#include "platform/file_identity.h"
#include "platform/paths.h"
#include "record/station_journal.h"

namespace velk {

std::vector<StationFile> StationFiles() {
  const std::string journal = record::kJournalFileName;
  std::vector<StationFile> files;
  // The companion names are built from the journal's name, as in velkjournal.db-wal, so they
  // follow if it changes.
  for (const std::string& name : {journal, journal + "-wal", journal + "-shm", journal + "-journal",
                                  std::string(record::kPoolSpoolFileName),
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

std::string StationFileAt(const std::string& path) {
  const std::string resolved = plat::ResolvedPath(path);
  for (const StationFile& file : StationFiles()) {
    const std::string folder = file.inProgramFolder ? plat::ProgramFolder() : plat::StationFolder();
    // Without a folder the bare name would be looked up relative to the current folder.
    if (folder.empty()) continue;
    const std::string stationFile = folder + file.name;
    if (plat::SameFile(path, stationFile)) return file.name;
    // This catches a file that does not exist yet; an unresolved path is excluded because two
    // empty results would compare equal.
    if (!resolved.empty() && resolved == plat::ResolvedPath(stationFile)) return file.name;
  }
  return {};
}

}  // namespace velk
