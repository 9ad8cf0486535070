#include "image/image_description.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/debug_out.h"
#include "platform/paths.h"

namespace {

bool HoldsLineBreak(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

}  // namespace

int WriteImageDescription(const char* descriptionPath, std::int32_t fatType, const char* imagePath,
                          const char* rootPath, std::uint32_t size) {
  if (descriptionPath == nullptr || imagePath == nullptr || rootPath == nullptr) return 0;
  const std::string path = plat::NativePath(descriptionPath);
  std::remove(path.c_str());
  if (HoldsLineBreak(imagePath) || HoldsLineBreak(rootPath)) {
    plat::DebugPrintf("WriteImageDescription: a path holds a line break; no description written");
    return 0;
  }
  std::string text;
  text += "[system]\r\nver=100\r\ndate=2009-7-03\r\nID=5e0b3f92-a7d4-4b18-86c3-d2e94f170a6c\r\n";
  text += "[fsinfo]\r\ndisccnt=1\r\ndisc0=c\r\n";
  text += "[c]\r\ndisc=c\r\n";
  text += std::string("fsname=") + imagePath + "\r\n";
  if (fatType == 1)
    text += "format=fat16\r\n";
  else if (fatType == 2)
    text += "format=fat32\r\n";
  char number[16];
  std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(size));
  text += std::string("size=") + number + "\r\n";
  text += "attr=0\r\nrootcnt=1\r\n";
  text += std::string("root0=") + rootPath + "\r\n";
  // A work file that lives for one build: it is written plainly, without
  // flushing it to the disk, and a file cut short is removed so that the
  // builder finds none rather than half of one.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (file != nullptr) written = std::fclose(file) == 0 && written;
  if (!written) {
    std::remove(path.c_str());
    plat::DebugPrintf("WriteImageDescription: cannot write %s", path.c_str());
  }
  return 0;
}
