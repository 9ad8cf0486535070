// One connection to the pool's PostgreSQL server through libpq: checking
// the connection string, connecting (and connecting again after the server
// went away), and statements with their parameters passed apart from the
// text, never spliced into it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace velk::record::pg {

// Checks a connection string (key=value pairs or a postgresql:// URI)
// before it is used: kJournalBadArgument with why set when libpq cannot
// read it, kJournalPasswordInConfig when it holds a password (a password
// belongs in libpq's password file or its environment, never in a settings
// file), else 0 with server set to what names the server in messages
// ("db.line:5432", "local socket /run/postgresql port 5433").
int CheckConnectionString(const std::string& conninfo, std::string& server, std::string& why);

// The heart of a libpq connection failure, short enough for the operator's
// log: what follows its last "failed: ", up to the hint libpq adds ("No such
// file or directory", "Connection refused", "password authentication failed
// for user ...").
std::string Reason(const std::string& message);

// A statement's parameters, as text; an absent one is SQL NULL.
class Params {
 public:
  Params& Add(const std::string& text);
  Params& Add(std::int64_t number);
  Params& AddBool(bool value);
  Params& AddNull();
  Params& Append(const Params& more);
  int size() const { return static_cast<int>(values_.size()); }
  // Pointers for libpq; valid while the object is not changed.
  std::vector<const char*> Pointers() const;

 private:
  std::vector<std::string> values_;
  std::vector<bool> null_;
};

// The parts of a failure's message.
enum class ErrorPart { kPrimary, kDetail, kHint };

// What a statement gave back.
class Result {
 public:
  Result() = default;
  explicit Result(pg_result* result);
  ~Result();
  Result(Result&& other) noexcept;
  Result& operator=(Result&& other) noexcept;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  // The statement ran (with or without rows).
  bool ok() const;
  int rows() const;
  std::string Text(int row, int column) const;  // "" for NULL
  std::int64_t Int(int row, int column) const;  // 0 for NULL or no number
  bool Bool(int row, int column) const;         // PostgreSQL's 't'
  // The command's tag ("COMMIT", "UPDATE 1").
  std::string CommandTag() const;
  // The five-character SQLSTATE of a failure ("23505"), else "".
  std::string SqlState() const;
  // The server's or libpq's message for a failure, on one line.
  std::string Message() const;
  // The server's own message for a failure without its severity, context,
  // hint or statement; libpq's for one of its own ("" when none).
  std::string Primary() const;
  // The server's detail of a failure ("" when none).
  std::string DetailText() const;
  // One part of the server's message for a failure, as sent; "" when none.
  std::string ErrorField(ErrorPart part) const;

 private:
  pg_result* result_ = nullptr;
};

// How a failed statement is reported to the journal's callers.
enum class Failure {
  kNone,
  kConnection,  // the server went away or cannot be reached
  kUnique,      // a unique index refused a row
  kBusy,        // a lock or statement timeout ran out
  kOther,
};
Failure Classify(const Result& result, bool connected);

class Connection {
 public:
  // conninfo must have passed CheckConnectionString; server is its name.
  // boundMs 0: the supervisor's long bounds (statement timeout 30 s, lock
  // timeout 10 s, no bound of the station's own). Otherwise every
  // statement is bounded to boundMs on the server (statement timeout; the
  // lock timeout a tenth less, 10 s at most) and, for a server that does not answer at all
  // (stopped, not gone), on this side as well: a statement without an answer boundMs plus
  // kClientMarginMs after it was sent is given up and the connection dropped (TimedOut() then tells
  // so until the next statement).
  Connection(std::string conninfo, std::string server, int boundMs = 0);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects when not connected (or when the connection broke): true when
  // connected, else false with why set. Every session gets bounded waits:
  // a connect timeout (unless the string gives one), and a lock and
  // statement timeout so that no station hangs on another.
  bool Connect(std::string& why);
  bool connected() const;
  // Whether the connection still stands as far as can be told without a
  // round trip: what the server sent while the connection was idle is read
  // without waiting, and a server that shut down (it says so, then closes)
  // is noticed here rather than by the next statement. A connection found
  // closed is forgotten; false then.
  bool StillOpen();
  // Forgets the connection (the next Connect makes a new one).
  void Drop();

  Result Exec(const char* sql, const Params& params = Params{});
  // Exec of a statement a burn runs every time: prepared once a connection
  // (sql must stay the same text for as long as the program runs), so
  // the server plans it once.
  Result ExecPrepared(const char* sql, const Params& params);
  // Runs sql without parameters (several statements may stand in it).
  Result Run(const char* sql);

  const std::string& server() const { return server_; }
  int boundMs() const { return boundMs_; }
  // How long a statement waits for a row another session holds.
  int lockBoundMs() const;
  // The last connection made goes over the network (TCP, the loopback
  // included) without encryption; false for a local (Unix) socket.
  bool Unencrypted() const { return unencrypted_; }
  // The last statement was given up on this side (see the constructor).
  bool TimedOut() const { return timedOut_; }

  // How much longer than the server's own bound this side waits, so that a
  // server that answers ends the statement itself (cleanly, as busy).
  static constexpr int kClientMarginMs = 1000;

 private:
  // Waits for the answer to what was just sent; the first failure, else
  // the last result. Gives up (dropping the connection) at the bound.
  Result Collect(bool sent);

  std::string conninfo_;
  std::string server_;
  int boundMs_ = 0;
  bool timedOut_ = false;
  bool unencrypted_ = false;
  pg_conn* conn_ = nullptr;
  std::vector<const char*> prepared_;  // statements prepared on conn_, by text
};

// Runs the statements of one transaction. BEGIN on construction; rolled
// back unless Commit succeeded. Once a statement has failed the transaction
// only rolls back.
class Transaction {
 public:
  explicit Transaction(Connection& connection);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  const Result& begun() const { return begin_; }
  Result& begun() { return begin_; }
  Result Commit();
  // Rolls back now (a failed statement leaves nothing else to do).
  void Rollback();

 private:
  Connection& connection_;
  Result begin_;
  bool open_ = false;
};

}  // namespace velk::record::pg
