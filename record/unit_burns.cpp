#include "record/unit_burns.h"

#include "config/lang_format.h"
#include "config/station_texts.h"
#include "record/code_page_edge.h"
#include "record/record_texts.h"
#include "record/station_journal.h"
#include "record/unit_identity.h"

namespace velk::record {

int FindUnitBurnsAt(StationJournal& journal, const std::string& devicePath,
                    std::vector<BurnAttempt>& burns) {
  burns.clear();
  if (!journal.enabled || journal.journal == nullptr) return kJournalOk;
  BurnAttempt probe;
  probe.unit = DescribeUnit(devicePath);
  if (probe.unit.usbSerial.empty()) return kJournalOk;
  AttemptToRecord(probe);
  std::vector<BurnAttempt> found;
  const int result = journal.journal->FindUnitBurns(probe.unit, found);
  if (result == kJournalOk) burns = AttemptsToStation(found);
  return result;
}

std::string UnitBurnedBeforeText(const std::string& devicePath,
                                 const std::vector<BurnAttempt>& burns) {
  if (burns.empty()) return "";
  const BurnAttempt& latest = burns.back();
  std::vector<std::string> lines{devicePath};
  for (const ItemValue& v : latest.items) lines.push_back(ValueLine(v.item, v.value));
  const std::string since = latest.endTime.empty() ? latest.startTime : latest.endTime;
  return TextWithLines(FormatLangText(LangText(kTextUnitBurnedBefore), {TimeToStation(since)}),
                       lines);
}

int SupersedeEarlierBurns(StationJournal& journal, std::int64_t attemptId,
                          std::string& failureText) {
  failureText.clear();
  if (journal.journal == nullptr || attemptId == 0) return kJournalOk;
  const int result = journal.journal->Supersede(attemptId, nullptr);
  if (result != kJournalOk) {
    failureText = journal.pool != nullptr ? PoolResultText(result, journal.journal->Detail())
                                          : JournalFailureText(result, journal.journal->Detail());
  }
  return result;
}

}  // namespace velk::record
