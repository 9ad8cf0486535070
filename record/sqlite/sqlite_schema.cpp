#include "record/sqlite/sqlite_schema.h"

#include <string>
#include <string_view>

#include "ids/value_rules.h"
#include "record/burn_journal.h"
#include "record/journal_rules.h"
#include "record/sqlite/sqlite_statement.h"

namespace velk::record {
namespace {

// Each step takes a database from the version before it to its own. Steps
// are never changed once released; a new layout is a new step.
struct SchemaStep {
  int version;
  const char* script;
};

constexpr SchemaStep kSteps[] = {
    // 1: one row per burn attempt, its values in order beside it.
    {1, R"sql(
CREATE TABLE attempt (
  id           INTEGER PRIMARY KEY,
  state        TEXT NOT NULL
               CHECK (state IN ('reserved', 'burned', 'failed', 'in-doubt', 'void')),
  start_time   TEXT NOT NULL,
  end_time     TEXT,
  station      TEXT NOT NULL,
  operator     TEXT NOT NULL,
  device_path  TEXT NOT NULL,
  usb_port     TEXT,
  usb_serial   TEXT,
  sim_name     TEXT,
  source_mode  INTEGER NOT NULL,
  image_sha256 TEXT,
  result_code  INTEGER,
  result_text  TEXT,
  verified     INTEGER NOT NULL DEFAULT 0,
  doubt_time   TEXT,
  void_by      TEXT,
  void_time    TEXT,
  void_reason  TEXT,
  void_from    TEXT
);
CREATE TABLE attempt_value (
  attempt_id INTEGER NOT NULL REFERENCES attempt (id),
  position   INTEGER NOT NULL,
  item       TEXT NOT NULL,
  value      TEXT NOT NULL,
  PRIMARY KEY (attempt_id, position)
);
CREATE INDEX attempt_value_by_value ON attempt_value (value, item);
CREATE INDEX attempt_by_start ON attempt (start_time);
CREATE INDEX attempt_by_state ON attempt (state, station);
PRAGMA user_version = 1;
)sql"},
    // 2: the database itself refuses a second holder of an item's value.
    // holds is 1 while the attempt is reserved, burned or in doubt (and the
    // value is not empty); a change of state keeps it so.
    {2, R"sql(
ALTER TABLE attempt_value ADD COLUMN holds INTEGER NOT NULL DEFAULT 0;
UPDATE attempt_value SET holds = 1
  WHERE value <> ''
    AND attempt_id IN (SELECT id FROM attempt WHERE state IN ('reserved', 'burned', 'in-doubt'));
CREATE UNIQUE INDEX attempt_value_held ON attempt_value (item, value) WHERE holds = 1;
CREATE TRIGGER attempt_state_holds AFTER UPDATE OF state ON attempt
BEGIN
  UPDATE attempt_value
     SET holds = (NEW.state IN ('reserved', 'burned', 'in-doubt') AND value <> '')
   WHERE attempt_id = NEW.id;
END;
PRAGMA user_version = 2;
)sql"},
    // 3: a shared value (the same on every unit by design) is kept but never
    // held.
    {3, R"sql(
ALTER TABLE attempt_value ADD COLUMN shared INTEGER NOT NULL DEFAULT 0;
DROP TRIGGER attempt_state_holds;
CREATE TRIGGER attempt_state_holds AFTER UPDATE OF state ON attempt
BEGIN
  UPDATE attempt_value
     SET holds = (NEW.state IN ('reserved', 'burned', 'in-doubt') AND value <> '' AND shared = 0)
   WHERE attempt_id = NEW.id;
END;
PRAGMA user_version = 3;
)sql"},
    // 4: every value is kept with its item's kind and compared by its key
    // (ValueKey: a MAC by its twelve digits in upper case, whatever its
    // spelling). Older rows did not keep their kind: a value in the colon
    // form of a MAC with hexadecimal digits is taken as one, which keeps
    // more values held, never fewer. Units an older station already gave
    // one MAC in several spellings keep all their holds; only the first of
    // them is in the unique index (key_twin marks the others), so the
    // upgrade never fails on what is already on units.
    {4, R"sql(
ALTER TABLE attempt_value ADD COLUMN kind TEXT NOT NULL DEFAULT 'char';
ALTER TABLE attempt_value ADD COLUMN value_key TEXT NOT NULL DEFAULT '';
ALTER TABLE attempt_value ADD COLUMN key_twin INTEGER NOT NULL DEFAULT 0;
UPDATE attempt_value SET kind = 'mac' WHERE velk_recorded_as_mac(value);
UPDATE attempt_value SET value_key = velk_value_key(kind, value);
CREATE INDEX attempt_value_by_key ON attempt_value (value_key, item);
UPDATE attempt_value SET key_twin = 1
 WHERE holds = 1
   AND EXISTS (SELECT 1 FROM attempt_value o
                WHERE o.value_key = attempt_value.value_key AND o.item = attempt_value.item
                  AND o.holds = 1
                  AND (o.attempt_id < attempt_value.attempt_id
                       OR (o.attempt_id = attempt_value.attempt_id
                           AND o.position < attempt_value.position)));
DROP INDEX attempt_value_held;
CREATE UNIQUE INDEX attempt_value_held ON attempt_value (item, value_key)
  WHERE holds = 1 AND key_twin = 0;
PRAGMA user_version = 4;
)sql"},
    // 5: a unit burned again (a rework) supersedes its earlier burned
    // attempt, whose values stay held; a unit's burns are found by its
    // serial number.
    {5, R"sql(
ALTER TABLE attempt ADD COLUMN superseded_by INTEGER REFERENCES attempt (id);
ALTER TABLE attempt ADD COLUMN superseded_time TEXT;
CREATE INDEX attempt_burned_unit ON attempt (usb_serial)
  WHERE state = 'burned' AND superseded_by IS NULL AND usb_serial <> '';
PRAGMA user_version = 5;
)sql"},
    // 6: the labels of burned attempts: each one put out after its burn or
    // reprinted (who, when, why), and the printer it went to.
    {6, R"sql(
CREATE TABLE attempt_label (
  id         INTEGER PRIMARY KEY,
  attempt_id INTEGER NOT NULL REFERENCES attempt (id),
  reprint    INTEGER NOT NULL DEFAULT 0,
  print_time TEXT NOT NULL,
  printer    TEXT NOT NULL,
  by_login   TEXT NOT NULL DEFAULT '',
  reason     TEXT NOT NULL DEFAULT ''
);
CREATE INDEX attempt_label_by_attempt ON attempt_label (attempt_id);
PRAGMA user_version = 6;
)sql"},
    // 7: the gang slot a unit sat in ('' for a station of one unit).
    {7, R"sql(
ALTER TABLE attempt ADD COLUMN slot TEXT NOT NULL DEFAULT '';
PRAGMA user_version = 7;
)sql"},
};

// A value an older layout kept without its kind, taken as a MAC: the
// colon form a MAC item's value was always recorded in, with hexadecimal
// digits.
bool RecordedAsMac(std::string_view value) {
  std::string colon(value);
  return FormatMacValue(colon) == 1 && colon == value && MacDigitsAreHex(value);
}

std::string_view TextArgument(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return text == nullptr
             ? std::string_view()
             : std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

// The SQL functions the upgrade steps use, registered on the connection
// before it upgrades. Only the steps call them: no table, index or
// trigger refers to them, so any other program can still write the file.
void RecordedAsMacSql(sqlite3_context* context, int, sqlite3_value** args) {
  sqlite3_result_int(context, RecordedAsMac(TextArgument(args[0])) ? 1 : 0);
}

void ValueKeySql(sqlite3_context* context, int, sqlite3_value** args) {
  const std::string key =
      ValueKey(std::string(TextArgument(args[0])), std::string(TextArgument(args[1])));
  sqlite3_result_text(context, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

int RegisterUpgradeFunctions(sqlite3* db) {
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  int rc = sqlite3_create_function(db, "velk_recorded_as_mac", 1, kFlags, nullptr, RecordedAsMacSql,
                                   nullptr, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function(db, "velk_value_key", 2, kFlags, nullptr, ValueKeySql, nullptr,
                                 nullptr);
  }
  return rc;
}

}  // namespace

int UpgradeSchema(sqlite3* db, std::string& detail) {
  detail.clear();
  sql::Transaction transaction(db, true);
  if (transaction.begun() != SQLITE_OK) {
    detail = sqlite3_errmsg(db);
    return sql::JournalResult(transaction.begun(), true);
  }
  sql::Statement read(db, "PRAGMA user_version");
  const int rc = read.Step();
  if (rc != SQLITE_ROW) {
    detail = sqlite3_errmsg(db);
    return sql::JournalResult(rc, false);
  }
  const auto version = read.Int(0);
  read.Reset();
  if (version > kSchemaVersion) {
    detail = "layout version " + std::to_string(version) + ", this station knows up to " +
             std::to_string(kSchemaVersion);
    return kJournalNewerSchema;
  }
  if (version == kSchemaVersion) return kJournalOk;  // nothing to change; rolled back
  if (const int registered = RegisterUpgradeFunctions(db); registered != SQLITE_OK) {
    detail = sqlite3_errmsg(db);
    return sql::JournalResult(registered, true);
  }
  for (const SchemaStep& step : kSteps) {
    if (step.version <= version) continue;
    const int stepResult = sql::RunScript(db, step.script);
    if (stepResult != SQLITE_OK) {
      detail = "upgrade to layout " + std::to_string(step.version) + ": " + sqlite3_errmsg(db);
      return sql::JournalResult(stepResult, true);
    }
  }
  const int committed = transaction.Commit();
  if (committed != SQLITE_OK) {
    detail = sqlite3_errmsg(db);
    return sql::JournalResult(committed, true);
  }
  return kJournalOk;
}

}  // namespace velk::record
