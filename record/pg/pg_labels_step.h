// The pool's record of labels: layout step 8 keeps every label put out for
// a burned attempt, as the local journal's attempt_label does, with the
// database login that put it out.
#pragma once

namespace velk::record::pg {

// Layout step 8 (run once, in the layout's transaction): the table
// velk.attempt_label and
// velk.station_record_label(p_id, p_reprint, p_time, p_printer, p_by, p_reason):
// keeps that attempt p_id's label was put out and answers the label's id,
// or no row when there is no such attempt. A first label is kept for the
// login's own attempt, burned or still reserved (its completion waiting to
// be written); a reprint for any burned attempt, with a reason. VK004
// otherwise; VK008 for a field missing or past its bound.
extern const char* const kLabelsStep;

}  // namespace velk::record::pg
