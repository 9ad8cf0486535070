// What the operator is told about an ID list file that did not load.
#pragma once

#include <string>
#include <string_view>

#include "ids/id_list.h"

namespace velk {

// The red log text for the list file at path (stored form, shown as it is)
// that did not load for error's reason: the lead, the path and the reason,
// each on a line of its own, in the ANSI code page; from the language
// table, so a language file may give other words.
std::string ListLoadFailureText(std::string_view path, const ListLoadError& error);

}  // namespace velk
