#include "workflow/read_back.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "config/lang_format.h"
#include "config/lang_table.h"
#include "config/settings.h"
#include "device/connection.h"
#include "device/device_control.h"
#include "platform/codepage.h"
#include "platform/debug_out.h"
#include "platform/paths.h"
#include "workflow/image_transfer.h"
#include "workflow/read_back_record.h"

namespace velk {

namespace {

// An item file larger than this cannot lie in an image the read-back
// fetches; a directory entry that claims more is damaged.
constexpr std::uint32_t kMaxItemFile = kMaxStoredImage;
constexpr std::uint32_t kCopyPiece = 16 * 1024;

class ReadBack {
 public:
  explicit ReadBack(StationHost& station)
      : station_(station), fs_(station.FileSystem()), session_(station.Device()) {}
  // Covers the early returns of ReadItems; its normal end sets volume_ back to 0, so the volume is
  // not closed twice.
  ~ReadBack() {
    if (fs_ != nullptr && volume_ != 0) fs_->CloseVolume(volume_);
  }
  // A copy would hold the same volume handle and close it a second time.
  ReadBack(const ReadBack&) = delete;
  ReadBack& operator=(const ReadBack&) = delete;

  int Run();

 private:
  // Hands the code back so that a caller can report and return in one statement.
  int FailureExit(int code) {
    station_.AppendLog(FormatLangText(GetLangString(kTextReadFailed), {code}).c_str(), kLogRed,
                       true);
    return code;
  }
  void Notice(const std::string& text) {
    station_.AppendLog(text.c_str(), station_.Window().WindowTextColour(), false);
  }
  int FetchImage(const char* imagePath);
  int ReadItems(const char* imagePath, const char* itemPath);

  StationHost& station_;
  const FSOpFun* fs_;
  DeviceSession& session_;
  VelkVolume volume_ = 0;
};

int ReadBack::FetchImage(const char* imagePath) {
  const std::string native = plat::NativePath(imagePath);
  std::remove(native.c_str());
  std::FILE* file = std::fopen(native.c_str(), "w+b");
  if (file == nullptr) return kReadImageNotWritten;
  // Without a transport nothing can be read; nothing stale is written.
  if (session_.transport == nullptr) {
    std::fclose(file);
    return FailureExit(kReadChunk0Failed);
  }
  auto buffer = std::make_unique<TransferBuffer>();
  ReadFailure failure;
  int r = ReadImageFile(session_.transport, session_.current, file, *buffer, failure);
  // Closing flushes buffered data, so a full disk may show only here. An earlier read failure
  // keeps its own code.
  if (std::fclose(file) != 0 && r == 0) r = kReadImageNotWritten;
  switch (r) {
    case 0:
      return 0;
    case kReadImageNotWritten:
      return r;
    case kReadChunk0Failed:
      Notice(FormatLangText("Read Error %d", {failure.result}));
      break;
    case kReadChunkFailed:
      Notice(FormatLangText("Read Error . Index = %d , Sec Pos = %d , Error Line %d\r\n",
                            {failure.chunk, failure.sector, failure.result}));
      break;
    default:
      break;
  }
  return FailureExit(r);
}

int ReadBack::Run() {
  char imagePath[plat::kMaxPath];
  char itemPath[plat::kMaxPath];
  if (station_.WorkFilePath("tmp.data", imagePath) == 0 ||
      station_.WorkFilePath("readitem.txt", itemPath) == 0) {
    return kReadImageNotWritten;
  }
  if (const int r = FetchImage(imagePath); r != 0) return r;
  if (const int r = ReadItems(imagePath, itemPath); r != 0) return r;

  std::string text = GetLangString(kTextReadComplete);
  for (const ReadItem& item : station_.Config().readItems) {
    text.append(item.name).append(":").append(item.value).append("\r\n");
  }
  station_.AppendLog(text.c_str(), kLogGreen, true);
  if (const RecordWord word = ReadBackRecordWord(station_); !word.text.empty()) {
    station_.AppendLog(word.text.c_str(), word.colour, false);
  }

  if (station_.Config().settings.noRead == 1) {
    const std::int32_t r = session_.transport != nullptr
                               ? EZub_Dev_SetFlag(session_.transport, session_.current)
                               : kSetFlagNullHandle;
    if (r != 0) {
      station_.AppendLog(GetLangString(kTextSetFlagFailed), kLogRed, true);
      return FailureExit(0);
    }
  }
  return kReadOk;
}

// Stops at the first item that fails; items before it keep their newly read values in the
// configuration, though no success text is shown.
int ReadBack::ReadItems(const char* imagePath, const char* itemPath) {
  if (fs_ != nullptr) volume_ = fs_->OpenVolume(imagePath);
  const std::string itemNative = plat::NativePath(itemPath);
  for (ReadItem& item : station_.Config().readItems) {
    // If extraction then fails before creating the file, no text of an earlier item or run is left
    // under this name.
    std::remove(itemNative.c_str());
    if (ExtractItemFile(fs_, volume_, itemPath, item.path) != 0) {
      return FailureExit(kReadItemNotExtracted);
    }
    std::FILE* file = std::fopen(itemNative.c_str(), "rb");
    if (file == nullptr) return FailureExit(kReadItemNotOpened);
    // Up to the first zero byte; the value field takes 259 bytes of it, cut
    // on a character boundary (the bytes after them tell whether the last
    // character would be split).
    char bytes[kTextSize + 4];
    const std::size_t got = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    // fread adds no terminator, so the search for a zero byte is limited to the bytes read: the
    // five bytes "AB", 0, "CD" give the value "AB", and an empty file gives an empty value.
    plat::CopyBounded(item.value, std::string_view(bytes, strnlen(bytes, got)));
  }
  if (fs_ != nullptr && volume_ != 0) fs_->CloseVolume(volume_);
  volume_ = 0;
  return 0;
}

}  // namespace

int ReadDevice(StationHost& station) { return ReadBack(station).Run(); }

// After a failure midway the local file keeps the pieces already written, so only the result tells
// whether it is complete.
int ExtractItemFile(const FSOpFun* fs, VelkVolume volume, const char* localPath,
                    const char* innerPath) {
  if (fs == nullptr || localPath == nullptr || innerPath == nullptr) return kExtractNotOpened;
  VelkSecurityAttributes security{};
  const VelkFile file = fs->OpenFile(volume, innerPath, VELK_ACCESS_READ, VELK_SHARE_READ_WRITE,
                                     &security, VELK_OPEN_EXISTING, VELK_ATTRIBUTE_NORMAL, 0);
  if (file == 0 || file == VELK_INVALID_FILE) {
    plat::DebugWrite("m_pFSOpFun->OpenFile Failed\r\n");
    return kExtractNotOpened;
  }
  // The position at the end is the file's length; without the seek back, reading would start
  // there.
  const std::uint32_t length = fs->SeekFile(volume, file, 0, nullptr, VELK_SEEK_END);
  fs->SeekFile(volume, file, 0, nullptr, VELK_SEEK_BEGIN);
  int result = kExtractOk;
  std::FILE* out = nullptr;
  // Checked before the local file is opened, so a refused length leaves an existing one untouched.
  if (length == VELK_INVALID_POSITION || length > kMaxItemFile) {
    result = kExtractNotRead;
  } else if ((out = std::fopen(plat::NativePath(localPath).c_str(), "wb")) == nullptr) {
    result = kExtractNotWritten;
  } else {
    auto piece = std::make_unique<unsigned char[]>(kCopyPiece);
    std::uint32_t left = length;
    while (left > 0 && result == kExtractOk) {
      // A file of 40000 bytes is asked for as 16384, 16384 and 7232 when every read is full; a
      // shorter read only adds rounds.
      const std::uint32_t want = left < kCopyPiece ? left : kCopyPiece;
      const std::int32_t got = fs->ReadFile(volume, file, piece.get(), want);
      // Zero bytes before the length is reached counts as a failure, or the loop would never end;
      // more than was asked for would wrap the unsigned remainder.
      if (got <= 0 || static_cast<std::uint32_t>(got) > want) {
        result = kExtractNotRead;
      } else if (std::fwrite(piece.get(), 1, static_cast<std::size_t>(got), out) !=
                 static_cast<std::size_t>(got)) {
        result = kExtractNotWritten;
      } else {
        left -= static_cast<std::uint32_t>(got);
      }
    }
    if (std::fclose(out) != 0 && result == kExtractOk) result = kExtractNotWritten;
  }
  // Reached on every outcome once the inner file is open; the volume stays open for the caller.
  fs->CloseFile(volume, file);
  return result;
}

}  // namespace velk
