/*
 * Turns a list load error into the operator's message: the fault picks a reason from the language
 * table, and that reason and the path are then formatted into a lead text from the same table.
 */
#include "ids/list_load_text.h"

#include "config/lang_format.h"
#include "config/lang_table.h"

namespace velk {
namespace {

std::string ReasonText(const ListLoadError& error) {
  // Only the texts for a NUL, another control character and an overlong entry show the line
  // number; the rest do without it.
  const auto line = static_cast<long long>(error.line);
  switch (error.fault) {
    case ListLoadFault::kMissing:
      return GetLangString(kTextListMissing);
    case ListLoadFault::kDenied:
      return GetLangString(kTextListDenied);
    case ListLoadFault::kNotRegular:
      return GetLangString(kTextListNotRegular);
    case ListLoadFault::kEmpty:
      return GetLangString(kTextListEmpty);
    case ListLoadFault::kTooLarge:
      return GetLangString(kTextListTooLarge);
    case ListLoadFault::kHalfUnit:
      return GetLangString(kTextListHalfUnit);
    case ListLoadFault::kNulCharacter:
      return FormatLangText(GetLangString(kTextListNul), {line});
    case ListLoadFault::kBinary:
      return FormatLangText(GetLangString(kTextListBinary), {line});
    case ListLoadFault::kLineTooLong:
      return FormatLangText(GetLangString(kTextListLineTooLong),
                            {line, static_cast<long long>(kMaxIdLength)});
    // Both faults leave the switch for the general text below, as would a value outside the enum,
    // so no error yields an empty reason here.
    case ListLoadFault::kNone:
    case ListLoadFault::kUnreadable:
      break;
  }
  return GetLangString(kTextListUnreadable);
}

}  // namespace

std::string ListLoadFailureText(std::string_view path, const ListLoadError& error) {
  // The lead is copied before the reason is looked up: both live in the
  // table's one buffer.
  const std::string lead = GetLangString(kTextListNotLoaded);
  const std::string reason = ReasonText(error);
  return FormatLangText(lead, {path, reason});
}

}  // namespace velk
