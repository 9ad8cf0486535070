// The completions of a station's pool burns that could not be written to
// the server yet (it went away while the unit was being burned). They are
// kept in memory and, the moment one is kept, in a small file in the
// station folder, so that a station closed or killed meanwhile writes them
// at its next start instead of finding its burned units reserved and
// putting them in doubt.
//
// The file is replaced whole at every change (a temporary file, flushed
// and renamed: never half written) and removed once nothing is kept. It is
// text, one completion a line, ended by a line that counts them and holds
// a checksum of what precedes it: a file cut short, garbled or not of this
// program's making is refused as a whole, never half believed, and reading
// it is bounded in size, lines and fields whatever it holds.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "record/burn_journal.h"

namespace velk::record {

// The spool's file name in the station folder.
inline constexpr const char* kPoolSpoolFileName = "velkpool.pending";

// One completion kept until the server takes it.
struct KeptCompletion {
  std::int64_t id = 0;
  Completion completion;
  std::string endTime;
  // The attempt's values ("SN:SN000001 MAC:00:11:22:33:44:55"), for the
  // operator; empty when this run did not reserve it.
  std::string values;
};

// The spool's file as text, and back. ReadSpoolText answers 0, or
// kJournalDamaged with why set (nothing taken); station is the name the
// completions were kept under.
std::string SpoolText(const std::string& station, const std::vector<KeptCompletion>& kept);
int ReadSpoolText(const std::string& text, std::string& station, std::vector<KeptCompletion>& kept,
                  std::string& why);
// The checksum the end line holds of what precedes it (16 hex digits): it
// tells a damaged file from a whole one, not a forged one from the
// station's (the file is outside input all the same).
std::string SpoolChecksum(const std::string& body);
// A text field of a spool line: "=" and the text with spaces, control
// bytes and "%" as %XX, so that it never holds a space or a line break;
// SpoolUnfield reads one back, false when it is not one or its text is
// longer than maxSize.
std::string SpoolField(const std::string& text);
// The frame of every spool file of the station: its lines, then an end
// line that counts its records and holds the checksum of what precedes it.
// SpoolEnd is that end line for body (ending in a line break) holding count
// records. ReadSpoolFrame checks the frame of text (at most maxBytes): true
// with the lines before the end line (views into text, without their line
// breaks) and the count it gives, or false with why set.
std::string SpoolEnd(const std::string& body, std::size_t count);
bool ReadSpoolFrame(const std::string& text, std::uint64_t maxBytes,
                    std::vector<std::string_view>& lines, std::size_t& count, std::string& why);
bool SpoolUnfield(std::string_view field, std::string& text, std::size_t maxSize);
// Moves a spool file that cannot be believed out of the way, beside itself:
// to path".damaged", or where a file set aside earlier stands there (a
// spool damaged again before anyone looked), to the first free
// path".damaged.N" (N from 2), so no file set aside is ever replaced. The
// name it now has, or empty when it could not be moved.
std::string SetSpoolAside(const std::string& path);

class CompletionSpool {
 public:
  // path: the native path of the file; empty keeps completions in memory
  // only (the supervisor's tools complete nothing of their own).
  CompletionSpool(std::string path, std::string station);

  // Takes what the file holds (once, before the first connection). A
  // damaged file, or one kept under another station name, is set aside
  // beside itself (SetSpoolAside) and TakeReport() says so; its completions are
  // not written, so recovery puts their attempts in doubt.
  void Load();

  // An attempt this run reserved, with its values (for the operator's text
  // should its completion have to be kept); forgotten when completed.
  void Reserved(std::int64_t id, const std::vector<ItemValue>& items);
  void Completed(std::int64_t id) { reservedValues_.erase(id); }

  // Keeps a completion and saves the file; false when the file could not
  // be saved (the completion is then kept in memory only).
  bool Keep(std::int64_t id, const Completion& completion, const std::string& endTime);
  // The oldest completion kept; null when none.
  const KeptCompletion* Front() const { return kept_.empty() ? nullptr : &kept_.front(); }
  // The oldest one was written (or need not be): dropped, and the file
  // saved or removed.
  void PopFront();
  bool Holds(std::int64_t id) const;

  const std::vector<KeptCompletion>& kept() const { return kept_; }
  // Whether what is kept is in the file (false after a failed save).
  bool saved() const { return saved_; }
  const std::string& path() const { return path_; }
  // Why the file was set aside by Load (UTF-8), for the operator, once;
  // empty when it was not.
  std::string TakeReport();

 private:
  void Save();

  std::string path_;
  std::string station_;
  std::vector<KeptCompletion> kept_;
  std::map<std::int64_t, std::string> reservedValues_;
  bool saved_ = true;
  std::string report_;
};

}  // namespace velk::record
