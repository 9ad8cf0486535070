#include "line/row_tally.h"

#include <algorithm>

namespace velk::line {

void RowTally::Clear() {
  rows_.clear();
  names_.clear();
  nameIndex_.clear();
  counts_.clear();
}

std::uint32_t RowTally::NameIndex(const std::string& name) {
  auto [at, added] = nameIndex_.emplace(name, static_cast<std::uint32_t>(names_.size()));
  if (added) names_.push_back(name);
  return at->second;
}

void RowTally::Set(std::int64_t key, const std::string& name, std::uint8_t state,
                   std::int32_t code) {
  const Row row{key, NameIndex(name), code, state};
  // Keys mostly come in rising order: a new one goes at the end.
  auto at = rows_.end();
  if (!rows_.empty() && rows_.back().key >= key) {
    at = std::lower_bound(rows_.begin(), rows_.end(), key,
                          [](const Row& r, std::int64_t k) { return r.key < k; });
  }
  if (at != rows_.end() && at->key == key) {
    if (at->name == row.name && at->state == state && at->code == code) return;
    if (--counts_[CountKey{at->name, at->state, at->code}] == 0) {
      counts_.erase(CountKey{at->name, at->state, at->code});
    }
    *at = row;
  } else {
    rows_.insert(at, row);
  }
  ++counts_[CountKey{row.name, state, code}];
}

std::vector<RowTally::Count> RowTally::Counts() const {
  std::vector<Count> out;
  out.reserve(counts_.size());
  for (const auto& [key, count] : counts_) {
    out.push_back(Count{names_[std::get<0>(key)], std::get<1>(key), std::get<2>(key), count});
  }
  std::sort(out.begin(), out.end(), [](const Count& a, const Count& b) {
    return std::tie(a.name, a.state, a.code) < std::tie(b.name, b.state, b.code);
  });
  return out;
}

}  // namespace velk::line
