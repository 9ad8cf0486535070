// The files its tools must never write over: in the station folder the burn
// record velkjournal.db and the files SQLite keeps beside it, the pool's
// spool, velkids.ini and the language file velksn.lan; in the program
// folder the components and the programs. (With velkids.ini beside the
// program, both are one folder.)
#pragma once

#include <string>
#include <vector>

namespace velk {

struct StationFile {
  std::string name;
  bool inProgramFolder = false;  // a component or program, else a station file
};

// Every one of them, by name and folder.
std::vector<StationFile> StationFiles();

// The name of the station file that path leads to, or empty when it leads
// to none of them. A file that exists is compared by identity (so a
// symbolic link, a hard link or another spelling of its path is found), one
// that does not by the path it would have once links and "." and ".." are
// taken out.
std::string StationFileAt(const std::string& path);

}  // namespace velk
