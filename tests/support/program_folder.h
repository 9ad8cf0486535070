// A station program folder for tests and benchmarks: a new temporary
// folder holding copies of the built components, made the program folder
// the station's files are named in.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/paths.h"

namespace velk::test {

// What a station's program folder holds beside the station itself.
inline constexpr const char* kStationComponents[] = {"modhive.so", "eZub.so", "Dskap.so",
                                                     "Dskap_ex.so", "imgweld"};

// Makes the folder under base (a "velk-..." folder named after prefix),
// copies the plug-in manager, the transport, the FAT libraries and the
// image builder from the build's program folder into it, and makes it the
// program folder. Returns its path with a trailing '/'; aborts when the
// folder cannot be made, since nothing after it could run.
inline std::string MakeProgramFolder(const std::string& prefix, const std::string& base = "/tmp") {
  std::string tmpl = base + "/" + prefix + "-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) abort();
  const std::string folder = tmpl + "/";
  for (const char* name : kStationComponents) {
    std::filesystem::copy_file(std::string(VELKSN_PROGRAM_DIR) + "/" + name, folder + name);
  }
  plat::SetProgramFolderForTesting(folder);
  return folder;
}

}  // namespace velk::test
