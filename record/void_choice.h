// What a void (and the pool's release) takes, decided once for both stores:
// the request's checks, and which of the attempts holding the value it
// settles. Each store finds the holders inside the transaction that then
// settles them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record/burn_journal.h"

namespace velk::record {

// An attempt that holds a value under an item.
struct ValueHolder {
  std::int64_t attemptId = 0;
  AttemptState state = AttemptState::kBurned;
  std::string item;
};

// kJournalBadArgument, with why, for a request without a value or with a
// blank reason; 0 otherwise. release: the pool's release, not a void.
int CheckVoidRequest(const VoidRequest& request, bool release, std::string& why);

// Chooses from holders (every reserved, burned or in-doubt attempt holding
// request.value, once per item that holds it, oldest first) the attempts to
// settle: those in which request.item (any item when empty) holds the
// value, burned or in doubt for a void, in doubt only for a release; their
// ids, oldest first, in ids. Returns 0; kJournalAmbiguous when no item is
// named and holders hold the value under several items (why names them);
// kJournalInProgress when only reserved attempts hold it; kJournalNotFound
// when none does.
int ChooseSettled(const VoidRequest& request, const std::vector<ValueHolder>& holders, bool release,
                  std::vector<std::int64_t>& ids, std::string& why);

}  // namespace velk::record
