// Copying a folder of a volume into a local folder.
#pragma once

#include <string>

#include "components/fatengine/fat_volume.h"

namespace fat {

enum ExportResult : int {
  kExportOk = 0,
  kExportNotFound = 2,    // the folder inside the volume is missing or not a folder
  kExportIncomplete = 3,  // some entry was left out or could not be written
};

// Copies the files and folders of `directory` inside volume ("\" or "" for
// the root) into localDir (a native path; created when missing, like every
// folder below it), replacing files of the same name. Files are written
// through no symbolic link. Returns an ExportResult.
int ExportTree(const Volume& volume, const std::string& directory, const std::string& localDir);

}  // namespace fat
