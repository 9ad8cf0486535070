// The whole-file save over FileReplacement, the same on every system.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/debug_out.h"
#include "platform/file_replacement.h"
#include "platform/files.h"

namespace plat {

bool WriteFileAtomically(const std::string& path, std::string_view content) {
  FileReplacement file;
  std::string why;
  bool ok = file.Begin(path, why);
  if (ok && std::fwrite(content.data(), 1, content.size(), file.stream()) != content.size()) {
    why = path + ": " + std::strerror(errno);
    ok = false;
  }
  if (ok) ok = file.Commit(why);
  if (!ok) DebugPrintf("WriteFileAtomically: %s; the file stays as it is", why.c_str());
  return ok;
}

std::string SaveTemporaryTemplate(const std::string& path) {
  return path + kSaveTemporaryInfix + "XXXXXX";
}

}  // namespace plat
