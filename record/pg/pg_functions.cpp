/*
 * Holds the SQL that changes the pool's rows and the SQL that decides who may call it. An
 * attempt's state, the holds flag of its attempt_value rows and the state of its pool_value rows
 * change together in one call. station_reserve answers the attempt id at position -1, then one row
 * per pool value; an exception at any item undoes the whole reservation. Completing, setting aside
 * and settling lock the attempt row before testing its state, so a second completion waits, finds
 * it no longer reserved and answers o_done false. Released values keep their seq, which puts them
 * ahead of later imports.
 */
#include "record/pg/pg_functions.h"

namespace velk::record::pg {

// Every function runs as its owner (the pool's owner) with a search path of
// the system catalogue only, and names every object in full: a caller
// cannot slip objects of its own in front of the pool's. session_user is
// the login that connected (current_user is the owner inside the function).
// A station's own attempts are those its login reserved; an attempt
// written before layout 4 has no login and counts as anyone's.
const char* const kRightsStep = R"sql(
ALTER TABLE velk.attempt ADD COLUMN db_login text, ADD COLUMN void_db_login text;
ALTER TABLE velk.supervisor_action ADD COLUMN db_login text, ADD COLUMN item text,
  ADD COLUMN value text, ALTER COLUMN attempt_id DROP NOT NULL;
ALTER TABLE velk.pool_value ADD COLUMN import_db_login text, ADD COLUMN set_aside_reason text,
  ADD COLUMN set_aside_station text, ADD COLUMN set_aside_db_login text,
  ADD COLUMN set_aside_time text;
ALTER TABLE velk.pool_value DROP CONSTRAINT pool_value_state_check;
ALTER TABLE velk.pool_value ADD CONSTRAINT pool_value_state_check
  CHECK (state IN ('free', 'reserved', 'burned', 'in-doubt', 'void', 'set-aside'));
CREATE INDEX pool_value_set_aside ON velk.pool_value (item, seq) WHERE state = 'set-aside';
CREATE TABLE velk.pool_item (
  item              text PRIMARY KEY,
  kind              text CHECK (kind IN ('char', 'mac')),
  kind_time         text,
  kind_by           text,
  kind_db_login     text
);
INSERT INTO velk.pool_item (item) SELECT DISTINCT item FROM velk.pool_value;

CREATE FUNCTION velk.station_reserve(p_start text, p_station text, p_operator text,
    p_device text, p_port text, p_serial text, p_sim text, p_mode integer, p_sha text,
    p_items text[], p_values text[], p_shared boolean[], p_from_pool boolean[], p_kinds text[])
  RETURNS TABLE (o_id bigint, o_position integer, o_value text)
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  v_id bigint;
  v_value text;
  v_kind text;
BEGIN
  INSERT INTO velk.attempt (state, start_time, station, operator, device_path, usb_port,
                            usb_serial, sim_name, source_mode, image_sha256, db_login)
    VALUES ('reserved', p_start, p_station, p_operator, p_device, p_port, p_serial, p_sim,
            p_mode, p_sha, session_user)
    RETURNING id INTO v_id;
  o_id := v_id; o_position := -1; o_value := NULL;
  RETURN NEXT;
  FOR i IN 1 .. coalesce(array_length(p_items, 1), 0) LOOP
    IF p_from_pool[i] THEN
      SELECT kind INTO v_kind FROM velk.pool_item WHERE item = p_items[i];
      IF v_kind IS NOT NULL AND v_kind <> p_kinds[i] THEN
        RAISE EXCEPTION 'item % is % in the pool, % at this station', p_items[i], v_kind, p_kinds[i]
          USING ERRCODE = 'VK002', DETAIL = p_items[i], HINT = v_kind;
      END IF;
      -- The next free value no attempt holds, in import order; rows another
      -- transaction is taking are passed over, not waited for.
      v_value := NULL;
      UPDATE velk.pool_value SET state = 'reserved', attempt_id = v_id, station = p_station,
          reserved_time = p_start
        WHERE item = p_items[i] AND value = (
          SELECT f.value FROM velk.pool_value f
          WHERE f.item = p_items[i] AND f.state = 'free'
            AND NOT EXISTS (SELECT 1 FROM velk.attempt_value h
                            WHERE h.item = f.item AND h.value = f.value AND h.holds)
          ORDER BY f.seq LIMIT 1 FOR UPDATE SKIP LOCKED)
        RETURNING value INTO v_value;
      IF v_value IS NULL THEN
        RAISE EXCEPTION 'the pool has no free value of item %', p_items[i]
          USING ERRCODE = 'VK001', DETAIL = p_items[i];
      END IF;
      INSERT INTO velk.attempt_value (attempt_id, position, item, value, shared, from_pool, holds)
        VALUES (v_id, i - 1, p_items[i], v_value, false, true, true);
      o_position := i - 1; o_value := v_value;
      RETURN NEXT;
    ELSE
      -- A shared value is held by nobody (the unique index never sees it),
      -- but a value a counting burn holds is refused to it as well.
      IF p_shared[i] AND p_values[i] <> '' AND EXISTS (
          SELECT 1 FROM velk.attempt_value h
          WHERE h.item = p_items[i] AND h.value = p_values[i] AND h.holds) THEN
        RAISE EXCEPTION 'item % value % is held by another attempt', p_items[i], p_values[i]
          USING ERRCODE = 'VK003', DETAIL = p_items[i];
      END IF;
      INSERT INTO velk.attempt_value (attempt_id, position, item, value, shared, from_pool, holds)
        VALUES (v_id, i - 1, p_items[i], p_values[i], p_shared[i], false,
                p_values[i] <> '' AND NOT p_shared[i]);
    END IF;
  END LOOP;
END $f$;

-- Completes the login's reserved attempt p_id as p_state: burned or in
-- doubt keep their values; failed lets them go, its pool values back in
-- the pool, first in line. Answers the state before, whether it was
-- completed, and the login that reserved it.
CREATE FUNCTION velk.station_complete(p_id bigint, p_state text, p_end text, p_code integer,
    p_text text, p_verified boolean, p_sha text)
  RETURNS TABLE (o_before text, o_done boolean, o_login text)
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  v_keeps boolean := p_state <> 'failed';
BEGIN
  o_done := false;
  SELECT state, db_login INTO o_before, o_login FROM velk.attempt WHERE id = p_id FOR UPDATE;
  IF o_before = 'reserved' AND coalesce(o_login = session_user, true)
     AND p_state IN ('burned', 'failed', 'in-doubt') THEN
    UPDATE velk.attempt SET state = p_state, end_time = p_end, result_code = p_code,
        result_text = p_text, verified = p_verified,
        image_sha256 = CASE WHEN p_sha = '' THEN image_sha256 ELSE p_sha END,
        doubt_time = CASE WHEN p_state = 'in-doubt' THEN p_end ELSE doubt_time END
      WHERE id = p_id;
    IF NOT v_keeps THEN
      UPDATE velk.attempt_value SET holds = false WHERE attempt_id = p_id;
    END IF;
    UPDATE velk.pool_value SET
        state = CASE WHEN v_keeps THEN p_state ELSE 'free' END,
        attempt_id = CASE WHEN v_keeps THEN attempt_id END,
        station = CASE WHEN v_keeps THEN station END,
        reserved_time = CASE WHEN v_keeps THEN reserved_time END
      WHERE attempt_id = p_id;
    o_done := true;
  END IF;
  RETURN NEXT;
END $f$;

-- Completes the login's reserved attempt p_id as failed because the value
-- of p_item cannot be burned at station p_station: that value is set aside
-- (never handed out until a supervisor releases or voids it), the others
-- go back to the pool. Answers as station_complete.
CREATE FUNCTION velk.station_set_aside(p_id bigint, p_item text, p_reason text, p_station text,
    p_now text, p_code integer)
  RETURNS TABLE (o_before text, o_done boolean, o_login text)
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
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

-- A reservation whose answer the station gave up waiting for (its session
-- is gone, so it either committed or never will): the login's reserved
-- attempt of station p_station started at p_start fails, its values free
-- again; the burn was refused, nothing was sent. Answers the ids.
CREATE FUNCTION velk.station_abandon(p_station text, p_start text, p_now text)
  RETURNS SETOF bigint
  LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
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
  SELECT id FROM gone ORDER BY id
$f$;

-- At a station's start: its login's attempts still reserved under the
-- station's name go in doubt with their pool values, apart from p_kept
-- (burns that ended and whose completions the station still holds); their
-- ids, oldest first. Locked until the caller's transaction ends.
CREATE FUNCTION velk.station_recover(p_station text, p_now text, p_kept bigint[])
  RETURNS SETOF bigint
  LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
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
  SELECT id FROM a ORDER BY id
$f$;

-- Adds p_values of p_item (kind p_kind) to the pool as free, in their
-- order; answers the values added (the rest were in the pool already).
-- The first import with a kind sets the item's kind; an import declaring
-- another kind is refused.
CREATE FUNCTION velk.supervisor_import(p_item text, p_kind text, p_values text[], p_now text,
    p_by text, p_source text)
  RETURNS SETOF text
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  v_kind text;
BEGIN
  INSERT INTO velk.pool_item (item, kind, kind_time, kind_by, kind_db_login)
    VALUES (p_item, p_kind, p_now, p_by, session_user)
    ON CONFLICT (item) DO UPDATE SET kind = EXCLUDED.kind, kind_time = EXCLUDED.kind_time,
      kind_by = EXCLUDED.kind_by, kind_db_login = EXCLUDED.kind_db_login
    WHERE velk.pool_item.kind IS NULL;
  SELECT kind INTO v_kind FROM velk.pool_item WHERE item = p_item;
  IF v_kind <> p_kind THEN
    RAISE EXCEPTION 'item % is % in the pool, not %', p_item, v_kind, p_kind
      USING ERRCODE = 'VK002', DETAIL = p_item, HINT = v_kind;
  END IF;
  RETURN QUERY
    WITH added AS (
      INSERT INTO velk.pool_value (item, value, import_time, import_by, import_source,
                                   import_db_login)
        SELECT p_item, v, p_now, p_by, p_source, session_user
        FROM unnest(p_values) WITH ORDINALITY AS t (v, n) ORDER BY n
        ON CONFLICT (item, value) DO NOTHING RETURNING value)
    SELECT value FROM added;
END $f$;

-- The attempts that hold p_value, once per item holding it, for void and
-- release; locked until the caller's transaction ends.
CREATE FUNCTION velk.supervisor_holders(p_value text)
  RETURNS TABLE (o_id bigint, o_state text, o_item text)
  LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
  SELECT a.id, a.state, v.item FROM velk.attempt a
  JOIN velk.attempt_value v ON v.attempt_id = a.id
  WHERE v.value = p_value AND NOT v.shared AND a.state IN ('burned', 'in-doubt', 'reserved')
  ORDER BY a.id, v.item FOR UPDATE OF a
$f$;

-- Declares attempt p_id void (p_release: released, its pool values free
-- again; else retired), keeping who, when and why, and records the action.
-- Only a burned or in-doubt attempt may be voided, only an in-doubt one
-- released.
CREATE FUNCTION velk.supervisor_settle(p_id bigint, p_release boolean, p_by text, p_now text,
    p_reason text)
  RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  v_state text;
BEGIN
  SELECT state INTO v_state FROM velk.attempt WHERE id = p_id FOR UPDATE;
  IF v_state IS NULL OR v_state NOT IN ('in-doubt', 'burned')
     OR (p_release AND v_state <> 'in-doubt') THEN
    RAISE EXCEPTION 'attempt % is %: it cannot be %', p_id, coalesce(v_state, 'unknown'),
      CASE WHEN p_release THEN 'released' ELSE 'voided' END USING ERRCODE = 'VK004';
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

-- Puts every reserved attempt of station p_station in doubt with its pool
-- values, one recorded action an attempt; their ids, oldest first. The
-- caller holds the station's claim for its transaction.
CREATE FUNCTION velk.supervisor_recover(p_station text, p_by text, p_reason text, p_now text)
  RETURNS SETOF bigint
  LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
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
  SELECT id FROM a ORDER BY id
$f$;

-- A pool value no attempt holds: p_release gives a set-aside value back
-- (free again, first in line); otherwise a free or set-aside value is
-- retired (void). Records the action; answers the state it had, none when
-- the pool has no such value in a state the action takes.
CREATE FUNCTION velk.supervisor_settle_value(p_item text, p_value text, p_release boolean,
    p_by text, p_now text, p_reason text)
  RETURNS SETOF text
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  v_state text;
BEGIN
  SELECT state INTO v_state FROM velk.pool_value
    WHERE item = p_item AND value = p_value FOR UPDATE;
  IF v_state IS NULL OR NOT (v_state = 'set-aside' OR (v_state = 'free' AND NOT p_release)) THEN
    RETURN;
  END IF;
  UPDATE velk.pool_value SET state = CASE WHEN p_release THEN 'free' ELSE 'void' END,
      set_aside_reason = NULL, set_aside_station = NULL, set_aside_db_login = NULL,
      set_aside_time = NULL
    WHERE item = p_item AND value = p_value;
  INSERT INTO velk.supervisor_action (time, by_login, db_login, action, item, value, reason)
    VALUES (p_now, p_by, session_user, CASE WHEN p_release THEN 'release' ELSE 'void' END,
            p_item, p_value, p_reason);
  RETURN NEXT v_state;
END $f$;
)sql";

// PostgreSQL lets PUBLIC execute a new function by default, so that right goes first. Each group
// then gets the functions with its prefix, plus those that are immutable or stable and not
// SECURITY DEFINER; the rest are revoked, which also clears earlier grants. For velk_supervisor,
// station_reserve fails both tests and is revoked, while the stable record_time is granted. A new
// function's name and volatility therefore decide its callers. The underscore in the prefix is
// escaped because a bare one matches any character in LIKE. Casting to regprocedure gives name and
// argument types, so overloads are handled separately.
const char* const kApplyGrants = R"sql(
DO $grants$
DECLARE
  f regprocedure;
  n name;
  g text;
  prefix text;
  pure boolean;
BEGIN
  FOR f IN SELECT p.oid::regprocedure FROM pg_catalog.pg_proc p
           WHERE p.pronamespace = 'velk'::regnamespace LOOP
    EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC', f);
  END LOOP;
  FOREACH g IN ARRAY ARRAY['velk_station', 'velk_supervisor'] LOOP
    IF EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = g) THEN
      prefix := CASE g WHEN 'velk_station' THEN 'station\_%' ELSE 'supervisor\_%' END;
      EXECUTE format('GRANT USAGE ON SCHEMA velk TO %I', g);
      EXECUTE format('GRANT SELECT ON ALL TABLES IN SCHEMA velk TO %I', g);
      EXECUTE format('REVOKE INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER '
                     'ON ALL TABLES IN SCHEMA velk FROM %I', g);
      EXECUTE format('REVOKE ALL ON ALL SEQUENCES IN SCHEMA velk FROM %I', g);
      -- Pure helpers that run as their caller (the key a value is compared
      -- by, whether a claim is alive) serve both groups' own statements.
      FOR f, n, pure IN SELECT p.oid::regprocedure, p.proname,
                               p.provolatile IN ('i', 's') AND NOT p.prosecdef
                        FROM pg_catalog.pg_proc p
                        WHERE p.pronamespace = 'velk'::regnamespace LOOP
        IF n LIKE prefix OR pure THEN
          EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO %I', f, g);
        ELSE
          EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM %I', f, g);
        END IF;
      END LOOP;
    END IF;
  END LOOP;
  -- Only the three groups connect (the database's owner always may): a
  -- login in neither cannot reach the pool's database at all. Only the
  -- database's owner may change that; anyone else leaves it as it is.
  IF pg_catalog.pg_has_role((SELECT d.datdba FROM pg_catalog.pg_database d
                             WHERE d.datname = pg_catalog.current_database()), 'USAGE') THEN
    EXECUTE format('REVOKE CONNECT, TEMPORARY ON DATABASE %I FROM PUBLIC',
                   pg_catalog.current_database());
    FOREACH g IN ARRAY ARRAY['velk_station', 'velk_supervisor'] LOOP
      IF EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = g) THEN
        EXECUTE format('GRANT CONNECT ON DATABASE %I TO %I', pg_catalog.current_database(), g);
      END IF;
    END LOOP;
  END IF;
END $grants$;
)sql";

}  // namespace velk::record::pg
