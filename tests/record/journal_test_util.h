// Shared pieces of the burn-record tests: attempts to record and a journal
// opened in a temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "record/burn_journal.h"
#include "record/sqlite/sqlite_journal.h"

namespace velk::record::test {

inline BurnAttempt MakeTestAttempt(std::vector<std::pair<std::string, std::string>> values,
                                   const std::string& station = "station-1",
                                   const std::string& startTime = "") {
  BurnAttempt a;
  a.station = station;
  a.operatorLogin = "alice";
  a.unit.devicePath = "sim:/run/velk/velk0.sock";
  a.unit.simName = "velk0";
  a.sourceMode = 0;
  a.startTime = startTime;
  a.imageSha256 = std::string(64, 'a');
  for (auto& [item, value] : values) a.items.push_back(ItemValue{item, value});
  return a;
}

inline std::unique_ptr<BurnJournal> OpenJournal(const std::string& path,
                                                SqliteOptions options = {}) {
  std::unique_ptr<BurnJournal> journal;
  std::string detail;
  const int result = OpenSqliteJournal(path, options, journal, detail);
  EXPECT_EQ(result, kJournalOk) << detail;
  return journal;
}

inline Completion Ended(bool burned) {
  Completion done;
  done.burned = burned;
  return done;
}

// Reserves attempt and completes it as burned (or failed).
inline std::int64_t Burn(BurnJournal& journal, BurnAttempt attempt, bool burned = true) {
  EXPECT_EQ(journal.Reserve(attempt, nullptr), kJournalOk) << journal.Detail();
  Completion done;
  done.burned = burned;
  done.resultCode = burned ? 0 : 1301;
  done.resultText = burned ? "" : "烧写失败.";
  done.verified = burned;
  EXPECT_EQ(journal.Complete(attempt.id, done), kJournalOk) << journal.Detail();
  return attempt.id;
}

// Every attempt of the journal.
inline std::vector<BurnAttempt> All(BurnJournal& journal) {
  std::vector<BurnAttempt> all;
  EXPECT_EQ(journal.Export(TimeRange{},
                           [&all](const BurnAttempt& a) {
                             all.push_back(a);
                             return kJournalOk;
                           }),
            kJournalOk);
  return all;
}

// Runs one SQL text on the database file with a connection of its own;
// the first column of the last row in *answer.
inline int RawSql(const std::string& path, const char* text, std::string* answer = nullptr) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open(path.c_str(), &db);
  if (rc == SQLITE_OK) {
    rc = sqlite3_exec(
        db, text,
        [](void* out, int, char** values, char**) {
          if (out != nullptr) *static_cast<std::string*>(out) = values[0] ? values[0] : "";
          return 0;
        },
        answer, nullptr);
  }
  sqlite3_close(db);
  return rc;
}

}  // namespace velk::record::test
