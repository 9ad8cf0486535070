// Layout step 9 of the pool: a gang station's slots. Every attempt keeps
// the slot its unit sat in; each slot's session holds a claim of its own
// (the station's name and the slot), beside the claim on the station's
// name that one session of the gang holds; a live slot claim keeps the
// station's name from any other station process, and from a supervisor's
// recovery. docs/pool-schema.md describes it.
#pragma once

namespace velk::record::pg {

// Layout step 9 (run once, in the layout's transaction).
extern const char* const kSlotsStep;

}  // namespace velk::record::pg
