// The labels a station could not print yet, kept until their printer is
// back: in memory and, the moment one is kept, in velklabel.pending in the
// station folder, so that a station closed or killed meanwhile prints them
// at its next start. Beside them it keeps the labels printed whose burn
// record could not keep them yet, until the record takes them. The file is replaced whole at every
// change (written, flushed and renamed), removed once nothing is kept, bounded in size and count,
// and ended by a line that counts the labels and holds a checksum of what precedes it: a file cut
// short, garbled or not of this program's making is refused whole and set aside, never half
// believed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "label/label_template.h"

namespace velk::label {

inline constexpr const char* kLabelSpoolFileName = "velklabel.pending";
// At most this many labels are kept; a label past it is not printed and
// the log says so.
inline constexpr std::size_t kMaxPendingLabels = 256;
// At most this many printed labels wait for the record; one past it is
// not kept (the log says so).
inline constexpr std::size_t kMaxPendingRecords = 256;

struct PendingLabel {
  std::int64_t attempt = 0;  // the burn record's attempt; 0 without one
  std::string name;          // the label's own name (see Print)
  std::string unit;          // the unit's values, for the operator
  LabelDocument document;
  std::string slot = {};  // the gang slot the unit sat in; empty for a station of one unit
};

// A label printed whose first print the burn record has not kept yet.
struct PendingRecord {
  std::int64_t attempt = 0;  // never 0
  std::string time;          // when it was printed, in the records' form
  std::string printer;       // the Printer key it went to
  std::string unit;          // the unit's values, for the operator
};

// The spool file's text, and back: true, or false with why set (nothing taken).
std::string LabelSpoolText(const std::vector<PendingLabel>& labels,
                           const std::vector<PendingRecord>& records = {});
bool ReadLabelSpoolText(const std::string& text, std::vector<PendingLabel>& labels,
                        std::vector<PendingRecord>& records, std::string& why);

class LabelSpool {
 public:
  // path: the file's native path; empty keeps labels in memory only.
  explicit LabelSpool(std::string path = {}) : path_(std::move(path)) {}

  // Takes what the file holds. A damaged file is set aside beside itself
  // (record::SetSpoolAside: ".damaged", never over one set aside earlier);
  // false with why set then.
  bool Load(std::string& why);

  // Keeps a label and saves the file; false when it could not be kept
  // (the spool is full) or the file not saved (it is then kept in memory).
  bool Keep(PendingLabel label);
  // The oldest label was printed: dropped, and the file saved or removed.
  void PopFront();
  // The oldest label was printed and record waits for the burn record: the
  // label dropped and record kept in one save of the file. False when record
  // could not be kept (full, or the file not saved).
  bool PopFrontKeeping(PendingRecord record);
  // A label printed outside the spool waits for the burn record.
  bool KeepRecord(PendingRecord record);
  // The burn record keeps attempt's label: its record dropped, the file saved.
  void DropRecord(std::int64_t attempt);

  const std::vector<PendingLabel>& labels() const { return labels_; }
  const std::vector<PendingRecord>& records() const { return records_; }
  bool saved() const { return saved_; }

 private:
  void Save();

  std::string path_;
  std::vector<PendingLabel> labels_;
  std::vector<PendingRecord> records_;
  bool saved_ = true;
};

}  // namespace velk::label
