#include "record/in_doubt_report.h"

#include "config/lang_format.h"
#include "config/station_texts.h"
#include "record/code_page_edge.h"
#include "record/record_texts.h"

namespace velk::record {

int StillInDoubt(StationJournal& journal, std::vector<BurnAttempt>& attempts) {
  attempts.clear();
  if (journal.journal == nullptr) return kJournalOk;
  std::vector<BurnAttempt> unsettled;
  const int r = journal.journal->Unsettled(unsettled);
  if (r != kJournalOk) return r;
  for (const BurnAttempt& a : unsettled) {
    // Reserved attempts are burns running now (with the pool, on other
    // stations); another station's doubts are its own to report.
    if (a.state != AttemptState::kInDoubt) continue;
    if (journal.pool != nullptr && a.station != journal.station) continue;
    attempts.push_back(AttemptToStation(a));
  }
  return kJournalOk;
}

std::string StillInDoubtText(const std::vector<BurnAttempt>& attempts, std::size_t shown,
                             bool fromPool) {
  std::string text = WrapForLog(
      FormatLangText(LangText(kTextStillInDoubt), {static_cast<long long>(attempts.size())}));
  for (std::size_t i = 0; i < attempts.size() && i < shown; ++i) {
    const BurnAttempt& a = attempts[i];
    // The unit as --journal-status names it: where the path alone changes
    // whenever the unit comes back, its port and serial number stay.
    std::vector<std::string> lines{a.unit.devicePath};
    if (!a.unit.usbPort.empty()) lines.push_back("usb port " + TextToStation(a.unit.usbPort));
    if (!a.unit.usbSerial.empty()) lines.push_back("usb serial " + TextToStation(a.unit.usbSerial));
    for (const ItemValue& v : a.items) lines.push_back(ValueLine(v.item, v.value));
    text += "\r\n\r\n" + TextWithLines(FormatLangText(LangText(kTextStillInDoubtEntry),
                                                      {TimeToStation(a.startTime)}),
                                       lines);
  }
  if (attempts.size() > shown) {
    text +=
        "\r\n\r\n" + WrapForLog(FormatLangText(LangText(kTextStillInDoubtMore),
                                               {static_cast<long long>(attempts.size() - shown)}));
  }
  text +=
      "\r\n\r\n" + WrapForLog(LangText(fromPool ? kTextInDoubtReleaseHint : kTextInDoubtVoidHint));
  return text;
}

}  // namespace velk::record
