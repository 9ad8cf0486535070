#include "label/label_spool.h"

#include <charconv>
#include <cstdio>

#include "platform/files.h"
#include "record/pool_spool.h"

namespace velk::label {
namespace {

// Version 2 adds each label's slot; version 3 the labels printed that wait
// for the burn record ("r" lines; its labels have slots as in version 2). A
// spool is written in the lowest version that holds it, so a spool without
// slots or records stays version 1, as a station of one unit always wrote it.
constexpr const char* kHeader = "VelkSN pending labels 1";
constexpr const char* kHeaderWithSlots = "VelkSN pending labels 2";
constexpr const char* kHeaderWithRecords = "VelkSN pending labels 3";
constexpr std::size_t kMaxSlot = 64;
constexpr std::uint64_t kMaxFileBytes = 64u << 20;
constexpr std::size_t kMaxDocument = 1u << 20;  // far above a label's size
constexpr std::size_t kMaxName = 512;
constexpr std::size_t kMaxTime = 64;
constexpr std::size_t kMaxPrinter = 1036;

std::vector<std::string_view> Split(std::string_view line) {
  std::vector<std::string_view> parts;
  while (parts.size() < 8) {
    const std::size_t space = line.find(' ');
    parts.push_back(line.substr(0, space));
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return parts;
}

bool ParseLabel(std::string_view line, bool withSlot, PendingLabel& l) {
  const std::vector<std::string_view> f = Split(line);
  if (f.size() != (withSlot ? 7u : 6u) || f[0] != "l") return false;
  if (withSlot && !record::SpoolUnfield(f[6], l.slot, kMaxSlot)) return false;
  const auto [end, error] = std::from_chars(f[1].data(), f[1].data() + f[1].size(), l.attempt);
  if (error != std::errc{} || end != f[1].data() + f[1].size() || l.attempt < 0) return false;
  if (!record::SpoolUnfield(f[2], l.name, kMaxName) || l.name.empty()) return false;
  // A name becomes a file name: never a path.
  if (l.name.find_first_of("/\\") != std::string::npos || l.name[0] == '.') return false;
  if (!record::SpoolUnfield(f[3], l.unit, kMaxName)) return false;
  if (!record::SpoolUnfield(f[4], l.document.kind, 8)) return false;
  if (l.document.kind != "zpl" && l.document.kind != "pdf") return false;
  return record::SpoolUnfield(f[5], l.document.bytes, kMaxDocument);
}

bool ParseRecord(std::string_view line, PendingRecord& r) {
  const std::vector<std::string_view> f = Split(line);
  if (f.size() != 5u || f[0] != "r") return false;
  const auto [end, error] = std::from_chars(f[1].data(), f[1].data() + f[1].size(), r.attempt);
  if (error != std::errc{} || end != f[1].data() + f[1].size() || r.attempt <= 0) return false;
  return record::SpoolUnfield(f[2], r.time, kMaxTime) && !r.time.empty() &&
         record::SpoolUnfield(f[3], r.printer, kMaxPrinter) && !r.printer.empty() &&
         record::SpoolUnfield(f[4], r.unit, kMaxName);
}

}  // namespace

std::string LabelSpoolText(const std::vector<PendingLabel>& labels,
                           const std::vector<PendingRecord>& records) {
  bool slots = !records.empty();
  for (const PendingLabel& l : labels) slots = slots || !l.slot.empty();
  const char* header = !records.empty() ? kHeaderWithRecords : slots ? kHeaderWithSlots : kHeader;
  std::string text = std::string(header) + "\n";
  for (const PendingLabel& l : labels) {
    text += "l " + std::to_string(l.attempt) + " " + record::SpoolField(l.name) + " " +
            record::SpoolField(l.unit) + " " + record::SpoolField(l.document.kind) + " " +
            record::SpoolField(l.document.bytes) + (slots ? " " + record::SpoolField(l.slot) : "") +
            "\n";
  }
  for (const PendingRecord& r : records) {
    text += "r " + std::to_string(r.attempt) + " " + record::SpoolField(r.time) + " " +
            record::SpoolField(r.printer) + " " + record::SpoolField(r.unit) + "\n";
  }
  return text + record::SpoolEnd(text, labels.size() + records.size());
}

bool ReadLabelSpoolText(const std::string& text, std::vector<PendingLabel>& labels,
                        std::vector<PendingRecord>& records, std::string& why) {
  labels.clear();
  records.clear();
  const auto damaged = [&](const std::string& what) {
    labels.clear();
    records.clear();
    why = what;
    return false;
  };
  std::vector<std::string_view> lines;
  std::size_t count = 0;
  std::string frame;
  if (!record::ReadSpoolFrame(text, kMaxFileBytes, lines, count, frame)) return damaged(frame);
  std::size_t line = 0;
  bool withSlots = false;
  bool withRecords = false;
  for (const std::string_view l : lines) {
    if (++line == 1) {
      withRecords = l == kHeaderWithRecords;
      withSlots = withRecords || l == kHeaderWithSlots;
      if (l != kHeader && !withSlots) return damaged("not a label spool of this program");
      continue;
    }
    if (withRecords && l.substr(0, 2) == "r ") {
      if (records.size() >= kMaxPendingRecords) return damaged("more records than a spool holds");
      PendingRecord r;
      if (!ParseRecord(l, r)) return damaged("line " + std::to_string(line) + " cannot be read");
      records.push_back(std::move(r));
      continue;
    }
    if (labels.size() >= kMaxPendingLabels) return damaged("more labels than a spool holds");
    PendingLabel label;
    if (!ParseLabel(l, withSlots, label)) {
      return damaged("line " + std::to_string(line) + " cannot be read");
    }
    labels.push_back(std::move(label));
  }
  if (line < 1) return damaged("cut short (no header)");
  if (labels.size() + records.size() != count) {
    return damaged("its count does not match its lines");
  }
  return true;
}

bool LabelSpool::Load(std::string& why) {
  if (path_.empty() || !plat::PathExists(path_)) return true;
  std::string text;
  std::vector<PendingLabel> found;
  std::vector<PendingRecord> records;
  if (!plat::ReadWholeFile(path_, text, kMaxFileBytes)) {
    why = "it cannot be read";
  } else if (ReadLabelSpoolText(text, found, records, why)) {
    found.insert(found.end(), std::make_move_iterator(labels_.begin()),
                 std::make_move_iterator(labels_.end()));
    labels_ = std::move(found);
    records.insert(records.end(), std::make_move_iterator(records_.begin()),
                   std::make_move_iterator(records_.end()));
    records_ = std::move(records);
    return true;
  }
  const std::string aside = record::SetSpoolAside(path_);
  why = path_ + ": " + why + "; " +
        (!aside.empty() ? "set aside as " + aside : "it could not be set aside");
  return false;
}

bool LabelSpool::Keep(PendingLabel label) {
  if (labels_.size() >= kMaxPendingLabels) return false;
  labels_.push_back(std::move(label));
  Save();
  return saved_;
}

void LabelSpool::PopFront() {
  if (labels_.empty()) return;
  labels_.erase(labels_.begin());
  Save();
}

bool LabelSpool::PopFrontKeeping(PendingRecord record) {
  if (labels_.empty()) return false;
  labels_.erase(labels_.begin());
  const bool room = records_.size() < kMaxPendingRecords;
  if (room) records_.push_back(std::move(record));
  Save();
  return room && saved_;
}

bool LabelSpool::KeepRecord(PendingRecord record) {
  if (records_.size() >= kMaxPendingRecords) return false;
  records_.push_back(std::move(record));
  Save();
  return saved_;
}

void LabelSpool::DropRecord(std::int64_t attempt) {
  const auto before = records_.size();
  std::erase_if(records_, [&](const PendingRecord& r) { return r.attempt == attempt; });
  if (records_.size() != before) Save();
}

void LabelSpool::Save() {
  if (path_.empty()) return;
  if (labels_.empty() && records_.empty()) {
    saved_ = std::remove(path_.c_str()) == 0 || !plat::PathExists(path_);
  } else {
    saved_ = plat::WriteFileAtomically(path_, LabelSpoolText(labels_, records_));
  }
}

}  // namespace velk::label
