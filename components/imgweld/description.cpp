/*
 * Turns the text of an image description into a Description, stopping at the first bad value with
 * a reason in why. The disc0 key of section fsinfo names the section that the other keys are read
 * from. out is filled step by step, so after a false return it may hold a mix of new and old
 * fields.
 */
#include "components/imgweld/description.h"

#include <utility>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace imgweld {

namespace {

bool ParseUnsigned(const std::string& text, std::uint64_t max, std::uint64_t& out) {
  if (text.empty() || text.size() > 20) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value never passes max or wraps: with max 64, "65" is refused
    // at the 5 because 6 > (64 - 5) / 10 = 5, while "64" passes. max must be at least 9, or max -
    // digit could wrap.
    if (value > (max - digit) / 10) return false;
    value = value * 10 + digit;
  }
  out = value;
  return true;
}

}  // namespace

bool ParseDescription(const std::string& text, Description& out, std::string& why) {
  std::string discName;
  if (!plat::FindProfileValue(text, "fsinfo", "disc0", discName) || discName.empty())
    discName = "c";
  // A key that is missing or empty counts as not given.
  auto value = [&](const char* key, std::string& to) {
    std::string found;
    if (!plat::FindProfileValue(text, discName, key, found) || found.empty()) return false;
    to = std::move(found);
    return true;
  };
  std::string text2;
  if (!value("fsname", text2)) {
    why = "the description names no image file (\"fsname\" in [" + discName + "])";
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
    const std::string format = plat::FoldLower(text2);
    if (format == "fat12")
      out.type = fat::TypeRequest::kFat12;
    else if (format == "fat16")
      out.type = fat::TypeRequest::kFat16;
    else if (format == "fat32")
      out.type = fat::TypeRequest::kFat32;
    else {
      why = "unknown format \"" + text2 + "\" (fat12, fat16 or fat32)";
      return false;
    }
  }
  std::uint64_t count = 1;
  // Without rootcnt, count stays 1 and only root0 is read.
  if (value("rootcnt", text2) && (!ParseUnsigned(text2, 64, count) || count == 0)) {
    why = "the root count \"" + text2 + "\" is not a number from 1 to 64";
    return false;
  }
  out.roots.clear();
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::string key = "root" + std::to_string(i);
    // The keys must run without a gap: a count of 3 needs root0, root1 and root2.
    if (!value(key.c_str(), text2)) {
      why = "the description gives no \"" + key + "\" folder";
      return false;
    }
    out.roots.push_back(plat::NativePath(text2));
  }
  return true;
}

}  // namespace imgweld
