#include "record/pg/pg_claims_step.h"

namespace velk::record::pg {

// As in step 4, every function runs with a search path of the system
// catalogue only and names every object in full. The pure helpers
// (mac_key, value_key, claim_held) run as their caller and may be used by
// both groups; the others are reached only from inside the pool's
// functions.
const char* const kClaimsStep = R"sql(
-- The form in which the record compares MAC values: the separators ':',
-- '-' and '.' dropped and the hexadecimal letters in upper case; a text
-- that is not twelve hexadecimal digits then is compared as written. The
-- station's own rule (MacRecordKey) is the same, and a test holds the two
-- equal.
CREATE FUNCTION velk.mac_key(p_value text) RETURNS text
  LANGUAGE sql IMMUTABLE STRICT SET search_path = pg_catalog, pg_temp AS $f$
  SELECT CASE WHEN translate(p_value, ':-.', '') ~ '^[0123456789ABCDEFabcdef]{12}$'
              THEN translate(translate(p_value, ':-.', ''), 'abcdef', 'ABCDEF')
              ELSE p_value END
$f$;

-- The key a value of an item of kind p_kind is compared by.
CREATE FUNCTION velk.value_key(p_kind text, p_value text) RETURNS text
  LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $f$
  SELECT CASE WHEN p_kind = 'mac' THEN velk.mac_key(p_value) ELSE p_value END
$f$;

ALTER TABLE velk.attempt_value ADD COLUMN kind text, ADD COLUMN value_key text;
UPDATE velk.attempt_value v SET kind = i.kind FROM velk.pool_item i
  WHERE i.item = v.item AND i.kind IS NOT NULL;
UPDATE velk.attempt_value SET value_key = velk.value_key(kind, value);
ALTER TABLE velk.attempt_value ALTER COLUMN value_key SET NOT NULL;
-- Two held spellings of one address fail here, naming it: void one first.
DROP INDEX velk.attempt_value_held;
CREATE UNIQUE INDEX attempt_value_held ON velk.attempt_value (item, value_key) WHERE holds;
CREATE INDEX attempt_value_by_key ON velk.attempt_value (value_key, item);
ALTER TABLE velk.pool_value ADD COLUMN value_key text;
UPDATE velk.pool_value v SET value_key =
  velk.value_key((SELECT i.kind FROM velk.pool_item i WHERE i.item = v.item), v.value);
ALTER TABLE velk.pool_value ALTER COLUMN value_key SET NOT NULL;
CREATE UNIQUE INDEX pool_value_key ON velk.pool_value (item, value_key);

-- The key follows the value wherever a row is written without one (by
-- hand, say) or its value changes: an attempt's value by the kind the
-- station declared, a pool value by its item's kind, again for every value
-- of an item whose kind is changed. The functions write the key themselves
-- (an import's million rows then call no trigger function).
CREATE FUNCTION velk.keep_value_key() RETURNS trigger
  LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  IF TG_TABLE_NAME = 'attempt_value' THEN
    NEW.value_key := velk.value_key(NEW.kind, NEW.value);
  ELSE
    NEW.value_key := velk.value_key(
      (SELECT k.kind FROM velk.pool_item k WHERE k.item = NEW.item), NEW.value);
  END IF;
  RETURN NEW;
END $f$;
CREATE TRIGGER attempt_value_keyed BEFORE INSERT ON velk.attempt_value
  FOR EACH ROW WHEN (NEW.value_key IS NULL) EXECUTE PROCEDURE velk.keep_value_key();
CREATE TRIGGER attempt_value_rekeyed BEFORE UPDATE OF value, kind, value_key ON velk.attempt_value
  FOR EACH ROW EXECUTE PROCEDURE velk.keep_value_key();
CREATE TRIGGER pool_value_keyed BEFORE INSERT ON velk.pool_value
  FOR EACH ROW WHEN (NEW.value_key IS NULL) EXECUTE PROCEDURE velk.keep_value_key();
CREATE TRIGGER pool_value_rekeyed BEFORE UPDATE OF value, value_key ON velk.pool_value
  FOR EACH ROW EXECUTE PROCEDURE velk.keep_value_key();
CREATE FUNCTION velk.rekey_item() RETURNS trigger
  LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  UPDATE velk.pool_value SET value_key = NULL WHERE item = NEW.item;
  RETURN NULL;
END $f$;
CREATE TRIGGER pool_item_rekey AFTER UPDATE OF kind ON velk.pool_item
  FOR EACH ROW WHEN (OLD.kind IS DISTINCT FROM NEW.kind) EXECUTE PROCEDURE velk.rekey_item();

-- Every station name the pool has seen: the login it belongs to and, while
-- a station holds it, the claim. A claim is alive while the session pid
-- holds the advisory lock lock_key, drawn at random when it was taken, so
-- no other session can hold a station's claim or keep it from one.
CREATE TABLE velk.station_claim (
  station     text PRIMARY KEY,
  db_login    text NOT NULL,
  named_time  text NOT NULL,
  lock_key    bigint,
  pid         integer,
  client_addr text,
  client_port integer,
  process     text,
  claim_time  text
);
ALTER TABLE velk.supervisor_action DROP CONSTRAINT supervisor_action_action_check;
ALTER TABLE velk.supervisor_action ADD CONSTRAINT supervisor_action_action_check
  CHECK (action IN ('release', 'void', 'recover', 'move'));
ALTER TABLE velk.supervisor_action ADD COLUMN station text;

-- The server's time in the record's form.
CREATE FUNCTION velk.now_text() RETURNS text
  LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $f$
  SELECT to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')
$f$;

-- Whether session p_pid holds the advisory lock p_key in this database.
CREATE FUNCTION velk.claim_held(p_pid integer, p_key bigint) RETURNS boolean
  LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $f$
  SELECT p_pid IS NOT NULL AND p_key IS NOT NULL AND EXISTS (
    SELECT 1 FROM pg_catalog.pg_locks l
    WHERE l.locktype = 'advisory' AND l.granted AND l.pid = p_pid AND l.objsubid = 1
      AND l.classid = ((p_key >> 32) & 4294967295)::oid AND l.objid = (p_key & 4294967295)::oid
      AND l.database = (SELECT d.oid FROM pg_catalog.pg_database d
                        WHERE d.datname = pg_catalog.current_database()))
$f$;

-- Station name p_station is the calling login's: recorded as its own the
-- first time, refused (VK006, HINT the login it belongs to) when it is
-- another login's.
CREATE FUNCTION velk.own_station_name(p_station text) RETURNS void
  LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  v_login text;
BEGIN
  IF p_station IS NULL OR p_station = '' OR octet_length(p_station) > 1036 THEN
    RAISE EXCEPTION 'no station name, or one longer than 1036 bytes' USING ERRCODE = 'VK008';
  END IF;
  INSERT INTO velk.station_claim (station, db_login, named_time)
    VALUES (p_station, session_user, velk.now_text()) ON CONFLICT (station) DO NOTHING;
  SELECT db_login INTO v_login FROM velk.station_claim WHERE station = p_station;
  IF v_login <> session_user THEN
    RAISE EXCEPTION 'station name % belongs to login %, not %', p_station, v_login, session_user
      USING ERRCODE = 'VK006', DETAIL = p_station, HINT = v_login;
  END IF;
END $f$;

-- A value a station gives as an item of kind p_kind: a kind the pool
-- knows, no NULL, twelve hexadecimal digits for a MAC address, empty only
-- where p_empty_ok, and no item name or value longer than a station's
-- 259 bytes can be in UTF-8 (4 bytes for each of them at most: 1036). An
-- import holds its values to 259 bytes of UTF-8 itself. VK008 otherwise.
CREATE FUNCTION velk.check_value(p_item text, p_kind text, p_value text, p_empty_ok boolean)
  RETURNS void
  LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  IF p_item IS NULL OR p_item = '' OR octet_length(p_item) > 1036 THEN
    RAISE EXCEPTION 'no item name, or one longer than 1036 bytes' USING ERRCODE = 'VK008';
  END IF;
  IF p_kind IS NULL OR p_kind NOT IN ('char', 'mac') THEN
    RAISE EXCEPTION 'item % has no kind the pool knows', p_item
      USING ERRCODE = 'VK008', DETAIL = p_item;
  END IF;
  IF p_value IS NULL OR (p_value = '' AND NOT p_empty_ok) THEN
    RAISE EXCEPTION 'item % has no value', p_item USING ERRCODE = 'VK008', DETAIL = p_item;
  END IF;
  IF octet_length(p_value) > 1036 THEN
    RAISE EXCEPTION 'a value of item % is % bytes long, longer than 1036', p_item,
      octet_length(p_value) USING ERRCODE = 'VK008', DETAIL = p_item;
  END IF;
  IF p_kind = 'mac' AND p_value <> ''
     AND translate(p_value, ':-.', '') !~ '^[0123456789ABCDEFabcdef]{12}$' THEN
    RAISE EXCEPTION 'value % of item % is not a MAC address', p_value, p_item
      USING ERRCODE = 'VK008', DETAIL = p_item;
  END IF;
END $f$;

-- Takes the claim on station name p_station for the calling session (the
-- name recorded as the login's at its first claim). Answers whether it
-- was taken and, when not, who holds it: login, server process, address
-- and port (none for a local socket), since when, and whether the holder
-- is this station's own process (p_process, as the station names itself)
-- in an earlier session the server has not yet seen end.
CREATE FUNCTION velk.station_claim(p_station text, p_process text)
  RETURNS TABLE (o_taken boolean, o_login text, o_pid integer, o_addr text, o_port integer,
                 o_since text, o_own boolean)
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  c velk.station_claim%ROWTYPE;
  v_key bigint;
BEGIN
  PERFORM velk.own_station_name(p_station);
  SELECT * INTO c FROM velk.station_claim WHERE station = p_station FOR UPDATE;
  IF velk.claim_held(c.pid, c.lock_key) THEN
    o_taken := c.pid = pg_backend_pid();
    IF NOT o_taken THEN
      o_login := c.db_login; o_pid := c.pid; o_addr := c.client_addr; o_port := c.client_port;
      o_since := c.claim_time; o_own := c.process = p_process;
    END IF;
    RETURN NEXT;
    RETURN;
  END IF;
  FOR n IN 1 .. 8 LOOP
    v_key := ('x' || substr(md5(random()::text || clock_timestamp()::text ||
                               pg_backend_pid()::text), 1, 16))::bit(64)::bigint;
    IF pg_try_advisory_lock(v_key) THEN
      UPDATE velk.station_claim SET lock_key = v_key, pid = pg_backend_pid(),
          client_addr = host(inet_client_addr()), client_port = inet_client_port(),
          process = p_process, claim_time = velk.now_text()
        WHERE station = p_station;
      o_taken := true;
      RETURN NEXT;
      RETURN;
    END IF;
  END LOOP;
  RAISE EXCEPTION 'no lock could be drawn for the claim on station %', p_station
    USING ERRCODE = 'VK004';
END $f$;

-- Refuses (VK005, DETAIL the station) while station p_station holds its
-- claim; the claim's row stays locked until the caller's transaction
-- ends, so the station cannot take it meanwhile.
CREATE FUNCTION velk.refuse_claimed(p_station text) RETURNS void
  LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  c velk.station_claim%ROWTYPE;
BEGIN
  SELECT * INTO c FROM velk.station_claim WHERE station = p_station FOR UPDATE;
  IF velk.claim_held(c.pid, c.lock_key) THEN
    RAISE EXCEPTION 'station % is connected to the pool (login %, since %)', p_station,
      c.db_login, c.claim_time USING ERRCODE = 'VK005', DETAIL = p_station;
  END IF;
END $f$;

-- A burn's reservation (as in step 4), bounded: at most ten items (what a
-- station can have: kMaxItems, config/settings.h), none twice, every array
-- as long as the items; each given value checked against its kind; a value
-- of an item of kind mac compared by its key; a free value of the pool is
-- never given as if scanned (VK010), which would keep it out of
-- circulation.
-- Whether an attempt that holds its values (reserved, burned, in doubt)
-- has item p_item's value of key p_key as a shared one: units have it, so
-- no counting burn may take it.
CREATE FUNCTION velk.on_units_shared(p_item text, p_key text) RETURNS boolean
  LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $f$
  SELECT EXISTS (SELECT 1 FROM velk.attempt_value s JOIN velk.attempt a ON a.id = s.attempt_id
                 WHERE s.value_key = p_key AND s.item = p_item AND s.shared
                   AND a.state IN ('reserved', 'burned', 'in-doubt'))
$f$;

CREATE OR REPLACE FUNCTION velk.station_reserve(p_start text, p_station text, p_operator text,
    p_device text, p_port text, p_serial text, p_sim text, p_mode integer, p_sha text,
    p_items text[], p_values text[], p_shared boolean[], p_from_pool boolean[], p_kinds text[])
  RETURNS TABLE (o_id bigint, o_position integer, o_value text)
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  v_id bigint;
  v_value text;
  v_kind text;
  v_key text;
  v_n integer := coalesce(array_length(p_items, 1), 0);
BEGIN
  IF v_n > 10 THEN
    RAISE EXCEPTION 'a burn takes at most 10 items, not %', v_n USING ERRCODE = 'VK007';
  END IF;
  IF coalesce(array_length(p_values, 1), 0) <> v_n OR coalesce(array_length(p_shared, 1), 0) <> v_n
     OR coalesce(array_length(p_from_pool, 1), 0) <> v_n
     OR coalesce(array_length(p_kinds, 1), 0) <> v_n THEN
    RAISE EXCEPTION 'the items, values, kinds and marks differ in number' USING ERRCODE = 'VK007';
  END IF;
  IF EXISTS (SELECT 1 FROM unnest(p_items) AS t (i) GROUP BY i HAVING count(*) > 1) THEN
    RAISE EXCEPTION 'an item is named twice' USING ERRCODE = 'VK007';
  END IF;
  PERFORM velk.own_station_name(p_station);
  INSERT INTO velk.attempt (state, start_time, station, operator, device_path, usb_port,
                            usb_serial, sim_name, source_mode, image_sha256, db_login)
    VALUES ('reserved', p_start, p_station, p_operator, p_device, p_port, p_serial, p_sim,
            p_mode, p_sha, session_user)
    RETURNING id INTO v_id;
  o_id := v_id; o_position := -1; o_value := NULL;
  RETURN NEXT;
  FOR i IN 1 .. v_n LOOP
    IF p_shared[i] IS NULL OR p_from_pool[i] IS NULL THEN
      RAISE EXCEPTION 'item % has no marks', p_items[i] USING ERRCODE = 'VK007';
    END IF;
    IF p_from_pool[i] THEN
      PERFORM velk.check_value(p_items[i], p_kinds[i], '', true);
      SELECT kind INTO v_kind FROM velk.pool_item WHERE item = p_items[i];
      IF v_kind IS NOT NULL AND v_kind <> p_kinds[i] THEN
        RAISE EXCEPTION 'item % is % in the pool, % at this station', p_items[i], v_kind, p_kinds[i]
          USING ERRCODE = 'VK002', DETAIL = p_items[i], HINT = v_kind;
      END IF;
      -- The next free value no attempt holds, nor has as a shared one (as
      -- KeepsFrom says), in import order; rows another transaction is
      -- taking are passed over, not waited for.
      v_value := NULL;
      UPDATE velk.pool_value SET state = 'reserved', attempt_id = v_id, station = p_station,
          reserved_time = p_start
        WHERE item = p_items[i] AND value = (
          SELECT f.value FROM velk.pool_value f
          WHERE f.item = p_items[i] AND f.state = 'free'
            AND NOT EXISTS (SELECT 1 FROM velk.attempt_value h
                            WHERE h.item = f.item AND h.value_key = f.value_key AND h.holds)
            AND NOT velk.on_units_shared(f.item, f.value_key)
          ORDER BY f.seq LIMIT 1 FOR UPDATE SKIP LOCKED)
        RETURNING value INTO v_value;
      IF v_value IS NULL THEN
        RAISE EXCEPTION 'the pool has no free value of item %', p_items[i]
          USING ERRCODE = 'VK001', DETAIL = p_items[i];
      END IF;
      INSERT INTO velk.attempt_value (attempt_id, position, item, value, shared, from_pool, holds,
                                      kind, value_key)
        VALUES (v_id, i - 1, p_items[i], v_value, false, true, true, p_kinds[i],
                velk.value_key(p_kinds[i], v_value));
      o_position := i - 1; o_value := v_value;
      RETURN NEXT;
    ELSE
      PERFORM velk.check_value(p_items[i], p_kinds[i], p_values[i], true);
      v_key := velk.value_key(p_kinds[i], p_values[i]);
      -- A shared value is held by nobody (the unique index never sees it),
      -- but a value a counting burn holds is refused to it as well.
      IF p_shared[i] AND p_values[i] <> '' AND EXISTS (
          SELECT 1 FROM velk.attempt_value h
          WHERE h.item = p_items[i] AND h.value_key = v_key AND h.holds) THEN
        RAISE EXCEPTION 'item % value % is held by another attempt', p_items[i], p_values[i]
          USING ERRCODE = 'VK003', DETAIL = p_items[i];
      END IF;
      -- A counting value is refused a value units already have as a shared
      -- one (a counter unticked, burned, then ticked again): a shared value
      -- of an attempt that holds its values keeps it, as KeepsFrom says.
      IF NOT p_shared[i] AND p_values[i] <> '' AND velk.on_units_shared(p_items[i], v_key) THEN
        RAISE EXCEPTION 'item % value % is on units as a shared value', p_items[i], p_values[i]
          USING ERRCODE = 'VK003', DETAIL = p_items[i];
      END IF;
      IF NOT p_shared[i] AND p_values[i] <> '' AND EXISTS (
          SELECT 1 FROM velk.pool_value f
          WHERE f.item = p_items[i] AND f.state = 'free'
            AND f.value_key = velk.value_key(
              (SELECT k.kind FROM velk.pool_item k WHERE k.item = p_items[i]), p_values[i])) THEN
        RAISE EXCEPTION 'value % of item % is a free value of the pool: it is taken from the '
          'pool, never given', p_values[i], p_items[i] USING ERRCODE = 'VK010', DETAIL = p_items[i];
      END IF;
      INSERT INTO velk.attempt_value (attempt_id, position, item, value, shared, from_pool, holds,
                                      kind, value_key)
        VALUES (v_id, i - 1, p_items[i], p_values[i], p_shared[i], false,
                p_values[i] <> '' AND NOT p_shared[i], p_kinds[i], v_key);
    END IF;
  END LOOP;
END $f$;

-- As in step 4, for a station name of the login's own (where one is named).
CREATE OR REPLACE FUNCTION velk.station_set_aside(p_id bigint, p_item text, p_reason text,
    p_station text, p_now text, p_code integer)
  RETURNS TABLE (o_before text, o_done boolean, o_login text)
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  IF coalesce(p_station, '') <> '' THEN
    PERFORM velk.own_station_name(p_station);
  END IF;
  o_done := false;
  SELECT state, db_login INTO o_before, o_login FROM velk.attempt WHERE id = p_id FOR UPDATE;
  IF o_before = 'reserved' AND coalesce(o_login = session_user, true) THEN
    UPDATE velk.attempt SET state = 'failed', end_time = p_now, result_code = p_code,
        result_text = 'set aside: ' || p_reason, verified = false
      WHERE id = p_id;
    UPDATE velk.attempt_value SET holds = false WHERE attempt_id = p_id;
    UPDATE velk.pool_value SET
        state = CASE WHEN item = p_item THEN 'set-aside' ELSE 'free' END,
        set_aside_reason = CASE WHEN item = p_item THEN p_reason END,
        set_aside_station = CASE WHEN item = p_item THEN p_station END,
        set_aside_db_login = CASE WHEN item = p_item THEN session_user::text END,
        set_aside_time = CASE WHEN item = p_item THEN p_now END,
        attempt_id = NULL, station = NULL, reserved_time = NULL
      WHERE attempt_id = p_id;
    o_done := true;
  END IF;
  RETURN NEXT;
END $f$;

-- As in step 4, for a station name of the login's own.
CREATE OR REPLACE FUNCTION velk.station_abandon(p_station text, p_start text, p_now text)
  RETURNS SETOF bigint
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  PERFORM velk.own_station_name(p_station);
  RETURN QUERY
    WITH gone AS (
      UPDATE velk.attempt SET state = 'failed', end_time = p_now, result_code = 2113,
          result_text = 'the station gave up waiting for the server''s answer to its reservation'
      WHERE state = 'reserved' AND station = p_station AND start_time = p_start
        AND coalesce(db_login = session_user, true)
      RETURNING id),
    released AS (
      UPDATE velk.attempt_value SET holds = false
      WHERE attempt_id IN (SELECT id FROM gone) RETURNING 1),
    freed AS (
      UPDATE velk.pool_value SET state = 'free', attempt_id = NULL, station = NULL,
          reserved_time = NULL
      WHERE attempt_id IN (SELECT id FROM gone) RETURNING 1)
    SELECT id FROM gone ORDER BY id;
END $f$;

-- As in step 4, for a station name of the login's own.
CREATE OR REPLACE FUNCTION velk.station_recover(p_station text, p_now text, p_kept bigint[])
  RETURNS SETOF bigint
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  PERFORM velk.own_station_name(p_station);
  RETURN QUERY
    WITH mine AS (
      SELECT id FROM velk.attempt
      WHERE state = 'reserved' AND station = p_station
        AND coalesce(db_login = session_user, true)
        AND NOT (id = ANY (coalesce(p_kept, '{}')))
      ORDER BY id FOR UPDATE),
    a AS (
      UPDATE velk.attempt SET state = 'in-doubt', doubt_time = p_now
      WHERE id IN (SELECT id FROM mine) RETURNING id),
    p AS (
      UPDATE velk.pool_value SET state = 'in-doubt'
      WHERE attempt_id IN (SELECT id FROM a) RETURNING 1)
    SELECT id FROM a ORDER BY id;
END $f$;

-- As in step 4, with the kind and every value checked here, values
-- compared by their key, at most 10,000 values a call, and the item's row
-- locked until the transaction ends, so that imports of an item run one at
-- a time (each import's values take sequence numbers one after another).
CREATE OR REPLACE FUNCTION velk.supervisor_import(p_item text, p_kind text, p_values text[],
    p_now text, p_by text, p_source text)
  RETURNS SETOF text
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  v_kind text;
BEGIN
  PERFORM velk.check_value(p_item, p_kind, '', true);
  IF coalesce(array_length(p_values, 1), 0) > 10000 THEN
    RAISE EXCEPTION 'an import takes at most 10000 values a call' USING ERRCODE = 'VK007';
  END IF;
  IF EXISTS (SELECT 1 FROM unnest(p_values) AS t (v)
             WHERE v IS NULL OR v = '' OR octet_length(v) > 259
                OR (p_kind = 'mac' AND translate(v, ':-.', '') !~ '^[0123456789ABCDEFabcdef]{12}$'))
  THEN
    RAISE EXCEPTION 'values no station can burn as item % of kind %', p_item, p_kind
      USING ERRCODE = 'VK008', DETAIL = p_item;
  END IF;
  INSERT INTO velk.pool_item (item, kind, kind_time, kind_by, kind_db_login)
    VALUES (p_item, p_kind, p_now, p_by, session_user)
    ON CONFLICT (item) DO UPDATE SET kind = EXCLUDED.kind, kind_time = EXCLUDED.kind_time,
      kind_by = EXCLUDED.kind_by, kind_db_login = EXCLUDED.kind_db_login
    WHERE velk.pool_item.kind IS NULL;
  SELECT kind INTO v_kind FROM velk.pool_item WHERE item = p_item FOR UPDATE;
  IF v_kind <> p_kind THEN
    RAISE EXCEPTION 'item % is % in the pool, not %', p_item, v_kind, p_kind
      USING ERRCODE = 'VK002', DETAIL = p_item, HINT = v_kind;
  END IF;
  RETURN QUERY
    WITH added AS (
      INSERT INTO velk.pool_value (item, value, value_key, import_time, import_by, import_source,
                                   import_db_login)
        SELECT p_item, v, CASE WHEN p_kind = 'mac' THEN velk.mac_key(v) ELSE v END, p_now, p_by,
               p_source, session_user
        FROM unnest(p_values) WITH ORDINALITY AS t (v, n) ORDER BY n
        ON CONFLICT DO NOTHING RETURNING value)
    SELECT value FROM added;
END $f$;

-- As in step 4, a value of an item of kind mac matched in any spelling.
CREATE OR REPLACE FUNCTION velk.supervisor_holders(p_value text)
  RETURNS TABLE (o_id bigint, o_state text, o_item text)
  LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
  SELECT a.id, a.state, v.item FROM velk.attempt a
  JOIN velk.attempt_value v ON v.attempt_id = a.id
  WHERE v.value_key IN (p_value, velk.mac_key(p_value))
    AND v.value_key = velk.value_key(v.kind, p_value)
    AND NOT v.shared AND a.state IN ('burned', 'in-doubt', 'reserved')
  ORDER BY a.id, v.item FOR UPDATE OF a
$f$;

-- As in step 4; an attempt a supervisor put in doubt is not settled while
-- its station holds its claim again (it may be burning it: VK005).
CREATE OR REPLACE FUNCTION velk.supervisor_settle(p_id bigint, p_release boolean, p_by text,
    p_now text, p_reason text)
  RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  v_state text;
  v_station text;
BEGIN
  SELECT state, station INTO v_state, v_station FROM velk.attempt WHERE id = p_id FOR UPDATE;
  IF v_state IS NULL OR v_state NOT IN ('in-doubt', 'burned')
     OR (p_release AND v_state <> 'in-doubt') THEN
    RAISE EXCEPTION 'attempt % is %: it cannot be %', p_id, coalesce(v_state, 'unknown'),
      CASE WHEN p_release THEN 'released' ELSE 'voided' END USING ERRCODE = 'VK004';
  END IF;
  IF v_state = 'in-doubt' AND EXISTS (SELECT 1 FROM velk.supervisor_action s
                                      WHERE s.attempt_id = p_id AND s.action = 'recover') THEN
    PERFORM velk.refuse_claimed(v_station);
  END IF;
  UPDATE velk.attempt SET void_from = state, state = 'void', void_by = p_by, void_time = p_now,
      void_reason = CASE WHEN p_release THEN 'released to the pool: ' || p_reason ELSE p_reason END,
      void_db_login = session_user
    WHERE id = p_id;
  UPDATE velk.attempt_value SET holds = false WHERE attempt_id = p_id;
  IF p_release THEN
    UPDATE velk.pool_value SET state = 'free', attempt_id = NULL, station = NULL,
        reserved_time = NULL
      WHERE attempt_id = p_id;
  ELSE
    UPDATE velk.pool_value SET state = 'void' WHERE attempt_id = p_id;
  END IF;
  INSERT INTO velk.supervisor_action (time, by_login, db_login, action, attempt_id, reason)
    VALUES (p_now, p_by, session_user, CASE WHEN p_release THEN 'release' ELSE 'void' END, p_id,
            p_reason);
END $f$;

-- As in step 4, refused (VK005) while the station holds its claim; its
-- claim stays locked until the transaction ends.
CREATE OR REPLACE FUNCTION velk.supervisor_recover(p_station text, p_by text, p_reason text,
    p_now text)
  RETURNS SETOF bigint
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  PERFORM velk.refuse_claimed(p_station);
  RETURN QUERY
    WITH theirs AS (
      SELECT id FROM velk.attempt WHERE state = 'reserved' AND station = p_station
      ORDER BY id FOR UPDATE),
    a AS (
      UPDATE velk.attempt SET state = 'in-doubt', doubt_time = p_now
      WHERE id IN (SELECT id FROM theirs) RETURNING id),
    p AS (
      UPDATE velk.pool_value SET state = 'in-doubt'
      WHERE attempt_id IN (SELECT id FROM a) RETURNING 1),
    acted AS (
      INSERT INTO velk.supervisor_action (time, by_login, db_login, action, attempt_id, reason)
      SELECT p_now, p_by, session_user, 'recover', id, p_reason FROM a RETURNING 1)
    SELECT id FROM a ORDER BY id;
END $f$;

-- As in step 4, the value matched by its key.
CREATE OR REPLACE FUNCTION velk.supervisor_settle_value(p_item text, p_value text,
    p_release boolean, p_by text, p_now text, p_reason text)
  RETURNS SETOF text
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  v_state text;
  v_value text;
BEGIN
  SELECT f.state, f.value INTO v_state, v_value FROM velk.pool_value f
    WHERE f.item = p_item AND f.value_key = velk.value_key(
      (SELECT k.kind FROM velk.pool_item k WHERE k.item = p_item), p_value)
    FOR UPDATE;
  IF v_state IS NULL OR NOT (v_state = 'set-aside' OR (v_state = 'free' AND NOT p_release)) THEN
    RETURN;
  END IF;
  UPDATE velk.pool_value SET state = CASE WHEN p_release THEN 'free' ELSE 'void' END,
      set_aside_reason = NULL, set_aside_station = NULL, set_aside_db_login = NULL,
      set_aside_time = NULL
    WHERE item = p_item AND value = v_value;
  INSERT INTO velk.supervisor_action (time, by_login, db_login, action, item, value, reason)
    VALUES (p_now, p_by, session_user, CASE WHEN p_release THEN 'release' ELSE 'void' END,
            p_item, v_value, p_reason);
  RETURN NEXT v_state;
END $f$;

-- Gives station name p_station to login p_login (a station's login), for
-- a station that moved to another login; refused while the station holds
-- its claim. Recorded as a supervisor's action.
CREATE FUNCTION velk.supervisor_move_station(p_station text, p_login text, p_by text,
    p_now text, p_reason text)
  RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  IF p_reason IS NULL OR p_reason = '' THEN
    RAISE EXCEPTION 'no reason given' USING ERRCODE = 'VK008';
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles r WHERE r.rolname = p_login AND r.rolcanlogin
                 AND pg_catalog.pg_has_role(r.oid, 'velk_station', 'MEMBER')) THEN
    RAISE EXCEPTION 'login % is no station''s login', p_login USING ERRCODE = 'VK008';
  END IF;
  PERFORM velk.refuse_claimed(p_station);
  INSERT INTO velk.station_claim (station, db_login, named_time)
    VALUES (p_station, p_login, velk.now_text())
    ON CONFLICT (station) DO UPDATE SET db_login = EXCLUDED.db_login,
      named_time = EXCLUDED.named_time, lock_key = NULL, pid = NULL;
  INSERT INTO velk.supervisor_action (time, by_login, db_login, action, station, reason)
    VALUES (p_now, p_by, session_user, 'move', p_station, p_login || ': ' || p_reason);
END $f$;
)sql";

}  // namespace velk::record::pg
