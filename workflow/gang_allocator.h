// The gang's one allocator: every slot takes its values from the station's
// sources (list files, counters) through it, under its one lock, so that
// no two slots hold one value and none is lost whatever the order in which
// slots finish or fail.
//
// The shared sources move on only over values that are done: burned, in
// doubt, or passed over because the record holds them. A value a slot has
// taken and not yet settled is in flight: the next slot's copy of the
// sources passes over it without moving the shared sources, so a slot that
// fails before anything reached its unit gives its values back simply by
// settling, and a station that ends with values in flight offers them again
// at its next start (those its record holds are then passed over, as the
// held-value skip always does).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "config/settings.h"
#include "workflow/station_host.h"

namespace velk {

class GangAllocator {
 public:
  // shared: the station's configuration, whose sources the allocator owns
  // from now on (nothing else may touch its items while slots run);
  // save: writes it to velkids.ini (0 when saved).
  GangAllocator(StationConfig& shared, std::function<int()> save);

  // For slot: gives slotStation's configuration the shared sources past
  // every value in flight, with its panel's value fields and increase
  // boxes set from them, and prepares the burn's values there
  // (PrepareFreeValues: the held-value skip, staging in the slot's folder).
  // What it passed over for good moves the shared sources on, saved. The
  // values become the slot's, in flight until Settle. Returns
  // PrepareFreeValues's result; nothing is in flight for slot unless
  // kPrepareOk. List files edited since they were loaded are loaded again
  // into the shared sources first, as the station of one unit does before
  // each burn (ReloadEditedLists), the values in flight kept from every
  // slot wherever the edit moved them; kListEditNotLoaded when a file no
  // longer loads.
  int Take(int slot, StationHost& slotStation, std::vector<std::string>& notices);

  // The burn of slot's values has ended. kept: the record holds them (the
  // unit was burned, or may hold them): the shared sources move past them
  // for good and are saved. Otherwise they return to the sources and the
  // next Take offers them again. Returns save's result (0 without a save).
  int Settle(int slot, bool kept);
  // The same item by item: keptItems[i] tells whether the record holds the
  // value of item i (a burn refused because another unit holds one of its
  // values gives the others back); an item past its end counts as kept.
  int Settle(int slot, const std::vector<bool>& keptItems);

  // A copy of the station's configuration as it stands, for a read-back.
  void Snapshot(StationConfig& copy);

  // Whether slot has values in flight.
  bool InFlight(int slot);

 private:
  // What one slot has taken: per item, the list entry and its text (list
  // files) or the counter's value (auto increase); -1 / empty when the
  // item has none. An entry is found again by its text after the list
  // file was edited (-1 when the edit took it out).
  struct Taken {
    std::vector<std::int32_t> entries;
    std::vector<std::string> listed;
    std::vector<std::string> counts;
    std::vector<std::string> keys;  // list items: the value as the record compares it
  };
  // Fills copy with the shared configuration; a list the slot's copy
  // already holds (the shared one, as the slot's last Take left it) is kept
  // and brought level instead of copied again: lists run to a million IDs,
  // tens of megabytes, and the copy is made under the lock.
  void CopySources(int slot, StationConfig& copy);
  // What the slot's copy of each list was when its Take ended.
  void NoteKeptLists(int slot, const StationConfig& copy, const std::vector<std::int32_t>& from);
  void CopyPastInFlight(int slot, StationConfig& copy, ui::Window& panel);
  // After the lists were loaded again: each value in flight at its entry
  // in the new list.
  void FindInFlightAgain();
  // Loads edited list files again into the shared sources (0, or
  // ReloadEditedLists's result); a list loaded again is a new one, which no
  // slot's kept copy stands for.
  int ReloadLists(StationHost& slotStation, std::vector<std::string>& notices);
  bool CountingItem(std::size_t i) const;
  // Marks what the copy passed over for good in the shared sources (not
  // twins: entries passed over for this take only).
  void KeepPassedOver(const StationConfig& copy, const std::vector<std::set<std::int32_t>>& twins);
  // Item i's value in copy as the record compares holders; empty for a
  // value every unit shares.
  static std::string KeyOf(const StationConfig& copy, std::size_t i);
  // The first list item whose value in copy another slot has in flight;
  // copy.items.size() when none.
  std::size_t ItemInFlightElsewhere(const StationConfig& copy) const;
  // Moves the shared sources over what is done; true when they moved.
  bool MoveOverDone();
  bool InFlightEntry(std::size_t item, std::int32_t entry) const;
  bool InFlightCount(std::size_t item, const std::string& value) const;

  std::mutex mutex_;
  StationConfig& shared_;
  std::function<int()> save_;
  std::map<int, Taken> inFlight_;
  // Counter values done above each counting item's current value.
  std::vector<std::set<std::string>> countsDone_;
  // A slot's copy of a list as its last Take left it: its storage (the
  // first ID's text), its size, and the shared position it was brought
  // level from. Below that position neither the shared list nor the copy
  // changes any more (positions only move on over used entries).
  struct KeptList {
    const char* text = nullptr;
    std::size_t size = 0;
    std::int32_t levelFrom = 0;
    std::uint64_t generation = 0;  // of the shared list it was copied from
  };
  // Per list item: how often the shared list was loaded again.
  std::vector<std::uint64_t> generations_;
  std::map<int, std::vector<KeptList>> keptLists_;
  // Per list item: one past the last entry any Take reached; no used mark
  // changes at or beyond it, in the shared list or in any copy.
  std::vector<std::int32_t> reached_;
};

}  // namespace velk
