// Not a fuzz target: a harness that overflows a signed integer on purpose,
// built with the fuzz targets' flags. tools/test-all runs it on an input
// that overflows and expects it to fail, so a fuzz build whose undefined
// behaviour only prints a warning (and lets the run go on) is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < sizeof(std::int32_t)) return 0;
  std::int32_t step = 0;
  std::memcpy(&step, data, sizeof step);
  volatile std::int32_t top = std::numeric_limits<std::int32_t>::max();
  const std::int32_t sum = top + step;  // overflows for any step above 0
  return sum == 0 ? 1 : 0;
}
