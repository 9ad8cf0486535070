#include "components/eZub/link.h"

#include <cerrno>
#include <cstdlib>

#include "platform/settings_table.h"

namespace ezub {

int TransferTimeoutMs() {
  const char* text = plat::EnvironmentValue(plat::kEnvTransferTimeout);
  if (text != nullptr) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && v >= 1 && v <= 600000) return static_cast<int>(v);
  }
  return 5000;
}

std::int32_t Fail(std::int32_t code, int errnoValue) {
  errno = errnoValue;
  return code;
}

}  // namespace ezub
