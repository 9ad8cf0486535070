#include "config/lang_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "config/ini_parasor.h"
#include "config/station_texts.h"
#include "config/text_file.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace velk {
namespace {

// Kept in UTF-8 here and converted to the ANSI code page when looked up, so
// that a GBK station shows the same characters as a UTF-8 one.
struct BuiltIn {
  unsigned number;
  const char* utf8;
};

constexpr BuiltIn kBuiltIn[] = {
    {130, "Load IDS file Error."},
    {131, "递增"},
    {132, "数据项 %s 已经用完，请分配好后再继续烧写"},
    {133, "Mac 数据不正确，请确认后再烧录"},
    {134, "%s 数据不符合规格%s"},
    {135, "烧写完成:\r\n"},
    {136, "设置标志位失败\n"},
    {137, "成功烧写"},
    {138, "烧写失败."},
    {139, "检测到新设备"},
    {140, "读取失败. 返回:%d"},
    {141, "ID列表文件模式"},
    {142, "扫描模式"},
    {143, "自动递增"},
    {144, "写数据"},
    {145, "读数据"},
    {146, "输入选项"},
    {147, "输出信息"},
    {148, "操作选项"},
    {149, "烧写"},
    {150, "设置禁读标志位"},
    {151, "自动"},
    {152, "清除消息"},
    {153, "关闭"},
    {154, "设备弹出"},
    {kTextReadButton, "读取"},
    {kTextReadComplete, "读取成功:\r\n"},
    {kTextSiblingToolsRunning, "请确认以下工具是否已经关闭 \n \n OrvaneUSBPro \n OrvaneSuit "},
    // A list file that does not load: the lead with the path and the reason
    // on lines of their own, then the reasons.
    {kTextListNotLoaded, "ID 列表文件无法读取:\r\n%s\r\n%s"},
    {kTextListMissing, "文件不存在"},
    {kTextListDenied, "没有读取权限"},
    {kTextListNotRegular, "不是普通文件"},
    {kTextListUnreadable, "读取出错"},
    {kTextListEmpty, "文件为空"},
    {kTextListTooLarge, "文件过大 (4 GiB 或以上)"},
    {kTextListHalfUnit, "UTF-16 文本不完整 (末尾缺半个字符)"},
    {kTextListNul, "第 %d 行含有 NUL 字节"},
    {kTextListBinary, "二进制内容 (第 %d 行含有控制字符)"},
    {kTextListLineTooLong, "第 %d 行超过 %d 字节"},
    // Burns refused before anything is sent.
    {kTextNoItems, "velkids.ini 中没有配置数据项, 未烧写"},
    {kTextImageNameRefused,
     "数据项 %s 的文件 %s 不能存入镜像 (FAT 不允许的名称), 请检查 velkids.ini 的 path 和文件名"},
    {kTextImageNameClash,
     "数据项 %s 的文件 %s 与另一数据项的文件名只差大小写, 镜像中无法并存, 请检查 velkids.ini 的 "
     "path 和文件名"},
    {kTextImageTooDeep,
     "数据项 %s 的文件 %s 的目录超过 %d 层, 镜像无法存放, 请检查 velkids.ini 的 path 和文件名"},
};

constexpr std::size_t kNameRead = 260;  // at most 259 bytes per read

// Reads the file as the platform's profile reading does, but in the
// encoding the file is in; a file that cannot be read as text gives the
// default. Returns the number of bytes copied into buffer.
std::size_t ReadLanguageValue(const char* section, const char* key, char* buffer, std::size_t size,
                              const std::string& file) {
  std::string value;
  std::string bytes;
  DecodedText decoded;
  if (plat::ReadWholeFile(file, bytes)) {
    const int read = DecodeTextFile(bytes, decoded);
    if (read == kTextFileOk || read == kTextFileUnspellable) {
      plat::FindProfileValue(decoded.ansi, section, key, value);
    }
  }
  return plat::CopyBounded(buffer, size, value);
}

// Replaces each two-character sequence backslash-n by a line feed, stepping
// over double-byte characters whose trail byte is a backslash.
void ExpandLineFeeds(char* text) {
  const std::string_view in(text);
  std::string out;
  out.reserve(in.size());
  std::size_t pos = 0;
  while (pos < in.size()) {
    if (in[pos] == '\\' && pos + 1 < in.size() && in[pos + 1] == 'n') {
      out += '\n';
      pos += 2;
      continue;
    }
    const std::size_t len = plat::CharLength(in.substr(pos));
    out.append(in, pos, len);
    pos += len;
  }
  std::memcpy(text, out.c_str(), out.size() + 1);  // never longer than the input
}

}  // namespace

std::string BuiltInLangString(unsigned number) {
  for (const BuiltIn& b : kBuiltIn) {
    if (b.number == number) {
      return plat::ActiveCodePage() == plat::kCodePageUtf8 ? std::string(b.utf8)
                                                           : plat::Utf8ToAnsi(b.utf8);
    }
  }
  if (const char* own = StationTextUtf8(number)) {
    return plat::ActiveCodePage() == plat::kCodePageUtf8 ? std::string(own) : plat::Utf8ToAnsi(own);
  }
  return {};
}

std::vector<unsigned> BuiltInLangNumbers() {
  std::vector<unsigned> numbers;
  for (const BuiltIn& b : kBuiltIn) numbers.push_back(b.number);
  for (unsigned n : StationTextNumbers()) numbers.push_back(n);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

LangTable::LangTable(const char* path) : filePath_(path != nullptr ? path : "") {
  if (filePath_.empty() || filePath_ == " ") return;
  const std::string file = plat::NativePath(filePath_);
  if (!plat::PathExists(file)) return;

  std::string bytes;
  DecodedText decoded;
  if (plat::ReadWholeFile(file, bytes)) {
    // A file of several languages may hold characters this code page
    // cannot spell in the sections of the others: only bytes that are not
    // text refuse it.
    const int read = DecodeTextFile(bytes, decoded);
    if (read == kTextFileMalformed || read == kTextFileNul) {
      readResult_ = read == kTextFileNul ? kIniNul : kIniMalformed;
      failedLine_ = decoded.line;
      encoding_ = decoded.encoding;
      return;
    }
  }
  char text[kNameRead] = {};
  if (ReadLanguageValue("Option", "Option", text, sizeof text, file) == 0) return;
  std::string codePage(plat::Trim(text));
  if (codePage.empty() || codePage == "0") codePage = std::to_string(plat::OemCodePage());

  char name[kNameRead] = {};
  std::size_t count = ReadLanguageValue("Option", codePage.c_str(), name, sizeof name, file);
  section_ = std::string(plat::Trim(name));
  if (section_.empty()) {
    count = ReadLanguageValue("Option", "1250", name, sizeof name, file);
    section_ = std::string(plat::Trim(name));
  }
  status_ = static_cast<std::int32_t>(count);
}

const char* LangTable::Lookup(unsigned number) {
  // One buffer per thread: a gang slot's worker looks texts up while the
  // window thread does, and each reads the text it asked for.
  thread_local char result[kLookupSize];
  std::lock_guard<std::mutex> lock(mutex_);
  std::memset(result, 0, sizeof result);
  if (status_ != 0) {
    char key[16];
    std::snprintf(key, sizeof key, "%u", number);
    ReadLanguageValue(section_.c_str(), key, result, sizeof result, plat::NativePath(filePath_));
    ExpandLineFeeds(result);
  }
  if (result[0] == '\0') plat::CopyBounded(result, BuiltInLangString(number));
  return result;
}

LangTable* GetLangTable(const char* path) {
  static LangTable table(path);
  return &table;
}

const char* GetLangString(unsigned number, LangTable* table) {
  return (table != nullptr ? table : GetLangTable())->Lookup(number);
}

}  // namespace velk
