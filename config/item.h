// The item model: what every device gets (IdItem), what a read-back shows
// (ReadItem), and where the items' values come from (SourceMode). Text
// fields are fixed-size and always NUL-terminated; they are filled only
// through plat::CopyBounded, which never splits a double-byte character.
#pragma once

#include <cstdint>
#include <string>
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

// Item kinds as stored in IdItem::kind.
inline constexpr std::int32_t kKindText = 0;
inline constexpr std::int32_t kKindMac = 1;

// One ID of a list file, in the ANSI code page, with its used mark
// (0 not used yet, 1 used). Used marks live only in memory.
struct IdEntry {
  std::string id;
  std::int32_t used = 0;
};

// An item's ID list: its entries in file order and the index where the search
// for the next unused entry starts.
struct IdList {
  std::vector<IdEntry> entries;
  std::int32_t currentIndex = 0;
};

// One configured item.
struct IdItem {
  char name[kNameSize] = {};
  char fileName[kNameSize] = {};
  char value[kTextSize] = {};
  // List file mode: the full path of the ID list file; the other modes: the
  // specification text the value must match.
  char spec[kTextSize] = {};
  std::int32_t kind = kKindText;
  std::int32_t nextListIndex = 0;  // list file mode: where a restart continues
  std::int32_t radix = 0;          // auto increase: 10 or 16; others never move
  std::int32_t increase = 0;       // auto increase: advance after each burn
  IdList idList;
  int edit = 0;  // control id of the item's value field; 0 until its row exists
};

// One read-list entry per item, in item order.
struct ReadItem {
  char name[kNameSize] = {};
  char path[kTextSize] = {};   // "path" setting followed by the item's file name
  char value[kTextSize] = {};  // filled by the read-back
};

}  // namespace velk
