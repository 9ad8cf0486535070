#include "ids/list_edit.h"

#include <string>
#include <unordered_set>

#include "platform/file_identity.h"
#include "platform/paths.h"

namespace velk {

bool StampListFile(std::string_view path, ListFileStamp& stamp) {
  plat::FileFacts facts;
  if (!plat::FactsOfFile(plat::NativePath(std::string(path)), facts)) return false;
  stamp.known = true;
  stamp.size = facts.size;
  stamp.modifiedNs = facts.modifiedNs;
  return true;
}

bool ListFileChanged(const IdList& list, std::string_view path) {
  if (!list.stamp.known) return false;
  ListFileStamp now;
  if (!StampListFile(path, now)) return true;
  return now.size != list.stamp.size || now.modifiedNs != list.stamp.modifiedNs;
}

namespace {

bool SameEntries(const IdList& a, const IdList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a.id(i) != b.id(i)) return false;
  }
  return true;
}

}  // namespace

std::int32_t ReloadEditedList(IdItem& item, std::string_view path, bool& differs,
                              ListLoadError* error) {
  differs = false;
  IdList loaded;
  if (LoadIdList(loaded, path, error) == 0) return 0;
  IdList& old = item.idList;
  if (SameEntries(old, loaded)) {
    // The same entries (other line ends, blank lines): the new list, with
    // what the old one had used and where it stood.
    for (std::size_t i = 0; i < old.size(); ++i) loaded.setUsed(i, old.used(i));
    loaded.currentIndex = old.currentIndex;
    loaded.usedGone = old.usedGone;
    old.Swap(loaded);
    return 1;
  }
  differs = true;
  // Every entry the old list had used by its text, and what earlier edits
  // took out after it was used: a used value must not come back wherever
  // an edit moved it, also after a file read while it was being written.
  std::unordered_set<std::string_view> used(old.usedGone.begin(), old.usedGone.end());
  const std::size_t passed =
      old.currentIndex > 0
          ? std::min<std::size_t>(static_cast<std::size_t>(old.currentIndex), old.size())
          : 0;
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (i < passed || old.used(i) != 0) used.insert(old.id(i));
  }
  std::size_t first = loaded.size();
  std::unordered_set<std::string_view> kept;
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    if (used.count(loaded.id(i)) != 0) {
      loaded.setUsed(i, 1);
      kept.insert(loaded.id(i));
    } else if (first == loaded.size()) {
      first = i;
    }
  }
  for (const std::string_view id : used) {
    if (kept.count(id) == 0) loaded.usedGone.emplace_back(id);
  }
  loaded.currentIndex = static_cast<std::int32_t>(first);
  item.nextListIndex = loaded.currentIndex;
  kept.clear();  // both point into the lists' texts
  used.clear();
  old.Swap(loaded);
  return 1;
}

}  // namespace velk
