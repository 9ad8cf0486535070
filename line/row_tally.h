// Counts of a table's rows by name, state and code, kept from the rows
// themselves: read once in full, then only the rows that changed, each
// moving its count from what it was to what it is. A row read again
// unchanged counts once, so a reader may read a change more than once.
//
// A row is kept in 24 bytes (its key, the index of its name, its state and
// code), so a million rows take 24 MB.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace velk::line {

class RowTally {
 public:
  struct Count {
    std::string name;
    std::uint8_t state = 0;
    std::int32_t code = 0;
    std::int64_t count = 0;
  };

  void Clear();

  // Row key is now of name, state and code; a key not seen before is a
  // new row.
  void Set(std::int64_t key, const std::string& name, std::uint8_t state, std::int32_t code);

  // Every count that is not 0, by name, state and code.
  std::vector<Count> Counts() const;

  std::size_t rows() const { return rows_.size(); }

 private:
  struct Row {
    std::int64_t key;
    std::uint32_t name;
    std::int32_t code;
    std::uint8_t state;
  };
  using CountKey = std::tuple<std::uint32_t, std::uint8_t, std::int32_t>;

  std::uint32_t NameIndex(const std::string& name);

  std::vector<Row> rows_;  // by key
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::uint32_t> nameIndex_;
  std::map<CountKey, std::int64_t> counts_;
};

}  // namespace velk::line
