// Values a station could not burn, set aside in the pool, and the
// supervisor's release and void of values no attempt holds (free or set
// aside). The statements behind PgPool's operations of the same names; the
// caller turns a failed statement into the journal's result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record/pg/pg_connection.h"
#include "record/pool_journal.h"

namespace velk::record::pg {

// What the statements below return for a statement that failed (with
// failed holding its result).
inline constexpr int kSetAsideStatementFailed = -1;

// Sets aside the value of item in the login's reserved attempt id (see
// PoolJournal::SetAside). Returns 0, kJournalNotFound or
// kJournalNotReserved (why set), or kSetAsideStatementFailed.
int SetAsideValue(Connection& connection, std::int64_t id, const std::string& item,
                  const std::string& reason, const std::string& station, const std::string& now,
                  std::string& why, Result& failed);

// Every set-aside value, by item and import order.
int ListSetAside(Connection& connection, std::vector<PoolSetAside>& values, Result& failed);

// Inside the caller's transaction: releases (a set-aside value) or voids
// (a free or set-aside value) request.value under request.item, or under
// the one item that has it in such a state; done names each value settled
// ("SN: was set-aside"). kJournalNotFound when no item has it in such a
// state, kJournalAmbiguous (why names the items) when several have and
// none is named.
int SettleFreeValue(Connection& connection, const VoidRequest& request, bool release,
                    const std::string& now, std::vector<std::string>& done, std::string& why,
                    Result& failed);

}  // namespace velk::record::pg
