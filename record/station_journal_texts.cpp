// The texts the station shows about its burn record, the local journal's
// and the pool's (station_journal.h).
#include <algorithm>
#include <utility>
#include <vector>

#include "config/lang_format.h"
#include "config/station_texts.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "record/code_page_edge.h"
#include "record/station_journal.h"

namespace velk::record {

std::string JournalUnavailableText(const StationJournal& journal) {
  return JournalFailureText(journal.openResult, journal.detail) + "\r\n" +
         WrapForLog(
             LangText(journal.poolConfigured ? kTextPoolUnavailable : kTextJournalUnavailable));
}

std::string JournalFailureText(int result, const std::string& detail) {
  // A Chinese text ends in the full-width colon; one a language file gives
  // in a Latin script in the plain one.
  std::string head = ResultText(result);
  const bool latin = !head.empty() && static_cast<unsigned char>(head.back()) < 0x80;
  head += StationText(latin ? ":" : "：");
  std::string text = WrapForLog(head);
  if (!detail.empty()) text += "\r\n" + WrapForLog(TextToStation(detail));
  return text;
}

std::string PoolFailureText(int result, const std::string& detail) {
  if (result == kJournalUnreachable) {
    return PoolResultText(result, detail) + "\r\n" + WrapForLog(LangText(kTextPoolNothingSent));
  }
  return PoolResultText(result, detail) + "\r\n" +
         WrapForLog(
             LangText(result == kJournalBusy ? kTextPoolTryAgain : kTextNotRecordedNothingSent));
}

std::string PoolResultText(int result, const std::string& detail) {
  if (result != kJournalBusy) return JournalFailureText(result, detail);
  std::string text = WrapForLog(LangText(kTextPoolBusy));
  if (!detail.empty()) text += "\r\n" + WrapForLog(TextToStation(detail));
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
    lines.push_back(TextToStation(line));
  }
  std::string text = TextWithLines(LangText(kTextKeptAtClose), lines) + "\r\n";
  if (pool->KeptInSpool()) {
    // A gang slot's own spool is in its folder.
    const std::string spool =
        journal.slot.empty() ? std::string(kPoolSpoolFileName) : SlotSpoolName(journal.slot);
    char path[plat::kMaxPath] = {};
    StationFilePath(spool.c_str(), path);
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
  return TextWithLines(LangText(kTextSpoolSetAside), {WrapForLog(TextToStation(report))});
}

std::string PoolLowText(StationJournal& journal, const StationConfig& config) {
  if (journal.pool == nullptr || !BurnsFromPool(config)) return "";
  // The items running low under each bound, bounds in the order their
  // first item comes.
  std::vector<std::pair<std::int32_t, std::vector<std::string>>> low;
  for (const IdItem& item : config.items) {
    const std::int32_t bound = PoolLowWarnFor(config, item.name);
    if (bound <= 0) continue;
    std::int64_t free = 0;
    if (journal.pool->FreeUpTo(TextToRecord(item.name), bound, free) != kJournalOk) return "";
    if (free >= bound) continue;
    auto same =
        std::find_if(low.begin(), low.end(), [bound](const auto& b) { return b.first == bound; });
    if (same == low.end()) same = low.insert(low.end(), {bound, {}});
    same->second.push_back(std::string(item.name) + ": " + std::to_string(free));
  }
  if (low.empty()) return "";
  std::string text;
  for (const auto& [bound, lines] : low) {
    text += TextWithLines(FormatLangText(LangText(kTextPoolLow), {static_cast<long long>(bound)}),
                          lines) +
            "\r\n";
  }
  return text + WrapForLog(LangText(kTextPoolLowHint));
}

std::string UnencryptedPoolText(const StationJournal& journal) {
  if (journal.pool == nullptr || !journal.pool->Unencrypted()) return "";
  return TextWithLines(LangText(kTextPoolUnencrypted), {TextToStation(journal.pool->Server())});
}

std::string PoolRefusalText(const StationJournal& journal, int result) {
  const std::string detail =
      journal.journal != nullptr ? journal.journal->Detail() : journal.detail;
  if (result != kJournalStationClaimed) return PoolFailureText(result, detail);
  const std::string holder = journal.pool != nullptr ? journal.pool->ClaimHolder() : "";
  const bool own = journal.pool != nullptr && journal.pool->ClaimIsOwn();
  std::vector<std::string> lines{TextToStation(journal.station)};
  if (!holder.empty()) lines.push_back(TextToStation(holder));
  const unsigned text = own              ? kTextStationClaimedOwnSession
                        : holder.empty() ? kTextStationClaimedNoAddress
                                         : kTextStationClaimed;
  return TextWithLines(LangText(text), lines) + "\r\n" +
         WrapForLog(LangText(own ? kTextStationClaimedOwnHint : kTextStationNameHint)) + "\r\n" +
         WrapForLog(LangText(kTextNotRecordedNothingSent));
}

std::string PoolNotReadyText(int result, const std::string& detail) {
  return PoolResultText(result, detail) + "\r\n" + WrapForLog(LangText(kTextPoolNotReady));
}

}  // namespace velk::record
