/*
 * Converts attempts, conflicts and single texts between the station's ANSI code page and the
 * record's UTF-8. Toward the record an attempt is changed in place; toward the station a copy is
 * made and the UTF-8 original stays intact. A second conversion in the same direction would garble
 * non-ASCII text.
 */
#include "record/code_page_edge.h"

#include "platform/codepage.h"
#include "record/journal_time.h"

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

// Fields not converted here are copied as they are. exact gets one entry per item, in the order of
// items.
BurnAttempt AttemptToStation(const BurnAttempt& attempt, std::vector<bool>* exact) {
  BurnAttempt local = attempt;
  local.station = plat::Utf8ToAnsi(attempt.station);
  local.operatorLogin = plat::Utf8ToAnsi(attempt.operatorLogin);
  local.unit.devicePath = plat::Utf8ToAnsi(attempt.unit.devicePath);
  local.unit.simName = plat::Utf8ToAnsi(attempt.unit.simName);
  if (exact != nullptr) exact->clear();
  for (ItemValue& v : local.items) {
    // Kept because v.value is overwritten next, and the check below needs the original bytes.
    const std::string utf8 = v.value;
    v.item = plat::Utf8ToAnsi(v.item);
    v.value = plat::Utf8ToAnsi(utf8);
    // Converts back and compares: a value that lost a character the code page lacks comes back
    // different and gives false.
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

std::string TimeToStation(const std::string& time) { return plat::Utf8ToAnsi(LocalTimeText(time)); }

Conflict ConflictToStation(const Conflict& conflict) {
  Conflict local = conflict;
  local.item = plat::Utf8ToAnsi(conflict.item);
  local.value = plat::Utf8ToAnsi(conflict.value);
  local.time = TimeToStation(conflict.time);
  local.devicePath = plat::Utf8ToAnsi(conflict.devicePath);
  return local;
}

// Asks in UTF-8 and answers in the station's text. Copying asked carries its kind and shared flag
// along, which FindHold's rules need. On failure found is false, so the holder is not converted.
int FindStationHold(BurnJournal& journal, const ItemValue& asked, ValueHold& hold) {
  ItemValue record = asked;
  record.item = plat::AnsiToUtf8(asked.item);
  record.value = plat::AnsiToUtf8(asked.value);
  const int result = FindHold(journal, record, hold);
  if (hold.found) hold.holder = ConflictToStation(hold.holder);
  return result;
}

std::string TextToStation(const std::string& text) { return plat::Utf8ToAnsi(text); }

std::string TextToRecord(const std::string& text) { return plat::AnsiToUtf8(text); }

}  // namespace velk::record
