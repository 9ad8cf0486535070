// The item model: what every device gets (IdItem), what a read-back shows
// (ReadItem), and where the items' values come from (SourceMode). Text
// fields are fixed-size and always NUL-terminated; they are filled only
// through plat::CopyBounded, which never splits a double-byte character.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk {

inline constexpr std::size_t kNameSize = 32;   // 31 bytes and a NUL
inline constexpr std::size_t kTextSize = 260;  // 259 bytes and a NUL

// Where the items' values come from; fixed while the station runs. Any other
// number read from the configuration is kept as read and builds no items.
enum SourceMode : std::int32_t {
  kSourceListFile = 0,
  kSourceScan = 1,
  kSourceAutoIncrease = 2,
};

inline constexpr SourceMode kSourceModes[] = {kSourceListFile, kSourceScan, kSourceAutoIncrease};

// Whether mode is one of kSourceModes: a station in any other builds no
// items and burns nothing.
constexpr bool KnownSourceMode(std::int32_t mode) {
  for (const SourceMode known : kSourceModes) {
    if (mode == known) return true;
  }
  return false;
}

// Item kinds as stored in IdItem::kind.
inline constexpr std::int32_t kKindText = 0;
inline constexpr std::int32_t kKindMac = 1;

// What an ID list file was like when its list was loaded from it: a file
// that is not so any more has been changed since.
struct ListFileStamp {
  bool known = false;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;  // nanoseconds since 1970
};

// An item's ID list: its IDs in file order (bytes in the ANSI code page),
// each with its used mark (0 not used yet, 1 used), and the index where the
// search for the next unused entry starts. Used marks live only in memory.
//
// Lists run to a million IDs, so the IDs sit back to back in one text
// buffer and each entry is a fixed slot pointing into it: a list costs about
// its IDs' bytes plus 16 bytes an entry, whatever the IDs' length. The line
// of the file each entry came from, and the entries whose text the code
// page could not spell, are kept only where they are exceptions: where
// lines were left out before an entry, and for such entries.
class IdList {
 public:
  std::size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }
  std::size_t capacity() const { return slots_.capacity(); }

  // The ID of entry i (i < size()); valid until the list changes.
  std::string_view id(std::size_t i) const {
    return std::string_view(text_).substr(slots_[i].offset, slots_[i].length);
  }
  std::int32_t used(std::size_t i) const { return slots_[i].used; }
  void setUsed(std::size_t i, std::int32_t used) { slots_[i].used = used; }

  void Append(std::string_view id, std::int32_t used = 0) {
    slots_.push_back(Slot{text_.size(), static_cast<std::uint32_t>(id.size()), used});
    text_.append(id);
  }
  // Appends an entry read from line of a list file (1: the first); spelled
  // false: the ANSI code page lacks one of its characters, and id holds a
  // replacement character in its place.
  void AppendFromLine(std::string_view id, std::size_t line, bool spelled) {
    if (line != NextLine()) lineJumps_.push_back(LineJump{slots_.size(), line});
    if (!spelled) unspelled_.push_back(slots_.size());
    Append(id);
  }
  // The file line entry i came from (i < size()): the entry's position
  // plus one for a list appended without lines.
  std::size_t line(std::size_t i) const {
    const auto after =
        std::upper_bound(lineJumps_.begin(), lineJumps_.end(), i,
                         [](std::size_t e, const LineJump& j) { return e < j.entry; });
    if (after == lineJumps_.begin()) return i + 1;
    const LineJump& jump = *(after - 1);
    return jump.line + (i - jump.entry);
  }
  // Whether the code page could not spell entry i's ID.
  bool unspelled(std::size_t i) const {
    return std::binary_search(unspelled_.begin(), unspelled_.end(), i);
  }
  // Room for entries IDs holding textBytes bytes in all.
  void Reserve(std::size_t entries, std::size_t textBytes) {
    slots_.reserve(entries);
    text_.reserve(textBytes);
  }
  // Calls f(data, bytes) for each reserved storage block, for a loader that
  // maps the pages of a large list in advance.
  template <typename F>
  void ForEachReservedBlock(F f) {
    f(static_cast<void*>(slots_.data()), slots_.capacity() * sizeof(Slot));
    f(static_cast<void*>(text_.data()), text_.capacity());
  }
  void Clear() {
    slots_.clear();
    text_.clear();
    lineJumps_.clear();
    unspelled_.clear();
  }
  void Swap(IdList& other) noexcept {
    slots_.swap(other.slots_);
    text_.swap(other.text_);
    lineJumps_.swap(other.lineJumps_);
    unspelled_.swap(other.unspelled_);
    std::swap(currentIndex, other.currentIndex);
    std::swap(stamp, other.stamp);
    usedGone.swap(other.usedGone);
  }

  std::int32_t currentIndex = 0;
  // The file the list was loaded from (LoadIdList); not known for a list
  // decoded from bytes.
  ListFileStamp stamp;
  // IDs used while the list held them that an edit of its file took out
  // (list_edit.h): should one come back, it is still used.
  std::vector<std::string> usedGone;

 private:
  struct Slot {
    std::uint64_t offset;
    std::uint32_t length;
    std::int32_t used;
  };
  // From entry on, entries come from consecutive lines starting at line.
  struct LineJump {
    std::size_t entry;
    std::size_t line;
  };
  std::size_t NextLine() const { return slots_.empty() ? 1 : line(slots_.size() - 1) + 1; }

  std::string text_;
  std::vector<Slot> slots_;
  std::vector<LineJump> lineJumps_;
  std::vector<std::size_t> unspelled_;
};

// One configured item.
struct IdItem {
  char name[kNameSize] = {};
  char fileName[kNameSize] = {};
  char value[kTextSize] = {};
  // List file mode: the full path of the item's ID list file.
  char listPath[kTextSize] = {};
  // Scan and auto increase: the pattern the value must match
  // (value_rules.h); empty when any value will do.
  char pattern[kTextSize] = {};
  std::int32_t kind = kKindText;
  std::int32_t nextListIndex = 0;  // list file mode: where a restart continues
  std::int32_t radix = 0;          // auto increase: 10 or 16; others never move
  std::int32_t increase = 0;       // auto increase: advance after each burn
  IdList idList;
  int edit = 0;  // control id of the item's value field; 0 until its row exists
  // List file mode: why the list file did not load when the configuration
  // was read (the red text the operator was shown); empty once a list is
  // loaded.
  std::string listLoadFailure;
};

// One read-list entry per item, in item order.
struct ReadItem {
  char name[kNameSize] = {};
  char path[kTextSize] = {};   // "path" setting followed by the item's file name
  char value[kTextSize] = {};  // filled by the read-back
};

}  // namespace velk
