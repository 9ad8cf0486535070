// Feeds arbitrary bytes to the INI reader as a file's content, under a
// single-byte, a double-byte and the UTF-8 code page: first through the
// decoding of the file's encoding, then every lookup and the writer on the
// result, and the encoding back into the file's own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/ini_parasor.h"
#include "config/text_file.h"
#include "platform/codepage.h"
#include "platform/debug_out.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    velk::SetIniMessageBox([](const char*) {});
    plat::SetDebugSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  static const unsigned kCodePages[] = {65001, 936, 950, 1252};
  plat::SetActiveCodePage(kCodePages[data[0] % 4]);
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  velk::DecodedText decoded;
  const int read = velk::DecodeTextFile(text, decoded);
  if (read == velk::kTextFileOk) {
    // Text that was read comes back as it was, once written in its encoding.
    const std::string again = velk::EncodeTextFile(decoded.ansi, decoded.encoding);
    if (again != text) __builtin_trap();
  }

  velk::IniParasor ini(nullptr);
  ini.Parse(read == velk::kTextFileOk ? std::string_view(decoded.ansi) : text);
  (void)ini.SectionLines("filelist");
  char buffer[velk::kTextSize];
  ini.GetOptionValue("mode", buffer);
  std::vector<std::string> values;
  ini.GetSectionValues("filelist", values);
  ini.SetSectionValue("filelist", 0, "a,b,char,c,1");
  ini.SetOptionValue("RW", "1");
  const std::string once = ini.Serialize();
  ini.Parse(once);
  (void)ini.Serialize();
  return 0;
}
