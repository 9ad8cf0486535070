/*
 * Gives each file kind a phrase for use in messages, as string literals the caller must not free.
 */
#include "platform/file_identity.h"

namespace plat {

const char* FileKindName(FileKind kind) {
  switch (kind) {
    case FileKind::kMissing:
      return "missing";
    case FileKind::kRegular:
      return "a regular file";
    case FileKind::kDirectory:
      return "a directory";
    case FileKind::kFifo:
      return "a FIFO";
    case FileKind::kCharDevice:
      return "a character device";
    case FileKind::kBlockDevice:
      return "a block device";
    case FileKind::kSocket:
      return "a socket";
    case FileKind::kSymbolicLink:
      return "a symbolic link";
    // Leaves the switch so that kOther and any value outside the enumeration get the fallback.
    case FileKind::kOther:
      break;
  }
  return "not a regular file";
}

}  // namespace plat
