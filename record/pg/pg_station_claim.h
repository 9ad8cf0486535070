// A station's claim on its name in the pool: a row of velk.station_claim
// that only the pool's functions write, alive while the session that took
// it holds an advisory lock drawn at random for it (pg_claims_step.cpp), so
// no other session can hold it or keep it from the station. The name
// belongs to the login that claimed it first. The caller turns a failed
// statement into the journal's result.
#pragma once

#include <string>

#include "record/pg/pg_connection.h"

namespace velk::record::pg {

// Who holds a claim, as the claim's row keeps it.
struct ClaimHolder {
  bool found = false;
  std::string login;
  std::string where;  // "ADDRESS:PORT", "local socket, server process PID"
  std::string since;  // when it was taken (the server's clock, UTC)
  bool own = false;   // this station's own process, in an earlier session
};

// Tries to take the claim on name for the session; process names this
// station's process (the same for all its sessions). taken tells whether
// it was; when not, holder says who has it. A name of another login fails
// with kStateNameOfOther.
Result TakeClaim(Connection& connection, const std::string& name, const std::string& process,
                 bool& taken, ClaimHolder& holder);

// Tries to take the claim on slot of station name for the session (a gang
// slot's session, beside the station's claim that one session of the gang
// holds). holder says who has it when not taken (its login left empty).
Result TakeSlotClaim(Connection& connection, const std::string& name, const std::string& slot,
                     const std::string& process, bool& taken, ClaimHolder& holder);

// Who holds name's claim now (holder.found false when nobody does): the
// session holding it, else a gang slot's session holding a claim on one of
// its slots.
Result FindClaimHolder(Connection& connection, const std::string& name, ClaimHolder& holder);

// "login line1, local socket, server process 4711, since 2024-05-01T08:30:12.345Z".
std::string HolderText(const ClaimHolder& holder);

// Why the claim on name was refused: to a station connecting, or to a
// supervisor acting on its reservations.
std::string ClaimedText(const std::string& name, const ClaimHolder& holder, bool recovering);

}  // namespace velk::record::pg
