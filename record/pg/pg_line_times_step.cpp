#include "record/pg/pg_line_times_step.h"

namespace velk::record::pg {

// velk.record_time is the one reading of the record's time text: a text
// that is not a time in the record's form, or names no real time (a 31st
// of February), is NULL, and never fails the write it is part of.
const char* const kLineTimesStep = R"sql(
CREATE FUNCTION velk.record_time(p_text text) RETURNS timestamptz
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  IF p_text IS NULL OR p_text !~ '^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$' THEN
    RETURN NULL;
  END IF;
  BEGIN
    RETURN p_text::timestamptz;
  EXCEPTION WHEN datetime_field_overflow OR invalid_datetime_format THEN
    RETURN NULL;
  END;
END $f$;
REVOKE ALL ON FUNCTION velk.record_time(text) FROM PUBLIC;

ALTER TABLE velk.attempt ADD COLUMN start_at timestamptz, ADD COLUMN end_at timestamptz,
  ADD COLUMN doubt_at timestamptz, ADD COLUMN changed_at timestamptz;
CREATE FUNCTION velk.attempt_times() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  NEW.start_at := velk.record_time(NEW.start_time);
  NEW.end_at := velk.record_time(NEW.end_time);
  NEW.doubt_at := velk.record_time(NEW.doubt_time);
  NEW.changed_at := pg_catalog.clock_timestamp();
  RETURN NEW;
END $f$;
REVOKE ALL ON FUNCTION velk.attempt_times() FROM PUBLIC;
CREATE TRIGGER attempt_times BEFORE INSERT OR UPDATE ON velk.attempt
  FOR EACH ROW EXECUTE FUNCTION velk.attempt_times();
UPDATE velk.attempt SET changed_at = NULL;
CREATE INDEX attempt_start_at ON velk.attempt (start_at);
CREATE INDEX attempt_changed_at ON velk.attempt (changed_at);
CREATE INDEX attempt_by_station ON velk.attempt (station);
CREATE INDEX attempt_waiting ON velk.attempt (station) WHERE state IN ('reserved', 'in-doubt');

ALTER TABLE velk.pool_value ADD COLUMN reserved_at timestamptz, ADD COLUMN changed_at timestamptz;
CREATE FUNCTION velk.pool_value_times() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  NEW.reserved_at := velk.record_time(NEW.reserved_time);
  NEW.changed_at := pg_catalog.clock_timestamp();
  RETURN NEW;
END $f$;
REVOKE ALL ON FUNCTION velk.pool_value_times() FROM PUBLIC;
CREATE TRIGGER pool_value_times BEFORE INSERT OR UPDATE ON velk.pool_value
  FOR EACH ROW EXECUTE FUNCTION velk.pool_value_times();
UPDATE velk.pool_value SET changed_at = NULL;
CREATE INDEX pool_value_changed_at ON velk.pool_value (changed_at);
CREATE INDEX pool_value_reserved_at ON velk.pool_value (reserved_at)
  WHERE reserved_at IS NOT NULL;

-- As layout 7's, from the kept times, and when the attempt last changed.
CREATE OR REPLACE VIEW velk.line_attempt AS
SELECT a.id, a.station, a.state,
       CASE WHEN a.state = 'void' THEN coalesce(a.void_from, 'burned') ELSE a.state END
         AS counted_state,
       a.start_at AS start_time, a.end_at AS end_time, a.doubt_at AS doubt_time,
       coalesce(a.end_at, a.start_at) AS done_time,
       a.result_code, a.result_text,
       a.state = 'failed' AND a.result_text LIKE 'set aside: %' AS set_aside,
       a.device_path, a.operator, a.db_login, a.verified,
       CASE WHEN coalesce(a.usb_serial, '') <> '' THEN 'serial:' || a.usb_serial
            WHEN coalesce(a.usb_port, '') <> '' THEN 'port:' || a.usb_port
            WHEN coalesce(a.sim_name, '') <> '' THEN 'sim:' || a.sim_name
            WHEN coalesce(a.device_path, '') <> '' THEN 'path:' || a.device_path
            ELSE 'attempt:' || a.id END AS unit_key,
       a.changed_at
  FROM velk.attempt a;

-- Every pool value without the value itself: its item, state, when it
-- was taken and when it last changed, by its place in the handing-out
-- order.
CREATE VIEW velk.line_pool_value AS
SELECT seq, item, state, reserved_at, changed_at FROM velk.pool_value;

CREATE OR REPLACE VIEW velk.line_pool_item AS
SELECT v.item,
       count(*) FILTER (WHERE v.state = 'free') AS free,
       count(*) FILTER (WHERE v.state = 'reserved') AS reserved,
       count(*) FILTER (WHERE v.state = 'burned') AS burned,
       count(*) FILTER (WHERE v.state = 'in-doubt') AS in_doubt,
       count(*) FILTER (WHERE v.state = 'set-aside') AS set_aside,
       count(*) FILTER (WHERE v.state = 'void') AS void,
       count(*) FILTER (WHERE v.state IN ('reserved', 'burned', 'in-doubt')
                          AND v.reserved_at > now() - interval '1 hour') AS taken_last_hour
  FROM velk.pool_value v GROUP BY v.item;

-- The station names of the attempts are found one at a time, each the
-- next in the index after the one before, rather than by reading every
-- attempt. A station is connected while its own claim or a claim on one
-- of its gang slots is held (the lock test of velk.claim_held, written out
-- here: the viewer may call no function of the pool).
CREATE OR REPLACE VIEW velk.line_station AS
WITH RECURSIVE attempt_station AS (
  (SELECT a.station FROM velk.attempt a ORDER BY a.station LIMIT 1)
  UNION ALL
  SELECT (SELECT a.station FROM velk.attempt a WHERE a.station > s.station
           ORDER BY a.station LIMIT 1)
    FROM attempt_station s WHERE s.station IS NOT NULL
), claims AS (
  SELECT station, pid, lock_key FROM velk.station_claim
  UNION ALL SELECT station, pid, lock_key FROM velk.slot_claim
), names AS (
  SELECT station FROM claims
  UNION SELECT station FROM attempt_station WHERE station IS NOT NULL
)
SELECT n.station,
       EXISTS (SELECT 1 FROM claims c JOIN pg_catalog.pg_locks l
                 ON l.locktype = 'advisory' AND l.granted AND l.pid = c.pid
                AND l.objsubid = 1
                AND l.classid = ((c.lock_key >> 32) & 4294967295)::oid
                AND l.objid = (c.lock_key & 4294967295)::oid
                AND l.database = (SELECT d.oid FROM pg_catalog.pg_database d
                                   WHERE d.datname = pg_catalog.current_database())
                WHERE c.station = n.station) AS connected,
       (SELECT max(a.done_time) FROM velk.line_attempt a
         WHERE a.station = n.station AND a.counted_state = 'burned') AS last_burn,
       (SELECT count(*) FROM velk.attempt a WHERE a.station = n.station AND a.state = 'in-doubt')
         AS in_doubt,
       (SELECT count(*) FROM velk.attempt a WHERE a.station = n.station AND a.state = 'reserved')
         AS reserved
  FROM names n;
)sql";

}  // namespace velk::record::pg
