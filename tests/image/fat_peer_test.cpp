// Images judged by real peers: every image the project writes passes
// fsck.fat and strict mtools and gives back its tree through mcopy; images
// that mkfs.fat and mcopy make read back through Dskap and Dskap_ex.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/plugin_center.h"
#include "image/fsop_ex_fun.h"
#include "image/fsop_fun.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "tests/image/test_util.h"
#include "tests/support/temp_dir.h"

namespace {

using imagetest::Shell;

constexpr std::uint64_t kMiB = 1024 * 1024;

// The two function tables are loaded once for the suite and shared by its tests, while gtest
// builds a new fixture object, and with it a new dir, for each test. Names such as img and tree
// can therefore be used again.
class PeerTest : public ::testing::Test {
 protected:
  // The program folder is set before the manager is loaded, because the libraries come from there.
  // A failed ASSERT only leaves this function, so the pointers then stay null and SetUp has to
  // catch it.
  static void SetUpTestSuite() {
    plat::SetActiveCodePage(plat::kCodePageUtf8);
    plat::SetProgramFolderForTesting(VELKSN_PROGRAM_DIR);
    const PluginManager* manager = velk::LoadPluginCenter();
    ASSERT_NE(manager, nullptr);
    fsop =
        static_cast<const FSOpFun*>(velk::RequestPluginInterface(manager, VELK_ID_DSKAP, "Dskap"));
    fsopEx = static_cast<const FSOpExFun*>(
        velk::RequestPluginInterface(manager, VELK_ID_DSKAP_EX, "Dskap_ex"));
  }
  // A fatal failure in SetUp makes gtest skip the test body, so no test calls through a null
  // table.
  void SetUp() override {
    ASSERT_NE(fsop, nullptr);
    ASSERT_NE(fsopEx, nullptr);
  }

  // imgweld with the sample tree (or an empty root) into image.
  imagetest::CommandResult Weld(const std::string& image, const std::string& format,
                                std::uint64_t size, const std::string& root) {
    const std::string desc = dir.File("desc.ini");
    imagetest::WriteDescription(desc, image, format, std::to_string(size), root);
    // The builder is a separate process and does not see the code page set in SetUpTestSuite, so
    // the environment passes it; 65001 is the number of UTF-8. The paths stand in single quotes
    // and must not contain an apostrophe.
    return Shell("VELKSN_CODEPAGE=65001 SOURCE_DATE_EPOCH=1700000000 '" + imagetest::ProgramDir() +
                 "/imgweld' '" + desc + "' '" + (dir.File("split_xxxx.zub")) + "'");
  }

  // The peers accept the image as written, and again once the burn has
  // stored its length in bytes 1024 to 1027, as the device keeps it and the
  // read-back reads it.
  void ExpectPeersAccept(const std::string& image, int bits, const std::string& expectedTree,
                         bool empty) {
    // The second pass changes the image in place, so the untouched bytes have to be judged first.
    // The image keeps the stored length after the return.
    for (const char* stage : {"as written", "with its length at 1024"}) {
      SCOPED_TRACE(stage);
      if (stage[0] == 'w') {
        ASSERT_TRUE(imagetest::PokeLength(image));
      }
      EXPECT_EQ(imagetest::FsckProblems(image), "");
      EXPECT_EQ(imagetest::FsckEntryBits(image), bits);
      EXPECT_EQ(imagetest::StrictMdir(image, !empty), 0);
      // Leaves the extracted tree in out, where the tests read the time stamps after this returns.
      EXPECT_EQ(imagetest::McopyDiff(image, expectedTree, dir.File("out")), "");
    }
  }

  static const FSOpFun* fsop;
  static const FSOpExFun* fsopEx;
  TempDir dir;
};
const FSOpFun* PeerTest::fsop = nullptr;
const FSOpExFun* PeerTest::fsopEx = nullptr;

struct SizeCase {
  std::uint64_t size;
  const char* format;  // for imgweld; "" = as the size gives
  // Width of a FAT entry the peers must find; 32 also selects format type 2, while 12 and 16 both
  // use type 1.
  int bits;
};

TEST_F(PeerTest, EveryWrittenImagePassesThePeers) {
  imagetest::WriteTree(dir.File("tree"), imagetest::SampleTree());
  imagetest::MakeDirs(dir.File("none"));
  // The size does not settle the type alone: 1 GiB gives 16-bit entries by default and 32-bit ones
  // with "fat32", and 64 MiB goes either way on request.
  const SizeCase cases[] = {
      {1 * kMiB, "", 12},       {4 * kMiB, "fat16", 16}, {64 * kMiB, "fat16", 16},
      {64 * kMiB, "fat32", 32}, {1024 * kMiB, "", 16},   {1024 * kMiB, "fat32", 32},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + c.format);
    const std::string image = dir.File("img");
    // Empty, as the burn formats it: Dskap, format type 1 (or 2 for FAT32).
    std::remove(image.c_str());
    const VelkVolume v = fsop->OpenVolume(image.c_str());
    ASSERT_NE(v, 0u);
    // Type 1 leaves the choice between FAT12 and FAT16 to the size: the 1 MiB case expects 12
    // bits, the 4 MiB case 16. The largest size, 1073741824, still fits in 32 bits.
    EXPECT_EQ(
        fsop->FormatVolume(v, c.bits == 32 ? 2 : 1, static_cast<std::uint32_t>(c.size), "DIREROD"),
        0);
    fsop->CloseVolume(v);
    ExpectPeersAccept(image, c.bits, dir.File("none"), true);
    EXPECT_NE(Shell("mlabel -s -i '" + image + "' ::").output.find("DIREROD"), std::string::npos);
    // With content, over the formatted image, as the builder runs in a burn.
    const auto welded = Weld(image, c.format, c.size, dir.File("tree"));
    ASSERT_EQ(welded.exitCode, 0) << welded.output;
    ExpectPeersAccept(image, c.bits, dir.File("tree"), false);
    // SOURCE_DATE_EPOCH fixes every time stamp; mcopy -m gives it back.
    for (const auto& [name, seconds] : imagetest::FileTimes(dir.File("out")))
      EXPECT_EQ(seconds, 1700000000) << name;
  }
}

TEST_F(PeerTest, FileTimesSurviveTheRoundTrip) {
  imagetest::WriteTree(dir.File("tree"), {{"a.txt", "a"}, {"sub/b.txt", "b"}});
  // Even seconds: FAT keeps modification times to two seconds.
  ASSERT_EQ(Shell("touch -d @1234567890 '" + (dir.File("tree/a.txt")) +
                  "' && touch -d @1600000002 '" + (dir.File("tree/sub/b.txt")) + "'")
                .exitCode,
            0);
  const std::string desc = dir.File("desc.ini");
  imagetest::WriteDescription(desc, dir.File("img"), "", "1048576", dir.File("tree"));
  // Weld is not used here because it sets SOURCE_DATE_EPOCH, which would turn both times into
  // 1700000000.
  const auto r = Shell("'" + imagetest::ProgramDir() + "/imgweld' '" + desc + "' x");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Has to come before FileTimes, as it is what fills out.
  ASSERT_EQ(imagetest::McopyDiff(dir.File("img"), dir.File("tree"), dir.File("out")), "");
  const std::map<std::string, long long> expected = {{"a.txt", 1234567890},
                                                     {"sub/b.txt", 1600000002}};
  EXPECT_EQ(imagetest::FileTimes(dir.File("out")), expected);
}

// Compares the image byte for byte with a stored one. This works only because Weld fixes the
// epoch; otherwise the time stamps would follow the files just written.
TEST_F(PeerTest, SameEpochGivesTheExpectedImage) {
  imagetest::WriteTree(dir.File("tree"), {{"SN.TXT", "SN0001"},
                                          {"mac.txt", "00:11:22:33:44:55"},
                                          {"Long Name.txt", "long"},
                                          {"sub/中文.txt", "中文"}});
  const auto r = Weld(dir.File("img"), "", 1 * kMiB, dir.File("tree"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Regenerate after a deliberate format change with the command in
  // tests/image/data/README.md.
  const std::string expected =
      imagetest::ReadFile(std::string(VELKSN_TEST_DATA) + "/expected-1m.img");
  const std::string got = imagetest::ReadFile(dir.File("img"));
  // The size goes first, so a wrong length is reported as numbers; the content check puts ==
  // inside EXPECT_TRUE to keep a megabyte of binary out of the log.
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "the image differs from tests/image/data/expected-1m.img";
}

TEST_F(PeerTest, WeldRefusesWhatCannotFitAndKeepsTheOldImage) {
  imagetest::MakeDirs(dir.File("empty"));
  const std::string image = dir.File("img");
  ASSERT_EQ(Weld(image, "", 4 * kMiB, dir.File("empty")).exitCode, 0);
  const std::string before = imagetest::ReadFile(image);

  // Each name has 27 to 29 characters, which takes three long-name entries of 13 characters plus
  // the short entry, so 600 files need 2400 root entries. With one byte of content each, it is the
  // directory and not the data space that runs out.
  imagetest::FileTree crowded;
  for (int i = 0; i < 600; ++i)
    crowded["long file name number " + std::to_string(i) + ".txt"] = "x";
  imagetest::WriteTree(dir.File("crowded"), crowded);
  imagetest::WriteTree(dir.File("toobig"), {{"big.bin", std::string(2 * kMiB, 'b')}});
  struct Case {
    const char* what;
    std::string format;
    std::uint64_t size;
    std::string root;
    // Text that must appear in the builder's output, so that a build failing for another reason
    // does not pass.
    const char* says;
  };
  const Case cases[] = {
      {"root entries", "", 4 * kMiB, dir.File("crowded"), "root directory"},
      {"clusters", "", 1 * kMiB, dir.File("toobig"), "clusters"},
      {"fat32 at 1 MiB", "fat32", 1 * kMiB, dir.File("empty"), "FAT32"},
      {"fat16 at 1 MiB", "fat16", 1 * kMiB, dir.File("empty"), "FAT16"},
      {"unknown format", "ntfs", 1 * kMiB, dir.File("empty"), "format"},
      {"missing root", "", 1 * kMiB, dir.File("nowhere"), "nowhere"},
  };
  for (const Case& c : cases) {
    const auto r = Weld(image, c.format, c.size, c.root);
    EXPECT_NE(r.exitCode, 0) << c.what;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.what << ": " << r.output;
    EXPECT_TRUE(imagetest::ReadFile(image) == before) << c.what;
  }
  // No size at all.
  imagetest::WriteDescription(dir.File("desc.ini"), image, "", "", dir.File("empty"));
  const auto r =
      Shell("'" + imagetest::ProgramDir() + "/imgweld' '" + (dir.File("desc.ini")) + "' x");
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.output.find("size"), std::string::npos) << r.output;
  EXPECT_TRUE(imagetest::ReadFile(image) == before);
  // No temporary file is left behind.
  EXPECT_EQ(Shell("ls '" + dir.path() + "' | grep -c 'img\\.'").output, "0\n");
}

// Images made by mkfs.fat and mcopy read back through both libraries.
TEST_F(PeerTest, PeerImagesReadBackThroughBothLibraries) {
  imagetest::FileTree tree = imagetest::SampleTree();
  tree["lower.txt"] = "lowercase 8.3 name";
  imagetest::WriteTree(dir.File("tree"), tree);
  struct Case {
    const char* mkfs;
    std::uint64_t size;
    // What GetVolumeInfo must report: 0, 1 and 2 for FAT12, FAT16 and FAT32. FormatVolume counts
    // differently, as its type 1 serves both FAT12 and FAT16.
    int type;
  };
  for (const Case& c :
       {Case{"-F 12", 1 * kMiB, 0}, Case{"-F 16", 16 * kMiB, 1}, Case{"-F 32", 64 * kMiB, 2}}) {
    SCOPED_TRACE(c.mkfs);
    const std::string image = dir.File("peer.img");
    // mkfs.fat -C creates the file itself and refuses one that exists, such as the one from the
    // previous turn.
    std::remove(image.c_str());
    // mkfs.fat counts in blocks of 1024 bytes, so 1 MiB is passed as 1024. The star stands outside
    // the quotes for the shell to expand, and it does not match names with a leading dot, so
    // .hidden is named separately.
    const auto made =
        Shell("mkfs.fat " + std::string(c.mkfs) + " -C '" + image + "' " +
              std::to_string(c.size / 1024) + " && MTOOLS_SKIP_CHECK=1 mcopy -s -m -i '" + image +
              "' '" + (dir.File("tree")) + "'/* '" + (dir.File("tree")) + "'/.hidden ::/");
    ASSERT_EQ(made.exitCode, 0) << made.output;

    const VelkVolume v = fsop->OpenVolume(image.c_str());
    ASSERT_NE(v, 0u);
    for (const auto& [name, content] : tree) {
      if (name.back() == '/') continue;
      std::string inside = name;
      for (char& ch : inside)
        if (ch == '/') ch = '\\';
      const VelkFile f = fsop->OpenFile(v, inside.c_str(), VELK_ACCESS_READ, VELK_SHARE_READ_WRITE,
                                        nullptr, VELK_OPEN_EXISTING, VELK_ATTRIBUTE_NORMAL, 0);
      ASSERT_TRUE(f != 0 && f != VELK_INVALID_FILE) << name;
      // Seeking to the end returns the length; without the seek back to the start the read would
      // begin at the end and return nothing.
      const std::uint32_t length = fsop->SeekFile(v, f, 0, nullptr, VELK_SEEK_END);
      EXPECT_EQ(length, content.size()) << name;
      EXPECT_EQ(fsop->SeekFile(v, f, 0, nullptr, VELK_SEEK_BEGIN), 0u);
      std::string data(length, '\0');
      EXPECT_EQ(fsop->ReadFile(v, f, data.data(), length), static_cast<std::int32_t>(length));
      EXPECT_TRUE(data == content) << name;
      EXPECT_EQ(fsop->CloseFile(v, f), 0);
    }
    EXPECT_EQ(fsop->OpenFile(v, "missing.txt", VELK_ACCESS_READ, 3, nullptr, 3, 0x80, 0),
              VELK_INVALID_FILE);
    EXPECT_EQ(fsop->OpenFile(v, "sub", VELK_ACCESS_READ, 3, nullptr, 3, 0x80, 0),
              VELK_INVALID_FILE);
    EXPECT_EQ(fsop->CloseVolume(v), 0);

    const VelkVolume ex = fsopEx->OpenVolume(image.c_str());
    ASSERT_NE(ex, 0u);
    // -1 and 0 match no expected result, so a call that reports success without filling them in is
    // caught.
    std::int32_t type = -1;
    std::uint32_t size = 0;
    char text[VELK_FS_TEXT_SIZE] = {};
    EXPECT_EQ(fsopEx->GetVolumeInfo(ex, &type, &size, text), 0);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(fsopEx->ExportTree(ex, "\\", (dir.File("export")).c_str()), 0);
    EXPECT_EQ(fsopEx->CloseVolume(ex), 0);
    const auto diff = Shell("diff -r '" + (dir.File("tree")) + "' '" + (dir.File("export")) + "'");
    EXPECT_EQ(diff.exitCode, 0) << diff.output;
    // The next turn exports the same tree, so a file left here could hide one that its export
    // missed.
    imagetest::RemoveTree(dir.File("export"));
  }
}

TEST_F(PeerTest, SeekAndReadFollowTheFilePosition) {
  std::string data(70000, '\0');
  // 251 is a prime, so the pattern does not line up with power-of-two cluster sizes: byte 512 is
  // 10, not 0. A cluster read twice or out of order would change the data.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  imagetest::WriteTree(dir.File("tree"), {{"sub/data.bin", data}});
  ASSERT_EQ(Weld(dir.File("img"), "", 1 * kMiB, dir.File("tree")).exitCode, 0);
  const VelkVolume v = fsop->OpenVolume((dir.File("img")).c_str());
  // The file was written as sub/data.bin, so the lookup has to ignore case and accept forward
  // slashes, even a leading one.
  const VelkFile f = fsop->OpenFile(v, "/SUB/Data.Bin", VELK_ACCESS_READ, 3, nullptr, 3, 0x80, 0);
  ASSERT_NE(f, VELK_INVALID_FILE);
  EXPECT_EQ(fsop->GetFileSize(v, f), 70000u);
  // Reads in odd pieces cross cluster boundaries.
  std::string got;
  // 70000 is 90 * 777 + 70, so with full reads the last piece is a short one of 70 bytes.
  char piece[777];
  std::int32_t n;
  while ((n = fsop->ReadFile(v, f, piece, sizeof piece)) > 0)
    got.append(piece, static_cast<std::size_t>(n));
  // The loop also ends on a negative result; only 0 means the end of the file.
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(got == data);
  std::int32_t high = 0;
  EXPECT_EQ(fsop->SeekFile(v, f, -100, nullptr, VELK_SEEK_END), 69900u);
  // high carries the upper 32 bits of the distance in and of the new position out: 69900 + 50 is
  // 69950, so it stays 0.
  EXPECT_EQ(fsop->SeekFile(v, f, 50, &high, VELK_SEEK_CURRENT), 69950u);
  EXPECT_EQ(high, 0);
  EXPECT_EQ(fsop->ReadFile(v, f, piece, sizeof piece), 50);
  EXPECT_EQ(std::string(piece, 50), data.substr(69950));
  // Before the start is refused and keeps the position; past the end reads nothing.
  EXPECT_EQ(fsop->SeekFile(v, f, -1, nullptr, VELK_SEEK_BEGIN), VELK_INVALID_POSITION);
  EXPECT_EQ(fsop->SeekFile(v, f, 0, nullptr, VELK_SEEK_CURRENT), 70000u);
  high = 1;  // 4 GiB + 10
  // The target is 4294967306; the return value holds its low half, 10, and high the upper half, 1.
  // It is accepted although the file has 70000 bytes.
  EXPECT_EQ(fsop->SeekFile(v, f, 10, &high, VELK_SEEK_BEGIN), 10u);
  EXPECT_EQ(high, 1);
  EXPECT_EQ(fsop->ReadFile(v, f, piece, sizeof piece), 0);
  EXPECT_EQ(fsop->SeekFile(v, f, 0, nullptr, 7), VELK_INVALID_POSITION);
  // Write access and other dispositions are not served.
  EXPECT_EQ(fsop->OpenFile(v, "sub\\data.bin", 0xC0000000u, 3, nullptr, 3, 0x80, 0),
            VELK_INVALID_FILE);
  EXPECT_EQ(fsop->OpenFile(v, "sub\\data.bin", VELK_ACCESS_READ, 3, nullptr, 2, 0x80, 0),
            VELK_INVALID_FILE);
  EXPECT_EQ(fsop->CloseFile(v, f), 0);
  EXPECT_EQ(fsop->CloseFile(v, f), 1);
  EXPECT_EQ(fsop->CloseVolume(v), 0);
}

// Volumes a caller never closes (a read-back that gave up half-way) do not
// lock the next ones out: both libraries serve past 256 open volumes.
TEST_F(PeerTest, VolumesLeftOpenNeverExhaustTheLibraries) {
  imagetest::WriteTree(dir.File("tree"), {{"SN.TXT", "SN0001"}});
  const std::string image = dir.File("img");
  ASSERT_EQ(Weld(image, "", 1 * kMiB, dir.File("tree")).exitCode, 0);
  constexpr int kLeaked = 300;
  std::vector<VelkVolume> volumes;
  std::vector<VelkVolume> exVolumes;
  for (int i = 0; i < kLeaked; ++i) {
    volumes.push_back(fsop->OpenVolume(image.c_str()));
    exVolumes.push_back(fsopEx->OpenVolume(image.c_str()));
    ASSERT_NE(volumes.back(), 0u) << "Dskap refused volume " << i;
    ASSERT_NE(exVolumes.back(), 0u) << "Dskap_ex refused volume " << i;
  }
  // The last one works like the first.
  const VelkFile f =
      fsop->OpenFile(volumes.back(), "SN.TXT", VELK_ACCESS_READ, 3, nullptr, 3, 0x80, 0);
  ASSERT_NE(f, VELK_INVALID_FILE);
  // Eight zeroed bytes for a 6-byte file: the read returns 6 and the rest ends the string for
  // EXPECT_STREQ.
  char text[8] = {};
  EXPECT_EQ(fsop->ReadFile(volumes.back(), f, text, sizeof text), 6);
  EXPECT_STREQ(text, "SN0001");
  EXPECT_EQ(fsop->CloseFile(volumes.back(), f), 0);
  std::int32_t type = -1;
  std::uint32_t size = 0;
  char info[VELK_FS_TEXT_SIZE] = {};
  EXPECT_EQ(fsopEx->GetVolumeInfo(exVolumes.back(), &type, &size, info), 0);
  EXPECT_EQ(size, 1 * kMiB);
  // Closing an unknown handle returns 1, so the 0 here also shows that the oldest volumes were not
  // dropped to make room.
  for (VelkVolume v : volumes) EXPECT_EQ(fsop->CloseVolume(v), 0);
  for (VelkVolume v : exVolumes) EXPECT_EQ(fsopEx->CloseVolume(v), 0);
}

TEST_F(PeerTest, LibrariesRefuseBadHandlesAndNonImages) {
  imagetest::WriteFile(dir.File("junk"), std::string(100000, 'j'));
  EXPECT_EQ(fsopEx->OpenVolume((dir.File("junk")).c_str()), 0u);
  EXPECT_EQ(fsopEx->OpenVolume((dir.File("missing")).c_str()), 0u);
  EXPECT_EQ(fsopEx->OpenVolume(nullptr), 0u);
  // An unknown volume gives 1 from GetVolumeInfo, ExportTree and CloseVolume, but -1 from
  // ImportTree.
  EXPECT_EQ(fsopEx->GetVolumeInfo(12345, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(fsopEx->ExportTree(12345, "\\", dir.path().c_str()), 1);
  EXPECT_EQ(fsopEx->CloseVolume(12345), 1);
  EXPECT_EQ(fsopEx->ImportTree(12345, "x", "y"), -1);
  // Dskap hands out a handle for a file to be formatted, but nothing opens in it.
  const VelkVolume v = fsop->OpenVolume((dir.File("junk")).c_str());
  ASSERT_NE(v, 0u);
  EXPECT_EQ(fsop->OpenFile(v, "a", VELK_ACCESS_READ, 3, nullptr, 3, 0x80, 0), VELK_INVALID_FILE);
  EXPECT_EQ(fsop->SeekFile(v, 7, 0, nullptr, 2), VELK_INVALID_POSITION);
  char buffer[4];
  EXPECT_EQ(fsop->ReadFile(v, 7, buffer, 4), -1);
  EXPECT_EQ(fsop->WriteFile(v, 7, buffer, 4), -1);
  EXPECT_EQ(fsop->FormatVolume(v, 1, 1000, "DIREROD"), 2);  // too small: the file stays
  EXPECT_EQ(imagetest::ReadFile(dir.File("junk")), std::string(100000, 'j'));
  EXPECT_EQ(fsop->FormatVolume(v, 2, 1 * kMiB, "DIREROD"), 2);  // FAT32 cannot be 1 MiB
  EXPECT_EQ(fsop->CloseVolume(v), 0);
  EXPECT_EQ(fsop->CloseVolume(v), 1);
  // The size is one that can be formatted, so the 1 comes from the closed handle, unlike the 2 for
  // a bad size above.
  EXPECT_EQ(fsop->FormatVolume(v, 1, 1 * kMiB, "DIREROD"), 1);
}

}  // namespace
