// The files its tools must never write over: in the station folder the burn
// record velkjournal.db and the files SQLite keeps beside it, the pool's
// and the labels' spools, velkids.ini and the language file velksn.lan,
// the files and folders of a burn (the gang's slot folders among them),
// and the ID list files velkids.ini names; in the
// program folder the components and the programs. (With velkids.ini beside
// the program, both are one folder.)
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

// What the station reads and writes while it burns, in the station folder:
// the image file and the read-back's item file, the staging folders, and
// the gang's slots folder (each slot's own image and staging files); every
// file inside these folders is the station's.
inline constexpr const char* kWorkFiles[] = {"tmp.data", "readitem.txt"};
inline constexpr const char* kWorkFolders[] = {"privatedata", "private", "slots"};

// The name of the station file that path leads to, or empty when it leads
// to none of them: one of StationFiles, a work file, a work folder or a
// file inside one ("privatedata/sn.txt"), or an ID list file velkids.ini
// names ("ids/serials.ids, the ID list file of item SN in velkids.ini").
// A file that exists is compared by identity (so a symbolic link, a hard
// link or another spelling of its path is found), one that does not by the
// path it would have once links and "." and ".." are taken out.
std::string StationFileAt(const std::string& path);

}  // namespace velk
