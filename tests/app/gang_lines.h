// What the gang's line tests share: the headless slot lines a gang
// station prints, read until every slot named has ended, and the values
// the tests' lists hold.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "station_process.h"

namespace velk::test {

// Every slot's burn takes a few milliseconds on a quiet machine; a silent
// device takes the transport's time-out. The bound only keeps a broken
// station from holding the run.
inline constexpr int kGangTimeoutMs = 60000;

inline std::string Hex2(int byte) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", byte & 0xFF);
  return text;
}

inline std::string Mac(int k) { return "00:11:22:AA:BB:" + Hex2(k); }

// Reads slot lines until every slot named has ended (pass, fail or in
// doubt); the last line of each slot.
inline std::map<std::string, std::string> WaitForSlots(StationProcess& station,
                                                       const std::vector<std::string>& names,
                                                       std::vector<std::string>* order = nullptr) {
  std::map<std::string, std::string> ended;
  std::string line;
  while (ended.size() < names.size() && station.WaitFor("slot ", &line, kGangTimeoutMs)) {
    for (const char* word : {" pass", " fail", " in-doubt"}) {
      const std::size_t at = line.find(word);
      if (at == std::string::npos) continue;
      const std::string slot = line.substr(5, at - 5);
      if (ended.count(slot) == 0 && order != nullptr) order->push_back(slot);
      ended[slot] = line;
    }
  }
  return ended;
}

// "slot S-g1 pass SN:SN000003 MAC:00:11:22:AA:BB:03": the serial's number.
inline int SerialNumberIn(const std::string& line) {
  const std::size_t at = line.find("SN:SN");
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 5);
}

inline std::vector<std::string> Names(int n) {
  std::vector<std::string> names;
  for (int i = 1; i <= n; ++i) names.push_back("g" + std::to_string(i));
  return names;
}

}  // namespace velk::test
