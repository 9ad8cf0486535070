#include "record/sqlite/sqlite_statement.h"

#include "record/burn_journal.h"

#include <utility>

namespace velk::record::sql {

StatementCache::~StatementCache() {
  for (auto& [text, statement] : kept_) sqlite3_finalize(statement);
}

sqlite3_stmt* StatementCache::Take(const char* text, int& error) {
  sqlite3_stmt* statement = nullptr;
  // Taken out while in use: the same text may be run twice at once.
  if (const auto kept = kept_.find(text); kept != kept_.end()) {
    std::swap(statement, kept->second);
    kept_.erase(kept);
    error = SQLITE_OK;
    return statement;
  }
  error = sqlite3_prepare_v3(db_, text, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
  return statement;
}

void StatementCache::Give(const char* text, sqlite3_stmt* statement) {
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  auto [slot, added] = kept_.try_emplace(text, statement);
  if (!added) sqlite3_finalize(statement);
}

Statement::Statement(sqlite3* db, const char* text) {
  error_ = sqlite3_prepare_v2(db, text, -1, &statement_, nullptr);
}

Statement::Statement(StatementCache& cache, const char* text) : text_(text) {
  statement_ = cache.Take(text, error_);
  if (statement_ != nullptr) cache_ = &cache;
}

Statement::~Statement() {
  if (cache_ != nullptr) {
    cache_->Give(text_, statement_);
  } else {
    sqlite3_finalize(statement_);
  }
}

Statement& Statement::Bind(int index, const std::string& text) {
  if (error_ == SQLITE_OK) {
    error_ = sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                               SQLITE_TRANSIENT);
  }
  return *this;
}

Statement& Statement::Bind(int index, std::int64_t number) {
  if (error_ == SQLITE_OK) error_ = sqlite3_bind_int64(statement_, index, number);
  return *this;
}

int Statement::Step() {
  if (error_ != SQLITE_OK) return error_;
  return sqlite3_step(statement_);
}

int Statement::Run() {
  int rc = Step();
  while (rc == SQLITE_ROW) rc = Step();
  return rc;
}

void Statement::Reset() {
  if (statement_ == nullptr) return;
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
  error_ = SQLITE_OK;
}

std::string Statement::Text(int column) const {
  const auto* text = sqlite3_column_text(statement_, column);
  if (text == nullptr) return "";
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(statement_, column); }

int RunScript(sqlite3* db, const char* text) {
  const char* next = text;
  while (next != nullptr && *next != '\0') {
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, next, -1, &statement, &tail);
    if (rc != SQLITE_OK) return rc;
    if (statement == nullptr) break;  // only white space or comments were left
    do {
      rc = sqlite3_step(statement);
    } while (rc == SQLITE_ROW);
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) return rc;
    next = tail;
  }
  return SQLITE_OK;
}

Transaction::Transaction(sqlite3* db, bool write)
    : db_(db), begun_(Run(write ? "BEGIN IMMEDIATE" : "BEGIN")) {
  open_ = begun_ == SQLITE_OK;
}

Transaction::Transaction(StatementCache& cache, bool write)
    : db_(cache.db_), cache_(&cache), begun_(Run(write ? "BEGIN IMMEDIATE" : "BEGIN")) {
  open_ = begun_ == SQLITE_OK;
}

Transaction::~Transaction() {
  if (open_) Run("ROLLBACK");
}

int Transaction::Run(const char* text) {
  if (cache_ == nullptr) return RunScript(db_, text);
  Statement statement(*cache_, text);
  const int rc = statement.Run();
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int Transaction::Commit() {
  if (!open_) return begun_ == SQLITE_OK ? SQLITE_MISUSE : begun_;
  const int rc = Run("COMMIT");
  // A failed COMMIT (say, a full disk) leaves the transaction open; the
  // destructor rolls it back.
  if (rc == SQLITE_OK) open_ = false;
  return rc;
}

int JournalResult(int sqliteCode, bool writing) {
  switch (sqliteCode & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return kJournalOk;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kJournalBusy;
    case SQLITE_CORRUPT:
      return kJournalDamaged;
    case SQLITE_NOTADB:
      return kJournalCannotOpen;
    case SQLITE_CONSTRAINT:
      return (sqliteCode == SQLITE_CONSTRAINT_UNIQUE) ? kJournalDuplicate : kJournalBadArgument;
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_PERM:
      return kJournalCannotWrite;
    default:
      return writing ? kJournalCannotWrite : kJournalCannotOpen;
  }
}

}  // namespace velk::record::sql
