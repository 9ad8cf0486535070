// Templates, drawn labels read back by a barcode reader, and the spool.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "label/drawn_layout.h"
#include "label/label_spool.h"
#include "label/zpl_template.h"
#include "tests/support/cups_server.h"

namespace velk::label {
namespace {

namespace fs = std::filesystem;

// Gives a value to the placeholders filled in these tests: SN and MAC come from items, ${STATION}
// from station. A name such as ${NOPE} has no value here, which the refusal test relies on.
LabelValues Unit(const std::string& sn, const std::string& mac) {
  LabelValues v;
  v.items = {{"SN", sn}, {"MAC", mac}};
  v.station = "line-1";
  v.time = "2027-01-03T06:00:00Z";
  v.attempt = "7";
  return v;
}

// The folder is cleared before it is created, so files left under the same name by an earlier run
// cannot reach this one. The caller removes it at its end; a failed ASSERT returns before that and
// leaves the folder for a look.
fs::path TempFolder(const char* name) {
  const fs::path dir = fs::temp_directory_path() /
                       (std::string("velk-label-") + name + "-" +
                        std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                        std::to_string(std::rand()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(ZplTemplate, ValuesAreFieldDataNeverCommands) {
  const struct {
    const char* value;
    const char* written;
  } cases[] = {
      {"SN000001", "SN000001"},
      {"00:11:22:33:44:55", "00:11:22:33:44:55"},
      {"^XZ^XA^FDforged", "_5EXZ_5EXA_5EFDforged"},
      {"~JA", "_7EJA"},         // a control command (cancel all)
      {"_41", "_5F41"},         // the hexadecimal indicator itself
      {"a\r\nb", "a_0D_0Ab"},   // line breaks
      {"\xD6\xD0", "_D6_D0"},   // double-byte text, byte by byte
      {"a,b\\c", "a_2Cb_5Cc"},  // delimiter and backslash
  };
  // A byte that could act as a command or delimiter becomes _ and its two hexadecimal digits: ^ is
  // 0x5E, so ^XZ turns into _5EXZ. The underscore must be escaped too, or a serial holding _41
  // would be printed as the letter A.
  for (const auto& c : cases) EXPECT_EQ(ZplFieldData(c.value), c.written) << c.value;

  // Both spellings of the indicator are covered: ^FH alone means the underscore by default, ^FH_
  // names it. The second field holds two placeholders with a space between them, which has to
  // survive the filling.
  const std::string zpl =
      "^XA\n^FO20,20^BCN,80^FH^FD${SN}^FS\n^FO20,120^FH_^FD${MAC} ${STATION}^FS\n^XZ\n";
  std::string why;
  ASSERT_TRUE(CheckZplTemplate(zpl, why)) << why;
  std::string out;
  // The serial number is itself two commands. After filling, the only ^XZ left is the template's
  // own, so the value can neither end the label early nor cancel the printer's jobs.
  ASSERT_TRUE(FillZplTemplate(zpl, Unit("^XZ~JA", "00:11:22:33:44:55"), out, why)) << why;
  EXPECT_EQ(out,
            "^XA\n^FO20,20^BCN,80^FH^FD_5EXZ_7EJA^FS\n^FO20,120^FH_^FD00:11:22:33:44:55 "
            "line-1^FS\n^XZ\n");
}

TEST(ZplTemplate, RefusesPlaceholdersItCannotKeepInData) {
  const struct {
    const char* zpl;
    const char* why;
  } cases[] = {
      {"^XA^FO10,10^FD${SN}^FS^XZ", "outside the data"},          // no ^FH
      {"^XA^FO${SN},10^FH^FDx^FS^XZ", "outside the data"},        // in a command's parameters
      {"^XA^FH^FDx^FS^FO1,1^FD${SN}^FS^XZ", "outside the data"},  // ^FH of an earlier field
      {"^XA^FH\\^FD${SN}^FS^XZ", "another indicator"},
      {"^XA^CC!!FH^FD${SN}^FS^XZ", "changes a prefix"},
      {"~CT+^XA^FH^FD${SN}^FS^XZ", "changes a prefix"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(CheckZplTemplate(c.zpl, why)) << c.zpl;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.zpl << ": " << why;
  }
  std::string why, out;
  // The placeholder sits in proper field data, so only its unknown name can fail the fill. The
  // reason has to give that name, and no partly filled label may come out.
  EXPECT_FALSE(FillZplTemplate("^FH^FD${NOPE}^FS", Unit("a", "b"), out, why));
  EXPECT_NE(why.find("NOPE"), std::string::npos);
  EXPECT_TRUE(out.empty());
}

// A drawn label, made an image and read back: every barcode holds the
// unit's value.
TEST(DrawnLayout, BarcodesReadBackEqualTheValues) {
  const std::string layoutText =
      "# a 60 x 40 mm label\n"
      "size 60 40\n"
      "text 3 6 9 SN ${SN}  ${STATION}\n"
      "code128 3 8 54 12 ${SN}\n"
      "qr 3 22 16 ${MAC}\n"
      "datamatrix 40 22 16 ${MAC}\n"
      "text 21 30 7 MAC ${MAC}\n";
  DrawnLayout layout;
  std::string why;
  ASSERT_TRUE(ParseLayout(layoutText, layout, why)) << why;
  std::string pdf;
  ASSERT_TRUE(DrawLayout(layout, Unit("SN000042", "00:11:22:33:44:55"), pdf, why)) << why;
  const fs::path dir = TempFolder("draw");
  std::ofstream(dir / "label.pdf", std::ios::binary) << pdf;
  // Only barcodes are read back, not the text lines. Each comes as a type, a colon, the value and
  // a line break, and the searches below include the line break so that a value with extra
  // characters at its end does not match.
  const std::string read = test::PdfBarcodes(dir / "label.pdf", dir);
  EXPECT_NE(read.find("CODE-128:SN000042\n"), std::string::npos) << read;
  EXPECT_NE(read.find("QR-Code:00:11:22:33:44:55\n"), std::string::npos) << read;
  EXPECT_NE(read.find("DataMatrix:00:11:22:33:44:55\n"), std::string::npos) << read;
  fs::remove_all(dir);
}

TEST(DrawnLayout, RefusesWhatItCannotDrawWhole) {
  const struct {
    const char* layout;
    const char* why;
  } bad[] = {
      {"text 1 1 8 x\n", "no size line"},
      {"size 50\n", "line 1"},
      {"size 50 30\nbarcode 1 1 5 x\n", "line 2"},
      {"size 50 30\nqr 1 1 x\n", "numbers"},
      {"size 50 30\ncode128 1 1 40 10\n", "no value"},
  };
  for (const auto& c : bad) {
    DrawnLayout layout;
    std::string why;
    EXPECT_FALSE(ParseLayout(c.layout, layout, why)) << c.layout;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.layout << ": " << why;
  }
  // A value Code 128 cannot hold (too long for the symbol): no PDF at all.
  DrawnLayout layout;
  std::string why, pdf;
  ASSERT_TRUE(ParseLayout("size 50 30\ntext 1 5 8 ${SN}\ncode128 1 8 40 10 ${SN}\n", layout, why));
  // The layout itself parses, since the length of ${SN} is known only when a unit is drawn. The
  // text line before the barcode could be drawn, so the empty pdf shows that a failure gives up
  // the whole label and not just the symbol.
  EXPECT_FALSE(DrawLayout(layout, Unit(std::string(300, '7'), "m"), pdf, why));
  EXPECT_NE(why.find("code128 cannot encode"), std::string::npos) << why;
  EXPECT_TRUE(pdf.empty());
}

TEST(LabelSpool, KeptWholeAcrossRunsAndRefusedWholeWhenDamaged) {
  const fs::path dir = TempFolder("spool");
  const std::string path = (dir / kLabelSpoolFileName).string();
  {
    LabelSpool spool(path);
    std::string why;
    // Nothing has been written in this folder yet: a spool without a file loads as an empty one,
    // not as an error.
    ASSERT_TRUE(spool.Load(why));
    ASSERT_TRUE(spool.Keep({1, "label-1", "SN:A1 MAC:00:11", {"zpl", "^XA^FDa b\n%^FS^XZ"}}));
    // The length 6 is needed because the bytes hold a zero: without it the string would end after
    // %PDF, at 4 bytes. The ZPL above has a space and a line break for the same purpose, to show
    // that document bytes are not taken for the spool's own layout.
    ASSERT_TRUE(spool.Keep({2, "label-2", "SN:A2", {"pdf", std::string("%PDF\0\xff", 6)}}));
  }
  {
    // A second object on the same path has only the file to go by, so what it finds is what Keep
    // put on disk.
    LabelSpool spool(path);
    std::string why;
    ASSERT_TRUE(spool.Load(why)) << why;
    ASSERT_EQ(spool.labels().size(), 2u);
    EXPECT_EQ(spool.labels()[0].document.bytes, "^XA^FDa b\n%^FS^XZ");
    EXPECT_EQ(spool.labels()[1].document.bytes, std::string("%PDF\0\xff", 6));
    EXPECT_EQ(spool.labels()[1].unit, "SN:A2");
    spool.PopFront();
    spool.PopFront();
    EXPECT_FALSE(fs::exists(path));  // nothing kept: no file
  }
  // One byte changed anywhere: nothing of it is believed, and it is set aside.
  std::vector<PendingLabel> labels = {{9, "label-9", "SN:A9", {"zpl", "^XA^XZ"}}};
  std::string text = LabelSpoolText(labels);
  for (std::size_t at : {std::size_t{5}, text.size() / 2, text.size() - 3}) {
    std::string garbled = text;
    // Flipping the lowest bit always gives a different byte. The three places are in the first
    // line, in the middle and near the end, so damage has to be noticed wherever it falls.
    garbled[at] ^= 0x01;
    std::vector<PendingLabel> read;
    std::vector<PendingRecord> records;
    std::string why;
    EXPECT_FALSE(ReadLabelSpoolText(garbled, read, records, why)) << at;
    EXPECT_TRUE(read.empty());
  }
  // A gang's labels keep their slots; a spool without slots is the one a
  // station of one unit always wrote, and still reads.
  {
    std::vector<PendingLabel> gang = labels;
    gang.push_back({10, "label-10", "SN:A10", {"zpl", "^XA^XZ"}, "S-g2"});
    std::vector<PendingLabel> read;
    std::vector<PendingRecord> records;
    std::string why;
    ASSERT_TRUE(ReadLabelSpoolText(LabelSpoolText(gang), read, records, why)) << why;
    ASSERT_EQ(read.size(), 2u);
    // A label without a slot, kept beside one that has a slot, reads back with an empty slot and
    // not with its neighbour's.
    EXPECT_EQ(read[0].slot, "");
    EXPECT_EQ(read[1].slot, "S-g2");
    EXPECT_EQ(text.rfind("VelkSN pending labels 1\n", 0), 0u) << text;
  }
  // A name that would lead out of a printer's folder is refused too.
  labels[0].name = "../x";
  std::vector<PendingLabel> read;
  std::vector<PendingRecord> records;
  std::string why;
  // LabelSpoolText writes the name as it is given, so the frame is intact and the refusal comes
  // from the reader's check of the name.
  EXPECT_FALSE(ReadLabelSpoolText(LabelSpoolText(labels), read, records, why));
  // Damaged again before anyone looked at the first: each is kept, the
  // first never replaced by the second.
  const std::string first = text.substr(0, text.size() - 10);
  // The two cuts differ in length, 10 and 20 bytes off the end, so the comparisons below can tell
  // which damaged file went where.
  const std::string second = text.substr(0, text.size() - 20);
  // The unnamed stream closes at the end of this statement, so the text is on disk before Load
  // reads it.
  std::ofstream(path) << first;
  LabelSpool spool(path);
  EXPECT_FALSE(spool.Load(why));
  EXPECT_TRUE(spool.labels().empty());
  EXPECT_NE(why.find("set aside as " + path + ".damaged"), std::string::npos) << why;
  std::ofstream(path) << second;
  LabelSpool again(path);
  EXPECT_FALSE(again.Load(why));
  EXPECT_NE(why.find("set aside as " + path + ".damaged.2"), std::string::npos) << why;
  const auto contents = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(contents(path + ".damaged"), first);
  EXPECT_EQ(contents(path + ".damaged.2"), second);
  // Setting aside moves the damaged file. Nothing stays at the spool's own path to be refused
  // again at the next start.
  EXPECT_FALSE(fs::exists(path));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velk::label
