#include "record/pg/pg_slots_step.h"

namespace velk::record::pg {

// The functions of step 5 that this step replaces keep their signatures;
// the reservation and the abandon that name a slot are new overloads, so a
// station of an older version still finds the ones it calls.
const char* const kSlotsStep = R"sql(
-- The gang slot a unit sat in ('' for a station of one unit).
ALTER TABLE velk.attempt ADD COLUMN slot text NOT NULL DEFAULT '';

-- The claims of a gang's slots: alive while session pid holds the
-- advisory lock lock_key, as a station's claim is.
CREATE TABLE velk.slot_claim (
  station    text NOT NULL,
  slot       text NOT NULL,
  lock_key   bigint,
  pid        integer,
  process    text,
  claim_time text,
  PRIMARY KEY (station, slot)
);

-- A live slot claim of station p_station whose process is not p_process
-- (NULL: of any process): its server process and since when.
CREATE FUNCTION velk.live_slot_claim(p_station text, p_process text,
    OUT o_pid integer, OUT o_since text, OUT o_process text)
  LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $f$
  SELECT s.pid, s.claim_time, s.process FROM velk.slot_claim s
  WHERE s.station = p_station AND velk.claim_held(s.pid, s.lock_key)
    AND (p_process IS NULL OR s.process IS DISTINCT FROM p_process)
  ORDER BY s.slot LIMIT 1
$f$;

-- An advisory lock drawn at random and taken for the calling session (a
-- claim's: no other session can hold it or guess it); VK004 naming what
-- when eight draws found none free.
CREATE FUNCTION velk.draw_claim_lock(p_what text) RETURNS bigint
  LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  v_key bigint;
BEGIN
  FOR n IN 1 .. 8 LOOP
    v_key := ('x' || substr(md5(random()::text || clock_timestamp()::text ||
                               pg_backend_pid()::text), 1, 16))::bit(64)::bigint;
    IF pg_try_advisory_lock(v_key) THEN
      RETURN v_key;
    END IF;
  END LOOP;
  RAISE EXCEPTION 'no lock could be drawn for the claim on station %', p_what
    USING ERRCODE = 'VK004';
END $f$;

-- As in step 5, and a station's name is not free while a slot of another
-- process holds a claim on it: that process is the station.
CREATE OR REPLACE FUNCTION velk.station_claim(p_station text, p_process text)
  RETURNS TABLE (o_taken boolean, o_login text, o_pid integer, o_addr text, o_port integer,
                 o_since text, o_own boolean)
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  c velk.station_claim%ROWTYPE;
  s record;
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
  SELECT * INTO s FROM velk.live_slot_claim(p_station, p_process);
  IF s.o_pid IS NOT NULL THEN
    o_taken := false; o_login := c.db_login; o_pid := s.o_pid; o_since := s.o_since;
    o_own := false;
    RETURN NEXT;
    RETURN;
  END IF;
  v_key := velk.draw_claim_lock(p_station);
  UPDATE velk.station_claim SET lock_key = v_key, pid = pg_backend_pid(),
      client_addr = host(inet_client_addr()), client_port = inet_client_port(),
      process = p_process, claim_time = velk.now_text()
    WHERE station = p_station;
  o_taken := true;
  RETURN NEXT;
END $f$;

-- Takes the claim on slot p_slot of station p_station for the calling
-- session. Answers whether it was taken and, when not, the server process
-- holding it, since when, and whether that is this station's own process
-- (p_process) in an earlier session the server has not yet seen end.
CREATE FUNCTION velk.station_claim_slot(p_station text, p_slot text, p_process text)
  RETURNS TABLE (o_taken boolean, o_pid integer, o_since text, o_own boolean)
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  c velk.slot_claim%ROWTYPE;
  v_key bigint;
BEGIN
  PERFORM velk.own_station_name(p_station);
  IF p_slot IS NULL OR p_slot = '' OR octet_length(p_slot) > 64 THEN
    RAISE EXCEPTION 'no slot name, or one longer than 64 bytes' USING ERRCODE = 'VK008';
  END IF;
  INSERT INTO velk.slot_claim (station, slot) VALUES (p_station, p_slot)
    ON CONFLICT (station, slot) DO NOTHING;
  SELECT * INTO c FROM velk.slot_claim WHERE station = p_station AND slot = p_slot FOR UPDATE;
  IF velk.claim_held(c.pid, c.lock_key) THEN
    o_taken := c.pid = pg_backend_pid();
    IF NOT o_taken THEN
      o_pid := c.pid; o_since := c.claim_time; o_own := c.process = p_process;
    END IF;
    RETURN NEXT;
    RETURN;
  END IF;
  v_key := velk.draw_claim_lock(p_station || ' slot ' || p_slot);
  UPDATE velk.slot_claim SET lock_key = v_key, pid = pg_backend_pid(), process = p_process,
      claim_time = velk.now_text()
    WHERE station = p_station AND slot = p_slot;
  o_taken := true;
  RETURN NEXT;
END $f$;

-- As in step 5, and refused as well while a slot of the station holds its
-- claim.
CREATE OR REPLACE FUNCTION velk.refuse_claimed(p_station text) RETURNS void
  LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  c velk.station_claim%ROWTYPE;
  s record;
BEGIN
  SELECT * INTO c FROM velk.station_claim WHERE station = p_station FOR UPDATE;
  IF velk.claim_held(c.pid, c.lock_key) THEN
    RAISE EXCEPTION 'station % is connected to the pool (login %, since %)', p_station,
      c.db_login, c.claim_time USING ERRCODE = 'VK005', DETAIL = p_station;
  END IF;
  SELECT * INTO s FROM velk.live_slot_claim(p_station, NULL);
  IF s.o_pid IS NOT NULL THEN
    RAISE EXCEPTION 'station % is connected to the pool (login %, since %)', p_station,
      c.db_login, s.o_since USING ERRCODE = 'VK005', DETAIL = p_station;
  END IF;
END $f$;

-- The reservation of step 5, with the slot the unit sits in kept in the
-- attempt (no more than 64 bytes).
CREATE FUNCTION velk.station_reserve(p_start text, p_station text, p_operator text,
    p_device text, p_port text, p_serial text, p_sim text, p_mode integer, p_sha text,
    p_items text[], p_values text[], p_shared boolean[], p_from_pool boolean[], p_kinds text[],
    p_slot text)
  RETURNS TABLE (o_id bigint, o_position integer, o_value text)
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  r record;
BEGIN
  IF p_slot IS NULL OR octet_length(p_slot) > 64 THEN
    RAISE EXCEPTION 'no slot name, or one longer than 64 bytes' USING ERRCODE = 'VK008';
  END IF;
  FOR r IN SELECT * FROM velk.station_reserve(p_start, p_station, p_operator, p_device, p_port,
                                              p_serial, p_sim, p_mode, p_sha, p_items, p_values,
                                              p_shared, p_from_pool, p_kinds) LOOP
    IF r.o_position = -1 AND p_slot <> '' THEN
      UPDATE velk.attempt SET slot = p_slot WHERE id = r.o_id;
    END IF;
    o_id := r.o_id; o_position := r.o_position; o_value := r.o_value;
    RETURN NEXT;
  END LOOP;
END $f$;

-- The abandon of step 5 for one slot's reservation: the slots of a gang
-- may reserve within the same millisecond, and only the slot whose
-- answer never came may fail its own.
CREATE FUNCTION velk.station_abandon(p_station text, p_slot text, p_start text, p_now text)
  RETURNS SETOF bigint
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  PERFORM velk.own_station_name(p_station);
  RETURN QUERY
    WITH gone AS (
      UPDATE velk.attempt SET state = 'failed', end_time = p_now, result_code = 2113,
          result_text = 'the station gave up waiting for the server''s answer to its reservation'
      WHERE state = 'reserved' AND station = p_station AND slot = coalesce(p_slot, '')
        AND start_time = p_start AND coalesce(db_login = session_user, true)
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
)sql";

}  // namespace velk::record::pg
