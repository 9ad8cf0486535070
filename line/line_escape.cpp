/*
 * Escapes text for HTML, JSON and Prometheus labels. Each walks the text, decodes one character at
 * a time with SequenceAt and offers it to the escape function of the context, copying it unchanged
 * when that declines. Broken bytes are replaced before an escape function sees them, so those
 * functions deal with valid code points only.
 */
#include "line/line_escape.h"

#include <cstdint>
#include <cstdio>

namespace velk::line {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at text[pos], 0 when the
// bytes there are none (overlong, a surrogate, beyond U+10FFFF, cut short).
std::size_t SequenceAt(std::string_view text, std::size_t pos, std::uint32_t& code) {
  // Indexes from pos, which the caller keeps inside the text. Later bytes are read only after the
  // length check below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  // The smallest code that needs this many bytes. It exposes overlong forms: C0 80 decodes to 0,
  // below the 0x80 of two bytes.
  std::uint32_t min = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (pos + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 0xE9.
    code = (code << 6) | (byte(i) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Calls escape(out, code) for each character; appends the characters it
// declines (false) as they are.
template <typename Escape>
std::string Each(std::string_view text, Escape escape) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    std::uint32_t code = 0;
    const std::size_t length = SequenceAt(text, pos, code);
    if (length == 0) {
      out += kReplacement;
      // Moves on by one byte only, so a cut-short sequence does not swallow what follows: in C3
      // "<" the "<" is still seen and escaped.
      ++pos;
      continue;
    }
    // An escape function that returns false must have appended nothing, or its output would stand
    // beside the original character.
    if (!escape(out, code)) out.append(text.substr(pos, length));
    pos += length;
  }
  return out;
}

bool HtmlCharacter(std::string& out, std::uint32_t code) {
  switch (code) {
    case '&':
      out += "&amp;";
      return true;
    case '<':
      out += "&lt;";
      return true;
    case '>':
      out += "&gt;";
      return true;
    case '"':
      out += "&quot;";
      return true;
    case '\'':
      out += "&#39;";
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string HtmlText(std::string_view text) { return Each(text, HtmlCharacter); }

std::string HtmlAttribute(std::string_view text) {
  return Each(text, [](std::string& out, std::uint32_t code) {
    if (code == '`') {
      out += "&#96;";
      return true;
    }
    if (code == '=') {
      out += "&#61;";
      return true;
    }
    return HtmlCharacter(out, code);
  });
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  out += Each(text, [](std::string& o, std::uint32_t code) {
    if (code == '"' || code == '\\') {
      o += '\\';
      o += static_cast<char>(code);
      return true;
    }
    if (code < 0x20 || code == '<' || code == '>' || code == '&' || code == 0x2028 ||
        code == 0x2029 || code == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(code));
      o += hex;
      return true;
    }
    return false;
  });
  out += '"';
  return out;
}

std::string MetricLabel(std::string_view text) {
  // A raw line feed would end the sample's line and a raw quote the label; other control
  // characters pass unchanged.
  return Each(text, [](std::string& out, std::uint32_t code) {
    if (code == '\\')
      out += "\\\\";
    else if (code == '"')
      out += "\\\"";
    else if (code == '\n')
      out += "\\n";
    else
      return false;
    return true;
  });
}

}  // namespace velk::line
