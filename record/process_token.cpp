/*
 * Joins two draws of std::random_device, set 32 bits apart, into one decimal string.
 */
#include "record/process_token.h"

#include <random>

namespace velk::record {

std::string DrawProcessToken() {
  std::random_device random;
  const unsigned long long high = random();
  const unsigned long long low = random();
  return std::to_string((high << 32) ^ low);
}

}  // namespace velk::record
