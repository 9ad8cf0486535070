#include "ids/image_names.h"

#include <map>

#include "platform/codepage.h"

namespace velk {
namespace {

bool IsForbidden(char16_t c) {
  return c < 0x20 || c == u'"' || c == u'*' || c == u'/' || c == u':' || c == u'<' || c == u'>' ||
         c == u'?' || c == u'\\' || c == u'|' || c == u'\uFFFD';
}

// The parts of relative without the "." ones (a backslash never is a trail
// byte here: ImageRelativeItemPath split the path stepping over characters
// and joined its parts with backslashes).
std::vector<std::string_view> PartsOf(std::string_view relative) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = start;
    while (end < relative.size() && relative[end] != '\\') {
      end += plat::CharLength(relative.substr(end));
    }
    const std::string_view part = relative.substr(start, end - start);
    if (part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

std::u16string FoldedAscii(std::string_view text) {
  std::u16string wide = plat::AnsiToUtf16(text);
  for (char16_t& c : wide) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  }
  return wide;
}

}  // namespace

bool ImageStorableName(std::string_view name) {
  const std::u16string wide = plat::AnsiToUtf16(name);
  if (wide.empty() || wide.size() > 255 || wide == u"." || wide == u"..") return false;
  for (char16_t c : wide) {
    if (IsForbidden(c)) return false;
  }
  return wide.back() != u'.' && wide.back() != u' ';
}

ImagePathFault CheckImageItemPath(std::string_view relative) {
  const std::vector<std::string_view> parts = PartsOf(relative);
  for (std::string_view part : parts) {
    if (!ImageStorableName(part)) return ImagePathFault::kBadName;
  }
  if (parts.size() > kMaxImageFolderDepth + 1) return ImagePathFault::kTooDeep;
  return ImagePathFault::kNone;
}

std::size_t FindImageCaseClash(const std::vector<std::string>& relatives) {
  // Every folder and file the paths name, by its folded path, with the
  // path as written.
  std::map<std::u16string, std::string> named;
  for (std::size_t i = 0; i < relatives.size(); ++i) {
    std::string exact;
    for (std::string_view part : PartsOf(relatives[i])) {
      if (!exact.empty()) exact += '\\';
      exact.append(part);
      const auto [it, added] = named.emplace(FoldedAscii(exact), exact);
      if (!added && it->second != exact) return i;
    }
  }
  return std::string::npos;
}

}  // namespace velk
