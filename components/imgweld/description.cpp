#include "components/imgweld/description.h"

#include <map>

#include "platform/codepage.h"
#include "platform/paths.h"

namespace imgweld {

namespace {

using Section = std::map<std::string, std::string>;

std::string Lower(std::string_view text) { return plat::FoldLower(text); }

std::map<std::string, Section> ParseProfile(const std::string& text) {
  std::map<std::string, Section> sections;
  Section* current = nullptr;
  std::size_t at = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) at = 3;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = plat::Trim(std::string_view(text).substr(at, end - at));
    at = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos) {
        current = nullptr;
        continue;
      }
      current = &sections[Lower(plat::Trim(line.substr(1, close - 1)))];
      continue;
    }
    const std::size_t eq = plat::FindChar(line, '=');
    if (current == nullptr || eq == std::string_view::npos) continue;
    const std::string key = Lower(plat::Trim(line.substr(0, eq)));
    // The first value of a key counts, as profile readers do.
    current->emplace(key, std::string(plat::Trim(line.substr(eq + 1))));
  }
  return sections;
}

bool ParseUnsigned(const std::string& text, std::uint64_t max, std::uint64_t& out) {
  if (text.empty() || text.size() > 20) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return false;
    value = value * 10 + digit;
  }
  out = value;
  return true;
}

}  // namespace

bool ParseDescription(const std::string& text, Description& out, std::string& why) {
  const auto sections = ParseProfile(text);
  std::string discName = "c";
  if (auto fsinfo = sections.find("fsinfo"); fsinfo != sections.end()) {
    if (auto disc = fsinfo->second.find("disc0"); disc != fsinfo->second.end() && !disc->second.empty()) {
      discName = disc->second;
    }
  }
  const auto disc = sections.find(Lower(discName));
  if (disc == sections.end()) {
    why = "the description has no section [" + discName + "]";
    return false;
  }
  const Section& keys = disc->second;
  auto value = [&](const char* key, std::string& to) {
    const auto it = keys.find(key);
    if (it == keys.end() || it->second.empty()) return false;
    to = it->second;
    return true;
  };
  std::string text2;
  if (!value("fsname", text2)) {
    why = "the description names no image file (\"fsname\")";
    return false;
  }
  out.imagePath = plat::NativePath(text2);
  if (!value("size", text2)) {
    why = "the description gives no volume size (\"size\")";
    return false;
  }
  if (!ParseUnsigned(text2, UINT64_C(0xFFFFFFFF), out.size) || out.size == 0) {
    why = "the volume size \"" + text2 + "\" is not a number of bytes from 1 to 4294967295";
    return false;
  }
  out.type = fat::TypeRequest::kBySize;
  if (value("format", text2)) {
    const std::string format = Lower(text2);
    if (format == "fat12") out.type = fat::TypeRequest::kFat12;
    else if (format == "fat16") out.type = fat::TypeRequest::kFat16;
    else if (format == "fat32") out.type = fat::TypeRequest::kFat32;
    else {
      why = "unknown format \"" + text2 + "\" (fat12, fat16 or fat32)";
      return false;
    }
  }
  std::uint64_t count = 1;
  if (value("rootcnt", text2) && (!ParseUnsigned(text2, 64, count) || count == 0)) {
    why = "the root count \"" + text2 + "\" is not a number from 1 to 64";
    return false;
  }
  out.roots.clear();
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::string key = "root" + std::to_string(i);
    if (!value(key.c_str(), text2)) {
      why = "the description gives no \"" + key + "\" folder";
      return false;
    }
    out.roots.push_back(plat::NativePath(text2));
  }
  return true;
}

}  // namespace imgweld
