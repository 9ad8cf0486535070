#include "config/ini_parasor.h"

#include <mutex>
#include <utility>

#include "config/text_file.h"
#include "platform/codepage.h"
#include "platform/debug_out.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/settings_table.h"

namespace velk {
namespace {

// A configuration file is a few kilobytes; anything past this is not one.
constexpr std::uint64_t kMaxIniBytes = 64u << 20;

std::mutex g_boxMutex;
IniMessageBox g_messageBox;

void ShowMessageBox(const char* text) {
  // Copied under the lock and called outside it, so a handler may itself call SetIniMessageBox
  // without a deadlock.
  IniMessageBox handler;
  {
    std::lock_guard<std::mutex> lock(g_boxMutex);
    handler = g_messageBox;
  }
  if (handler) {
    handler(text);
  } else {
    plat::DebugPrintf("%s", text);
  }
}

// Removes every trailing c, walking whole characters so that the trail byte
// of a double-byte character is never taken for c.
std::string_view TrimRightChar(std::string_view text, char c) {
  std::size_t keep = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t len = plat::CharLength(text.substr(pos));
    if (!(len == 1 && text[pos] == c)) keep = pos + len;
    pos += len;
  }
  return text.substr(0, keep);
}

std::string_view TrimLeftChar(std::string_view text, char c) {
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == c) ++pos;  // c is ASCII: never a trail byte here
  return text.substr(pos);
}

std::string_view TrimLeftSpace(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && plat::IsSpace(text[pos])) ++pos;
  return text.substr(pos);
}

bool SameName(std::string_view a, std::string_view b) {
  return plat::FoldLower(a) == plat::FoldLower(b);
}

// Splits data into lines: LF or CR LF end a line; data ends at the first
// NUL; a last line without a line break counts only when not empty.
std::vector<std::string_view> SplitLines(std::string_view data) {
  const std::size_t nul = data.find('\0');
  if (nul != std::string_view::npos) data = data.substr(0, nul);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < data.size()) {
    const std::size_t lf = data.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(data.substr(start));
      break;
    }
    std::size_t end = lf;
    if (end > start && data[end - 1] == '\r') --end;
    lines.push_back(data.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

// True when text fits a field whole.
bool Fits(std::string_view text) { return text.size() < kTextSize; }

}  // namespace

IniMessageBox SetIniMessageBox(IniMessageBox handler) {
  std::lock_guard<std::mutex> lock(g_boxMutex);
  return std::exchange(g_messageBox, std::move(handler));
}

IniParasor::IniParasor(const char* path) : path_(path != nullptr ? path : "") {
  std::string data;
  if (path_.empty() || !plat::ReadWholeFile(plat::NativePath(path_), data, kMaxIniBytes)) return;
  DecodedText decoded;
  const int read = DecodeTextFile(data, decoded);
  encoding_ = decoded.encoding;
  if (read != kTextFileOk) {
    readResult_ = read == kTextFileMalformed ? kIniMalformed
                  : read == kTextFileNul     ? kIniNul
                                             : kIniUnspellable;
    failedLine_ = decoded.line;
    plat::DebugPrintf(
        "IniParasor: %s line %zu cannot be read in encoding %d; not used, never "
        "saved over",
        path_.c_str(), failedLine_, static_cast<int>(encoding_));
    return;
  }
  Parse(decoded.ansi);
}

IniParasor::~IniParasor() = default;

void IniParasor::Parse(std::string_view data) {
  sections_.clear();
  sections_.emplace_back();
  const std::vector<std::string_view> lines = SplitLines(data);
  for (std::size_t number = 1; number <= lines.size(); ++number) {
    const std::string_view raw = lines[number - 1];
    const std::string_view line = TrimLeftSpace(raw);
    IniSection& current = sections_.back();
    const auto fileLine = static_cast<std::int32_t>(number);
    if (line.empty()) {
      IniEntry& e = current.entries.emplace_back();
      e.line = fileLine;
      e.kind = IniEntry::kText;
      plat::CopyBounded(e.comment, " ");
      continue;
    }
    if (line[0] == ';') {
      IniEntry& e = current.entries.emplace_back();
      e.line = fileLine;
      e.kind = IniEntry::kText;
      if (Fits(line))
        plat::CopyBounded(e.comment, line);
      else
        e.whole = line;
      continue;
    }
    const std::size_t open = plat::FindChar(line, '[');
    if (open != std::string_view::npos) {
      const std::string_view rest = line.substr(open + 1);
      const std::size_t close = plat::FindChar(rest, ']');
      if (rest.empty() || close == std::string_view::npos) {
        // Neither a section nor a key: kept as it stands, so that a save
        // never drops what the operator wrote.
        IniEntry& e = current.entries.emplace_back();
        e.kind = IniEntry::kUnread;
        e.line = fileLine;
        e.whole = raw;
        continue;
      }
      IniSection& section = sections_.emplace_back();
      plat::CopyBounded(section.name, rest.substr(0, close));
      continue;
    }
    IniEntry& e = current.entries.emplace_back();
    e.kind = IniEntry::kKey;
    e.line = fileLine;
    std::string_view key;
    std::string_view valuePart;
    const std::size_t eq = plat::FindChar(line, '=');
    if (eq == std::string_view::npos) {
      ShowMessageBox("Error In .\\IniParasor Ln:348");
      valuePart = line;
      e.whole = raw;  // written back as it stands, not with a '=' put before it
    } else {
      key = TrimRightChar(TrimRightChar(line.substr(0, eq), ' '), '\t');
      valuePart = line.substr(eq + 1);
    }
    // Each step runs once, in this order: a mixed run of spaces and tabs is
    // only partly removed, and files written that way read back the same.
    valuePart = TrimLeftChar(valuePart, ' ');
    valuePart = TrimLeftChar(valuePart, '\t');
    valuePart = TrimRightChar(valuePart, ' ');
    valuePart = TrimRightChar(valuePart, '\t');
    plat::CopyBounded(e.key, key);
    const std::size_t semi = plat::FindChar(valuePart, ';');
    const std::string_view value = valuePart.substr(0, semi);
    const std::string_view comment =
        semi == std::string_view::npos ? std::string_view() : valuePart.substr(semi + 1);
    if (!Fits(key) || !Fits(value) || !Fits(comment)) {
      // Cutting would read a different value (a list position or a counter
      // losing its last digits) and write the cut text back on the next save.
      e.kind = IniEntry::kLong;
      e.whole = raw;
      plat::DebugPrintf(
          "IniParasor: %s line %zu is longer than %zu bytes in one field; kept as it is, not read",
          path_.c_str(), number, kTextSize - 1);
      continue;
    }
    plat::CopyBounded(e.value, value);
    plat::CopyBounded(e.comment, comment);
  }
}

bool IniParasor::FindOptionKey(const char* key, KeyPosition& found) const {
  const std::string wanted = plat::FoldLower(key != nullptr ? key : "");
  for (std::size_t s = 0; s < sections_.size(); ++s) {
    if (!SameName(sections_[s].name, plat::kOptionSection)) continue;
    const std::vector<IniEntry>& entries = sections_[s].entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].kind == IniEntry::kText) continue;
      if (plat::FoldLower(plat::Trim(entries[i].key)) == wanted) {
        found = {s, i};
        return true;
      }
    }
  }
  return false;
}

bool IniParasor::FindSection(const char* name, std::size_t& index) const {
  // Only the wanted name is trimmed, not the stored ones. Null or an empty name gives the unnamed
  // first section, where there is one.
  const std::string wanted = plat::FoldLower(plat::Trim(name != nullptr ? name : ""));
  for (std::size_t s = 0; s < sections_.size(); ++s) {
    if (plat::FoldLower(sections_[s].name) == wanted) {
      index = s;
      return true;
    }
  }
  return false;
}

void IniParasor::EnsureOptionSection() {
  std::size_t index = 0;
  if (FindSection(plat::kOptionSection, index)) return;
  IniSection& section = sections_.emplace_back();
  plat::CopyBounded(section.name, plat::kOptionSection);
}

void IniParasor::AddOptionKey(const char* key, const char* value) {
  EnsureOptionSection();
  std::size_t index = 0;
  FindSection(plat::kOptionSection, index);
  IniEntry& e = sections_[index].entries.emplace_back();
  e.kind = IniEntry::kKey;
  plat::CopyBounded(e.key, key != nullptr ? key : "");
  plat::CopyBounded(e.value, value != nullptr ? value : "");
}

int IniParasor::GetOptionValue(const char* key, char* buffer) const {
  KeyPosition pos{};
  if (buffer == nullptr || !FindOptionKey(key, pos)) return 0;
  // A long line reads as missing, and buffer stays as it was.
  if (sections_[pos.section].entries[pos.entry].kind == IniEntry::kLong) return 0;
  // Fills the whole 260-byte buffer: the value, then zero bytes.
  plat::CopyBounded(buffer, kTextSize, sections_[pos.section].entries[pos.entry].value);
  return 1;
}

int IniParasor::SetOptionValue(const char* key, const char* value) {
  KeyPosition pos{};
  if (FindOptionKey(key, pos)) {
    IniEntry& e = sections_[pos.section].entries[pos.entry];
    // A long line keeps its text, and the call still returns 1. Adding a second entry instead
    // would have no effect on reads, since the first match wins.
    if (e.kind != IniEntry::kLong) plat::CopyBounded(e.value, value != nullptr ? value : "");
  } else {
    AddOptionKey(key, value);
  }
  return 1;
}

int IniParasor::SetSectionValue(const char* section, int index, const char* value) {
  std::size_t s = 0;
  if (index < 0 || !FindSection(section, s)) return 0;
  // Counts only entries with a key, long ones included, as GetSectionValues does. For keys a, b
  // and c with b long, index 1 returns 0 and index 2 sets c.
  int count = 0;
  for (IniEntry& e : sections_[s].entries) {
    if (e.key[0] == '\0') continue;
    if (count == index) {
      if (e.kind == IniEntry::kLong) return 0;
      plat::CopyBounded(e.value, value != nullptr ? value : "");
      return 1;
    }
    ++count;
  }
  return 0;
}

int IniParasor::GetSectionValues(const char* section, std::vector<std::string>& values) const {
  std::size_t s = 0;
  if (FindSection(section, s)) {
    for (const IniEntry& e : sections_[s].entries) {
      if (e.key[0] != '\0') values.emplace_back(plat::Trim(e.value));
    }
  }
  // values is added to, not cleared, so the count includes what the caller left in it.
  return static_cast<int>(values.size());
}

std::vector<IniSectionLine> IniParasor::SectionLines(const char* section) const {
  std::vector<IniSectionLine> lines;
  std::size_t s = 0;
  if (!FindSection(section, s)) return lines;
  for (const IniEntry& e : sections_[s].entries) {
    if (e.kind == IniEntry::kText) continue;
    IniSectionLine& l = lines.emplace_back();
    l.line = e.line;
    l.kind = e.kind;
    l.keyed = e.key[0] != '\0' && e.kind != IniEntry::kUnread;
    if (l.keyed) l.value = plat::Trim(e.value);
    if (!e.whole.empty()) {
      l.text = e.whole;
    } else {
      l.text = std::string(e.key) + "=" + e.value;
      if (e.comment[0] != '\0') l.text += std::string(";") + e.comment;
    }
  }
  return lines;
}

int IniParasor::CountLongLines(const char* section) const {
  const std::string wanted = plat::FoldLower(plat::Trim(section != nullptr ? section : ""));
  int count = 0;
  // Looks in every section of that name, unlike FindSection, which stops at the first.
  for (const IniSection& s : sections_) {
    if (plat::FoldLower(s.name) != wanted) continue;
    for (const IniEntry& e : s.entries) {
      if (e.kind == IniEntry::kLong && e.key[0] != '\0') ++count;
    }
  }
  return count;
}

std::string IniParasor::Serialize() const {
  std::string out;
  for (const IniSection& section : sections_) {
    if (section.name[0] != '\0') {
      out += '[';
      out += section.name;
      out += "]\r\n";
    }
    for (const IniEntry& e : section.entries) {
      // The whole text comes first: for a long line the fields may be cut or unset, and writing
      // them would change the file.
      if (!e.whole.empty()) {
        out += e.whole;
      } else if (e.kind == IniEntry::kText) {
        out += e.comment;
      } else {
        // Blanks around the equals sign are not written back: "a = 5" becomes "a=5".
        out += e.key;
        out += '=';
        out += e.value;
        if (e.comment[0] != '\0') {
          out += ';';
          out += e.comment;
        }
      }
      out += "\r\n";
    }
  }
  return out;
}

int IniParasor::Save(const char* path) const {
  const std::string target = (path != nullptr && *path != '\0') ? std::string(path) : path_;
  if (target.empty()) return 1;
  if (readResult_ != kIniRead) {
    plat::DebugPrintf("IniParasor: %s was not read; not saved over", target.c_str());
    return 1;
  }
  if (!plat::WriteFileAtomically(plat::NativePath(target),
                                 EncodeTextFile(Serialize(), encoding_))) {
    plat::DebugPrintf("IniParasor: cannot save %s", target.c_str());
    return 1;
  }
  return 0;
}

}  // namespace velk
