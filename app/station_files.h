// The files the station keeps in its program folder, which its tools must
// never write over: the burn record velkjournal.db and the files SQLite
// keeps beside it, velkids.ini, the language file velksn.lan, the
// components and the program itself.
#pragma once

#include <string>
#include <vector>

namespace velk {

// Their names in the program folder.
std::vector<std::string> StationFileNames();

// The name of the station file that path leads to, or empty when it leads
// to none of them. A file that exists is compared by identity (so a
// symbolic link, a hard link or another spelling of its path is found), one
// that does not by the path it would have once links and "." and ".." are
// taken out.
std::string StationFileAt(const std::string& path);

}  // namespace velk
