/*
 * Validates a void or release request and picks the attempts it settles. Both functions work on
 * their arguments alone and change no attempt: the result code gives the outcome, ids carries the
 * choice, and why the English text of a refusal.
 */
#include "record/void_choice.h"

#include <algorithm>

namespace velk::record {

int CheckVoidRequest(const VoidRequest& request, bool release, std::string& why) {
  why.clear();
  if (request.value.empty()) {
    why = "no value given";
  } else if (request.reason.find_first_not_of(" \t\r\n") == std::string::npos) {
    why = release ? "a reason is needed to release a value" : "a reason is needed to void a burn";
  }
  return why.empty() ? kJournalOk : kJournalBadArgument;
}

int ChooseSettled(const VoidRequest& request, const std::vector<ValueHolder>& holders, bool release,
                  std::vector<std::int64_t>& ids, std::string& why) {
  ids.clear();
  why.clear();
  std::vector<std::string> items;
  // Holders in every state count here, so a value reserved under one item and burned under another
  // is ambiguous too. Sorting brings equal names together, which unique needs to drop repeats.
  for (const ValueHolder& h : holders) items.push_back(h.item);
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  if (request.item.empty() && items.size() > 1) {
    why = request.value + " is held under several items: ";
    for (std::size_t i = 0; i < items.size(); ++i) why += (i == 0 ? "" : ", ") + items[i];
    return kJournalAmbiguous;
  }
  const std::string under = request.item.empty() ? "" : " as " + request.item;
  bool reservedSeen = false;
  bool burnedSeen = false;
  for (const ValueHolder& h : holders) {
    if (!request.item.empty() && h.item != request.item) continue;
    if (h.state == AttemptState::kReserved) {
      reservedSeen = true;
    } else if (release && h.state == AttemptState::kBurned) {
      burnedSeen = true;  // a burned unit holds it: only a void applies
    } else if (h.state == AttemptState::kBurned || h.state == AttemptState::kInDoubt) {
      // Relies on an attempt's holders standing next to each other: attempts 7, 7, 9 give ids 7,
      // 9.
      if (ids.empty() || ids.back() != h.attemptId) ids.push_back(h.attemptId);
    }
  }
  // One attempt that can be settled is enough for success, even if a reserved one also holds the
  // value.
  if (!ids.empty()) return kJournalOk;
  if (reservedSeen) {
    why = "a burn holding " + request.value + under + " has not ended";
    return kJournalInProgress;
  }
  why = release ? "no in-doubt attempt holds " + request.value + under +
                      (burnedSeen ? " (it is burned: void it after checking the unit)" : "")
                : "no burned or in-doubt attempt holds " + request.value + under;
  return kJournalNotFound;
}

}  // namespace velk::record
