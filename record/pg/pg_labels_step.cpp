/*
 * Creates the label table and the function that fills it. station_record_label checks its
 * arguments, then the attempt's state and login, and only then inserts, so a malformed call raises
 * VK008 even for an unknown attempt. A first label may be sent again without adding a row; a
 * reprint adds one on each call.
 */
#include "record/pg/pg_labels_step.h"

namespace velk::record::pg {

// ON CONFLICT repeats the predicate WHERE NOT reprint because PostgreSQL needs it to match the
// partial unique index. RETURN QUERY sets FOUND, so an insert that did nothing leads to the
// lookup: if attempt 7 has its first label as id 3, sending it again answers 3 and keeps the
// printer and time first stored. An attempt with no login counts as the caller's own. The bounds
// are in bytes, not characters: a time of 64 bytes passes, 65 is refused. The station_ prefix is
// what makes kApplyGrants give the function to velk_station.
const char* const kLabelsStep = R"sql(
CREATE TABLE velk.attempt_label (
  id         bigserial PRIMARY KEY,
  attempt_id bigint NOT NULL REFERENCES velk.attempt (id),
  reprint    boolean NOT NULL DEFAULT false,
  print_time text NOT NULL,
  printer    text NOT NULL,
  by_login   text NOT NULL DEFAULT '',
  reason     text NOT NULL DEFAULT '',
  db_login   text NOT NULL
);
CREATE INDEX attempt_label_by_attempt ON velk.attempt_label (attempt_id);
-- One first label an attempt: a station killed while its record was being
-- written, and writing it again at its next start, keeps the one row.
CREATE UNIQUE INDEX attempt_label_first ON velk.attempt_label (attempt_id) WHERE NOT reprint;

CREATE FUNCTION velk.station_record_label(p_id bigint, p_reprint boolean, p_time text,
    p_printer text, p_by text, p_reason text)
  RETURNS SETOF bigint
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  v_state text;
  v_login text;
BEGIN
  IF p_reprint IS NULL OR p_time IS NULL OR p_time = '' OR octet_length(p_time) > 64
     OR p_printer IS NULL OR p_printer = '' OR octet_length(p_printer) > 1036
     OR octet_length(coalesce(p_by, '')) > 1036 OR octet_length(coalesce(p_reason, '')) > 4096 THEN
    RAISE EXCEPTION 'a label needs a time and a printer, each within its bound'
      USING ERRCODE = 'VK008';
  END IF;
  IF p_reprint AND coalesce(p_reason, '') = '' THEN
    RAISE EXCEPTION 'a reprint needs a reason' USING ERRCODE = 'VK008';
  END IF;
  SELECT state, db_login INTO v_state, v_login FROM velk.attempt WHERE id = p_id;
  IF NOT FOUND THEN
    RETURN;
  END IF;
  IF NOT (v_state = 'burned' AND (p_reprint OR coalesce(v_login = session_user, true))
          OR v_state = 'reserved' AND NOT p_reprint AND coalesce(v_login = session_user, true)) THEN
    RAISE EXCEPTION 'attempt % is % (login %): no label of it is kept here', p_id, v_state,
      coalesce(v_login, '-') USING ERRCODE = 'VK004';
  END IF;
  RETURN QUERY INSERT INTO velk.attempt_label (attempt_id, reprint, print_time, printer, by_login,
                                               reason, db_login)
    VALUES (p_id, p_reprint, p_time, p_printer, coalesce(p_by, ''), coalesce(p_reason, ''),
            session_user)
    ON CONFLICT (attempt_id) WHERE NOT reprint DO NOTHING
    RETURNING id;
  IF NOT FOUND THEN
    RETURN QUERY SELECT l.id FROM velk.attempt_label l WHERE l.attempt_id = p_id AND NOT l.reprint;
  END IF;
END $f$;
)sql";

}  // namespace velk::record::pg
