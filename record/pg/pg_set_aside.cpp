/*
 * Runs the pool's set-aside statements and turns their answers into journal codes. A station's
 * request goes through velk.station_set_aside; a supervisor's release or void first looks up which
 * item has the value, then settles it through velk.supervisor_settle_value. A failed statement's
 * Result is moved out to the caller along with kSetAsideStatementFailed, so failed has meaning
 * only beside that code; refusals put their text in why instead.
 */
#include "record/pg/pg_set_aside.h"

namespace velk::record::pg {

int SetAsideValue(Connection& connection, std::int64_t id, const std::string& item,
                  const std::string& reason, const std::string& station, const std::string& now,
                  std::string& why, Result& failed) {
  why.clear();
  Result r = connection.Exec("SELECT * FROM velk.station_set_aside($1, $2, $3, $4, $5, $6)",
                             Params{}.Add(id).Add(item).Add(reason).Add(station).Add(now).Add(
                                 std::int64_t{kJournalBadArgument}));
  if (!r.ok()) {
    failed = std::move(r);
    return kSetAsideStatementFailed;
  }
  if (r.Bool(0, 1)) return kJournalOk;
  // A refusal with state reserved means the attempt is another login's, so the text names that
  // login: "attempt 7 is login st2's". Any other state is named itself, as in "attempt 7 is
  // burned, not reserved".
  const std::string before = r.Text(0, 0);
  if (before.empty()) {
    why = "no attempt " + std::to_string(id);
    return kJournalNotFound;
  }
  why = "attempt " + std::to_string(id) + " is " +
        (before == "reserved" ? "login " + r.Text(0, 2) + "'s" : before + ", not reserved");
  return kJournalNotReserved;
}

int ListSetAside(Connection& connection, std::vector<PoolSetAside>& values, Result& failed) {
  values.clear();
  Result r = connection.Run(
      "SELECT item, value, set_aside_reason, set_aside_station, set_aside_db_login, "
      "set_aside_time FROM velk.pool_value WHERE state = 'set-aside' ORDER BY item, seq");
  if (!r.ok()) {
    failed = std::move(r);
    return kSetAsideStatementFailed;
  }
  for (int i = 0; i < r.rows(); ++i) {
    values.push_back(PoolSetAside{r.Text(i, 0), r.Text(i, 1), r.Text(i, 2), r.Text(i, 3),
                                  r.Text(i, 4), r.Text(i, 5)});
  }
  return kJournalOk;
}

int SettleFreeValue(Connection& connection, const VoidRequest& request, bool release,
                    const std::string& now, std::vector<std::string>& done, std::string& why,
                    Result& failed) {
  done.clear();
  why.clear();
  // The key is compared as the item's own kind forms it, so a MAC address finds its row in any
  // spelling; the LEFT JOIN keeps values whose item has no pool_item row. An empty $2 admits every
  // item. A release ($3 true) admits set-aside rows only, a void free ones too.
  Result r = connection.Exec(
      "SELECT f.item FROM velk.pool_value f LEFT JOIN velk.pool_item k ON k.item = f.item "
      "WHERE f.value_key IN ($1, velk.mac_key($1)) AND f.value_key = velk.value_key(k.kind, $1) "
      "AND ($2 = '' OR f.item = $2) "
      "AND (f.state = 'set-aside' OR (f.state = 'free' AND NOT $3::boolean)) ORDER BY f.item",
      Params{}.Add(request.value).Add(request.item).AddBool(release));
  if (!r.ok()) {
    failed = std::move(r);
    return kSetAsideStatementFailed;
  }
  if (r.rows() == 0) {
    why = "the pool has no " + std::string(release ? "set-aside" : "free or set-aside") +
          " value " + request.value + (request.item.empty() ? "" : " of item " + request.item);
    return kJournalNotFound;
  }
  if (r.rows() > 1) {
    why = "items";
    for (int i = 0; i < r.rows(); ++i) why += (i == 0 ? " " : ", ") + r.Text(i, 0);
    why += " have value " + request.value + " in the pool";
    return kJournalAmbiguous;
  }
  const std::string item = r.Text(0, 0);
  r = connection.Exec("SELECT * FROM velk.supervisor_settle_value($1, $2, $3, $4, $5, $6)",
                      Params{}
                          .Add(item)
                          .Add(request.value)
                          .AddBool(release)
                          .Add(request.by)
                          .Add(now)
                          .Add(request.reason));
  if (!r.ok()) {
    failed = std::move(r);
    return kSetAsideStatementFailed;
  }
  // The lookup above locks no row, so another session may take or settle the value before this
  // call; an empty answer is reported as such a change.
  if (r.rows() == 0) {
    why = "value " + request.value + " of item " + item + " changed meanwhile";
    return kJournalNotFound;
  }
  done.push_back(item + ": was " + r.Text(0, 0));
  return kJournalOk;
}

}  // namespace velk::record::pg
