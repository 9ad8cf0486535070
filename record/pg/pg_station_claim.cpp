/*
 * Takes and looks up the claims that keep a station name, or one slot of a gang, to a single live
 * session, and words who holds one. TakeClaim and TakeSlotClaim call server functions that record
 * the calling session, while FindClaimHolder only reads. Each fills a ClaimHolder, which
 * HolderText and ClaimedText turn into a message. A claim lives as long as its session's advisory
 * lock, so the connection that took it must stay open while the name is in use.
 */
#include "record/pg/pg_station_claim.h"

namespace velk::record::pg {
namespace {

std::string Where(const std::string& address, const std::string& port, const std::string& pid) {
  if (address.empty()) return "local socket, server process " + pid;
  return address + ":" + port + ", server process " + pid;
}

}  // namespace

// If taken and holder.found are both false, the statement failed or gave no row, so check the
// Result before reading a refusal into it. A session that already holds the claim gets taken as
// true again, since the server compares the claim's pid with its own.
Result TakeClaim(Connection& connection, const std::string& name, const std::string& process,
                 bool& taken, ClaimHolder& holder) {
  taken = false;
  holder = ClaimHolder{};
  Result r =
      connection.Exec("SELECT * FROM velk.station_claim($1, $2)", Params{}.Add(name).Add(process));
  if (!r.ok() || r.rows() == 0) return r;
  taken = r.Bool(0, 0);
  if (!taken) {
    holder.found = true;
    holder.login = r.Text(0, 1);
    holder.where = Where(r.Text(0, 3), r.Text(0, 4), r.Text(0, 2));
    holder.since = r.Text(0, 5);
    holder.own = r.Bool(0, 6);
  }
  return r;
}

Result TakeSlotClaim(Connection& connection, const std::string& name, const std::string& slot,
                     const std::string& process, bool& taken, ClaimHolder& holder) {
  taken = false;
  holder = ClaimHolder{};
  Result r = connection.Exec("SELECT * FROM velk.station_claim_slot($1, $2, $3)",
                             Params{}.Add(name).Add(slot).Add(process));
  if (!r.ok() || r.rows() == 0) return r;
  taken = r.Bool(0, 0);
  // The slot function returns no login or client address, so holder.login stays empty and
  // HolderText leaves that part out: "slot A, server process 812, since ...".
  if (!taken) {
    holder.found = true;
    holder.where = "slot " + slot + ", server process " + r.Text(0, 1);
    holder.since = r.Text(0, 2);
    holder.own = r.Bool(0, 3);
  }
  return r;
}

// A claim's row outlives its session, so claim_held must filter out the dead ones. An ok Result
// with holder.found false means nobody holds the name.
Result FindClaimHolder(Connection& connection, const std::string& name, ClaimHolder& holder) {
  holder = ClaimHolder{};
  Result r = connection.Exec(
      "SELECT db_login, pid, client_addr, client_port, claim_time FROM velk.station_claim "
      "WHERE station = $1 AND velk.claim_held(pid, lock_key)",
      Params{}.Add(name));
  if (!r.ok()) return r;
  if (r.rows() == 0) {
    // A gang whose slots hold the name while no session holds its claim.
    r = connection.Exec(
        "SELECT c.db_login, s.pid, s.slot, s.claim_time FROM velk.slot_claim s "
        "JOIN velk.station_claim c ON c.station = s.station "
        "WHERE s.station = $1 AND velk.claim_held(s.pid, s.lock_key) ORDER BY s.slot LIMIT 1",
        Params{}.Add(name));
    if (!r.ok() || r.rows() == 0) return r;
    // Several slots may be live; the first by name stands for the whole gang.
    holder.found = true;
    holder.login = r.Text(0, 0);
    holder.where = "slot " + r.Text(0, 2) + ", server process " + r.Text(0, 1);
    holder.since = r.Text(0, 3);
    return r;
  }
  holder.found = true;
  holder.login = r.Text(0, 0);
  holder.where = Where(r.Text(0, 2), r.Text(0, 3), r.Text(0, 1));
  holder.since = r.Text(0, 4);
  return r;
}

std::string HolderText(const ClaimHolder& holder) {
  const std::string login = holder.login.empty() ? "" : "login " + holder.login + ", ";
  return login + holder.where + ", since " + holder.since;
}

std::string ClaimedText(const std::string& name, const ClaimHolder& holder, bool recovering) {
  const std::string who = holder.found ? " (" + HolderText(holder) + ")" : "";
  if (recovering) {
    return "station " + name + " is connected to the pool" + who +
           ": it recovers its own reservations";
  }
  // The holder's process matches the caller's, so this is a leftover session of the same station,
  // and advice to choose another name would mislead.
  if (holder.own) {
    return "this station's own earlier connection to the pool still holds the claim on station "
           "name " +
           name + who +
           ": the server ends it once it notices that connection is gone; try again shortly";
  }
  return "another station named " + name + " is connected to the pool" + who +
         "; give each station its own station= name";
}

}  // namespace velk::record::pg
