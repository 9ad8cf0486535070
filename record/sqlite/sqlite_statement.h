// Small helpers over the SQLite C interface for the journal: a prepared
// statement with bound parameters, a transaction that rolls back unless
// committed, and the mapping of SQLite's result codes to the journal's.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace velk::record::sql {

// Statements of one connection kept prepared for reuse, by their text: a
// station's journal runs the same few statements at every burn. The cache
// must go before its connection is closed; it finalizes what it keeps.
class StatementCache {
 public:
  explicit StatementCache(sqlite3* db) : db_(db) {}
  ~StatementCache();
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

 private:
  friend class Statement;
  friend class Transaction;
  // A prepared statement of text, kept or new (null with error set).
  sqlite3_stmt* Take(const char* text, int& error);
  // Keeps statement, reset, for the next Take of text.
  void Give(const char* text, sqlite3_stmt* statement);

  sqlite3* db_;
  std::unordered_map<std::string, sqlite3_stmt*> kept_;
};

class Statement {
 public:
  // Prepares text (one statement); a failure is kept and returned by Step.
  Statement(sqlite3* db, const char* text);
  // The same, taken from cache and given back to it when destroyed.
  Statement(StatementCache& cache, const char* text);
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
  StatementCache* cache_ = nullptr;
  const char* text_ = nullptr;
};

// Runs a fixed text of several statements (schema steps, pragmas without a
// result row). SQLITE_OK or the first error.
int RunScript(sqlite3* db, const char* text);

// BEGIN IMMEDIATE (write) or BEGIN (a consistent read); ROLLBACK when
// destroyed without Commit.
class Transaction {
 public:
  Transaction(sqlite3* db, bool write);
  // The same with BEGIN, COMMIT and ROLLBACK kept prepared in cache, for
  // the transactions every burn runs.
  Transaction(StatementCache& cache, bool write);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // SQLITE_OK when the transaction began.
  int begun() const { return begun_; }
  // SQLITE_OK when committed.
  int Commit();

 private:
  // Runs one of the transaction's own statements.
  int Run(const char* text);

  sqlite3* db_;
  StatementCache* cache_ = nullptr;
  int begun_;
  bool open_ = false;
};

// The journal's result for an SQLite error code met while reading or
// writing.
int JournalResult(int sqliteCode, bool writing);

}  // namespace velk::record::sql
