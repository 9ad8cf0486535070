#include "platform/settings_table.h"

#include <cstdlib>

namespace plat {

const char* EnvironmentValue(const Setting& setting) {
  return setting.IsEnvironment() ? std::getenv(setting.name) : nullptr;
}

}  // namespace plat
