// Filling the placeholders of operator texts. A text may come from the
// language file, so it is never handed to printf as a format: only the
// placeholders the caller supplies values for are filled, in order, and
// everything else (a lone '%', a placeholder without a value, "%n") stays
// as written.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace velk {

using LangArg = std::variant<std::string_view, long long>;

// Replaces "%%" by '%' and each "%s" or "%d" (also "%u", "%i", "%ld" and
// "%lu") by the next argument: a text as it is, a number in decimal. A
// placeholder without an argument left is copied as written; multi-byte
// characters are stepped over whole, so a trail byte is never read as '%'.
std::string FormatLangText(std::string_view text, std::initializer_list<LangArg> args);

// A fixed operator text written in UTF-8, in the ANSI code page.
std::string StationText(const char* utf8);

}  // namespace velk
