/*
 * Turns a failed statement's result, or a connection that failed or stayed silent, into a message
 * that names the server. BusyText chooses its wording by SQLSTATE; the other functions pass on or
 * state a single cause.
 */
#include "record/pg/pg_failure_text.h"

namespace velk::record::pg {

std::string BusyText(const Result& result, const Connection& connection) {
  const std::string state = result.SqlState();
  const std::string server = "PostgreSQL server " + connection.server() + ": ";
  // 55P03 is PostgreSQL's lock_not_available, raised when lock_timeout runs out, so the lock bound
  // is the figure to quote.
  if (state == "55P03") {
    return server + "another session held pool rows this operation needs for longer than " +
           std::to_string(connection.lockBoundMs()) + " ms";
  }
  // 57014 is query_canceled, which statement_timeout raises. A bound of 0 or less leaves the
  // figure out and the sentence ends at "its bound".
  if (state == "57014") {
    return server + "the operation took longer than its bound" +
           (connection.boundMs() > 0 ? " of " + std::to_string(connection.boundMs()) + " ms"
                                     : std::string());
  }
  // Every other state ends here, so a deadlock (40P01) gets this wording.
  return server + "the operation collided with another session's and was ended";
}

std::string RefusedText(const Result& result, const Connection& connection) {
  std::string text = "PostgreSQL server " + connection.server() + ": " + result.Primary();
  const std::string detail = result.DetailText();
  // An empty detail adds nothing, so no bare "()" follows the message.
  if (!detail.empty()) text += " (" + detail + ")";
  return text;
}

std::string UnreachableText(const Connection& connection, const std::string& message) {
  return "PostgreSQL server " + connection.server() + " cannot be reached (" + Reason(message) +
         ")";
}

std::string NoAnswerText(const Connection& connection) {
  return "PostgreSQL server " + connection.server() + " gave no answer within " +
         std::to_string(connection.boundMs()) + " ms";
}

}  // namespace velk::record::pg
