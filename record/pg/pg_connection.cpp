#include "record/pg/pg_connection.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/socket_kind.h"
#include "platform/socket_wait.h"
#include "record/burn_journal.h"

namespace velk::record::pg {
namespace {

// The server's messages end in a line break and may hold several lines.
std::string OneLine(const char* text) {
  std::string line = text != nullptr ? text : "";
  for (char& c : line) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string Setting(const PQconninfoOption* options, const char* key) {
  for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (std::strcmp(o->keyword, key) == 0 && o->val != nullptr) return o->val;
  }
  return "";
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool Given(const PQconninfoOption* options, const char* key) {
  return !Setting(options, key).empty();
}

void IgnoreNotice(void*, const char*) {}

// Whether a dbname is itself a connection string, as libpq reads one where
// it expands dbname: a URI, or key=value pairs.
bool IsConnectionString(const std::string& text) {
  return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0 ||
         text.find('=') != std::string::npos;
}

// A secret anywhere in options, the connection strings standing in their
// dbname included (libpq expands those): "password", "sslpassword",
// "unreadable" (a dbname that looks like a connection string libpq cannot
// read: it may hold one), or "".
std::string SecretIn(const PQconninfoOption* options, int depth = 0) {
  if (Given(options, "password")) return "password";
  if (Given(options, "sslpassword")) return "sslpassword";
  const std::string dbname = Setting(options, "dbname");
  if (!IsConnectionString(dbname)) return "";
  if (depth >= 4) return "unreadable";
  char* error = nullptr;
  PQconninfoOption* inner = PQconninfoParse(dbname.c_str(), &error);
  PQfreemem(error);
  if (inner == nullptr) return "unreadable";
  const std::string found = SecretIn(inner, depth + 1);
  PQconninfoFree(inner);
  return found;
}

// What kind of mistake libpq found in a connection string, from its
// message: the words before the first thing it quotes from the string (or
// the colon before it), keeping a quoted mark of the syntax itself
// ("missing "=""), and only plain words at that.
std::string Unquoted(const char* message) {
  const std::string text = OneLine(message);
  std::string words;
  for (std::size_t i = 0; i < text.size() && text[i] != ':'; ++i) {
    if (text[i] != '"') {
      words += text[i];
      continue;
    }
    const bool mark = i + 2 < text.size() && text[i + 2] == '"' &&
                      std::strchr("=]/?&@", text[i + 1]) != nullptr && text[i + 1] != '\0';
    if (!mark) break;
    words.append(text, i, 3);
    i += 2;
  }
  while (!words.empty() && words.back() == ' ') words.pop_back();
  for (const char* dangling : {" after", " in", " at"}) {
    const std::size_t length = std::strlen(dangling);
    if (words.size() > length && words.compare(words.size() - length, length, dangling) == 0) {
      words.erase(words.size() - length);
    }
  }
  const bool plain =
      !words.empty() && words.size() <= 80 &&
      words.find_first_not_of("abcdefghijklmnopqrstuvwxyzURI/- \"=]?&@") == std::string::npos;
  return plain ? words : "libpq cannot read it";
}

}  // namespace

int CheckConnectionString(const std::string& conninfo, std::string& server, std::string& why) {
  server.clear();
  why.clear();
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (options == nullptr) {
    // libpq's message quotes the part it stumbled on, and a URI's whole
    // text, password and all: only the words before the first quote are
    // kept, and the string itself is never shown.
    why = "the connection string cannot be read (" +
          (error != nullptr ? Unquoted(error) : std::string("out of memory")) +
          "); it is not shown, as it may hold a secret";
    PQfreemem(error);
    return kJournalBadArgument;
  }
  // The passphrase of a client key is as secret as a password; so is
  // either standing in a connection string given as dbname.
  const std::string secret = SecretIn(options);
  const bool password = secret == "password";
  const bool keyPassphrase = secret == "sslpassword";
  std::string host = Setting(options, "host");
  if (host.empty()) host = Setting(options, "hostaddr");
  if (host.empty()) host = Environment("PGHOST");
  std::string port = Setting(options, "port");
  if (port.empty()) port = Environment("PGPORT");
  PQconninfoFree(options);
  if (secret == "unreadable") {
    why =
        "the connection string's dbname is a connection string that cannot be read; it is not "
        "shown, as it may hold a secret";
    return kJournalBadArgument;
  }
  if (password) {
    why =
        "the connection string holds a password; give it in libpq's password file "
        "(~/.pgpass, or passfile=) or in PGPASSWORD instead";
    return kJournalPasswordInConfig;
  }
  if (keyPassphrase) {
    why =
        "the connection string holds the passphrase of the client key (sslpassword); "
        "keep the key without a passphrase, readable only by the station's account";
    return kJournalPasswordInConfig;
  }
  if (host.empty() || host.front() == '/' || host.front() == '@') {
    server = host.empty() ? "local socket" : "local socket " + host;
    if (!port.empty()) server += " port " + port;
  } else {
    server = host + ":" + (port.empty() ? std::string("5432") : port);
  }
  return kJournalOk;
}

namespace {

// One part of a message: up to the hint that follows on a line of its own
// (a run of spaces once OneLine made it one line) or the server's hint,
// context (which quotes SQL) or statement, without the punctuation it ends
// in.
std::string Heart(std::string part) {
  part.erase(0, std::min(part.size(), part.find_first_not_of(' ')));
  for (const char* end : {"  ", "HINT:", "CONTEXT:", "QUERY:", "LOCATION:"}) {
    const std::size_t at = part.find(end);
    if (at != std::string::npos) part.erase(at);
  }
  while (!part.empty() && (part.back() == ' ' || part.back() == '.')) part.pop_back();
  return part;
}

}  // namespace

std::string Reason(const std::string& message) {
  std::string reason = message;
  const std::size_t failed = reason.rfind("failed: ");
  if (failed != std::string::npos) reason.erase(0, failed + 8);
  reason.erase(0, std::min(reason.size(), reason.find_first_not_of(' ')));
  for (const char* severity : {"FATAL:", "ERROR:"}) {
    if (reason.rfind(severity, 0) == 0) reason.erase(0, std::strlen(severity));
  }
  // The server's detail says more about its message (a server that is
  // starting up says why it takes no connection yet): it follows in
  // brackets, and only when it says something.
  std::string detail;
  const std::size_t detailAt = reason.find("DETAIL:");
  if (detailAt != std::string::npos) {
    detail = Heart(reason.substr(detailAt + 7));
    reason.erase(detailAt);
  }
  reason = Heart(reason);
  if (!detail.empty()) reason += reason.empty() ? detail : " (" + detail + ")";
  return reason.empty() ? OneLine(message.c_str()) : reason;
}

Params& Params::Add(const std::string& text) {
  values_.push_back(text);
  null_.push_back(false);
  return *this;
}

Params& Params::Add(std::int64_t number) { return Add(std::to_string(number)); }

Params& Params::AddBool(bool value) { return Add(std::string(value ? "true" : "false")); }

Params& Params::AddNull() {
  values_.emplace_back();
  null_.push_back(true);
  return *this;
}

Params& Params::Append(const Params& more) {
  values_.insert(values_.end(), more.values_.begin(), more.values_.end());
  null_.insert(null_.end(), more.null_.begin(), more.null_.end());
  return *this;
}

std::vector<const char*> Params::Pointers() const {
  std::vector<const char*> pointers;
  pointers.reserve(values_.size());
  for (std::size_t i = 0; i < values_.size(); ++i) {
    pointers.push_back(null_[i] ? nullptr : values_[i].c_str());
  }
  return pointers;
}

Result::Result(pg_result* result) : result_(result) {}
Result::~Result() { PQclear(result_); }
Result::Result(Result&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
Result& Result::operator=(Result&& other) noexcept {
  if (this != &other) {
    PQclear(result_);
    result_ = other.result_;
    other.result_ = nullptr;
  }
  return *this;
}

bool Result::ok() const {
  if (result_ == nullptr) return false;
  const ExecStatusType status = PQresultStatus(result_);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

int Result::rows() const { return ok() ? PQntuples(result_) : 0; }

std::string Result::Text(int row, int column) const {
  if (row >= rows() || column >= PQnfields(result_) || PQgetisnull(result_, row, column) != 0) {
    return "";
  }
  return std::string(PQgetvalue(result_, row, column),
                     static_cast<std::size_t>(PQgetlength(result_, row, column)));
}

std::int64_t Result::Int(int row, int column) const {
  const std::string text = Text(row, column);
  return text.empty() ? 0 : std::strtoll(text.c_str(), nullptr, 10);
}

bool Result::Bool(int row, int column) const { return Text(row, column) == "t"; }

std::string Result::CommandTag() const { return result_ != nullptr ? PQcmdStatus(result_) : ""; }

std::string Result::SqlState() const {
  if (result_ == nullptr) return "";
  const char* state = PQresultErrorField(result_, PG_DIAG_SQLSTATE);
  return state != nullptr ? state : "";
}

std::string Result::ErrorField(ErrorPart part) const {
  if (result_ == nullptr) return "";
  const int code = part == ErrorPart::kPrimary  ? PG_DIAG_MESSAGE_PRIMARY
                   : part == ErrorPart::kDetail ? PG_DIAG_MESSAGE_DETAIL
                                                : PG_DIAG_MESSAGE_HINT;
  const char* text = PQresultErrorField(result_, code);
  return text != nullptr ? text : "";
}

std::string Result::Message() const {
  if (result_ == nullptr) return "no answer from the server";
  return OneLine(PQresultErrorMessage(result_));
}

std::string Result::Primary() const {
  if (result_ == nullptr) return "no answer from the server";
  const char* primary = PQresultErrorField(result_, PG_DIAG_MESSAGE_PRIMARY);
  return primary != nullptr ? OneLine(primary) : Reason(Message());
}

std::string Result::DetailText() const {
  if (result_ == nullptr) return "";
  return OneLine(PQresultErrorField(result_, PG_DIAG_MESSAGE_DETAIL));
}

Failure Classify(const Result& result, bool connected) {
  if (result.ok()) return Failure::kNone;
  const std::string state = result.SqlState();
  // No SQLSTATE: libpq's own failure, a connection that broke.
  if (!connected || state.empty() || state.rfind("08", 0) == 0 || state == "57P01" ||
      state == "57P02" || state == "57P03") {
    return Failure::kConnection;
  }
  if (state == "23505") return Failure::kUnique;
  if (state == "55P03" || state == "57014" || state == "40001" || state == "40P01") {
    return Failure::kBusy;
  }
  return Failure::kOther;
}

Connection::Connection(std::string conninfo, std::string server, int boundMs)
    : conninfo_(std::move(conninfo)), server_(std::move(server)), boundMs_(std::max(0, boundMs)) {}

Connection::~Connection() { Drop(); }

void Connection::Drop() {
  if (conn_ != nullptr) PQfinish(conn_);
  conn_ = nullptr;
  prepared_.clear();
}

bool Connection::connected() const { return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK; }

bool Connection::StillOpen() {
  if (!connected()) return false;
  if (PQtransactionStatus(conn_) == PQTRANS_IDLE) {
    // The first read may take the server's last message, the next its end.
    for (int i = 0; i < 3 && connected(); ++i) {
      if (PQconsumeInput(conn_) == 0) break;
    }
  }
  if (connected()) return true;
  Drop();
  return false;
}

bool Connection::Connect(std::string& why) {
  why.clear();
  if (connected()) return true;
  Drop();
  // Defaults first: what the connection string (expanded in place of
  // dbname) says overrides them. The keepalives and the user timeout end a
  // wait on a server that vanished from the network.
  const char* keys[] = {"connect_timeout",
                        "keepalives_idle",
                        "keepalives_interval",
                        "keepalives_count",
                        "tcp_user_timeout",
                        "fallback_application_name",
                        "dbname",
                        nullptr};
  // A bounded station waits for the connection no longer than for a
  // statement (libpq counts whole seconds, 2 at least).
  const std::string connectTimeout =
      boundMs_ > 0 ? std::to_string(std::clamp((boundMs_ + 999) / 1000, 2, 5)) : "5";
  const char* values[] = {connectTimeout.c_str(), "10",   "5", "3", "15000", "VelkSN",
                          conninfo_.c_str(),      nullptr};
  conn_ = PQconnectdbParams(keys, values, 1);
  if (conn_ == nullptr) {
    why = "out of memory";
    return false;
  }
  if (PQstatus(conn_) != CONNECTION_OK) {
    why = OneLine(PQerrorMessage(conn_));
    Drop();
    return false;
  }
  PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
  // What the connection really is, whatever the string asked for: a local
  // socket, or TCP with or without TLS.
  const bool unixSocket = plat::IsLocalSocket(PQsocket(conn_));
  unencrypted_ = !unixSocket && PQsslInUse(conn_) == 0;
  if (PQserverVersion(conn_) < 90500) {
    why = "the server is older than PostgreSQL 9.5 (no SKIP LOCKED)";
    Drop();
    return false;
  }
  // No wait of one station on another, or on a lost peer, lasts long.
  // Nothing the session calls without naming its schema is looked up
  // where another login may have put an object of its own: the system
  // catalogue only (and the session's own temporary objects, last).
  // No parameters in SET: the bounds are numbers of this program's own.
  const std::string statementBound =
      boundMs_ > 0 ? std::to_string(boundMs_) + "ms" : std::string("30s");
  const std::string lockBound = std::to_string(lockBoundMs()) + "ms";
  const std::string settings = "SET statement_timeout = '" + statementBound +
                               "'; SET lock_timeout = '" + lockBound +
                               "'; SET idle_in_transaction_session_timeout = '60s'; "
                               "SET client_encoding = 'UTF8'; SET TIME ZONE 'UTC'; "
                               "SET search_path = pg_catalog, pg_temp";
  const Result set = Run(settings.c_str());
  if (!set.ok()) {
    why = set.Message();
    Drop();
    return false;
  }
  return true;
}

int Connection::lockBoundMs() const {
  // A little under the statement's own bound, so that a statement kept
  // waiting for rows another session holds ends as such, not as slow.
  return boundMs_ > 0 ? std::min(boundMs_ - boundMs_ / 10, 10000) : 10000;
}

Result Connection::Collect(bool sent) {
  timedOut_ = false;
  if (!sent) return Result(PQmakeEmptyPGresult(conn_, PGRES_FATAL_ERROR));
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs_ + kClientMarginMs);
  Result kept;
  bool failed = false;
  for (;;) {
    while (boundMs_ > 0 && PQisBusy(conn_) != 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      const int socket = PQsocket(conn_);
      if (left <= 0 || socket < 0 ||
          plat::WaitReadable(socket, static_cast<int>(std::min<long long>(left, 60000))) == 0) {
        if (left > 0 && socket >= 0) continue;  // woke early: look again
        // No answer at all: a cancel request would wait on the same server,
        // so the connection is dropped; the server rolls back what it had
        // not committed when it notices.
        Drop();
        timedOut_ = true;
        return Result{};
      }
      if (PQconsumeInput(conn_) == 0) break;  // broken: PQgetResult says so
    }
    pg_result* next = PQgetResult(conn_);
    if (next == nullptr) break;
    Result result(next);
    // The first failure counts; the rest are what follows it.
    if (failed) continue;
    kept = std::move(result);
    failed = !kept.ok();
  }
  return kept;
}

Result Connection::Exec(const char* sql, const Params& params) {
  if (conn_ == nullptr) return Result{};
  const std::vector<const char*> values = params.Pointers();
  return Collect(PQsendQueryParams(conn_, sql, params.size(), nullptr,
                                   values.empty() ? nullptr : values.data(), nullptr, nullptr,
                                   0) != 0);
}

Result Connection::ExecPrepared(const char* sql, const Params& params) {
  if (conn_ == nullptr) return Result{};
  std::size_t index = 0;
  while (index < prepared_.size() && prepared_[index] != sql) ++index;
  const std::string name = "velk_" + std::to_string(index);
  if (index == prepared_.size()) {
    Result prepared = Collect(PQsendPrepare(conn_, name.c_str(), sql, params.size(), nullptr) != 0);
    if (!prepared.ok()) return prepared;
    prepared_.push_back(sql);
  }
  const std::vector<const char*> values = params.Pointers();
  return Collect(PQsendQueryPrepared(conn_, name.c_str(), params.size(),
                                     values.empty() ? nullptr : values.data(), nullptr, nullptr,
                                     0) != 0);
}

Result Connection::Run(const char* sql) {
  if (conn_ == nullptr) return Result{};
  return Collect(PQsendQuery(conn_, sql) != 0);
}

Transaction::Transaction(Connection& connection) : connection_(connection) {
  begin_ = connection_.Run("BEGIN");
  open_ = begin_.ok();
}

Transaction::~Transaction() { Rollback(); }

Result Transaction::Commit() {
  if (!open_) return Result{};
  open_ = false;
  Result commit = connection_.Run("COMMIT");
  // A transaction the server had already aborted answers COMMIT with
  // ROLLBACK.
  if (commit.ok() && commit.CommandTag() != "COMMIT") return Result{};
  return commit;
}

void Transaction::Rollback() {
  if (!open_) return;
  open_ = false;
  if (connection_.connected()) connection_.Run("ROLLBACK");
}

}  // namespace velk::record::pg
