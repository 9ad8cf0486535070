#include "record/station_journal.h"

#include <future>
#include <system_error>

#include <algorithm>

#include "config/lang_format.h"
#include "config/slots.h"
#include "config/station_texts.h"
#include "ids/value_rules.h"
#include "platform/codepage.h"
#include "platform/dir_listing.h"
#include "platform/files.h"
#include "platform/host_identity.h"
#include "platform/paths.h"
#include "platform/step_times.h"
#include "record/code_page_edge.h"
#include "record/image_digest.h"
#include "record/open_store.h"
#include "record/pool_kinds.h"
#include "record/process_token.h"
#include "record/unit_identity.h"

namespace velk::record {

bool JournalOptionOn(const char* iniPath) {
  char value[kTextSize] = {};
  if (ReadOption(iniPath, plat::kSettingJournal, value) == 0) return true;
  return TextToInt(value) != 0;
}

std::string JournalFilePath() {
  char path[plat::kMaxPath] = {};
  if (StationFilePath(kJournalFileName, path) == 0) return "";
  return plat::NativePath(path);
}

int PoolTimeoutMs(const char* text) {
  const std::int32_t ms = text != nullptr && text[0] != '\0' ? TextToInt(text) : 0;
  if (ms <= 0) return kPoolTimeoutMs;
  return std::clamp<int>(ms, kPoolTimeoutMinMs, kPoolTimeoutMaxMs);
}

namespace {

// The station's sessions of the pool are one process's: a gang's slots and
// the window thread's share their token.
const std::string& StationProcessToken() {
  static const std::string token = DrawProcessToken();
  return token;
}

}  // namespace

StationJournal OpenStationJournal(const char* iniPath) { return OpenStationJournal(iniPath, ""); }

StationJournal OpenStationJournal(const char* iniPath, const std::string& slot) {
  StationJournal station;
  station.slot = slot;
  station.station = TextToRecord(plat::HostName());
  char pool[kTextSize] = {};
  char name[kTextSize] = {};
  char timeout[kTextSize] = {};
  ReadOptions(iniPath, {{plat::kSettingPool, pool},
                        {plat::kSettingStation, name},
                        {plat::kSettingPoolTimeout, timeout}});
  if (pool[0] != '\0') {
    // The pool keeps the record of every burn it hands values to: it
    // cannot be turned off.
    station.enabled = true;
    station.poolConfigured = true;
    if (name[0] != '\0') station.station = TextToRecord(name);
    std::unique_ptr<PoolJournal> opened;
    // Completions a closed run could not write are written before anything
    // else, at the first connection (the spool is beside velkids.ini).
    // A gang slot keeps its own in its folder: each spool is one session's.
    char spool[plat::kMaxPath] = {};
    const std::string spoolName =
        slot.empty() ? std::string(kPoolSpoolFileName) : SlotSpoolName(slot);
    const std::string spoolPath =
        StationFilePath(spoolName.c_str(), spool) != 0 ? plat::NativePath(spool) : "";
    station.openResult =
        OpenPoolJournal(TextToRecord(pool),
                        PoolSession{station.station, PoolTimeoutMs(timeout), spoolPath,
                                    TextToRecord(slot), StationProcessToken()},
                        opened, station.detail);
    station.pool = opened.get();
    station.journal = std::move(opened);
    return station;
  }
  station.enabled = JournalOptionOn(iniPath);
  if (!station.enabled) return station;
  const std::string path = JournalFilePath();
  if (path.empty()) {
    station.openResult = kJournalCannotOpen;
    station.detail = std::string("the station folder's path is too long for ") + kJournalFileName;
    return station;
  }
  station.openResult = OpenJournalFile(path, true, station.journal, station.detail);
  return station;
}

std::string SlotSpoolName(const std::string& slot) {
  return std::string("slots") + plat::kPathSeparator + slot + plat::kPathSeparator +
         kPoolSpoolFileName;
}

std::vector<StationJournal> OpenLeftSlotSpools(const char* iniPath,
                                               const std::vector<std::string>& declared) {
  std::vector<StationJournal> left;
  const std::string folder = plat::StationFolder() + "slots";
  plat::DirListing listing;
  if (!listing.Open(folder)) return left;
  plat::ListedEntry entry;
  while (listing.Next(entry)) {
    if (!entry.isDirectory || !IsSlotName(entry.name)) continue;
    bool named = false;
    for (const std::string& name : declared) {
      if (plat::FoldLower(name) == plat::FoldLower(entry.name)) named = true;
    }
    const std::string spool =
        folder + plat::kPathSeparator + entry.name + plat::kPathSeparator + kPoolSpoolFileName;
    if (named || !plat::PathExists(spool)) continue;
    left.push_back(OpenStationJournal(iniPath, entry.name));
  }
  return left;
}

std::vector<std::int64_t> WriteLeftSlotSpools(std::vector<StationJournal>& left) {
  std::vector<std::int64_t> kept;
  for (StationJournal& spool : left) {
    if (spool.pool == nullptr || spool.pool->PendingCompletions() == 0) continue;
    spool.pool->WriteKept();
    for (const KeptCompletion& k : spool.pool->KeptCompletions()) kept.push_back(k.id);
  }
  return kept;
}

void DropWrittenSlotSpools(std::vector<StationJournal>& left) {
  std::erase_if(left, [](const StationJournal& spool) {
    return spool.pool == nullptr || spool.pool->PendingCompletions() == 0;
  });
}

int RecoverStation(StationJournal& journal, StationConfig& config,
                   const std::function<int()>& saveSettings, RecoveryOutcome& outcome) {
  outcome = RecoveryOutcome{};
  if (journal.journal == nullptr) {
    journal.recovered = true;
    return kJournalOk;
  }
  std::vector<BurnAttempt> inDoubt;
  // The sources move and are saved before the attempts are put in doubt: a
  // station that goes down in between finds them reserved at its next
  // start and moves its sources again (moving is idempotent).
  const auto settle = [&](const std::vector<BurnAttempt>& found) {
    outcome = ApplyRecovery(config, AttemptsToStation(found));
    if (outcome.sourcesMoved && saveSettings && saveSettings() != 0) {
      outcome.settingsNotSaved = true;
      return kRecoveryNotSaved;
    }
    return 0;
  };
  // What the spools of slots no longer declared keep ended: written first,
  // and left reserved while the server has not taken it.
  if (journal.pool != nullptr && !journal.leftSpools.empty()) {
    journal.pool->KeptElsewhere(WriteLeftSlotSpools(journal.leftSpools));
  }
  // The pool recovers only while this station holds the claim on its name.
  const int result = journal.journal->Recover(journal.station, inDoubt, settle);
  if (result == kJournalOk) {
    journal.recovered = true;
    DropWrittenSlotSpools(journal.leftSpools);
    // Once a run, with its first connection that works.
    if (const std::string text = UnencryptedPoolText(journal); !text.empty()) {
      outcome.redTexts.push_back(text);
    }
    if (const std::string text = PoolLowText(journal, config); !text.empty()) {
      outcome.redTexts.push_back(text);
    }
  }
  if (result == kJournalStationClaimed) {
    outcome.redTexts.push_back(PoolRefusalText(journal, result));
  } else if (result != kJournalOk && result != kRecoveryNotSaved) {
    outcome.redTexts.push_back(journal.pool != nullptr
                                   ? PoolResultText(result, journal.journal->Detail())
                                   : JournalFailureText(result, journal.journal->Detail()));
  }
  return result;
}

BurnAttempt MakeAttempt(const StationConfig& config, const std::string& devicePath) {
  BurnAttempt attempt;
  // Made in station text, and converted once as the record takes it.
  attempt.station = plat::HostName();
  attempt.operatorLogin = plat::LoginName();
  attempt.unit = DescribeUnit(devicePath);
  attempt.sourceMode = config.settings.sourceMode;
  for (const IdItem& item : config.items) attempt.items.push_back(PlannedValue(config, item));
  AttemptToRecord(attempt);
  return attempt;
}

ItemValue PlannedValue(const StationConfig& config, const IdItem& item) {
  const std::int32_t mode = config.settings.sourceMode;
  const std::string staged = StagedValue(mode, item.kind, item.value);
  // A counter that does not count gives every unit the same value.
  const bool shared = mode == kSourceAutoIncrease && item.increase == 0;
  const bool fromPool = mode == kSourceListFile && config.settings.FromPool();
  return ItemValue{item.name, fromPool ? std::string() : staged, shared, fromPool,
                   PoolKindName(item.kind)};
}

namespace {

std::string ImageDigest(const std::vector<unsigned char>* image) {
  std::string hex;
  if (image != nullptr) SentImageSha256(image->data(), image->size(), hex);
  return hex;
}

// The digest of image, on a thread of its own where one can be started.
std::future<std::string> DigestBeside(std::shared_ptr<const std::vector<unsigned char>> image) {
  try {
    return std::async(std::launch::async, [image] { return ImageDigest(image.get()); });
  } catch (const std::system_error&) {
    std::promise<std::string> now;
    now.set_value(ImageDigest(image.get()));
    return now.get_future();
  }
}

// What both forms of ReserveBurn share; digest gives the image's digest for
// an attempt recorded at once, and is not called when the journal is off.
template <typename Digest>
int Reserve(StationJournal& journal, const StationConfig& config, const std::string& devicePath,
            Digest digest, std::int64_t& attemptId, std::string& refusal) {
  attemptId = 0;
  refusal.clear();
  if (!journal.enabled) return kJournalOk;
  if (journal.journal == nullptr) {
    refusal = JournalUnavailableText(journal);
    return journal.openResult != kJournalOk ? journal.openResult : kJournalCannotOpen;
  }
  if (journal.pendingAttempt != 0) {
    // The values came from the pool before they were staged; the record
    // already holds them.
    attemptId = journal.pendingAttempt;
    journal.pendingAttempt = 0;
    journal.adoptedAttempt = attemptId;
    digest(attemptId, journal.adoptedImageSha256);
    return kJournalOk;
  }
  BurnAttempt attempt = MakeAttempt(config, devicePath);
  if (!journal.station.empty()) attempt.station = journal.station;
  attempt.unit.slot = journal.slot;
  for (const ItemValue& v : attempt.items) {
    if (v.fromPool) {
      refusal = WrapForLog(LangText(kTextPoolNotTaken)) + "\r\n" +
                WrapForLog(LangText(kTextNotRecordedNothingSent));
      return kJournalBadArgument;
    }
  }
  digest(0, attempt.imageSha256);
  plat::MarkStep("digest");
  Conflict conflict;
  const int result = journal.journal->Reserve(attempt, &conflict);
  plat::MarkStep("reserve");
  if (result == kJournalDuplicate) {
    refusal = DuplicateText(ConflictToStation(conflict));
  } else if (result != kJournalOk) {
    refusal = journal.pool != nullptr
                  ? PoolRefusalText(journal, result)
                  : JournalFailureText(result, journal.journal->Detail()) + "\r\n" +
                        WrapForLog(LangText(kTextNotRecordedNothingSent));
  } else {
    attemptId = attempt.id;
  }
  return result;
}

}  // namespace

int ReserveBurn(StationJournal& journal, const StationConfig& config, const std::string& devicePath,
                const std::string& imagePath, std::int64_t& attemptId, std::string& refusal) {
  // An image that cannot be read is recorded without its digest; the burn
  // then fails when it reads the image to send it.
  const auto digest = [&imagePath](std::int64_t, std::string& hex) {
    SentImageSha256(plat::NativePath(imagePath), hex);
  };
  return Reserve(journal, config, devicePath, digest, attemptId, refusal);
}

int ReserveBurn(StationJournal& journal, const StationConfig& config, const std::string& devicePath,
                std::shared_ptr<const std::vector<unsigned char>> image, std::int64_t& attemptId,
                std::string& refusal) {
  bool wanted = false;
  const int result = Reserve(
      journal, config, devicePath, [&wanted](std::int64_t, std::string&) { wanted = true; },
      attemptId, refusal);
  if (result == kJournalOk && wanted && attemptId != 0) {
    journal.digestAttempt = attemptId;
    journal.imageDigest = DigestBeside(std::move(image));
  }
  return result;
}

int CompleteBurn(StationJournal& journal, std::int64_t attemptId, const Completion& completion,
                 std::string& failureText) {
  failureText.clear();
  if (journal.journal == nullptr || attemptId == 0) return kJournalOk;
  Completion complete = completion;
  if (journal.imageDigest.valid()) {
    std::string digest = journal.imageDigest.get();
    if (attemptId == journal.digestAttempt && complete.imageSha256.empty()) {
      complete.imageSha256 = std::move(digest);
    }
    journal.digestAttempt = 0;
  }
  if (attemptId == journal.adoptedAttempt) {
    if (complete.imageSha256.empty()) complete.imageSha256 = journal.adoptedImageSha256;
    journal.adoptedAttempt = 0;
    journal.adoptedImageSha256.clear();
  }
  const int result = journal.journal->Complete(attemptId, complete);
  if (result != kJournalOk) {
    failureText = journal.pool != nullptr ? PoolResultText(result, journal.journal->Detail())
                                          : JournalFailureText(result, journal.journal->Detail());
  }
  // A completion kept in memory only: its spool file could not be saved.
  if (result != kJournalOk && journal.pool != nullptr && journal.pool->PendingCompletions() > 0 &&
      !journal.pool->KeptInSpool()) {
    failureText += "\r\n" + WrapForLog(LangText(kTextKeptNotSaved));
  }
  return result;
}

}  // namespace velk::record
