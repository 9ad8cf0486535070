#include "app/journal_print.h"

#include "config/item.h"
#include "platform/codepage.h"
#include "record/pool_journal.h"

namespace velk {
namespace {

// An empty value prints no line at all; PrintAttempt relies on this to leave out the fields an
// attempt lacks.
void Line(std::FILE* out, const char* label, const std::string& utf8) {
  if (!utf8.empty()) std::fprintf(out, "  %-11s %s\n", label, Show(utf8).c_str());
}

const char* SourceModeName(std::int32_t mode) {
  static constexpr const char* kNames[] = {"filelist", "scan", "auto"};
  return KnownSourceMode(mode) ? kNames[mode] : "unknown";
}

}  // namespace

// Record text (UTF-8) for the terminal: the station's code page, one line:
// backslash, CR, LF, tab and other control bytes escaped.
std::string Show(const std::string& utf8) {
  const std::string text = plat::Utf8ToAnsi(utf8);
  std::string shown;
  for (char c : text) {
    // Where char is signed, a byte such as 0xE9 would be negative and pass the test for control
    // bytes below 0x20. As unsigned it is 233 and is printed unchanged.
    const auto b = static_cast<unsigned char>(c);
    if (c == '\\') {
      // Doubled so that a backslash followed by n in the record stays distinct from an escaped
      // line feed.
      shown += "\\\\";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (b < 0x20 || b == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      shown += "\\x";
      // High half first: byte 0x1B gives 1 and b, printed as \x1b.
      shown += kHex[b >> 4];
      shown += kHex[b & 0x0F];
    } else {
      shown += c;
    }
  }
  return shown;
}

void PrintAttempt(std::FILE* out, const record::BurnAttempt& a) {
  std::fprintf(out, "attempt %lld %s\n", static_cast<long long>(a.id), record::StateName(a.state));
  for (const record::ItemValue& v : a.items) {
    std::fprintf(out, "  %-11s %s\n", Show(v.item).c_str(), Show(v.value).c_str());
  }
  Line(out, "started", a.startTime);
  Line(out, "ended", a.endTime);
  if (!a.endTime.empty()) {
    Line(out, "result",
         std::to_string(a.resultCode) + (a.resultText.empty() ? "" : " " + a.resultText));
    Line(out, "verified", a.verified ? "yes" : "no");
  }
  Line(out, "in doubt", a.doubtTime.empty() ? "" : "since " + a.doubtTime);
  Line(out, "superseded",
       a.supersededBy == 0 ? ""
                           : "by attempt " + std::to_string(a.supersededBy) + " " +
                                 a.supersededTime + " (the unit burned again)");
  Line(out, "station", a.station);
  Line(out, "slot", a.unit.slot);
  Line(out, "operator", a.operatorLogin);
  Line(out, "db login", a.dbLogin);
  Line(out, "source", SourceModeName(a.sourceMode));
  Line(out, "device", a.unit.devicePath);
  Line(out, "usb port", a.unit.usbPort);
  Line(out, "usb serial", a.unit.usbSerial);
  Line(out, "sim device", a.unit.simName);
  Line(out, "image", a.imageSha256.empty() ? "" : "sha256 " + a.imageSha256);
  if (a.state == record::AttemptState::kVoid) {
    Line(out, "void",
         "by " + a.voidBy + " " + a.voidTime + ", was " + record::StateName(a.voidedFrom) + ": " +
             a.voidReason);
    Line(out, "void login", a.voidDbLogin);
  }
  for (const record::LabelPrint& l : a.labels) {
    Line(out, l.reprint ? "reprinted" : "label",
         l.time + " to " + l.printer + (l.reprint ? " by " + l.by + ": " + l.reason : ""));
  }
}

void PrintUnsettled(std::FILE* out, const std::vector<record::BurnAttempt>& unsettled,
                    const char* doubtAdvice) {
  // The lists point into unsettled, which must not change while they are in use. Any state other
  // than in doubt lands in reserved, so the caller should pass only these two kinds.
  std::vector<const record::BurnAttempt*> doubtful;
  std::vector<const record::BurnAttempt*> reserved;
  for (const record::BurnAttempt& a : unsettled) {
    (a.state == record::AttemptState::kInDoubt ? doubtful : reserved).push_back(&a);
  }
  if (doubtful.empty()) {
    std::fputs("\nnothing in doubt\n", out);
  } else {
    std::fprintf(out, "\n%zu attempt%s in doubt: %s\n", doubtful.size(),
                 doubtful.size() == 1 ? "" : "s", doubtAdvice);
    for (const record::BurnAttempt* a : doubtful) PrintAttempt(out, *a);
  }
  if (!reserved.empty()) {
    std::fprintf(out,
                 "\n%zu attempt%s still reserved: a burn running now, or one a station left "
                 "when it stopped, which it puts in doubt when it starts again\n",
                 reserved.size(), reserved.size() == 1 ? "" : "s");
    for (const record::BurnAttempt* a : reserved) PrintAttempt(out, *a);
  }
}

// detail must be UTF-8, because Show converts it to the code page; a caller holding code page text
// converts it first.
int Failed(std::FILE* err, int result, const std::string& detail) {
  std::fprintf(err, "VelkSN: %s (%s)\n", record::JournalResultText(result), Show(detail).c_str());
  return kExitJournal;
}

int Failed(std::FILE* err, int result, const record::BurnJournal& journal) {
  // The same busy result from a journal that is not a pool falls through to the general wording.
  if (result == record::kJournalBusy &&
      dynamic_cast<const record::PoolJournal*>(&journal) != nullptr) {
    std::fprintf(err, "VelkSN: the pool is busy, try again (%s)\n", Show(journal.Detail()).c_str());
    return kExitJournal;
  }
  return Failed(err, result, journal.Detail());
}

}  // namespace velk
