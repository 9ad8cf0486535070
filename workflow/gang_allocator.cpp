#include "workflow/gang_allocator.h"

#include <utility>

#include "ids/value_rules.h"
#include "platform/codepage.h"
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

int EditOf(const IdItem& item, std::size_t index) {
  return item.edit != 0 ? item.edit : ui::kIdValueFirst + static_cast<int>(index);
}

bool Lists(const StationConfig& config) {
  return config.settings.sourceMode == kSourceListFile && !config.settings.FromPool();
}

}  // namespace

GangAllocator::GangAllocator(StationConfig& shared, std::function<int()> save)
    : shared_(shared), save_(std::move(save)), countsDone_(shared.items.size()) {}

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

void GangAllocator::CopyPastInFlight(StationConfig& copy, ui::Window& panel) const {
  copy = shared_;
  for (std::size_t i = 0; i < copy.items.size(); ++i) {
    IdItem& item = copy.items[i];
    if (Lists(copy)) {
      // The copy's list only: the shared one keeps them unused until done.
      for (const auto& [slot, taken] : inFlight_) {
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

void GangAllocator::KeepPassedOver(const StationConfig& copy) {
  for (std::size_t i = 0; i < shared_.items.size() && i < copy.items.size(); ++i) {
    IdItem& item = shared_.items[i];
    const IdItem& mine = copy.items[i];
    if (Lists(shared_)) {
      // Entries the copy marked used before the one it took, other than
      // those in flight, were passed over for good (held or unusable).
      const std::int32_t end = mine.idList.currentIndex;
      for (std::int32_t e = item.idList.currentIndex;
           e >= 0 && e < end && static_cast<std::size_t>(e) < item.idList.size(); ++e) {
        if (mine.idList.used(e) != 0 && !InFlightEntry(i, e)) item.idList.setUsed(e, 1);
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
    }
  }
}

int GangAllocator::Take(int slot, StationHost& slotStation, std::vector<std::string>& notices) {
  std::lock_guard<std::mutex> lock(mutex_);
  StationConfig& copy = slotStation.Config();
  if (Lists(shared_)) {
    const int reloaded = ReloadEditedLists(
        shared_, save_,
        [&slotStation](const std::string& text) {
          slotStation.AppendLog(text.c_str(), kLogRed, true);
        },
        notices);
    if (reloaded != 0) return reloaded;
    FindInFlightAgain();
  }
  CopyPastInFlight(copy, slotStation.Window());
  const int prepared = PrepareFreeValues(slotStation, notices);
  KeepPassedOver(copy);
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
  }
  inFlight_[slot] = std::move(taken);
  return kPrepareOk;
}

int GangAllocator::Settle(int slot, bool kept) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = inFlight_.find(slot);
  if (it == inFlight_.end()) return 0;
  const Taken taken = std::move(it->second);
  inFlight_.erase(it);
  if (!kept) return 0;
  for (std::size_t i = 0; i < shared_.items.size(); ++i) {
    IdItem& item = shared_.items[i];
    if (i < taken.entries.size() && taken.entries[i] >= 0 &&
        static_cast<std::size_t>(taken.entries[i]) < item.idList.size()) {
      item.idList.setUsed(static_cast<std::size_t>(taken.entries[i]), 1);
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
