// Feeds arbitrary bytes to the list decoder as if they were a list file.
// The first byte picks the station's code page, so that the double-byte and
// UTF-8 conversions are reached as well as the single-byte one, and the size
// of the pieces the file reader takes, which must not change the result.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ids/id_list.h"
#include "config/text_encoding.h"
#include "ids/value_rules.h"
#include "platform/codepage.h"
#include "platform/debug_out.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    plat::SetDebugSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  static const unsigned kCodePages[] = {65001, 936, 1252, 950};
  plat::SetActiveCodePage(kCodePages[data[0] % 4]);
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  const velk::TextEncoding encoding = velk::DetectTextEncoding(bytes.data(), bytes.size());
  Check(velk::MarkLength(encoding) <= bytes.size());

  velk::IdList list;
  list.Append("OLD", 1);
  list.currentIndex = 3;
  const std::int32_t decoded = velk::DecodeIdList(bytes, list);

  // The same bytes as a file, read in small pieces.
  const int fd = memfd_create("list", MFD_CLOEXEC);
  Check(fd >= 0);
  Check(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  velk::IdList fromFile;
  const std::size_t piece = 2 + (data[0] >> 2) % 16;
  const std::int32_t loaded =
      velk::LoadIdListInPieces(fromFile, "/proc/self/fd/" + std::to_string(fd), piece);
  close(fd);
  Check(loaded == decoded);
  if (decoded == 0) {
    Check(list.size() == 1 && list.id(0) == "OLD" && list.currentIndex == 3);
    return 0;
  }
  Check(fromFile.size() == list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    Check(fromFile.id(i) == list.id(i));
  }
  Check(list.currentIndex == 0);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string_view id = list.id(i);
    Check(!id.empty() && id.size() <= velk::kMaxIdLength && list.used(i) == 0);
    Check(id.find_first_of(std::string_view("\r\n \t\0", 5)) == std::string::npos);
    Check(i == 0 || list.id(i - 1) != id);
  }

  // Hand out every entry once, as a run of burns would.
  std::string text;
  for (std::size_t i = 0; i < list.size(); ++i) {
    velk::TakeNextListValue(list, text);
    Check(text == list.id(i));
    list.setUsed(i, 1);
  }
  velk::TakeNextListValue(list, text);
  Check(text.empty());

  // The entries are the values the rules see in list mode.
  if (!list.empty()) {
    velk::IdItem item;
    plat::CopyBounded(item.value, list.id(0));
    plat::CopyBounded(item.pattern, list.id(list.size() - 1));
    (void)velk::CheckValueSpec(item);
    std::string mac(list.id(0));
    const std::size_t before = mac.size();
    if (velk::FormatMacValue(mac) == 1)
      Check(mac.size() == 17);
    else
      Check(mac.size() == before);
    std::string counter(list.id(list.size() - 1));
    velk::IncrementValue(16, counter);
    Check(counter.size() == list.id(list.size() - 1).size() &&
          counter.find('\0') == std::string::npos);
  }
  return 0;
}
