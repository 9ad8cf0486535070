// The red texts that tell the operator what of velkids.ini and velksn.lan
// the station does not read.
#include "config/ini_parasor.h"
#include "config/lang_format.h"
#include "config/settings.h"
#include "config/station_texts.h"
#include "config/text_file.h"
#include "platform/codepage.h"

namespace velk {
namespace {

const char* SectionOfMode(std::int32_t mode) {
  const char* section = ItemSectionOf(mode);
  return section != nullptr ? section : "";
}

std::string WhyUnread(const ConfigProblem& p) {
  switch (p.kind) {
    case ConfigProblemKind::kNoEquals:
      return LangText(kTextConfigNoEquals);
    case ConfigProblemKind::kNoBracket:
      return LangText(kTextConfigNoBracket);
    case ConfigProblemKind::kTooFewFields:
      return FormatLangText(LangText(kTextConfigFewFields), {static_cast<long long>(p.limit)});
    case ConfigProblemKind::kTooManyFields:
      return FormatLangText(LangText(kTextConfigManyFields), {static_cast<long long>(p.limit)});
    case ConfigProblemKind::kUnknownKind:
      return FormatLangText(LangText(kTextConfigUnknownKind), {p.fieldText});
    case ConfigProblemKind::kNotANumber:
      return FormatLangText(LangText(kTextConfigNotANumber),
                            {static_cast<long long>(p.field), p.fieldText});
    case ConfigProblemKind::kFieldTooLong:
      return FormatLangText(LangText(kTextConfigFieldTooLong),
                            {static_cast<long long>(p.field), static_cast<long long>(p.limit)});
    case ConfigProblemKind::kOtherModeSection:
      break;
  }
  return {};
}

// The encoding a file was taken to be in, in the operator's language.
std::string EncodingName(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::kUtf16BeMark:
      return LangText(kTextEncodingUtf16Be);
    case TextEncoding::kUtf16LeMark:
      return LangText(kTextEncodingUtf16Le);
    case TextEncoding::kUtf16Le:
      return LangText(kTextEncodingUtf16LeNoMark);
    case TextEncoding::kUtf8Mark:
      return LangText(kTextEncodingUtf8Mark);
    case TextEncoding::kUtf8:
      return LangText(kTextEncodingUtf8);
    case TextEncoding::kSevenBit:
      return LangText(kTextEncodingAscii);
    case TextEncoding::kAnsi:
      break;
  }
  return LangText(kTextEncodingCodePage);
}

}  // namespace

std::string ConfigProblemText(const ConfigProblem& p) {
  if (p.kind == ConfigProblemKind::kOtherModeSection) {
    return WrapForLog(FormatLangText(LangText(kTextConfigOtherSection),
                                     {p.section, static_cast<long long>(p.line),
                                      static_cast<long long>(p.limit), SectionOfMode(p.limit)}));
  }
  // The line and the reason on lines of their own, never broken.
  const std::string lead =
      FormatLangText(LangText(kTextConfigLineUnread), {p.section, static_cast<long long>(p.line)});
  // The built-in lead ends its first line in CR LF, one from a language
  // file in LF alone.
  std::string head = lead.substr(0, lead.find('\n'));
  if (!head.empty() && head.back() == '\r') head.pop_back();
  std::string text = WrapForLog(head) + "\r\n";
  text += p.text + "\r\n" + WrapForLog(WhyUnread(p));
  return text;
}

std::string UnreadableFileText(const std::string& path, int read, std::size_t line,
                               TextEncoding encoding) {
  const auto number = static_cast<long long>(line);
  const std::string why =
      read == kIniUnspellable
          ? FormatLangText(LangText(kTextFileNotSpelled),
                           {number, static_cast<long long>(plat::ActiveCodePage())})
      : read == kIniNul
          ? FormatLangText(LangText(kTextFileTextAfterNul), {number})
          : FormatLangText(LangText(kTextFileNotText), {number, EncodingName(encoding)});
  return WrapForLog(LangText(kTextFileUnreadable)) + "\r\n" + path + "\r\n" + WrapForLog(why);
}

}  // namespace velk
