// The image description file imgweld works from: a profile file with the
// sections "system", "fsinfo" and one section per disc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/fatengine/fat_layout.h"

namespace imgweld {

struct Description {
  std::string imagePath;                              // "fsname", native form
  std::uint64_t size = 0;                             // "size", bytes
  fat::TypeRequest type = fat::TypeRequest::kBySize;  // "format"; by size when missing
  std::vector<std::string> roots;                     // "root0" .. "root<rootcnt-1>", native form
};

// Parses the text of a description (CR LF or LF lines, section and key
// names without regard to case, ";" comment lines). Returns false with the
// reason in why when the disc section, "fsname", "size" or "root0" is
// missing, a value is malformed, or the format is unknown.
bool ParseDescription(const std::string& text, Description& out, std::string& why);

}  // namespace imgweld
