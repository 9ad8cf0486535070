/*
 * Holds two pieces of SQL as string constants and runs neither. The first creates the views:
 * velk.line_attempt turns each attempt's text times into timestamps and works out the state it
 * counts as and its unit key, and the hourly counts, first attempts, yield and time per unit are
 * built on it, while the pool views read velk.pool_value. The order of the CREATE VIEW statements
 * matters, because a view can only name relations that exist already. The second finds the
 * schema's views in the catalog and lets velk_viewer read them, so it covers only the views that
 * exist when it runs.
 */
#include "record/pg/pg_line_views_step.h"

namespace velk::record::pg {

// The views call no function of the schema: a view's reader needs the
// right to execute every function it calls, and the viewer has none. What
// they share is written once, in velk.line_attempt, and the others build
// on it. "The last hour" and "the last 24 hours" run back from now().
const char* const kLineViewsStep = R"sql(
-- Every attempt, its times as timestamps with a time zone (NULL where the
-- text is not a time in the record's form), the state it counts as (a
-- void one as the state it had before), and the key of its unit: its USB
-- serial number, else its port, else its simulated device's name, else
-- its device path, else the attempt itself.
CREATE VIEW velk.line_attempt AS
SELECT a.id, a.station, a.state,
       CASE WHEN a.state = 'void' THEN coalesce(a.void_from, 'burned') ELSE a.state END
         AS counted_state,
       t.start_time, t.end_time, t.doubt_time,
       coalesce(t.end_time, t.start_time) AS done_time,
       a.result_code, a.result_text,
       a.state = 'failed' AND a.result_text LIKE 'set aside: %' AS set_aside,
       a.device_path, a.operator, a.db_login, a.verified,
       CASE WHEN coalesce(a.usb_serial, '') <> '' THEN 'serial:' || a.usb_serial
            WHEN coalesce(a.usb_port, '') <> '' THEN 'port:' || a.usb_port
            WHEN coalesce(a.sim_name, '') <> '' THEN 'sim:' || a.sim_name
            WHEN coalesce(a.device_path, '') <> '' THEN 'path:' || a.device_path
            ELSE 'attempt:' || a.id END AS unit_key
  FROM velk.attempt a,
       LATERAL (SELECT
         CASE WHEN a.start_time ~ '^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$'
              THEN a.start_time::timestamptz END AS start_time,
         CASE WHEN a.end_time ~ '^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$'
              THEN a.end_time::timestamptz END AS end_time,
         CASE WHEN a.doubt_time ~ '^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$'
              THEN a.doubt_time::timestamptz END AS doubt_time) t;

-- Attempts by station and the hour they ended in (reserved ones: the hour
-- they started in).
CREATE VIEW velk.line_station_hour AS
SELECT station, date_trunc('hour', coalesce(done_time, start_time)) AS hour,
       count(*) FILTER (WHERE counted_state = 'burned') AS burned,
       count(*) FILTER (WHERE counted_state = 'failed' AND NOT set_aside) AS failed,
       count(*) FILTER (WHERE set_aside) AS set_aside,
       count(*) FILTER (WHERE counted_state = 'in-doubt') AS in_doubt,
       count(*) FILTER (WHERE state = 'reserved') AS reserved
  FROM velk.line_attempt GROUP BY 1, 2;

-- Failed and in-doubt attempts by station, hour, result code and cause.
CREATE VIEW velk.line_failure_hour AS
SELECT station, date_trunc('hour', done_time) AS hour, result_code,
       result_text AS cause, count(*) AS attempts
  FROM velk.line_attempt WHERE counted_state IN ('failed', 'in-doubt')
 GROUP BY 1, 2, 3, 4;

-- Each unit's first attempt that is not reserved (a burn running now has
-- neither passed nor failed), and whether it was burned.
CREATE VIEW velk.line_first_attempt AS
SELECT DISTINCT ON (unit_key) unit_key, id, station, start_time,
       counted_state = 'burned' AS first_pass
  FROM velk.line_attempt WHERE state <> 'reserved'
 ORDER BY unit_key, id;

-- First-pass yield of the last 24 hours by station: of the units first
-- attempted then, the share burned at that attempt; NULL (undefined, not
-- 0) when no unit was attempted.
CREATE VIEW velk.line_station_yield AS
SELECT station, count(*) AS units_attempted, count(*) FILTER (WHERE first_pass) AS units_first_pass,
       (count(*) FILTER (WHERE first_pass))::double precision / nullif(count(*), 0)
         AS first_pass_yield
  FROM velk.line_first_attempt WHERE start_time > now() - interval '24 hours'
 GROUP BY station;

-- Time from reserve to completion of burned units, by station and hour.
CREATE VIEW velk.line_time_per_unit AS
SELECT station, date_trunc('hour', end_time) AS hour, count(*) AS burned,
       percentile_cont(0.5) WITHIN GROUP (ORDER BY extract(epoch FROM end_time - start_time))
         AS median_seconds,
       avg(extract(epoch FROM end_time - start_time)) AS mean_seconds
  FROM velk.line_attempt WHERE state = 'burned' AND end_time >= start_time
 GROUP BY 1, 2;

-- The values of each item by state, those taken in the last hour, and the
-- hours the free ones last at that rate (NULL when none was taken).
CREATE VIEW velk.line_pool_item AS
SELECT v.item,
       count(*) FILTER (WHERE v.state = 'free') AS free,
       count(*) FILTER (WHERE v.state = 'reserved') AS reserved,
       count(*) FILTER (WHERE v.state = 'burned') AS burned,
       count(*) FILTER (WHERE v.state = 'in-doubt') AS in_doubt,
       count(*) FILTER (WHERE v.state = 'set-aside') AS set_aside,
       count(*) FILTER (WHERE v.state = 'void') AS void,
       count(*) FILTER (WHERE v.state IN ('reserved', 'burned', 'in-doubt')
                          AND v.reserved_time ~ '^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$'
                          AND v.reserved_time::timestamptz > now() - interval '1 hour')
         AS taken_last_hour
  FROM velk.pool_value v GROUP BY v.item;
CREATE VIEW velk.line_pool_left AS
SELECT item, free, reserved, burned, in_doubt, set_aside, void, taken_last_hour,
       free::double precision / nullif(taken_last_hour, 0) AS hours_left
  FROM velk.line_pool_item;

-- Every station the pool knows (by its claim or its attempts): whether it
-- is connected now (its claim's lock is held, as velk.claim_held tells,
-- written out here), when it last burned, and what waits for it.
CREATE VIEW velk.line_station AS
WITH names AS (
  SELECT station FROM velk.station_claim
  UNION SELECT DISTINCT station FROM velk.attempt
)
SELECT n.station,
       coalesce((SELECT c.pid IS NOT NULL AND c.lock_key IS NOT NULL AND EXISTS (
                   SELECT 1 FROM pg_catalog.pg_locks l
                    WHERE l.locktype = 'advisory' AND l.granted AND l.pid = c.pid
                      AND l.objsubid = 1
                      AND l.classid = ((c.lock_key >> 32) & 4294967295)::oid
                      AND l.objid = (c.lock_key & 4294967295)::oid
                      AND l.database = (SELECT d.oid FROM pg_catalog.pg_database d
                                         WHERE d.datname = pg_catalog.current_database()))
                 FROM velk.station_claim c WHERE c.station = n.station), false) AS connected,
       (SELECT max(a.done_time) FROM velk.line_attempt a
         WHERE a.station = n.station AND a.counted_state = 'burned') AS last_burn,
       (SELECT count(*) FROM velk.attempt a WHERE a.station = n.station AND a.state = 'in-doubt')
         AS in_doubt,
       (SELECT count(*) FROM velk.attempt a WHERE a.station = n.station AND a.state = 'reserved')
         AS reserved
  FROM names n;
)sql";

const char* const kViewerGrants = R"sql(
DO $viewer$
DECLARE
  v regclass;
BEGIN
  IF EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = 'velk_viewer') THEN
    GRANT USAGE ON SCHEMA velk TO velk_viewer;
    REVOKE ALL ON ALL TABLES IN SCHEMA velk FROM velk_viewer;
    REVOKE ALL ON ALL SEQUENCES IN SCHEMA velk FROM velk_viewer;
    REVOKE ALL ON ALL FUNCTIONS IN SCHEMA velk FROM velk_viewer;
    FOR v IN SELECT c.oid::regclass FROM pg_catalog.pg_class c
             WHERE c.relnamespace = 'velk'::regnamespace AND c.relkind = 'v' LOOP
      EXECUTE format('GRANT SELECT ON %s TO velk_viewer', v);
    END LOOP;
    -- It connects like the other groups, where the database's owner lays
    -- out (kApplyGrants revoked CONNECT from PUBLIC then); no TEMPORARY.
    IF pg_catalog.pg_has_role((SELECT d.datdba FROM pg_catalog.pg_database d
                               WHERE d.datname = pg_catalog.current_database()), 'USAGE') THEN
      EXECUTE format('GRANT CONNECT ON DATABASE %I TO velk_viewer', pg_catalog.current_database());
    END IF;
  END IF;
END $viewer$;
)sql";

}  // namespace velk::record::pg
