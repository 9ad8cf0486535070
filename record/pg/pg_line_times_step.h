// Layout step 10 of the pool: the times of every attempt and pool value
// kept beside their text as timestamps with a time zone, and when each row
// last changed (the server's clock), by triggers of the tables themselves,
// with indexes; the views of the line read them, so that a reader asks for
// a time range or for what changed since it last looked without the
// server converting every row's text. docs/pool-schema.md describes them.
#pragma once

namespace velk::record::pg {

// Layout step 10 (run once, in the layout's transaction; every row of
// velk.attempt and velk.pool_value is written once).
extern const char* const kLineTimesStep;

}  // namespace velk::record::pg
