#include "label/label_spool.h"

#include <charconv>
#include <cstdio>

#include "platform/files.h"
#include "record/pool_spool.h"

namespace velk::label {
namespace {

// Version 2 adds each label's slot; a spool without slots is written as
// version 1, as a station of one unit always wrote it.
constexpr const char* kHeader = "VelkSN pending labels 1";
constexpr const char* kHeaderWithSlots = "VelkSN pending labels 2";
constexpr std::size_t kMaxSlot = 64;
constexpr std::uint64_t kMaxFileBytes = 64u << 20;
constexpr std::size_t kMaxDocument = 1u << 20;  // far above a label's size
constexpr std::size_t kMaxName = 512;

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

}  // namespace

std::string LabelSpoolText(const std::vector<PendingLabel>& labels) {
  bool slots = false;
  for (const PendingLabel& l : labels) slots = slots || !l.slot.empty();
  std::string text = std::string(slots ? kHeaderWithSlots : kHeader) + "\n";
  for (const PendingLabel& l : labels) {
    text += "l " + std::to_string(l.attempt) + " " + record::SpoolField(l.name) + " " +
            record::SpoolField(l.unit) + " " + record::SpoolField(l.document.kind) + " " +
            record::SpoolField(l.document.bytes) + (slots ? " " + record::SpoolField(l.slot) : "") +
            "\n";
  }
  return text + record::SpoolEnd(text, labels.size());
}

bool ReadLabelSpoolText(const std::string& text, std::vector<PendingLabel>& labels,
                        std::string& why) {
  labels.clear();
  const auto damaged = [&](const std::string& what) {
    labels.clear();
    why = what;
    return false;
  };
  std::vector<std::string_view> lines;
  std::size_t count = 0;
  std::string frame;
  if (!record::ReadSpoolFrame(text, kMaxFileBytes, lines, count, frame)) return damaged(frame);
  std::size_t line = 0;
  bool withSlots = false;
  for (const std::string_view l : lines) {
    if (++line == 1) {
      withSlots = l == kHeaderWithSlots;
      if (l != kHeader && !withSlots) return damaged("not a label spool of this program");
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
  if (labels.size() != count) return damaged("its count does not match its lines");
  return true;
}

bool LabelSpool::Load(std::string& why) {
  if (path_.empty() || !plat::PathExists(path_)) return true;
  std::string text;
  std::vector<PendingLabel> found;
  if (!plat::ReadWholeFile(path_, text, kMaxFileBytes)) {
    why = "it cannot be read";
  } else if (ReadLabelSpoolText(text, found, why)) {
    found.insert(found.end(), std::make_move_iterator(labels_.begin()),
                 std::make_move_iterator(labels_.end()));
    labels_ = std::move(found);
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

void LabelSpool::Save() {
  if (path_.empty()) return;
  if (labels_.empty()) {
    saved_ = std::remove(path_.c_str()) == 0 || !plat::PathExists(path_);
  } else {
    saved_ = plat::WriteFileAtomically(path_, LabelSpoolText(labels_));
  }
}

}  // namespace velk::label
