// What the benchmarks that fill or time a PostgreSQL server share: a
// libpq connection that closes itself, and a statement run for its first
// value.
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <string>

namespace velk::bench {

struct PgConnClose {
  void operator()(PGconn* conn) const { PQfinish(conn); }
};
using PgConnection = std::unique_ptr<PGconn, PgConnClose>;

// A connection to database on the server PGHOST and its friends name.
inline PgConnection Connect(const char* database) {
  const char* keys[] = {"dbname", nullptr};
  const char* values[] = {database, nullptr};
  return PgConnection(PQconnectdbParams(keys, values, 1));
}

// Runs sql; the first column of its first row ("" when none). why is set
// when it failed and was empty.
inline std::string Sql(PGconn* conn, const std::string& sql, std::string& why) {
  PGresult* result = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(result);
  std::string answer;
  if (status == PGRES_TUPLES_OK && PQntuples(result) > 0) answer = PQgetvalue(result, 0, 0);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && why.empty()) {
    why = PQresultErrorMessage(result);
  }
  PQclear(result);
  return answer;
}

}  // namespace velk::bench
