// Feeds arbitrary bytes to the pool's spool reader as a spool file's
// content: it never crashes, and what it accepts is written back to the
// same text and read back to the same completions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "record/pool_spool.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string station;
  std::vector<velk::record::KeptCompletion> kept;
  std::string why;
  if (velk::record::ReadSpoolText(text, station, kept, why) != 0) {
    if (!kept.empty() || why.empty()) std::abort();
    return 0;
  }
  const std::string again = velk::record::SpoolText(station, kept);
  std::string station2;
  std::vector<velk::record::KeptCompletion> kept2;
  if (velk::record::ReadSpoolText(again, station2, kept2, why) != 0) std::abort();
  if (station2 != station || kept2.size() != kept.size()) std::abort();
  if (velk::record::SpoolText(station2, kept2) != again) std::abort();
  return 0;
}
