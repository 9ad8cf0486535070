// Layout step 7 of the pool: read-only views of the line for supervisors'
// dashboards and velk-line (attempts with their times as timestamps,
// attempts by station and hour, first passes, time per unit, values left
// per item, stations connected now), and the rights of the group role
// velk_viewer, which reads those views and nothing else.
// docs/pool-schema.md describes them ("Views of the line").
#pragma once

namespace velk::record::pg {

// Layout step 7 (run once, in the layout's transaction).
extern const char* const kLineViewsStep;

// velk_viewer's rights, where the role exists: USAGE on the schema and
// SELECT on each of its views; every right on its tables, sequences and
// functions revoked; CONNECT on the database where its owner lays out. Idempotent; run after every
// layout and by every
// --pool-layout, after kApplyGrants.
extern const char* const kViewerGrants;

}  // namespace velk::record::pg
