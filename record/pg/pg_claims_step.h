// Layout step 5 of the pool: one MAC address in any spelling is one value
// (a key column beside every value, compared where values are held, taken
// and looked up); a station's claim on its name is a row only the
// functions write, with a lock no other session can guess; a station name
// belongs to one login; the functions bound what one call takes and check
// kinds and values themselves. docs/pool-schema.md describes it.
#pragma once

namespace velk::record::pg {

// Layout step 5 (run once, in the layout's transaction).
extern const char* const kClaimsStep;

}  // namespace velk::record::pg
