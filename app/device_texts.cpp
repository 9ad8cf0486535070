/*
 * Builds log texts about a device from a translated sentence, joining the path after the wrapping
 * so that WrapForLog never sees it.
 */
#include "app/device_texts.h"

#include "config/lang_format.h"
#include "config/station_texts.h"
#include "device/transport_interface.h"

namespace velk {

std::string UnopenedDeviceText(const std::string& path, std::int32_t result) {
  std::string text;
  if (result == ZUB_ERROR_ACCESS) {
    text = WrapForLog(LangText(kTextDeviceAccessDenied));
  } else if (result == ZUB_ERROR_BUSY) {
    text = WrapForLog(LangText(kTextDeviceBusy));
  } else {
    text = WrapForLog(
        FormatLangText(LangText(kTextDeviceOpenFailed), {static_cast<long long>(result)}));
  }
  return text + "\r\n" + path;
}

std::string SameUnitBackText(const std::string& path, const UnitIdentity& identity) {
  std::string text = WrapForLog(LangText(kTextSameUnitBack)) + "\r\n" + path;
  // rfind from position 0 can match only at the start, which makes this a prefix test. An empty
  // identity adds no blank line.
  if (path.rfind(ZUB_PATH_USB, 0) == 0 && !identity.text.empty()) text += "\r\n" + identity.text;
  return text;
}

}  // namespace velk
