#include "record/station_pool.h"

#include "config/lang_format.h"
#include "config/lang_table.h"
#include "config/station_texts.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace velk::record {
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
  if (!journal.station.empty()) attempt.station = journal.station;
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
    refusal = PoolRefusalText(journal, result);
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
      // The value itself cannot be shown as it is: its name and length say
      // which one it was.
      refusal = TextWithLines(LangText(kTextPoolValueUnspellable),
                              {plat::Utf8ToAnsi(attempt.items[i].item) + ":" + local}) +
                "\r\n" + WrapForLog(LangText(kTextNotRecordedNothingSent));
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
    return PoolResultText(result, detail) + "\r\n" + WrapForLog(LangText(kTextPoolNothingSent));
  }
  return PoolResultText(result, detail) + "\r\n" +
         WrapForLog(LangText(result == kJournalBusy ? kTextPoolTryAgain
                                                    : kTextNotRecordedNothingSent));
}

std::string PoolResultText(int result, const std::string& detail) {
  if (result != kJournalBusy) return JournalFailureText(result, detail);
  std::string text = WrapForLog(LangText(kTextPoolBusy));
  if (!detail.empty()) text += "\r\n" + WrapForLog(plat::Utf8ToAnsi(detail));
  return text;
}

std::string ClosingPoolText(StationJournal& journal) {
  PoolJournal* pool = journal.pool;
  if (pool == nullptr || pool->PendingCompletions() == 0) return "";
  if (pool->WriteKept() == kJournalOk) return SpoolReportText(journal);
  std::vector<std::string> lines;
  for (const KeptCompletion& k : pool->KeptCompletions()) {
    std::string line = "#" + std::to_string(k.id) + " " + StateName(CompletedState(k.completion));
    if (!k.values.empty()) line += " " + k.values;
    lines.push_back(plat::Utf8ToAnsi(line));
  }
  std::string text = TextWithLines(LangText(kTextKeptAtClose), lines) + "\r\n";
  if (pool->KeptInSpool()) {
    char path[plat::kMaxPath] = {};
    ProgramFilePath(kPoolSpoolFileName, path);
    text += TextWithLines(LangText(kTextKeptInSpool), {path});
  } else {
    text += WrapForLog(LangText(kTextKeptNotSaved));
  }
  const std::string report = SpoolReportText(journal);
  return report.empty() ? text : text + "\r\n" + report;
}

std::string SpoolReportText(StationJournal& journal) {
  if (journal.pool == nullptr) return "";
  const std::string report = journal.pool->TakeSpoolReport();
  if (report.empty()) return "";
  return TextWithLines(LangText(kTextSpoolSetAside), {WrapForLog(plat::Utf8ToAnsi(report))});
}

std::string UnencryptedPoolText(const StationJournal& journal) {
  if (journal.pool == nullptr || !journal.pool->Unencrypted()) return "";
  return TextWithLines(LangText(kTextPoolUnencrypted), {plat::Utf8ToAnsi(journal.pool->Server())});
}

std::string PoolRefusalText(const StationJournal& journal, int result) {
  const std::string detail = journal.journal != nullptr ? journal.journal->Detail() : journal.detail;
  if (result != kJournalStationClaimed) return PoolFailureText(result, detail);
  const std::string holder = journal.pool != nullptr ? journal.pool->ClaimHolder() : "";
  std::vector<std::string> lines{plat::Utf8ToAnsi(journal.station)};
  if (!holder.empty()) lines.push_back(plat::Utf8ToAnsi(holder));
  return TextWithLines(
             LangText(holder.empty() ? kTextStationClaimedNoAddress : kTextStationClaimed), lines) +
         "\r\n" + WrapForLog(LangText(kTextStationNameHint)) + "\r\n" +
         WrapForLog(LangText(kTextNotRecordedNothingSent));
}

std::string PoolNotReadyText(int result, const std::string& detail) {
  return PoolResultText(result, detail) + "\r\n" + WrapForLog(LangText(kTextPoolNotReady));
}

}  // namespace velk::record
