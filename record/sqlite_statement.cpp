/*
 * Runs SQL through the SQLite C interface and turns its result codes into the journal's. A
 * Statement keeps its first prepare or bind error, so calls can be chained and checked once at
 * Step or Run. Transaction sends its BEGIN, COMMIT and ROLLBACK through RunScript, and its
 * destructor rolls back whatever is still open. Callers pass the raw codes to JournalResult.
 */
#include "record/sqlite_statement.h"

#include "record/burn_journal.h"

namespace velk::record::sql {

Statement::Statement(sqlite3* db, const char* text) {
  error_ = sqlite3_prepare_v2(db, text, -1, &statement_, nullptr);
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement& Statement::Bind(int index, const std::string& text) {
  if (error_ == SQLITE_OK) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may be gone before Step.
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
  // A failed prepare leaves no statement, and its error must outlive Reset.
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

// Each statement is prepared only after the one before it has run, so an UPDATE can name a column
// that an ALTER TABLE earlier in the same script added.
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

// BEGIN IMMEDIATE takes the write lock at once, so a competing writer shows up in begun_ and not
// halfway through the work.
Transaction::Transaction(sqlite3* db, bool write)
    : db_(db), begun_(RunScript(db, write ? "BEGIN IMMEDIATE" : "BEGIN")) {
  open_ = begun_ == SQLITE_OK;
}

Transaction::~Transaction() {
  if (open_) RunScript(db_, "ROLLBACK");
}

int Transaction::Commit() {
  if (!open_) return begun_ == SQLITE_OK ? SQLITE_MISUSE : begun_;
  const int rc = RunScript(db_, "COMMIT");
  // A failed COMMIT (say, a full disk) leaves the transaction open; the
  // destructor rolls it back.
  if (rc == SQLITE_OK) open_ = false;
  return rc;
}

int JournalResult(int sqliteCode, bool writing) {
  // The low byte is the primary code: 2067 (SQLITE_CONSTRAINT_UNIQUE) gives 19, SQLITE_CONSTRAINT.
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
      // Telling a duplicate apart needs the extended code; a plain 19 becomes kJournalBadArgument.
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
