#include "record/sqlite/sqlite_reader.h"

#include <optional>

#include "record/burn_journal.h"
#include "record/sqlite/sqlite_statement.h"

namespace velk::record {
namespace {

class StatementRow final : public StoreRow {
 public:
  explicit StatementRow(const sql::Statement& statement) : statement_(statement) {}
  std::string Text(int column) const override { return statement_.Text(column); }
  std::int64_t Int(int column) const override { return statement_.Int(column); }
  bool Bool(int column) const override { return statement_.Int(column) != 0; }

 private:
  const sql::Statement& statement_;
};

class SqliteReader final : public StoreReader {
 public:
  SqliteReader(std::string path, sqlite3* db) : path_(std::move(path)), db_(db) {}
  ~SqliteReader() override {
    snapshot_.reset();
    sqlite3_close_v2(db_);
  }
  SqliteReader(const SqliteReader&) = delete;
  SqliteReader& operator=(const SqliteReader&) = delete;

  int BeginRead(std::string& detail) override {
    snapshot_.reset();
    snapshot_.emplace(db_, false);
    if (snapshot_->begun() != SQLITE_OK) return Failed(snapshot_->begun(), detail);
    return kJournalOk;
  }

  int Query(const char* query, const std::vector<std::string>& params, const RowSink& sink,
            std::string& detail) override {
    sql::Statement statement(db_, query);
    for (std::size_t i = 0; i < params.size(); ++i) {
      statement.Bind(static_cast<int>(i + 1), params[i]);
    }
    const StatementRow row(statement);
    int rc = SQLITE_OK;
    while ((rc = statement.Step()) == SQLITE_ROW) sink(row);
    if (rc != SQLITE_DONE) return Failed(rc, detail);
    return kJournalOk;
  }

  int EndRead(std::string& detail) override {
    detail.clear();
    snapshot_.reset();  // it only read: nothing to commit
    return kJournalOk;
  }

 private:
  // The message is the connection's last: taken before the snapshot is
  // rolled back.
  int Failed(int rc, std::string& detail) {
    detail = path_ + ": " + sqlite3_errmsg(db_);
    snapshot_.reset();
    return sql::JournalResult(rc, false);
  }

  std::string path_;
  sqlite3* db_;
  std::optional<sql::Transaction> snapshot_;
};

}  // namespace

int OpenSqliteReader(const std::string& path, std::unique_ptr<StoreReader>& reader,
                     std::string& detail) {
  reader.reset();
  detail.clear();
  sqlite3* db = nullptr;
  // Read-only, and never created: a missing journal is one the station has
  // not made yet.
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (rc != SQLITE_OK) {
    detail = path + ": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return kJournalCannotOpen;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 2000);
  reader = std::make_unique<SqliteReader>(path, db);
  return kJournalOk;
}

}  // namespace velk::record
