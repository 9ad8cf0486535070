#include "workflow/read_back_record.h"

#include "config/lang_format.h"
#include "config/settings.h"
#include "config/station_texts.h"
#include "device/connection.h"
#include "record/record_texts.h"
#include "record/station_journal.h"
#include "record/unit_identity.h"
#include "record/value_standing.h"

namespace velk {

namespace {

// The line under a value for its standing (station text).
std::string StandingText(const record::ValueStanding& s) {
  switch (s.standing) {
    case record::Standing::kBurnedHere:
      return WrapForLog(FormatLangText(LangText(kTextReadBurnedHere), {s.holder.time}));
    case record::Standing::kInDoubtHere:
      return WrapForLog(FormatLangText(LangText(kTextReadInDoubtHere), {s.holder.time}));
    case record::Standing::kHeldElsewhere:
      return WrapForLog(LangText(kTextReadHeldElsewhere)) + "\r\n" + record::HolderText(s.holder);
    case record::Standing::kShared:
      return WrapForLog(LangText(kTextReadShared));
    case record::Standing::kUnknown:
      break;
  }
  return WrapForLog(LangText(kTextReadUnknown));
}

}  // namespace

RecordWord ReadBackRecordWord(StationHost& station) {
  const record::StationJournal& journal = station.Journal();
  RecordWord word;
  if (!journal.enabled && journal.pool == nullptr && !journal.poolConfigured) return word;
  const ui::Colour neutral = station.Window().WindowTextColour();
  if (journal.journal == nullptr) {
    word.text = WrapForLog(LangText(kTextReadRecordFailed)) + "\r\n" +
                WrapForLog(record::ResultText(journal.openResult));
    word.colour = neutral;
    return word;
  }
  const record::UnitIdentity unit = record::DescribeUnit(station.Device().path);
  word.text = WrapForLog(LangText(kTextReadRecordHeader));
  bool allHere = true;
  bool elsewhere = false;
  for (const ReadItem& item : station.Config().readItems) {
    record::ValueStanding standing;
    const int r =
        record::FindValueStanding(*journal.journal, item.name, item.value, unit, standing);
    word.text += "\r\n" + record::ValueLine(item.name, item.value) + "\r\n";
    if (r != record::kJournalOk) {
      word.text +=
          WrapForLog(LangText(kTextReadRecordFailed)) + "\r\n" + WrapForLog(record::ResultText(r));
      allHere = false;
      continue;
    }
    word.text += StandingText(standing);
    elsewhere = elsewhere || standing.standing == record::Standing::kHeldElsewhere;
    allHere = allHere && (standing.standing == record::Standing::kBurnedHere ||
                          standing.standing == record::Standing::kShared);
  }
  word.colour = elsewhere ? kLogRed : allHere ? kLogGreen : neutral;
  return word;
}

}  // namespace velk
