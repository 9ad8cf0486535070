// Lines the headless station prints that the tests of the running station
// wait for (what the operator would see, as --headless prints it).
#pragma once

#include <string>

namespace velk::test {

// A device arrived (the log replaced with the new-device text).
inline const std::string kArrivedLine = "log text replace 检测到新设备";

// The headless lines of a successful burn's summary and of a successful
// read-back start with these.
inline const std::string kSummaryLine = "log green replace 烧写完成:\\r\\n";
inline const std::string kReadLine = "log green replace 读取成功:\\r\\n";
inline const std::string kBurnFailedLine = "log red append 烧写失败.";

}  // namespace velk::test
