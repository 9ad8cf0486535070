#include "record/station_pool.h"

#include "config/lang_format.h"
#include "config/lang_table.h"
#include "platform/codepage.h"

namespace velk::record {
std::string Wrapped(const std::string& text, std::size_t width) {
  std::string out;
  std::size_t lineStart = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    const std::size_t lineLength = out.size() - lineStart;
    if (lineLength > 0 && lineLength + 1 + (end - i) > width) {
      out += "\r\n";
      lineStart = out.size();
    } else if (lineLength > 0) {
      out += ' ';
    }
    out.append(text, i, end - i);
    i = end + 1;
  }
  return out;
}

bool BurnsFromPool(const StationConfig& config) {
  return config.settings.sourceMode == kSourceListFile && config.settings.FromPool();
}

int TakePoolValues(StationJournal& journal, StationConfig& config, const std::string& devicePath,
                   std::string& refusal) {
  refusal.clear();
  if (journal.journal == nullptr || journal.pool == nullptr) {
    refusal = JournalUnavailableText(journal);
    return journal.openResult != kJournalOk ? journal.openResult : kJournalCannotOpen;
  }
  BurnAttempt attempt = MakeAttempt(config, devicePath);
  Conflict conflict;
  const int result = journal.journal->Reserve(attempt, &conflict);
  if (result == kJournalPoolUsedUp) {
    // As a used-up list says it.
    refusal = FormatLangText(GetLangString(132), {plat::Utf8ToAnsi(conflict.item)});
    return result;
  }
  if (result == kJournalDuplicate) {
    refusal = DuplicateText(conflict);
    return result;
  }
  if (result != kJournalOk) {
    refusal = PoolFailureText(result, journal.journal->Detail());
    return result;
  }
  // The station works in its code page: a value it cannot spell exactly
  // would be burned as something else.
  for (std::size_t i = 0; i < attempt.items.size() && i < config.items.size(); ++i) {
    const std::string& value = attempt.items[i].value;
    const std::string local = plat::Utf8ToAnsi(value);
    if (plat::AnsiToUtf8(local) != value || local.size() >= kTextSize) {
      const std::string why = "value " + value + " of item " + attempt.items[i].item +
                              " cannot be written in this station's code page or is too long";
      journal.journal->Complete(attempt.id, Completion{false, 0, why, false, ""});
      refusal = Wrapped(plat::Utf8ToAnsi("ID pool: " + why + "; it went back to the pool. Nothing was sent."));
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

std::string PoolFailureText(int result, const std::string& detail) {
  if (result == kJournalUnreachable) {
    return Wrapped(plat::Utf8ToAnsi("ID pool: " + detail +
                                    ". Nothing was sent, and no value is taken from anywhere "
                                    "else; the next burn connects again."));
  }
  return Wrapped(JournalFailureText(result, detail) + plat::Utf8ToAnsi(" Nothing was sent."));
}

std::string PoolNotReadyText(int result, const std::string& detail) {
  const std::string what = result == kJournalUnreachable
                               ? detail
                               : std::string(JournalResultText(result)) + " (" + detail + ")";
  return Wrapped(plat::Utf8ToAnsi("ID pool: " + what +
                                  ". No unit is burned until it can be used; the station tries "
                                  "again at every burn and never takes values from anywhere else."));
}

}  // namespace velk::record
