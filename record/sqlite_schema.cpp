#include "record/sqlite_schema.h"

#include "record/burn_journal.h"
#include "record/sqlite_statement.h"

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
    // 4: a unit burned again (a rework) supersedes its earlier burned
    // attempt, whose values stay held; a unit's burns are found by its
    // serial number.
    {4, R"sql(
ALTER TABLE attempt ADD COLUMN superseded_by INTEGER REFERENCES attempt (id);
ALTER TABLE attempt ADD COLUMN superseded_time TEXT;
CREATE INDEX attempt_burned_unit ON attempt (usb_serial)
  WHERE state = 'burned' AND superseded_by IS NULL AND usb_serial <> '';
PRAGMA user_version = 4;
)sql"},
};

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
