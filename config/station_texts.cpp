/*
 * Holds the station's built-in operator texts in one constant table and lays finished texts out
 * for a log that does not wrap. StationTextUtf8 finds a row by its number and hands out UTF-8,
 * while LangText goes through the language table and gives text in the ANSI code page. WrapForLog
 * expects that code-page text: it cuts it at its own line breaks and passes each piece to
 * WrapLine, which measures whole characters and asks Closing whether one may begin a line.
 * Placeholders have to be filled in before the wrapping, because widths are counted on the bytes
 * handed over.
 */
#include "config/station_texts.h"

#include "config/lang_table.h"
#include "platform/codepage.h"

namespace velk {
namespace {

// One row of the table. The numbers have gaps (212 is followed by 214), so each row carries its
// own number and its position says nothing.
struct Text {
  unsigned number;
  // The literals carry no u8 prefix, so they are UTF-8 only when the compiler's execution
  // character set is UTF-8. They have static storage, so a pointer to one stays valid for the
  // whole run.
  const char* utf8;
};

// A number belongs in one row only: StationTextUtf8 returns the first match, while
// StationTextNumbers would list a second row as well. The kind and order of the placeholders are a
// contract with the code that fills them in: kTextConfigLineUnread, for one, takes %s, %d, %s, %s
// in that order. The journal rows are offsets, so result 2113 is 230 + 13 = row 243; 230 itself
// has no row.
constexpr Text kTexts[] = {
    {kTextInDoubtAfterFailure, "烧写在写入数据后失败，以下设备可能已有这些数据："},
    {kTextInDoubtValuesKept,
     "这些数据不再分配给其他设备。请将该设备放到一边检查；再次烧写它时会分配新的数据。"},
    {kTextInDoubtVoidHint,
     "设备上没有的数据，由主管用 VelkSN --journal-void 数据 --reason 原因 释放。"},
    {kTextInDoubtReleaseHint,
     "设备上没有的数据，由主管用 VelkSN --pool-release 数据 --reason 原因 放回 ID 池。"},
    {kTextSkippedHeld, "以下数据在烧写记录中已被使用（已烧写或待确认），已跳过："},
    {kTextTooManySkipped,
     "这次烧写已跳过 %d "
     "个烧写记录中已被使用的数据，可能载入了错误的列表文件或计数器被调回。未烧写；请检查列表文件或"
     "计数器后再继续烧写（上限由 velkids.ini 的 SkipLimit 设置）。"},
    {kTextScannedHeld, "扫描的数据在烧写记录中已被使用，请扫描另一个："},
    {kTextSharedHeld, "不递增的数据项的值在烧写记录中已被递增烧写使用，请修改后再烧写："},
    {kTextNotRecordedNothingSent, "未向设备发送任何数据。"},
    {kTextHeldBurned, "已于 %s 烧写到设备："},
    {kTextHeldInDoubt, "%s 开始的烧写未结束，待确认，设备："},
    {kTextHeldReserved, "正在烧写（开始于 %s），设备："},
    {kTextHeldTwice, "同一次烧写中两个数据项的值相同。"},
    {kTextRecoveredInDoubt, "上次运行时开始于 %s 的烧写未结束，以下设备可能已有这些数据："},
    {kTextRecoveredKept, "这些数据不再分配给其他设备；请检查该设备。"},
    {kTextRecoveredOtherMode,
     "该次烧写使用的是另一种数据来源模式；这些数据再次出现时会被拒绝。请检查该设备。"},
    {kTextJournalUnavailable,
     "不烧写任何设备；在 velkids.ini 的 option 段设置 Journal=0 可关闭烧写记录。"},
    {kTextPoolUnavailable, "在 velkids.ini 的 pool 选项修正之前不烧写任何设备。"},
    {kTextPoolNothingSent, "未向设备发送任何数据，也不会从其他来源取数据；下次烧写时重新连接。"},
    {kTextPoolNotReady, "ID 池可用之前不烧写；每次烧写时都会重试，绝不从其他来源取数据。"},
    {kTextPoolValueUnspellable, "ID 池的数据无法用本机的代码页表示或太长，已放回 ID 池："},
    {kTextPoolNotTaken, "这次烧写的数据不是从 ID 池取得的。"},
    {kTextListPathTooLong,
     "数据项 %s 的列表文件路径太长（%d 字节，最多 %d 字节），无法保存；请选择路径较短的文件："},
    {kTextPoolNoList,
     "本工位的数据来自 ID 池：列表文件用 VelkSN --pool-import 数据项 文件 导入 ID 池。"},
    {kTextImageBuildFailed, "生成镜像失败, 返回:%d"},
    {kTextVerifyMismatch, "校验失败: 设备在扇区 %d 存储的数据与写入的不同, 未设置标志, 未结束烧写"},
    {kTextVerifyReadFailed, "校验失败: 回读扇区 %d 出错, 返回:%d, 未设置标志, 未结束烧写"},
    {kTextProgressNotSaved,
     "进度未能保存到 velkids.ini! 程序重启后可能再次分配已烧写的数据, 请检查后再继续"},
    {kTextStagingRefused, "数据项 %s 的文件不在暂存目录内, 请检查 velkids.ini 的 path 和文件名"},
    {kTextFileNotWritten, "数据项 %s 的文件无法写入暂存目录"},
    {kTextStationClaimed,
     "另一个工位以相同的工位名连接着 ID 池，本工位不烧写。工位名和对方的地址："},
    {kTextStationClaimedNoAddress,
     "另一个工位以相同的工位名连接着 ID 池，本工位不烧写（本登录无法读取对方的地址）。工位名："},
    {kTextStationNameHint, "请在 velkids.ini 的 station= 中给每个工位不同的名字。"},
    {kTextStationClaimedOwnSession,
     "本工位之前的连接仍占用着 ID 池中的工位名，本工位暂不烧写。工位名和占用者："},
    {kTextStationClaimedOwnHint, "服务器发现该连接已断开后会将其结束；请稍后重新烧写。"},
    {kTextPoolLow, "ID 池中以下数据项的可用数据少于 %d 个（数据项：剩余个数）："},
    {kTextPoolLowHint, "请主管尽快用 VelkSN --pool-import 导入更多数据。"},
    {kTextSlotLineUnread,
     "velkids.ini 第 %d 行（[slots] 段）无法读取（应为 名称=port:端口路径、名称=serial:序列号 或 "
     "名称=sim:模拟设备名，名称只含字母、数字、- 和 _，不重复）。多槽位不启动，不烧写任何设备："},
    {kTextSlotsNone, "velkids.ini 的 [slots] 段没有槽位。多槽位不启动，不烧写任何设备。"},
    {kTextGangNeedsRecord,
     "多槽位烧写需要烧写记录，才能保证每个数据只烧写到一个设备上。烧写记录已关闭或无法打开，多槽位"
     "不启动，不烧写任何设备。"},
    {kTextGangNoScan,
     "多槽位不支持扫描模式：扫描的数据无法对应到槽位。多槽位不启动，不烧写任何设备。"},
    {kTextUnitNotPermitted, "设备 %s（端口 %s）不在任何槽位上，不烧写。"},
    {kTextTileEmpty, "空闲"},
    {kTextTileDetected, "已连接"},
    {kTextTileBurning, "烧写 %d/%d"},
    {kTextTileVerifying, "校验 %d/%d"},
    {kTextTilePass, "通过"},
    {kTextTileFail, "失败"},
    {kTextTileInDoubt, "存疑"},
    {kTextTileSameUnitBack, "同一设备"},
    {kTextTileNotPermitted, "不允许"},
    {kTextLineTotals, "已烧写 %d\n失败 %d\n存疑 %d\n一次通过率 %s\n近一小时 %d 台"},
    {kTextGangNotRecovered,
     "本工位尚未恢复上次运行留在 ID 池中的预留数据（服务器无应答或工位名被占用），多槽位暂不烧写。"
     "下一个设备到达时再试。"},
    {kTextPoolBusy, "ID 池正忙：其他工位正在使用本次烧写需要的数据，等待超时。"},
    {kTextPoolTryAgain, "未向设备发送任何数据，也没有用掉 ID 池的数据；请稍后重新烧写。"},
    {kTextKeptAtClose, "以下烧写的结果还没有写入 ID 池（服务器无法连接）："},
    {kTextKeptInSpool,
     "这些结果保存在以下文件中，下次启动时首先写入 ID "
     "池；在此之前这些数据保持预留，不会分配给其他设备："},
    {kTextKeptNotSaved,
     "这些结果无法保存到文件：下次启动时这些烧写将转为待确认，请主管检查这些设备。"},
    {kTextSpoolSetAside,
     "待写入 ID "
     "池的烧写结果文件无法使用，已放到一边；其中的烧写在恢复时转为待确认，请检查这些设备："},
    {kTextPoolUnencrypted,
     "与 ID 池服务器的网络连接没有加密，网络上的其他人可以读取和修改数据。请在 velkids.ini 的 "
     "pool= 中加上 sslmode=verify-full 和 sslrootcert=（服务器的 CA "
     "证书），服务器在本机时改用本地套接字（host=/run/postgresql）。服务器："},
    {kTextPoolKindMismatch,
     "ID 池中该数据项的类型与本工位 velkids.ini [filelist] "
     "中声明的类型不同，本工位不烧写。数据项和 ID 池中的类型："},
    {kTextPoolValueSetAside,
     "ID 池的以下数据本工位无法烧写，已搁置，不再分配给任何工位；下次烧写取下一个数据："},
    {kTextPoolSetAsideHint,
     "主管检查后用 VelkSN --pool-release 数据 --reason 原因 放回 ID 池，或用 VelkSN --journal-void "
     "数据 --reason 原因 作废。"},
    {kTextDeviceAccessDenied,
     "设备无法打开：没有访问权限。请检查 udev 规则 70-velksn.rules 中的 idVendor 和 idProduct "
     "是否与设备相同，操作员是否在本机座席上登录（uaccess 只对本地登录的用户生效）。运行 VelkSN "
     "--check-devices 查看详情。设备："},
    {kTextDeviceBusy,
     "设备无法打开：正被另一个程序占用（另一个 VelkSN "
     "或其他工具）。请关闭该程序后重新插入设备。运行 VelkSN --check-devices 查看详情。设备："},
    {kTextDeviceOpenFailed, "设备无法打开, 返回:%d。运行 VelkSN --check-devices 查看原因。设备："},
    {kTextSameUnitBack,
     "刚烧写完成的设备又连接上了，不自动烧写。要再次烧写（会分配新的数据）请点击烧写，否则请拔下该"
     "设备。设备："},
    {kTextPoolNotInBuild,
     "这个版本的 VelkSN 不含 ID 池：请删除 velkids.ini 的 pool 选项，或在 Linux 工位上使用 ID "
     "池。"},
    {kTextLabelPending,
     "以下设备的标签没有打印出来，已保存，打印机恢复后自动打印（下次烧写或下次启动时）："},
    {kTextLabelStillPending, "以下设备的标签仍未打印，打印机恢复后自动打印："},
    {kTextLabelPrintedLater, "以下设备保存的标签已打印："},
    {kTextLabelNotKept, "以下设备的标签没有打印，也无法保存，请用 VelkSN --label-reprint 补打："},
    {kTextLabelCannotMake, "以下设备的标签无法生成，请用 VelkSN --label-reprint 补打："},
    {kTextLabelRequiredHold,
     "LabelRequired=1：以下设备的标签还没有打印出来，打印出来之前不烧写下一台设备："},
    {kTextLabelsUnusable, "velkids.ini 的 [label] 节无法使用，修正之前不烧写任何设备："},
    {kTextLabelNotRecorded, "以下设备的标签已打印，但烧写记录无法记下："},
    {kTextLabelRecordPending,
     "以下设备的标签已打印，烧写记录暂时无法记下，已保存在 velklabel.pending，记录恢复后自动补记"
     "（下次烧写或下次启动时）："},
    {kTextLabelRecordedLater, "以下设备已打印的标签已补记到烧写记录："},
    {kTextLabelSpoolSetAside, "标签暂存文件 velklabel.pending 无法使用，其中的标签未打印："},
    {kTextLabelsNotInBuild,
     "这个版本的 VelkSN 不含标签功能，不烧写任何设备：请删除 velkids.ini 的 [label] 节，或在 "
     "Linux 工位上打印标签。"},
    {kTextCauseUnplugged, "原因：设备在烧写时断开了（被拔下）。请插好设备后重新烧写。"},
    {kTextCauseSilent, "原因：设备 %s 秒没有应答。请重新插入设备后再烧写。"},
    {kTextCauseWrongAnswer, "原因：设备的应答不正确。请重新插入设备；仍然如此请换一台设备。"},
    {kTextCauseRefused, "原因：设备拒绝了烧写命令。请重新插入设备；仍然如此请换一台设备。"},
    {kTextCauseLinkFailed, "原因：与设备的 USB 通信出错。请检查 USB 线后重新插入设备。"},
    {kTextCauseStoredWrongly, "原因：设备存储的数据与写入的不同。请将该设备放到一边。"},
    {kTextReadRecordHeader, "烧写记录："},
    {kTextReadBurnedHere, "已于 %s 烧写到本设备。"},
    {kTextReadInDoubtHere,
     "%s 开始烧写到本设备的烧写未结束，待确认。本设备确有此数据，它不会再分配给其他设备；主管核对"
     "后保留此记录即可，不要释放它。"},
    {kTextReadHeldElsewhere,
     "烧写记录中这个数据属于另一台设备，本设备上的是重复的数据！请将本设备放到一边并通知主管。"},
    {kTextReadUnknown, "烧写记录中没有这个数据（不是在记录开启时烧写的，或已被释放）。"},
    {kTextReadShared, "所有设备共用的数据（不递增），烧写记录不为单台设备保留。"},
    {kTextReadRecordFailed, "烧写记录无法查询，以上数据未与记录核对："},
    {kTextStillInDoubt,
     "烧写记录中有 %d 次烧写待确认：设备可能已有这些数据，这些数据不再分配。请检查这些设备："},
    {kTextStillInDoubtEntry, "开始于 %s 的烧写，设备和数据："},
    {kTextStillInDoubtMore, "……另有 %d 次待确认的烧写；主管用 VelkSN --journal-status 查看全部。"},
    {kTextListEntryNotMac,
     "数据项 %s 的列表文件第 %d 行不是 MAC 地址（须为 12 位十六进制数字，连写或每两位以 ':' "
     "分隔），已跳过。数据和列表文件："},
    {kTextListEntryUnspelled,
     "数据项 %s 的列表文件第 %d 行有本机代码页无法表示的字符，已跳过；列表文件可能是另一种编码，"
     "或是给另一个工位的。数据（无法表示的字符显示为 ?）和列表文件："},
    {kTextValueNotMac,
     "数据项 %s 的值不是 MAC 地址（须为 12 位十六进制数字，连写或每两位以 ':' "
     "分隔），未烧写，请确认："},
    {kTextTooManyPassed,
     "这次烧写已跳过 %d 个无法烧写或在烧写记录中已被使用的数据，可能载入了错误的列表文件。未烧写；"
     "请检查列表文件后再继续烧写（上限由 velkids.ini 的 SkipLimit 设置）。"},
    {kTextBadRadix,
     "数据项 %s 的计数进制是 %d：只有 10 和 16 会递增，这个计数器永远不变。在 velkids.ini 的 auto "
     "段改正之前不烧写。"},
    {kTextInDoubtNoRecord,
     "烧写记录已关闭（Journal=0），这些数据没有记录：列表和计数器已跳过它们，设备上没有的数据需要"
     "手工重新分配。"},
    {kTextUnitBurnedBefore,
     "该设备已于 %s 烧写过，不自动烧写。要重新烧写它（返工，会分配新的数据）请点击烧写，否则请拔下"
     "该设备。设备和它已有的数据："},
    {kTextVerifyRefused,
     "校验失败: 设备拒绝回读扇区 %d，设备已设置禁读标志位（不是数据写错），未结束烧写"},
    {kTextUnitRefusesReads,
     "该设备已设置禁读标志位，不能回读校验，未烧写：没有向设备写入任何数据，也没有用掉任何数据。设"
     "备："},
    {kTextReworkNoVerifyHint,
     "要重新烧写设置了禁读标志位的设备，请在 velkids.ini 的 option 段设置 Verify=0 "
     "并重新启动工位；否则请拔下该设备。"},
    {kTextListEdited,
     "数据项 %s 的列表文件在工位运行时被修改，已重新载入：已用过的数据不再分配，未烧写的数据一个不"
     "跳过。下一个数据：%s。列表文件："},
    {kTextListEditedNotLoaded,
     "数据项 %s 的列表文件在工位运行时被修改，无法重新载入，未烧写。请修正列表文件后再烧写："},
    {kTextJournalResult + 1, "烧写记录无法打开"},
    {kTextJournalResult + 2, "烧写记录无法写入"},
    {kTextJournalResult + 3, "烧写记录被另一个程序占用"},
    {kTextJournalResult + 4, "烧写记录由更新版本的程序建立"},
    {kTextJournalResult + 5, "烧写记录已损坏"},
    {kTextJournalResult + 6, "数据已被使用"},
    {kTextJournalResult + 7, "找不到该记录"},
    {kTextJournalResult + 8, "该记录不在烧写中"},
    {kTextJournalResult + 9, "持有该数据的烧写尚未结束"},
    {kTextJournalResult + 10, "参数错误"},
    {kTextJournalResult + 11, "导出文件无法写入"},
    {kTextJournalResult + 12, "烧写记录出错"},
    {kTextJournalResult + 13, "无法连接 ID 池的服务器"},
    {kTextJournalResult + 14, "ID 池的连接字符串中含有密码"},
    {kTextJournalResult + 15, "ID 池中没有可用的数据"},
    // What the station does not read of the files the operator writes.
    {kTextConfigLineUnread,
     "velkids.ini 的 [%s] 段第 %d "
     "行无法完整读取：该数据项不烧写，这一行保持原样不改写。请修改这一行后重新启动："
     "\r\n%s\r\n%s"},
    {kTextConfigNoEquals, "这一行没有 '='"},
    {kTextConfigNoBracket, "这一行有 '[' 但其后没有 ']'"},
    {kTextConfigFewFields, "字段不足 %d 个（字段以逗号分隔）"},
    {kTextConfigManyFields, "字段多于这种模式的 %d 个（可能多了或少了逗号）"},
    {kTextConfigUnknownKind, "第 3 个字段的类型 \"%s\" 无法识别，应为 char 或 mac"},
    {kTextConfigNotANumber, "第 %d 个字段 \"%s\" 不是十进制整数"},
    {kTextConfigFieldTooLong, "第 %d 个字段超过 %d 字节"},
    {kTextConfigOtherSection,
     "velkids.ini 的 [%s] 段（第 %d 行起）的数据项不会被使用：mode=%d 只读取 [%s] 段。"
     "要使用它们，请修改 mode 后重新启动。"},
    {kTextFileUnreadable, "以下文件无法读取，未使用，也不会被改写："},
    {kTextFileNotText, "第 %d 行不是有效的 %s 文本"},
    {kTextFileNotSpelled,
     "第 %d 行含有本站代码页 %d 无法表示的字符（用 LANG 或 VELKSN_CODEPAGE "
     "设置能表示它们的代码页）"},
    {kTextEncodingCodePage, "本站代码页"},
    {kTextEncodingAscii, "ASCII"},
    {kTextEncodingUtf8, "UTF-8"},
    {kTextEncodingUtf8Mark, "带字节顺序标记的 UTF-8"},
    {kTextEncodingUtf16Le, "UTF-16LE"},
    {kTextEncodingUtf16LeNoMark, "无字节顺序标记的 UTF-16LE"},
    {kTextEncodingUtf16Be, "UTF-16BE"},
    {kTextFileTextAfterNul, "第 %d 行有 NUL 字节，其后还有文本（文件可能已损坏）"},
};

// Columns a character takes in the log: two for a multi-byte one.
std::size_t Columns(std::size_t bytes) { return bytes > 1 ? 2 : 1; }

// Punctuation that must not begin a line.
bool Closing(std::string_view c) {
  // Kept in UTF-8 and converted for each comparison, because the text being wrapped is in the code
  // page. On code page 936 the fullwidth comma EF BC 8C becomes A3 AC.
  static const std::string_view kClosing[] = {",",  ".",  ";",  ":",  "!",  "?",  ")", "，",
                                              "。", "；", "：", "！", "？", "）", "、"};
  for (std::string_view k : kClosing) {
    // The whole converted character is compared, so c must be exactly one complete character, with
    // nothing after it.
    if (c == plat::Utf8ToAnsi(std::string(k))) return true;
  }
  return false;
}

// Appends one line (no line break in it) laid out in lines of at most
// columns columns. A line may break at a space (which is dropped) or
// between two characters one of which is wide, unless the second is closing
// punctuation; a word without such a point (a path) stays whole.
void WrapLine(std::string_view line, std::size_t columns, std::string& out) {
  // Each pass of the outer loop emits one line. With 10 columns, "abc def ghijk" notes the spaces
  // at bytes 3 and 7, overflows at byte 10 and goes back to the later one, which gives "abc def"
  // and then "ghijk".
  std::size_t start = 0;
  while (start < line.size()) {
    std::size_t pos = start;
    std::size_t used = 0;
    // Later break points overwrite earlier ones, so the line ends at the last one before the
    // overflow. At npos the line has had no place to break so far.
    std::size_t breakAt = std::string_view::npos;  // the line ends before this byte
    std::size_t resumeAt = 0;                      // the next line starts here
    std::size_t previousLength = 0;
    while (pos < line.size()) {
      // Steps by whole characters, so the second byte of a double-byte character is never taken
      // for a space or punctuation. Both loops move forward by this length and need it to be at
      // least 1.
      const std::size_t length = plat::CharLength(line.substr(pos));
      // The first character is no break point: breaking before it would give an empty line and
      // leave start where it was.
      if (pos > start) {
        if (line[pos] == ' ') {
          // breakAt and resumeAt differ by one here, which is what drops the space between the two
          // lines.
          breakAt = pos;
          resumeAt = pos + 1;
        } else if ((length > 1 || previousLength > 1) && !Closing(line.substr(pos, length))) {
          // Nothing is dropped between wide characters. With 4 columns, two ideographs followed by
          // a fullwidth comma break before the second ideograph, so the comma stays attached to it
          // on the next line.
          breakAt = pos;
          resumeAt = pos;
        }
      }
      // Tested after the break point is noted, so the character that does not fit may itself be
      // the break: with 4 columns, "abcd efgh" keeps "abcd" whole and drops the space. The first
      // character is accepted at any width, so a wide one still gets placed when columns is 1.
      if (used + Columns(length) > columns && pos > start) break;
      used += Columns(length);
      previousLength = length;
      pos += length;
    }
    // The rest fits. It goes out without a line end, since WrapForLog adds one only where the text
    // had a break.
    if (pos >= line.size()) {
      out.append(line.substr(start));
      return;
    }
    if (breakAt == std::string_view::npos || breakAt <= start) {
      // One word longer than the line (a path, a value): kept whole, up to
      // the next point where the line may break.
      std::size_t previous = previousLength;
      // Carries on from the character that overflowed, using the same break rules but no width
      // limit. With 4 columns, "abcdef gh" gives "abcdef" and then "gh". Closing punctuation can
      // lead here too: with 2 columns, an ideograph and the comma after it stay together on a line
      // of 4.
      while (pos < line.size()) {
        const std::size_t length = plat::CharLength(line.substr(pos));
        if (line[pos] == ' ' ||
            ((length > 1 || previous > 1) && !Closing(line.substr(pos, length)))) {
          break;
        }
        previous = length;
        pos += length;
      }
      breakAt = pos;
      // The loop stops at a space, which is dropped, or before a character that begins the next
      // line, which is kept.
      resumeAt = pos < line.size() && line[pos] == ' ' ? pos + 1 : pos;
      if (pos >= line.size()) {
        out.append(line.substr(start));
        return;
      }
    }
    // In a run of spaces the break point is the last one that was reached, so those before it are
    // still at the end of part and are trimmed. The spaces after it are skipped once start has
    // moved.
    std::string_view part = line.substr(start, breakAt - start);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    out.append(part);
    out += "\r\n";
    start = resumeAt;
    while (start < line.size() && line[start] == ' ') ++start;
  }
}

}  // namespace

// A linear search, which leaves the rows free to stand in any order. Callers have to handle null,
// which is also the answer for 230, the base of the journal results.
const char* StationTextUtf8(unsigned number) {
  for (const Text& t : kTexts) {
    if (t.number == number) return t.utf8;
  }
  return nullptr;
}

// Builds a new vector on each call, so the caller may sort or change it without touching the
// table.
std::vector<unsigned> StationTextNumbers() {
  std::vector<unsigned> numbers;
  for (const Text& t : kTexts) numbers.push_back(t.number);
  return numbers;
}

// Unlike StationTextUtf8, the result is in the code page that WrapForLog and Closing work in.
std::string LangText(unsigned number) { return GetLangString(number); }

// With 50 columns a line holds 25 wide characters or 50 narrow ones. A word or path without a
// break point may still run past that.
std::string WrapForLog(std::string_view text, std::size_t columns) {
  // A width of 0 is treated as 1, which puts each wide character on its own line, apart from
  // closing punctuation that stays with the one before.
  if (columns == 0) columns = 1;
  std::string out;
  std::size_t start = 0;
  // The test is <= so that text ending in a line break gets one more pass for the empty line after
  // it: "a\n" comes out as "a\r\n". Empty text makes one pass and gives an empty string.
  while (start <= text.size()) {
    // Searching for the plain byte is sound in double-byte code pages too, since their second
    // bytes do not include 0x0A.
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    const bool hadBreak = end < text.size();
    // Takes off the CR of a CR LF pair, so that the line end added below does not double it. Texts
    // with a bare \n, such as kTextLineTotals, come out with CR LF as well.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    WrapLine(line, columns, out);
    // The last piece had no line break of its own, so none is added after it.
    if (!hadBreak) break;
    out += "\r\n";
    start = end + 1;
  }
  return out;
}

}  // namespace velk
