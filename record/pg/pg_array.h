// Arrays passed to the pool's functions as one parameter each, in
// PostgreSQL's array text form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velk::record::pg {

// A text[] literal: each element quoted, with '"' and '\' escaped, so that
// no value can end the array or an element early.
inline std::string TextArray(const std::vector<std::string>& values) {
  std::string literal = "{";
  for (const std::string& v : values) {
    if (literal.size() > 1) literal += ',';
    literal += '"';
    for (const char c : v) {
      if (c == '"' || c == '\\') literal += '\\';
      literal += c;
    }
    literal += '"';
  }
  return literal + "}";
}

// A boolean[] literal.
inline std::string BoolArray(const std::vector<bool>& values) {
  std::string literal = "{";
  for (const bool v : values) {
    if (literal.size() > 1) literal += ',';
    literal += v ? 't' : 'f';
  }
  return literal + "}";
}

// A bigint[] literal.
inline std::string IdArray(const std::vector<std::int64_t>& ids) {
  std::string literal = "{";
  for (const std::int64_t id : ids) {
    if (literal.size() > 1) literal += ',';
    literal += std::to_string(id);
  }
  return literal + "}";
}

}  // namespace velk::record::pg
