#include "workflow/gang_allocator.h"

#include <algorithm>
#include <utility>

#include "ids/value_rules.h"
#include "platform/codepage.h"
#include "record/journal_rules.h"
#include "record/station_journal.h"
#include "ui/dialog_template.h"
#include "workflow/free_values.h"
#include "workflow/list_edits.h"
#include "workflow/prepare_values.h"

namespace velk {

namespace {

// Bounds the walk from a counter's value to the one a slot took: the
// held-value skip never passes over more than SkipLimit values, the slots
// hold the others.
constexpr int kMaxCounterWalk = 1 << 20;

// Bounds the entries one take passes over because another slot has their
// value in flight (a value can be in flight in each slot at most once).
constexpr int kMaxTwins = 256;

int EditOf(const IdItem& item, std::size_t index) {
  return item.edit != 0 ? item.edit : ui::kIdValueFirst + static_cast<int>(index);
}

bool Lists(const StationConfig& config) {
  return config.settings.sourceMode == kSourceListFile && !config.settings.FromPool();
}

}  // namespace

GangAllocator::GangAllocator(StationConfig& shared, std::function<int()> save)
    : shared_(shared),
      save_(std::move(save)),
      countsDone_(shared.items.size()),
      generations_(shared.items.size(), 0),
      reached_(shared.items.size(), 0) {}

bool GangAllocator::CountingItem(std::size_t i) const {
  return shared_.settings.sourceMode == kSourceAutoIncrease && shared_.items[i].increase != 0;
}

bool GangAllocator::InFlightEntry(std::size_t item, std::int32_t entry) const {
  for (const auto& [slot, taken] : inFlight_) {
    if (item < taken.entries.size() && taken.entries[item] == entry) return true;
  }
  return false;
}

bool GangAllocator::InFlightCount(std::size_t item, const std::string& value) const {
  for (const auto& [slot, taken] : inFlight_) {
    if (item < taken.counts.size() && taken.counts[item] == value) return true;
  }
  return false;
}

void GangAllocator::CopySources(int slot, StationConfig& copy) {
  const std::size_t n = shared_.items.size();
  std::vector<IdList> lists(n);
  std::vector<std::int32_t> from(n, -1);
  const auto kept = keptLists_.find(slot);
  if (Lists(shared_) && kept != keptLists_.end() && copy.items.size() == n) {
    for (std::size_t i = 0; i < n && i < kept->second.size(); ++i) {
      IdList& mine = copy.items[i].idList;
      const IdList& theirs = shared_.items[i].idList;
      const KeptList& k = kept->second[i];
      if (mine.empty() || mine.size() != theirs.size() || k.size != mine.size() ||
          k.text != mine.id(0).data() || k.generation != generations_[i]) {
        continue;  // not the list the last Take left: loaded again since
      }
      lists[i].Swap(mine);
      from[i] = k.levelFrom;
    }
  }
  // Everything but the lists kept is copied: those sit aside meanwhile.
  std::vector<IdList> aside(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (from[i] >= 0) aside[i].Swap(shared_.items[i].idList);
  }
  copy = shared_;
  for (std::size_t i = 0; i < n; ++i) {
    if (from[i] < 0) continue;
    shared_.items[i].idList.Swap(aside[i]);
    IdList& list = copy.items[i].idList;
    list.Swap(lists[i]);
    const IdList& theirs = shared_.items[i].idList;
    list.currentIndex = theirs.currentIndex;
    list.stamp = theirs.stamp;
    list.usedGone = theirs.usedGone;
    const auto end = std::min<std::size_t>(static_cast<std::size_t>(reached_[i]), theirs.size());
    for (auto e = static_cast<std::size_t>(from[i]); e < end; ++e) {
      list.setUsed(e, theirs.used(e));
    }
  }
}

void GangAllocator::NoteKeptLists(int slot, const StationConfig& copy,
                                  const std::vector<std::int32_t>& from) {
  std::vector<KeptList>& kept = keptLists_[slot];
  kept.assign(copy.items.size(), KeptList{});
  if (!Lists(copy)) return;
  for (std::size_t i = 0; i < copy.items.size() && i < from.size(); ++i) {
    const IdList& list = copy.items[i].idList;
    if (list.empty() || i >= reached_.size()) continue;
    kept[i] = KeptList{list.id(0).data(), list.size(), from[i], generations_[i]};
    reached_[i] = std::max(reached_[i], list.currentIndex + 1);
  }
}

void GangAllocator::CopyPastInFlight(int slot, StationConfig& copy, ui::Window& panel) {
  CopySources(slot, copy);
  for (std::size_t i = 0; i < copy.items.size(); ++i) {
    IdItem& item = copy.items[i];
    if (Lists(copy)) {
      // The copy's list only: the shared one keeps them unused until done.
      for (const auto& [other, taken] : inFlight_) {
        const std::int32_t e = i < taken.entries.size() ? taken.entries[i] : -1;
        if (e >= 0 && static_cast<std::size_t>(e) < item.idList.size()) item.idList.setUsed(e, 1);
      }
    } else if (CountingItem(i)) {
      for (int walk = 0; walk < kMaxCounterWalk; ++walk) {
        const std::string value = item.value;
        if (!InFlightCount(i, value) && countsDone_[i].count(value) == 0) break;
        IncrementValue(item.radix, item.value);
      }
    }
    if (copy.settings.sourceMode == kSourceAutoIncrease) {
      panel.SetControlText(EditOf(item, i), item.value);
      panel.SetCheck(ui::kIdIncreaseFirst + static_cast<int>(i),
                     item.increase != 0 ? ui::kChecked : ui::kUnchecked);
    }
  }
}

std::string GangAllocator::KeyOf(const StationConfig& copy, std::size_t i) {
  const record::ItemValue v = record::PlannedValue(copy, copy.items[i]);
  return v.shared ? std::string() : record::ValueKey(v.kind, v.value);
}

std::size_t GangAllocator::ItemInFlightElsewhere(const StationConfig& copy) const {
  for (std::size_t i = 0; i < copy.items.size(); ++i) {
    const IdList& list = copy.items[i].idList;
    if (list.currentIndex < 0 || static_cast<std::size_t>(list.currentIndex) >= list.size()) {
      continue;
    }
    const std::string key = KeyOf(copy, i);
    if (key.empty()) continue;
    for (const auto& [other, taken] : inFlight_) {
      if (i < taken.keys.size() && taken.keys[i] == key) return i;
    }
  }
  return copy.items.size();
}

void GangAllocator::KeepPassedOver(const StationConfig& copy,
                                   const std::vector<std::set<std::int32_t>>& twins) {
  for (std::size_t i = 0; i < shared_.items.size() && i < copy.items.size(); ++i) {
    IdItem& item = shared_.items[i];
    const IdItem& mine = copy.items[i];
    if (Lists(shared_)) {
      // Entries the copy marked used before the one it took, other than
      // those in flight, were passed over for good (held or unusable).
      const std::int32_t end = mine.idList.currentIndex;
      for (std::int32_t e = item.idList.currentIndex;
           e >= 0 && e < end && static_cast<std::size_t>(e) < item.idList.size(); ++e) {
        if (mine.idList.used(e) != 0 && !InFlightEntry(i, e) &&
            (i >= twins.size() || twins[i].count(e) == 0)) {
          item.idList.setUsed(e, 1);
        }
      }
    } else if (CountingItem(i)) {
      // Values between the counter and the one taken were in flight, done,
      // or passed over as held by the record.
      std::string value = item.value;
      for (int walk = 0; walk < kMaxCounterWalk && value != mine.value; ++walk) {
        if (!InFlightCount(i, value)) countsDone_[i].insert(value);
        char next[kTextSize] = {};
        plat::CopyBounded(next, value);
        IncrementValue(item.radix, next);
        if (value == next) break;  // a radix that never moves
        value = next;
      }
    }
  }
}

bool GangAllocator::MoveOverDone() {
  bool moved = false;
  for (std::size_t i = 0; i < shared_.items.size(); ++i) {
    IdItem& item = shared_.items[i];
    if (Lists(shared_)) {
      IdList& list = item.idList;
      while (list.currentIndex >= 0 && static_cast<std::size_t>(list.currentIndex) < list.size() &&
             list.used(static_cast<std::size_t>(list.currentIndex)) != 0) {
        ++list.currentIndex;
      }
      if (item.nextListIndex != list.currentIndex) {
        item.nextListIndex = list.currentIndex;
        moved = true;
      }
    } else if (CountingItem(i)) {
      for (int walk = 0; walk < kMaxCounterWalk; ++walk) {
        const auto done = countsDone_[i].find(item.value);
        if (done == countsDone_[i].end()) break;
        countsDone_[i].erase(done);
        IncrementValue(item.radix, item.value);
        moved = true;
      }
    }
  }
  return moved;
}

void GangAllocator::FindInFlightAgain() {
  for (auto& [slot, taken] : inFlight_) {
    for (std::size_t i = 0; i < shared_.items.size() && i < taken.entries.size(); ++i) {
      const IdList& list = shared_.items[i].idList;
      std::int32_t& entry = taken.entries[i];
      const std::string& text = taken.listed[i];
      if (text.empty()) continue;
      if (entry >= 0 && static_cast<std::size_t>(entry) < list.size() &&
          list.id(static_cast<std::size_t>(entry)) == text) {
        continue;
      }
      entry = -1;
      for (std::size_t e = 0; e < list.size(); ++e) {
        if (list.id(e) == text && list.used(e) == 0) {
          entry = static_cast<std::int32_t>(e);
          break;
        }
      }
      // Every copy marks it while it is in flight.
      if (entry >= 0) reached_[i] = std::max(reached_[i], entry + 1);
    }
  }
}

int GangAllocator::ReloadLists(StationHost& slotStation, std::vector<std::string>& notices) {
  std::vector<std::pair<const char*, std::size_t>> before;
  for (const IdItem& item : shared_.items) {
    const IdList& list = item.idList;
    before.emplace_back(list.empty() ? nullptr : list.id(0).data(), list.size());
  }
  const int reloaded = ReloadEditedLists(
      shared_, save_,
      [&slotStation](const std::string& text) {
        slotStation.AppendLog(text.c_str(), kLogRed, true);
      },
      notices);
  for (std::size_t i = 0; i < shared_.items.size() && i < before.size(); ++i) {
    const IdList& list = shared_.items[i].idList;
    if (before[i] != std::make_pair(list.empty() ? nullptr : list.id(0).data(), list.size())) {
      ++generations_[i];
      reached_[i] = 0;  // every slot copies the new list whole first
    }
  }
  if (reloaded != 0) return reloaded;
  FindInFlightAgain();
  return 0;
}

int GangAllocator::Take(int slot, StationHost& slotStation, std::vector<std::string>& notices) {
  std::lock_guard<std::mutex> lock(mutex_);
  StationConfig& copy = slotStation.Config();
  if (Lists(shared_)) {
    const int reloaded = ReloadLists(slotStation, notices);
    if (reloaded != 0) return reloaded;
  }
  std::vector<std::int32_t> from;
  for (const IdItem& item : shared_.items) from.push_back(item.idList.currentIndex);
  CopyPastInFlight(slot, copy, slotStation.Window());
  // A list may hold a value twice (a MAC address again further down in
  // another spelling): an entry whose value another slot has in flight is
  // passed over for this take only, as the record would refuse it to a
  // second unit; it stays in the list for later.
  std::vector<std::set<std::int32_t>> twins(copy.items.size());
  int prepared = kPrepareOk;
  for (int round = 0;; ++round) {
    prepared = PrepareFreeValues(slotStation, notices);
    if (prepared != kPrepareOk || !Lists(copy) || round >= kMaxTwins) break;
    const std::size_t i = ItemInFlightElsewhere(copy);
    if (i >= copy.items.size()) break;
    IdList& list = copy.items[i].idList;
    twins[i].insert(list.currentIndex);
    list.setUsed(static_cast<std::size_t>(list.currentIndex), 1);
  }
  NoteKeptLists(slot, copy, from);
  KeepPassedOver(copy, twins);
  if (MoveOverDone() && save_) save_();
  if (prepared != kPrepareOk) return prepared;
  Taken taken;
  for (std::size_t i = 0; i < copy.items.size(); ++i) {
    const bool list = Lists(copy);
    const IdList& mine = copy.items[i].idList;
    const bool listed =
        list && mine.currentIndex >= 0 && static_cast<std::size_t>(mine.currentIndex) < mine.size();
    taken.entries.push_back(listed ? mine.currentIndex : -1);
    taken.listed.push_back(
        listed ? std::string(mine.id(static_cast<std::size_t>(mine.currentIndex))) : "");
    taken.counts.push_back(CountingItem(i) ? std::string(copy.items[i].value) : std::string());
    taken.keys.push_back(listed ? KeyOf(copy, i) : std::string());
  }
  inFlight_[slot] = std::move(taken);
  return kPrepareOk;
}

int GangAllocator::Settle(int slot, bool kept) {
  return Settle(slot, std::vector<bool>(kept ? 0 : shared_.items.size(), false));
}

int GangAllocator::Settle(int slot, const std::vector<bool>& keptItems) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = inFlight_.find(slot);
  if (it == inFlight_.end()) return 0;
  const Taken taken = std::move(it->second);
  inFlight_.erase(it);
  const auto kept = [&keptItems](std::size_t i) { return i >= keptItems.size() || keptItems[i]; };
  bool any = false;
  for (std::size_t i = 0; i < shared_.items.size(); ++i) any = any || kept(i);
  if (!any) return 0;
  for (std::size_t i = 0; i < shared_.items.size(); ++i) {
    if (!kept(i)) continue;
    IdItem& item = shared_.items[i];
    if (i < taken.entries.size() && taken.entries[i] >= 0 &&
        static_cast<std::size_t>(taken.entries[i]) < item.idList.size()) {
      item.idList.setUsed(static_cast<std::size_t>(taken.entries[i]), 1);
      // Found again after an edit, it may sit beyond what any take reached.
      reached_[i] = std::max(reached_[i], taken.entries[i] + 1);
    } else if (i < taken.listed.size() && !taken.listed[i].empty()) {
      // An edit took it out while it was being burned: it stays used
      // should a later edit put it back.
      item.idList.usedGone.push_back(taken.listed[i]);
    }
    if (i < taken.counts.size() && !taken.counts[i].empty()) countsDone_[i].insert(taken.counts[i]);
  }
  MoveOverDone();
  return save_ ? save_() : 0;
}

void GangAllocator::Snapshot(StationConfig& copy) {
  std::lock_guard<std::mutex> lock(mutex_);
  copy = shared_;
}

bool GangAllocator::InFlight(int slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  return inFlight_.count(slot) != 0;
}

}  // namespace velk
