// A station's claim on its name in the pool: a PostgreSQL advisory lock
// that one session holds while it burns under the name (and a supervisor
// takes for a transaction while it recovers the station's reservations),
// who holds it, and the refusal that names them. The caller turns a failed
// statement into the journal's result.
#pragma once

#include <string>

#include "record/pg_connection.h"

namespace velk::record::pg {

// Tries to take the claim on name, for the session or, with
// forTransaction, until the transaction ends; the answer's first field
// says whether it was taken.
Result TryClaim(Connection& connection, const std::string& name, bool forTransaction);

// The session other than this one that holds name's claim: found tells
// whether one does; where says where it comes from ("ADDRESS:PORT", "local
// socket, server process PID"), empty when this login may not read it.
Result FindClaimHolder(Connection& connection, const std::string& name, bool& found,
                       std::string& where);

// Why the claim on name was refused: to a station connecting, or to a
// supervisor recovering its reservations; holder as FindClaimHolder says.
std::string ClaimedText(const std::string& name, const std::string& holder, bool recovering);

}  // namespace velk::record::pg
