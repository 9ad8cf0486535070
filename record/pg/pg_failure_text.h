// What the pool says about a statement the server refused, in its own
// words: the server is named, a wait that ran out says what was waited
// for, and neither the statement's text nor the server's context or hint
// (which quote it) is passed on.
#pragma once

#include <string>

#include "record/pg/pg_connection.h"

namespace velk::record::pg {

// For a statement that failed as busy (a lock or statement bound ran out,
// or the server ended it to resolve a collision with another session).
std::string BusyText(const Result& result, const Connection& connection);

// For any other failure the server reported: its message and detail.
std::string RefusedText(const Result& result, const Connection& connection);

// The server cannot be reached: message is what libpq said (cut by Reason).
std::string UnreachableText(const Connection& connection, const std::string& message);

// The server gave no answer within the connection's bound.
std::string NoAnswerText(const Connection& connection);

}  // namespace velk::record::pg
