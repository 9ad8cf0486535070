/*
 * Turns burn completions still to be written to the pool into lines of text closed by a count and
 * a checksum, and reads them back strictly: one bad line rejects the whole file. CompletionSpool
 * holds the same list in memory, oldest first, and Keep and PopFront rewrite the file from it.
 * Load puts what an earlier run left ahead of that list, or tries to move an unusable file aside
 * and notes why for TakeReport. Reserved has to come before Keep for the same id, or the record is
 * kept without its values.
 */
#include "record/pool_spool.h"

#include <charconv>
#include <cstdio>
#include <utility>

#include "platform/files.h"
#include "platform/private_file.h"

namespace velk::record {
namespace {

// Compared whole on reading, so changing any of it makes spool files already on disk count as
// damaged.
constexpr const char* kHeader = "VelkSN pool pending completions 1";
// Bounds of what a spool file is read as: far above what a station keeps
// (the completions of the burns running when the server went away).
constexpr std::uint64_t kMaxFileBytes = 4u << 20;
constexpr std::size_t kMaxKept = 10000;
// Counts decoded bytes; the escaped field in the file can be up to three times as long.
constexpr std::size_t kMaxField = 16384;

// FNV-1a, 64 bits: enough to tell a garbled file from a whole one.
std::uint64_t Checksum(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : text) {
    // FNV-1a mixes the byte in before multiplying; the product wraps modulo 2^64, which unsigned
    // arithmetic defines.
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// Pads to sixteen lower-case digits (255 gives 00000000000000ff), because checksums are compared
// as text.
std::string Hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A text field: "=" and the text with spaces, control bytes and "%" as %XX,
// so that fields never hold a space or a line break.
std::string Field(const std::string& text) {
  // The leading "=" keeps an empty text from becoming an empty field. "50% ok" becomes
  // "=50%25%20ok".
  std::string out = "=";
  // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as negative and get escaped.
  for (const unsigned char c : text) {
    if (c <= 0x20 || c == 0x7F || c == '%') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool Unfield(std::string_view field, std::string& text, std::size_t maxSize = kMaxField) {
  text.clear();
  if (field.empty() || field.front() != '=') return false;
  for (std::size_t i = 1; i < field.size(); ++i) {
    // Tested before each further byte: a text of exactly maxSize bytes passes, one more fails.
    if (text.size() >= maxSize) return false;
    if (field[i] != '%') {
      text += field[i];
      continue;
    }
    // Both digits must be there: "=%41" decodes to "A", while "=%4" is refused.
    if (i + 2 >= field.size()) return false;
    const int high = HexDigit(field[i + 1]);
    const int low = HexDigit(field[i + 2]);
    if (high < 0 || low < 0) return false;
    text += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
  // The number must fill the whole field: "12x", an empty field and a value out of Number's range
  // all fail.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() && !text.empty();
}

std::vector<std::string_view> Split(std::string_view line) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Stopping at 16 parts bounds the work on a garbled line and still leaves more parts than any
  // caller accepts. A trailing space yields a last empty part, so it too upsets the caller's
  // count.
  while (start <= line.size() && parts.size() < 16) {
    const std::size_t space = line.find(' ', start);
    const std::size_t end = space == std::string_view::npos ? line.size() : space;
    parts.push_back(line.substr(start, end - start));
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  return parts;
}

// Reads one record as SpoolText writes it. "c 42 110 0 =T = =ok =" is attempt 42, burned and
// verified but not in doubt, result code 0, end time "T", no image hash, result text "ok" and no
// values.
bool ParseCompletion(std::string_view line, KeptCompletion& k) {
  const std::vector<std::string_view> f = Split(line);
  if (f.size() != 8 || f[0] != "c") return false;
  if (!ParseNumber(f[1], k.id) || k.id <= 0) return false;
  if (f[2].size() != 3) return false;
  for (const char c : f[2]) {
    if (c != '0' && c != '1') return false;
  }
  k.completion = Completion{};
  k.completion.burned = f[2][0] == '1';
  k.completion.verified = f[2][1] == '1';
  k.completion.inDoubt = f[2][2] == '1';
  if (!ParseNumber(f[3], k.completion.resultCode)) return false;
  if (!Unfield(f[4], k.endTime) || k.endTime.empty() || k.endTime.size() > 64) return false;
  if (!Unfield(f[5], k.completion.imageSha256)) return false;
  const std::string& sha = k.completion.imageSha256;
  if (!sha.empty() &&
      (sha.size() != 64 || sha.find_first_not_of("0123456789abcdef") != std::string::npos)) {
    return false;
  }
  return Unfield(f[6], k.completion.resultText) && Unfield(f[7], k.values);
}

}  // namespace

std::string SpoolChecksum(const std::string& body) { return Hex(Checksum(body)); }

std::string SpoolField(const std::string& text) { return Field(text); }

std::string SpoolEnd(const std::string& body, std::size_t count) {
  return "end " + std::to_string(count) + " " + Hex(Checksum(body)) + "\n";
}

// Tries path.damaged, then path.damaged.2 and so on, so earlier files set aside are not
// overwritten. Returns the name used, or an empty string when none worked.
std::string SetSpoolAside(const std::string& path) {
  constexpr int kMaxAside = 1000;  // far more than anyone leaves unread
  for (int n = 1; n <= kMaxAside; ++n) {
    const std::string aside = path + ".damaged" + (n == 1 ? "" : "." + std::to_string(n));
    const int moved = plat::RenameIfAbsent(path, aside);
    if (moved == 1) return aside;
    if (moved < 0) break;
  }
  return {};
}

bool ReadSpoolFrame(const std::string& text, std::uint64_t maxBytes,
                    std::vector<std::string_view>& lines, std::size_t& count, std::string& why) {
  lines.clear();
  count = 0;
  if (text.size() > maxBytes) {
    why = "larger than a spool file can be";
    return false;
  }
  // The last line counts the records and sums up everything before it.
  const std::size_t endLine = text.size() < 2 || text.back() != '\n'
                                  ? std::string::npos
                                  : text.rfind('\n', text.size() - 2);
  // The search for the last line starts before the final newline, and the length leaves that
  // newline out. For "a\nend 1 H\n" the break is at 1, and "end 1 H" is split into three parts.
  const std::vector<std::string_view> end =
      endLine == std::string::npos
          ? std::vector<std::string_view>{}
          : Split(std::string_view(text).substr(endLine + 1, text.size() - endLine - 2));
  if (end.size() != 3 || end[0] != "end" || !ParseNumber(end[1], count)) {
    why = "cut short (no end line)";
    return false;
  }
  // Keeps the newline before the end line, since SpoolEnd summed the body with it.
  const std::string_view body = std::string_view(text).substr(0, endLine + 1);
  if (end[2] != Hex(Checksum(body))) {
    why = "garbled (its checksum does not match)";
    return false;
  }
  // The body ends in a newline, so each search finds one. The lines are views into text, which
  // must outlive them.
  for (std::size_t start = 0; start < body.size();) {
    const std::size_t newline = body.find('\n', start);
    lines.push_back(body.substr(start, newline - start));
    start = newline + 1;
  }
  return true;
}

bool SpoolUnfield(std::string_view field, std::string& text, std::size_t maxSize) {
  return Unfield(field, text, maxSize);
}

// Writes fields in the order ParseCompletion reads them; the two must change together.
std::string SpoolText(const std::string& station, const std::vector<KeptCompletion>& kept) {
  std::string text = std::string(kHeader) + "\n" + "station " + Field(station) + "\n";
  for (const KeptCompletion& k : kept) {
    const Completion& c = k.completion;
    text += "c " + std::to_string(k.id) + " " + (c.burned ? "1" : "0") + (c.verified ? "1" : "0") +
            (c.inDoubt ? "1" : "0") + " " + std::to_string(c.resultCode) + " " + Field(k.endTime) +
            " " + Field(c.imageSha256) + " " + Field(c.resultText) + " " + Field(k.values) + "\n";
  }
  // The count covers the completions only, not the two header lines.
  return text + SpoolEnd(text, kept.size());
}

int ReadSpoolText(const std::string& text, std::string& station, std::vector<KeptCompletion>& kept,
                  std::string& why) {
  station.clear();
  kept.clear();
  // Empties both outputs on failure, so that a caller does not get the records read before the bad
  // line.
  const auto damaged = [&](const std::string& what) {
    station.clear();
    kept.clear();
    why = what;
    return kJournalDamaged;
  };
  std::vector<std::string_view> lines;
  std::size_t count = 0;
  std::string frame;
  if (!ReadSpoolFrame(text, kMaxFileBytes, lines, count, frame)) return damaged(frame);
  std::size_t line = 0;
  for (const std::string_view l : lines) {
    ++line;
    if (line == 1) {
      if (l != kHeader) return damaged("not a spool file of this program");
      continue;
    }
    if (line == 2) {
      const std::vector<std::string_view> f = Split(l);
      if (f.size() != 2 || f[0] != "station" || !Unfield(f[1], station)) {
        return damaged("line 2 does not name the station");
      }
      continue;
    }
    if (kept.size() >= kMaxKept) return damaged("more completions than a spool file holds");
    KeptCompletion k;
    if (!ParseCompletion(l, k)) return damaged("line " + std::to_string(line) + " cannot be read");
    kept.push_back(std::move(k));
  }
  if (line < 2) return damaged("cut short (no header)");
  // The checksum does not cover the end line itself, so its count is checked here.
  if (kept.size() != count) return damaged("its count does not match its lines");
  why.clear();
  return kJournalOk;
}

CompletionSpool::CompletionSpool(std::string path, std::string station)
    : path_(std::move(path)), station_(std::move(station)) {}

void CompletionSpool::Load() {
  if (path_.empty() || !plat::PathExists(path_)) return;
  std::string text;
  std::string station;
  std::vector<KeptCompletion> found;
  std::string why;
  // The station names are compared only after a successful read, so a damage report is not
  // replaced by the name mismatch. An empty why afterwards means the file is usable.
  if (!plat::ReadWholeFile(path_, text, kMaxFileBytes)) {
    why = "it cannot be read (not a regular file, unreadable, or larger than " +
          std::to_string(kMaxFileBytes) + " bytes)";
  } else if (ReadSpoolText(text, station, found, why) == kJournalOk && station != station_) {
    why = "its completions were kept under the station name " + station;
  }
  if (why.empty()) {
    // Kept by an earlier run: written before this run's own.
    found.insert(found.end(), std::make_move_iterator(kept_.begin()),
                 std::make_move_iterator(kept_.end()));
    kept_ = std::move(found);
    return;
  }
  // Set aside for whoever looks into it; never read again.
  const std::string aside = SetSpoolAside(path_);
  report_ += (report_.empty() ? "" : "\n") + path_ + ": " + why + "; " +
             (!aside.empty() ? "set aside as " + aside : std::string("it could not be set aside"));
}

// Remembers the attempt's values as "ITEM:VALUE" pairs parted by spaces, for Keep to store with
// the completion. Shared values are left out.
void CompletionSpool::Reserved(std::int64_t id, const std::vector<ItemValue>& items) {
  std::string values;
  for (const ItemValue& v : items) {
    if (v.shared) continue;
    values += (values.empty() ? "" : " ") + v.item + ":" + v.value;
  }
  // Only the burns running now: a station that reserves and never
  // completes (killed burns are the next run's) keeps this map small.
  if (reservedValues_.size() >= 64) reservedValues_.erase(reservedValues_.begin());
  reservedValues_[id] = std::move(values);
}

bool CompletionSpool::Keep(std::int64_t id, const Completion& completion,
                           const std::string& endTime) {
  KeptCompletion k{id, completion, endTime, ""};
  // An id no longer in the map is still kept, just with empty values.
  if (const auto found = reservedValues_.find(id); found != reservedValues_.end()) {
    k.values = found->second;
    reservedValues_.erase(found);
  }
  // Added to memory before the file is written, so a failed write does not lose the completion;
  // the result reports that write.
  kept_.push_back(std::move(k));
  Save();
  return saved_;
}

// Removes the oldest completion, then writes the shorter list. With nothing kept, the file is not
// touched.
void CompletionSpool::PopFront() {
  if (kept_.empty()) return;
  kept_.erase(kept_.begin());
  Save();
}

// Looks at kept completions only: an id merely passed to Reserved is not held.
bool CompletionSpool::Holds(std::int64_t id) const {
  for (const KeptCompletion& k : kept_) {
    if (k.id == id) return true;
  }
  return false;
}

// Hands the report over and empties it, so a second call returns nothing.
std::string CompletionSpool::TakeReport() { return std::exchange(report_, std::string()); }

// Rewrites the whole file from kept_ and sets saved_ to the outcome. An empty list counts as saved
// once no file is left, even if there was none to remove. Without a path, saved_ stays as it was.
void CompletionSpool::Save() {
  if (path_.empty()) return;
  if (kept_.empty()) {
    // Nothing kept: no file (a removal that does not last only makes the
    // next start write them again, which changes nothing).
    saved_ = std::remove(path_.c_str()) == 0 || !plat::PathExists(path_);
  } else {
    saved_ = plat::WriteFileAtomically(path_, SpoolText(station_, kept_));
  }
}

}  // namespace velk::record
