/*
 * Answers one lookup in a profile text by a single pass over its lines, keeping track of whether
 * the wanted section is the current one. GetProfileString reads the file, hands its text to
 * FindProfileValue and cuts the outcome to the caller's buffer. Names are compared through
 * SameName.
 */
#include "platform/profile.h"

#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/files.h"

namespace plat {
namespace {

bool SameName(std::string_view a, std::string_view b) { return FoldLower(a) == FoldLower(b); }

}  // namespace

bool FindProfileValue(std::string_view content, std::string_view section, std::string_view key,
                      std::string& value) {
  // Without this, a byte-order mark would hide the '[' of a header on the first line.
  if (content.size() >= 3 && content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  bool inSection = false;
  bool seenSection = false;
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t eol = content.find('\n', pos);
    if (eol == std::string_view::npos) eol = content.size();
    const std::string_view line = Trim(content.substr(pos, eol - pos));
    pos = eol + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      if (inSection) return false;  // only the first matching section counts
      const std::size_t close = FindChar(line, ']', 1);
      // In "[abc]" the bracket is at 4, so 3 characters are taken; an unclosed header runs to the
      // end of the line.
      const std::string_view name = Trim(
          line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
      inSection = !seenSection && SameName(name, section);
      seenSection = seenSection || inSection;
      continue;
    }
    if (!inSection) continue;
    // A line without '=' is a key with an empty value, which still replaces the default text.
    const std::size_t eq = FindChar(line, '=');
    const std::string_view name = Trim(line.substr(0, eq));
    if (!SameName(name, key)) continue;
    std::string_view text =
        eq == std::string_view::npos ? std::string_view() : Trim(line.substr(eq + 1));
    // At most one pair comes off; the length check keeps a lone quote from serving as both ends.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
        text.back() == text.front()) {
      text = text.substr(1, text.size() - 2);
    }
    value.assign(text);
    return true;
  }
  return false;
}

std::size_t GetProfileString(const char* section, const char* key, const char* defaultText,
                             char* buffer, std::size_t size, const char* path) {
  if (buffer == nullptr || size == 0) return 0;
  std::string value = defaultText != nullptr ? defaultText : "";
  std::string content;
  if (section != nullptr && key != nullptr && path != nullptr && ReadWholeFile(path, content)) {
    std::string found;
    if (FindProfileValue(content, section, key, found)) value = std::move(found);
  }
  return CopyBounded(buffer, size, value);
}

}  // namespace plat
