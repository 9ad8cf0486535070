#include "record/pg/pg_schema.h"

#include "record/burn_journal.h"
#include "record/pg/pg_claims_step.h"
#include "record/pg/pg_functions.h"
#include "record/pg/pg_labels_step.h"
#include "record/pg/pg_line_times_step.h"
#include "record/pg/pg_line_views_step.h"
#include "record/pg/pg_unit_burns.h"
#include "record/pg/pg_slots_step.h"

namespace velk::record::pg {
namespace {

// Each step takes a database from the version before it to its own. Steps
// are never changed once released; a new layout is a new step.
struct SchemaStep {
  int version;
  const char* script;
};

const SchemaStep kSteps[] = {
    // 1: the burn record as the local journal keeps it, and the pool of
    // values it hands out.
    {1, R"sql(
CREATE TABLE velk.attempt (
  id           bigserial PRIMARY KEY,
  state        text NOT NULL
               CHECK (state IN ('reserved', 'burned', 'failed', 'in-doubt', 'void')),
  start_time   text NOT NULL,
  end_time     text,
  station      text NOT NULL,
  operator     text NOT NULL,
  device_path  text NOT NULL,
  usb_port     text,
  usb_serial   text,
  sim_name     text,
  source_mode  integer NOT NULL,
  image_sha256 text,
  result_code  integer,
  result_text  text,
  verified     boolean NOT NULL DEFAULT false,
  doubt_time   text,
  void_by      text,
  void_time    text,
  void_reason  text,
  void_from    text
);
CREATE INDEX attempt_by_start ON velk.attempt (start_time);
CREATE INDEX attempt_reserved ON velk.attempt (station) WHERE state = 'reserved';
CREATE TABLE velk.attempt_value (
  attempt_id bigint NOT NULL REFERENCES velk.attempt (id),
  position   integer NOT NULL,
  item       text NOT NULL,
  value      text NOT NULL,
  shared     boolean NOT NULL,
  from_pool  boolean NOT NULL,
  holds      boolean NOT NULL,
  PRIMARY KEY (attempt_id, position)
);
CREATE UNIQUE INDEX attempt_value_held ON velk.attempt_value (item, value) WHERE holds;
CREATE INDEX attempt_value_by_value ON velk.attempt_value (value, item);
CREATE TABLE velk.pool_value (
  item          text NOT NULL,
  value         text NOT NULL,
  seq           bigserial NOT NULL,
  state         text NOT NULL DEFAULT 'free'
                CHECK (state IN ('free', 'reserved', 'burned', 'in-doubt', 'void')),
  attempt_id    bigint REFERENCES velk.attempt (id),
  station       text,
  reserved_time text,
  import_time   text NOT NULL,
  import_by     text NOT NULL,
  import_source text NOT NULL,
  PRIMARY KEY (item, value)
);
CREATE INDEX pool_value_free ON velk.pool_value (item, seq) WHERE state = 'free';
CREATE INDEX pool_value_by_attempt ON velk.pool_value (attempt_id) WHERE attempt_id IS NOT NULL;
CREATE TABLE velk.supervisor_action (
  id         bigserial PRIMARY KEY,
  time       text NOT NULL,
  by_login   text NOT NULL,
  action     text NOT NULL CHECK (action IN ('release', 'void')),
  attempt_id bigint NOT NULL REFERENCES velk.attempt (id),
  reason     text NOT NULL
);
)sql"},
    // 2: a supervisor may put a renamed or retired station's reservations
    // in doubt.
    {2, R"sql(
ALTER TABLE velk.supervisor_action DROP CONSTRAINT supervisor_action_action_check;
ALTER TABLE velk.supervisor_action ADD CONSTRAINT supervisor_action_action_check
  CHECK (action IN ('release', 'void', 'recover'));
)sql"},
    // 3: taking a value marks its row taken, which leaves a dead entry at
    // the head of pool_value_free that every later take steps over until a
    // vacuum removes it. Vacuum the pool after a fixed number of changed
    // rows rather than a fifth of the table, and always clean its indexes
    // (by default a vacuum that finds few dead rows leaves the indexes as
    // they are). The attempts' reserved index is read at every start.
    {3, R"sql(
ALTER TABLE velk.pool_value SET (autovacuum_vacuum_scale_factor = 0,
  autovacuum_vacuum_threshold = 2000, vacuum_index_cleanup = on);
ALTER TABLE velk.attempt SET (autovacuum_vacuum_scale_factor = 0,
  autovacuum_vacuum_threshold = 10000);
)sql"},
    // 4: rights. Stations and supervisors change rows only through the
    // functions of their group role; who acted is kept by database login
    // as well; an item keeps its kind; a value that cannot be burned is
    // set aside (record/pg_functions.cpp).
    {4, kRightsStep},
    // 5: a MAC address in any spelling is one value; claims on station
    // names only the functions write; a station name belongs to one login;
    // bounds and checks of every call (record/pg_claims_step.cpp).
    {5, kClaimsStep},
    // 6: a unit burned again supersedes its earlier burned attempt
    // (record/pg_unit_burns.cpp).
    {6, kUnitBurnsStep},
    // 7: read-only views of the line for dashboards and velk-line, and the
    // viewer's rights (record/pg_line_views_step.cpp).
    {7, kLineViewsStep},
    // 8: the labels of burned attempts (record/pg_labels_step.cpp).
    {8, kLabelsStep},
    // 9: every attempt keeps its gang slot; a claim per slot beside the
    // station's (record/pg_slots_step.cpp).
    {9, kSlotsStep},
    // 10: the times of attempts and pool values kept as timestamps, and
    // when each row last changed, indexed; the views read them
    // (record/pg_line_times_step.cpp).
    {10, kLineTimesStep},
};

// Any two stations that lay out the same database take this lock first:
// the version table's, in a mode no login but its owner may take (a station
// or supervisor reads the table alongside). The very first layout creates
// the schema and the table before it locks them: a second first layout
// waits on the schema's name until the first ends (only a login that may
// create schemas in the database can hold that up), then starts over and
// finds the layout made. A lock without any right to check, such as an
// advisory lock, could be held by any login.
constexpr const char* kLayoutLock = "LOCK TABLE velk.schema_version IN EXCLUSIVE MODE";

// The schemas the layout's session looks objects up in (and velk, where it
// creates them) in which a login other than this one (and no superuser)
// may create objects: such a login could put a function of its own in the
// way of one the layout calls, and it would run with the owner's rights.
constexpr const char* kSchemasOthersMayWrite =
    "WITH trusted AS (SELECT r.oid FROM pg_catalog.pg_roles r "
    "WHERE r.rolname = current_user OR r.rolsuper) "
    "SELECT coalesce(string_agg(n.nspname, ', ' ORDER BY n.nspname), '') "
    "FROM pg_catalog.pg_namespace n "
    "WHERE (n.nspname = ANY (pg_catalog.current_schemas(true)) OR n.nspname = 'velk') "
    "AND n.nspname !~ '^pg_(temp|toast)' "
    "AND (n.nspowner NOT IN (SELECT oid FROM trusted) OR EXISTS ("
    "SELECT 1 FROM pg_catalog.aclexplode(n.nspacl) a WHERE a.privilege_type = 'CREATE' "
    "AND a.grantee NOT IN (SELECT oid FROM trusted)))";

// The groups' rights, then the viewer's.
Result ApplyGrants(Connection& connection) {
  Result r = connection.Run(kApplyGrants);
  if (!r.ok()) return r;
  return connection.Run(kViewerGrants);
}

int Failed(const Connection& connection, const Result& result, std::string& why) {
  why = connection.server() + ": " + result.Message();
  return Classify(result, connection.connected()) == Failure::kConnection ? kJournalUnreachable
                                                                          : kJournalCannotWrite;
}

// The login may not lay the database out: the pool's owner does, with the
// supervisor's tool.
int MayNotLayOut(const Connection& connection, int version, const Result& result,
                 std::string& why) {
  why = connection.server() + ": the pool's layout is " +
        (version == 0 ? std::string("not made yet") : "version " + std::to_string(version)) +
        " and this station's is " + std::to_string(kPoolSchemaVersion) +
        "; this login may not lay it out (" + result.Message() +
        "): the pool's owner lays it out with VelkSN --pool-layout";
  return kJournalCannotWrite;
}

int NewerThanKnown(const Connection& connection, int version, std::string& why) {
  why = connection.server() + ": the pool's layout is version " + std::to_string(version) +
        ", this station knows up to " + std::to_string(kPoolSchemaVersion);
  return kJournalNewerSchema;
}

// Refuses to lay out where kSchemasOthersMayWrite finds a schema.
int RefuseWritableSchemas(Connection& connection, std::string& why) {
  const Result r = connection.Run(kSchemasOthersMayWrite);
  if (!r.ok()) return Failed(connection, r, why);
  const std::string schemas = r.Text(0, 0);
  if (schemas.empty()) return kJournalOk;
  why = connection.server() +
        ": the pool is not laid out while other logins may create objects "
        "in schema " +
        schemas +
        " (one could put a function of its own in the way of the "
        "layout's, to run with the owner's rights): REVOKE CREATE ON SCHEMA " +
        schemas +
        " FROM PUBLIC (and from every other role that has it), then run VelkSN --pool-layout "
        "again";
  return kJournalCannotWrite;
}

// One try of UpgradePoolSchemaTo; raced is set when a first layout found
// another one made meanwhile (nothing was changed: it may start over).
int UpgradeOnce(Connection& connection, int target, std::string& why, bool& raced) {
  raced = false;
  // Read first, without writing or locking: a layout that is current needs
  // nothing more of the station's role than reading and writing the rows.
  Result r = connection.Run("SELECT to_regclass('velk.schema_version') IS NOT NULL");
  if (!r.ok()) return Failed(connection, r, why);
  int seen = 0;  // the version found, 0 for none
  const bool laidOut = r.Bool(0, 0);
  if (laidOut) {
    r = connection.Run("SELECT max(version) FROM velk.schema_version");
    if (!r.ok()) return Failed(connection, r, why);
    seen = static_cast<int>(r.Int(0, 0));
    if (seen > kPoolSchemaVersion) return NewerThanKnown(connection, seen, why);
    if (seen >= target) return kJournalOk;
  }
  Transaction transaction(connection);
  if (!transaction.begun().ok()) return Failed(connection, transaction.begun(), why);
  if (laidOut) {
    r = connection.Run(kLayoutLock);
    if (!r.ok()) {
      if (r.SqlState() == kStateNoPrivilege) return MayNotLayOut(connection, seen, r, why);
      return Failed(connection, r, why);
    }
  }
  if (const int refused = RefuseWritableSchemas(connection, why); refused != kJournalOk) {
    return refused;
  }
  r = connection.Run(
      "CREATE SCHEMA IF NOT EXISTS velk; "
      "CREATE TABLE IF NOT EXISTS velk.schema_version (version integer NOT NULL); "
      "INSERT INTO velk.schema_version SELECT 0 WHERE NOT EXISTS "
      "(SELECT 1 FROM velk.schema_version)");
  if (!r.ok()) {
    if (r.SqlState() == kStateNoPrivilege) return MayNotLayOut(connection, seen, r, why);
    raced = !laidOut && Classify(r, connection.connected()) == Failure::kUnique;
    return Failed(connection, r, why);
  }
  if (!laidOut) {
    // The table is this transaction's own, or another layout's that
    // committed before this one looked.
    r = connection.Run(kLayoutLock);
    if (!r.ok()) return Failed(connection, r, why);
  }
  r = connection.Run("SELECT max(version) FROM velk.schema_version");
  if (!r.ok()) return Failed(connection, r, why);
  const auto version = static_cast<int>(r.Int(0, 0));
  // Another station may have laid it out while this one waited for the lock.
  if (version > kPoolSchemaVersion) return NewerThanKnown(connection, version, why);
  if (version >= target) return kJournalOk;  // rolled back: nothing changed
  for (const SchemaStep& step : kSteps) {
    if (step.version <= version || step.version > target) continue;
    r = connection.Run(step.script);
    if (!r.ok()) {
      if (r.SqlState() == kStateNoPrivilege) return MayNotLayOut(connection, version, r, why);
      return Failed(connection, r, why);
    }
    const std::string set =
        "UPDATE velk.schema_version SET version = " + std::to_string(step.version);
    r = connection.Run(set.c_str());
    if (!r.ok()) return Failed(connection, r, why);
  }
  r = ApplyGrants(connection);
  if (!r.ok()) return Failed(connection, r, why);
  r = transaction.Commit();
  return r.ok() ? kJournalOk : Failed(connection, r, why);
}

}  // namespace

int UpgradePoolSchema(Connection& connection, std::string& why) {
  return UpgradePoolSchemaTo(connection, kPoolSchemaVersion, why);
}

int UpgradePoolSchemaTo(Connection& connection, int target, std::string& why) {
  why.clear();
  bool raced = false;
  const int result = UpgradeOnce(connection, target, why, raced);
  if (!raced) return result;
  why.clear();
  return UpgradeOnce(connection, target, why, raced);
}

int LayOutPool(Connection& connection, std::string& why) {
  // Only the schema's owner (or a member of its role) grants; another
  // login's grants would be refused one by one with mere warnings.
  Result r = connection.Run(
      "SELECT coalesce((SELECT pg_has_role(nspowner, 'USAGE') FROM pg_namespace "
      "WHERE nspname = 'velk'), true)");
  if (!r.ok()) return Failed(connection, r, why);
  if (!r.Bool(0, 0)) {
    why = connection.server() +
          ": this login does not own the pool's schema velk; the pool's owner runs "
          "VelkSN --pool-layout";
    return kJournalCannotWrite;
  }
  if (const int refused = RefuseWritableSchemas(connection, why); refused != kJournalOk) {
    return refused;
  }
  if (const int laidOut = UpgradePoolSchema(connection, why); laidOut != kJournalOk) {
    return laidOut;
  }
  r = ApplyGrants(connection);
  return r.ok() ? kJournalOk : Failed(connection, r, why);
}

}  // namespace velk::record::pg
