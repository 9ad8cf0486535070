// Small helpers over the SQLite C interface for the journal: a prepared
// statement with bound parameters, a transaction that rolls back unless
// committed, and the mapping of SQLite's result codes to the journal's.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace velk::record::sql {

class Statement {
 public:
  // Prepares text (one statement); a failure is kept and returned by Step.
  Statement(sqlite3* db, const char* text);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters count from 1. A failed bind is kept and returned by Step.
  Statement& Bind(int index, const std::string& text);
  Statement& Bind(int index, std::int64_t number);

  // SQLITE_ROW, SQLITE_DONE, or the SQLite error code.
  int Step();
  // Steps to the end: SQLITE_DONE, or the SQLite error code.
  int Run();
  // Ready to run again with new bindings.
  void Reset();

  // Column values of the current row; NULL gives "" and 0.
  std::string Text(int column) const;
  std::int64_t Int(int column) const;

 private:
  sqlite3_stmt* statement_ = nullptr;
  int error_ = SQLITE_OK;
};

// Runs a fixed text of several statements (schema steps, pragmas without a
// result row). SQLITE_OK or the first error.
int RunScript(sqlite3* db, const char* text);

// BEGIN IMMEDIATE (write) or BEGIN (a consistent read); ROLLBACK when
// destroyed without Commit.
class Transaction {
 public:
  Transaction(sqlite3* db, bool write);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // SQLITE_OK when the transaction began.
  int begun() const { return begun_; }
  // SQLITE_OK when committed.
  int Commit();

 private:
  sqlite3* db_;
  int begun_;
  bool open_ = false;
};

// The journal's result for an SQLite error code met while reading or
// writing.
int JournalResult(int sqliteCode, bool writing);

}  // namespace velk::record::sql
