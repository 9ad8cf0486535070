/*
 * Builds operator messages from language table texts, laid out by WrapForLog, with values and
 * device paths added unwrapped on lines of their own. DuplicateText puts a ValueLine above
 * HolderText's answer, while both in-doubt texts start from InDoubtLead and differ only in the
 * advice that follows. Nothing here keeps state between calls.
 */
#include "record/record_texts.h"

#include "config/lang_format.h"
#include "config/station_texts.h"

namespace velk::record {

std::string ValueLine(const std::string& item, const std::string& value) {
  return item + ":" + value;
}

std::string HolderText(const Conflict& c) {
  // With attempt id 0 there is no holder to describe, so state, time and device path are left out.
  if (c.attemptId == 0) return WrapForLog(LangText(kTextHeldTwice));
  // Any state other than burned or in doubt is worded as reserved.
  unsigned id = kTextHeldReserved;
  if (c.state == AttemptState::kBurned) id = kTextHeldBurned;
  if (c.state == AttemptState::kInDoubt) id = kTextHeldInDoubt;
  return WrapForLog(FormatLangText(LangText(id), {c.time})) + "\r\n" + c.devicePath;
}

std::string DuplicateText(const Conflict& c) {
  return ValueLine(c.item, c.value) + "\r\n" + HolderText(c) + "\r\n" +
         WrapForLog(LangText(kTextNotRecordedNothingSent));
}

std::string ResultText(int result) {
  // Results 2101 to 2115 pick offsets 1 to 15, so 2103 gives 3; anything else, 0 and 2100
  // included, shares offset 12 with 2112.
  const unsigned offset =
      result > 2100 && result <= 2115 ? static_cast<unsigned>(result - 2100) : 12;
  return LangText(kTextJournalResult + offset);
}

std::string TextWithLines(const std::string& header, const std::vector<std::string>& lines) {
  std::string text = WrapForLog(header);
  for (const std::string& line : lines) text += "\r\n" + line;
  return text;
}

namespace {

std::string InDoubtLead(const std::string& devicePath, const std::vector<std::string>& valueLines) {
  std::string text = WrapForLog(LangText(kTextInDoubtAfterFailure)) + "\r\n" + devicePath;
  for (const std::string& line : valueLines) text += "\r\n" + line;
  return text;
}

}  // namespace

std::string InDoubtText(const std::string& devicePath, const std::vector<std::string>& valueLines,
                        bool fromPool) {
  std::string text = InDoubtLead(devicePath, valueLines);
  text += "\r\n" + WrapForLog(LangText(kTextInDoubtValuesKept));
  text += "\r\n" + WrapForLog(LangText(fromPool ? kTextInDoubtReleaseHint : kTextInDoubtVoidHint));
  return text;
}

std::string InDoubtUnrecordedText(const std::string& devicePath,
                                  const std::vector<std::string>& valueLines) {
  return InDoubtLead(devicePath, valueLines) + "\r\n" + WrapForLog(LangText(kTextInDoubtNoRecord));
}

}  // namespace velk::record
