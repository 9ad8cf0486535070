/*
 * Claims a station's name through a PostgreSQL advisory lock and explains a claim that another
 * session holds. TryClaim and FindClaimHolder must build the same key pair, or the lookup would
 * miss the lock that blocked the claim. The text FindClaimHolder puts in where is what ClaimedText
 * expects as holder.
 */
#include "record/pg_station_claim.h"

#include "record/pg_schema.h"

namespace velk::record::pg {
namespace {

// The session holding claim key ($1 space, $2 NameKey) other than this
// one, and where it comes from: a client port of -1 is a local socket; no
// port means this login may not read the other session's address.
constexpr const char* kClaimHolder =
    "SELECT l.pid, host(a.client_addr), a.client_port FROM pg_locks l "
    "LEFT JOIN pg_stat_activity a ON a.pid = l.pid "
    "WHERE l.locktype = 'advisory' AND l.granted AND l.objsubid = 2 "
    "AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database()) "
    "AND l.classid = ($1::bigint & 4294967295)::oid AND l.objid = ($2::bigint & 4294967295)::oid "
    "AND l.pid <> pg_backend_pid() LIMIT 1";

}  // namespace

// Neither form waits: the row returned says true or false at once. The transaction form ends with
// the transaction, the other lasts until it is unlocked or the session ends.
Result TryClaim(Connection& connection, const std::string& name, bool forTransaction) {
  return connection.Exec(forTransaction
                             ? "SELECT pg_try_advisory_xact_lock($1::integer, $2::integer)"
                             : "SELECT pg_try_advisory_lock($1::integer, $2::integer)",
                         Params{}.Add(kStationClaimSpace).Add(NameKey(name)));
}

Result FindClaimHolder(Connection& connection, const std::string& name, bool& found,
                       std::string& where) {
  found = false;
  where.clear();
  // NameKey can be negative while pg_locks shows keys unsigned, so the query masks both to 32
  // bits: -1 is looked up as 4294967295.
  Result holder =
      connection.Exec(kClaimHolder, Params{}.Add(kStationClaimSpace).Add(NameKey(name)));
  // found stays false in both cases, so the caller tells a failed statement from a vanished holder
  // by the result's ok().
  if (!holder.ok() || holder.rows() == 0) return holder;
  found = true;
  const std::string address = holder.Text(0, 1);
  const std::string port = holder.Text(0, 2);
  // With no readable address, where stays empty although found is true; ClaimedText words that
  // case.
  if (port == "-1") {
    where = "local socket, server process " + holder.Text(0, 0);
  } else if (!address.empty()) {
    where = address + ":" + port;
  }
  return holder;
}

std::string ClaimedText(const std::string& name, const std::string& holder, bool recovering) {
  const std::string from =
      holder.empty() ? " (this login cannot read the other session's address)" : " from " + holder;
  return recovering ? "station " + name + " is connected to the pool" + from +
                          ": it recovers its own reservations"
                    : "another station named " + name + " is connected to the pool" + from +
                          "; give each station its own station= name";
}

}  // namespace velk::record::pg
