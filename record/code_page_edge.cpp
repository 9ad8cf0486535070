#include "record/code_page_edge.h"

#include "platform/codepage.h"

namespace velk::record {

void AttemptToRecord(BurnAttempt& attempt) {
  attempt.station = plat::AnsiToUtf8(attempt.station);
  attempt.operatorLogin = plat::AnsiToUtf8(attempt.operatorLogin);
  attempt.unit.devicePath = plat::AnsiToUtf8(attempt.unit.devicePath);
  attempt.unit.simName = plat::AnsiToUtf8(attempt.unit.simName);
  for (ItemValue& v : attempt.items) {
    v.item = plat::AnsiToUtf8(v.item);
    v.value = plat::AnsiToUtf8(v.value);
  }
}

BurnAttempt AttemptToStation(const BurnAttempt& attempt, std::vector<bool>* exact) {
  BurnAttempt local = attempt;
  local.station = plat::Utf8ToAnsi(attempt.station);
  local.operatorLogin = plat::Utf8ToAnsi(attempt.operatorLogin);
  local.unit.devicePath = plat::Utf8ToAnsi(attempt.unit.devicePath);
  local.unit.simName = plat::Utf8ToAnsi(attempt.unit.simName);
  if (exact != nullptr) exact->clear();
  for (ItemValue& v : local.items) {
    const std::string utf8 = v.value;
    v.item = plat::Utf8ToAnsi(v.item);
    v.value = plat::Utf8ToAnsi(utf8);
    if (exact != nullptr) exact->push_back(plat::AnsiToUtf8(v.value) == utf8);
  }
  return local;
}

std::vector<BurnAttempt> AttemptsToStation(const std::vector<BurnAttempt>& attempts) {
  std::vector<BurnAttempt> local;
  local.reserve(attempts.size());
  for (const BurnAttempt& a : attempts) local.push_back(AttemptToStation(a));
  return local;
}

}  // namespace velk::record
