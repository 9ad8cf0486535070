#include "record/station_journal.h"

#include "config/lang_format.h"
#include "config/lang_table.h"
#include "config/station_texts.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "record/code_page_edge.h"
#include "record/pool_kinds.h"

namespace velk::record {
namespace {

// Sets aside v, the value of the reserved attempt id that this station
// cannot burn (why, English, goes to the pool with it), and says so for the
// log in red (refusal), naming it as local (v in station text). The burn is
// refused; the next one takes the next value.
void SetAsideValue(StationJournal& journal, std::int64_t id, const ItemValue& v,
                   const ItemValue& local, const std::string& why, std::string& refusal) {
  // A value the code page cannot spell is shown as near as it can be, with
  // the reason that says it is not exact.
  const std::string line = local.item + ":" + local.value + " (" + why + ")";
  const int r = journal.pool->SetAside(id, v.item, why);
  if (r != kJournalOk) {
    // Not set aside: completed as failed, it goes back to the pool.
    journal.journal->Complete(id, Completion{false, 0, v.item + ": " + why, false, ""});
    refusal = TextWithLines(LangText(kTextPoolValueUnspellable), {line}) + "\r\n" +
              PoolRefusalText(journal, r);
    return;
  }
  refusal = TextWithLines(LangText(kTextPoolValueSetAside), {line}) + "\r\n" +
            WrapForLog(LangText(kTextPoolSetAsideHint)) + "\r\n" +
            WrapForLog(LangText(kTextNotRecordedNothingSent));
}

}  // namespace

int TakePoolValues(StationJournal& journal, StationConfig& config, const std::string& devicePath,
                   std::string& refusal) {
  refusal.clear();
  if (journal.journal == nullptr || journal.pool == nullptr) {
    refusal = JournalUnavailableText(journal);
    return journal.openResult != kJournalOk ? journal.openResult : kJournalCannotOpen;
  }
  BurnAttempt attempt = MakeAttempt(config, devicePath);
  if (!journal.station.empty()) attempt.station = journal.station;
  attempt.unit.slot = journal.slot;
  Conflict refused;
  const int result = journal.journal->Reserve(attempt, &refused);
  const Conflict conflict = ConflictToStation(refused);
  if (result == kJournalPoolUsedUp) {
    // As a used-up list says it.
    refusal = FormatLangText(GetLangString(kTextItemUsedUp), {conflict.item});
    return result;
  }
  if (result == kJournalDuplicate) {
    refusal = DuplicateText(conflict);
    return result;
  }
  if (result == kJournalKindMismatch) {
    refusal =
        TextWithLines(LangText(kTextPoolKindMismatch), {conflict.item + ": " + conflict.value}) +
        "\r\n" + WrapForLog(LangText(kTextNotRecordedNothingSent));
    return result;
  }
  if (result != kJournalOk) {
    refusal = PoolRefusalText(journal, result);
    return result;
  }
  // The station works in its code page: a value it cannot spell exactly
  // would be burned as something else. Such a value, or one that is no
  // value of its kind, is set aside: handed out again it would stop every
  // burn of the line.
  std::vector<bool> exact;
  const BurnAttempt taken = AttemptToStation(attempt, &exact);
  for (std::size_t i = 0; i < attempt.items.size() && i < config.items.size(); ++i) {
    const ItemValue& v = attempt.items[i];
    const std::string& local = taken.items[i].value;
    std::string why = WhyNotOfKind(v.kind, v.value);
    if (why.empty() && !exact[i]) {
      why = "cannot be written in this station's code page";
    }
    if (why.empty() && local.size() >= kTextSize) why = "too long for this station";
    if (!why.empty()) {
      SetAsideValue(journal, attempt.id, v, taken.items[i], why, refusal);
      return kJournalBadArgument;
    }
    plat::CopyBounded(config.items[i].value, local);
  }
  journal.pendingAttempt = attempt.id;
  return kJournalOk;
}

int ReleasePoolValues(StationJournal& journal, int code, const std::string& what,
                      std::string& failureText) {
  failureText.clear();
  const std::int64_t id = journal.pendingAttempt;
  journal.pendingAttempt = 0;
  if (id == 0) return kJournalOk;
  return CompleteBurn(journal, id, Completion{false, code, what, false, ""}, failureText);
}

}  // namespace velk::record
