// An ID list file edited while the station runs: noticed by its size and
// time, and its list loaded again so that nothing used is handed out again
// and nothing unused is passed over.
#pragma once

#include <cstdint>
#include <string_view>

#include "config/item.h"
#include "ids/id_list.h"

namespace velk {

// The stamp of the list file at path (stored form) as it is now; false when
// nothing can be found there.
bool StampListFile(std::string_view path, ListFileStamp& stamp);

// Whether the file at path is no longer as list's stamp says: another size
// or time, or gone. A list without a stamp (decoded from bytes) never is.
bool ListFileChanged(const IdList& list, std::string_view path);

// Loads item's list file (at path, listPath as the station finds it) again
// after it changed. What the old
// list had used (every entry before its current index, every entry marked
// used, every used ID an earlier edit took out: IdList::usedGone) stays
// used wherever it now stands, every other entry is offered,
// also one put before the old position, and the search and the item's next
// list index start at the first entry not used. Returns 1 when loaded, with
// differs telling whether the entries differ from the old list's (when they
// do not, nothing used or offered changes); 0 when the file
// does not load, the list then left as it was and *error (when given)
// saying why.
std::int32_t ReloadEditedList(IdItem& item, std::string_view path, bool& differs,
                              ListLoadError* error = nullptr);

}  // namespace velk
