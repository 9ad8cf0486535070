/*
 * SQL text that links a unit's burned attempts into a chain: the step adds the link and its index,
 * and the condition picks the burns still unlinked.
 */
#include "record/pg/pg_unit_burns.h"

namespace velk::record::pg {

// session_user stays the calling login under SECURITY DEFINER, so the ownership test holds. With
// burns 3 and 7 unlinked, superseding by 9 answers 3 and 7; a repeat answers nothing.
const char* const kUnitBurnsStep = R"sql(
ALTER TABLE velk.attempt ADD COLUMN superseded_by bigint REFERENCES velk.attempt (id),
  ADD COLUMN superseded_time text;
CREATE INDEX attempt_burned_unit ON velk.attempt (usb_serial)
  WHERE state = 'burned' AND superseded_by IS NULL AND usb_serial <> '';

CREATE FUNCTION velk.station_supersede(p_id bigint, p_now text)
  RETURNS SETOF bigint
  LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
  WITH rework AS (
    SELECT id, usb_serial, left(device_path, 4) AS kind FROM velk.attempt
    WHERE id = p_id AND state = 'burned' AND coalesce(usb_serial, '') <> ''
      AND coalesce(db_login = session_user, true)),
  earlier AS (
    UPDATE velk.attempt a SET superseded_by = r.id, superseded_time = p_now
    FROM rework r
    WHERE a.usb_serial = r.usb_serial AND left(a.device_path, 4) = r.kind
      AND a.state = 'burned' AND a.superseded_by IS NULL AND a.id < r.id
    RETURNING a.id)
  SELECT id FROM earlier ORDER BY id
$f$;
)sql";

// Repeats the predicate of attempt_burned_unit, without which PostgreSQL could not use that
// partial index.
const char* const kUnitBurnsWhere =
    "usb_serial = $2 AND usb_serial <> '' AND left(device_path, 4) = left($3, 4) "
    "AND state = 'burned' AND superseded_by IS NULL";

}  // namespace velk::record::pg
