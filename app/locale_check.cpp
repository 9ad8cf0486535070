#include "app/locale_check.h"

#include <cstdlib>

#include "platform/codepage.h"

namespace velk {

std::string LocaleWarningText() {
  // The caption of the burn button stands for every built-in text.
  const char* sample = "烧写";
  if (plat::AnsiToUtf8(plat::Utf8ToAnsi(sample)) == sample) return {};
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (!locale.empty()) locale += ", ";
    locale += std::string(name) + "=" + (value != nullptr ? value : "(unset)");
  }
  return "The station's texts cannot be shown in this locale (" + locale + ", code page " +
         std::to_string(plat::ActiveCodePage()) +
         "): they appear as ???. Start the station with a UTF-8 or GBK locale, for example "
         "LANG=C.UTF-8 or LANG=zh_CN.UTF-8, or set VELKSN_CODEPAGE=65001 (UTF-8) or "
         "VELKSN_CODEPAGE=936 (GBK).";
}

}  // namespace velk
