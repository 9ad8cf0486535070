// The whole-file save over FileReplacement, the same on every system.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/debug_out.h"
#include "platform/file_replacement.h"
#include "platform/files.h"

namespace plat {

namespace {
// A count, not a flag, so that nested objects work: the inner one's end leaves the outer one in
// force.
thread_local int renamesNotAwaited = 0;
}  // namespace

RenameNotAwaited::RenameNotAwaited(bool active) : active_(active) {
  if (active_) ++renamesNotAwaited;
}

RenameNotAwaited::~RenameNotAwaited() {
  if (active_) --renamesNotAwaited;
}

bool RenameNotAwaited::Active() { return renamesNotAwaited > 0; }

// Every early failure leaves ok false and skips Commit; the destructor of file then abandons the
// temporary file. Empty content passes the write check, as 0 bytes written equals its size.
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

// For base "a.db", "a.db.velksn-tmp-Ab3xY9" matches; with five or seven characters after the infix
// it does not.
bool IsSaveTemporaryName(const std::string& name, const std::string& base) {
  const std::string prefix = base + kSaveTemporaryInfix;
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  // The characters mkstemp fills the template with.
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    const char c = name[i];
    // Explicit ranges, unlike isalnum, do not vary with the locale.
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

std::string SaveTemporaryTemplate(const std::string& path) {
  return path + kSaveTemporaryInfix + "XXXXXX";
}

}  // namespace plat
