// The FAT engine in memory: layout choice, names, building and reading back,
// and a reader that survives damaged volumes.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include <stdlib.h>
#include <sys/stat.h>

#include "components/fatengine/fat_builder.h"
#include "components/fatengine/fat_export.h"
#include "components/fatengine/fat_bytes.h"
#include "components/fatengine/fat_names.h"
#include "components/fatengine/fat_volume.h"
#include "components/fatengine/fat_walk.h"
#include "platform/codepage.h"
#include "tests/support/temp_dir.h"

namespace {

using fat::FatType;
using fat::TypeRequest;

// 64 bits wide, because 3072 * kMiB is 3221225472 and would overflow a 32-bit int.
constexpr std::uint64_t kMiB = 1024 * 1024;

// A row of the layout table. The type is compared only when ok is true; in a refused row it has no
// effect.
struct PlanCase {
  std::uint64_t bytes;
  TypeRequest request;
  bool ok;
  FatType type;
};

// The refusals follow from cluster limits. 32 MiB is 65536 sectors, and after the reserved sectors
// and a FAT fewer than 65525 clusters remain, too few for FAT32. For FAT16, 65524 clusters of
// 32768 bytes stay just under 2 GiB, so 3072 MiB cannot fit.
TEST(FatLayout, TypeFollowsTheClusterCount) {
  const PlanCase cases[] = {
      {1 * kMiB, TypeRequest::kBySize, true, FatType::kFat12},
      {2 * kMiB, TypeRequest::kBySize, true, FatType::kFat12},
      {4 * kMiB, TypeRequest::kBySize, true, FatType::kFat16},
      {64 * kMiB, TypeRequest::kBySize, true, FatType::kFat16},
      {1024 * kMiB, TypeRequest::kBySize, true, FatType::kFat16},
      {3072 * kMiB, TypeRequest::kBySize, true, FatType::kFat32},
      {0xFFFFFFFFull, TypeRequest::kBySize, true, FatType::kFat32},
      {64 * kMiB, TypeRequest::kFat32, true, FatType::kFat32},
      {1024 * kMiB, TypeRequest::kFat32, true, FatType::kFat32},
      {1 * kMiB, TypeRequest::kFat32, false, FatType::kFat32},
      {32 * kMiB, TypeRequest::kFat32, false, FatType::kFat32},
      {1 * kMiB, TypeRequest::kFat16, false, FatType::kFat16},
      {4 * kMiB, TypeRequest::kFat12, true, FatType::kFat12},
      {3072 * kMiB, TypeRequest::kFat16, false, FatType::kFat16},
      {16 * 1024, TypeRequest::kBySize, false, FatType::kFat12},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " request " +
                 std::to_string(static_cast<int>(c.request)));
    fat::Layout l;
    std::string why;
    ASSERT_EQ(fat::PlanLayout(c.bytes, c.request, l, why), c.ok) << why;
    if (!c.ok) {
      EXPECT_FALSE(why.empty());
      // A refused plan promises only a reason, so the layout is not looked at.
      continue;
    }
    EXPECT_EQ(l.type, c.type);
    EXPECT_LE(l.ClusterBytes(), 32768u);
    EXPECT_LE(l.VolumeBytes(), c.bytes);
    // Sizes round down to whole sectors: 0xFFFFFFFF bytes give 8388607 sectors, with 511 bytes
    // left over.
    EXPECT_EQ(l.totalSectors, c.bytes / 512);
    // The count computed the way readers compute it gives the same type.
    const std::uint64_t clusters = (l.totalSectors - l.FirstDataSector()) / l.sectorsPerCluster;
    EXPECT_EQ(clusters, l.clusterCount);
    // Readers know the type only from the cluster count, changing over at 4085 and 65525. The
    // lower bounds asked for here, 4087 and 65529, keep a planned volume a few clusters above
    // those lines.
    if (l.type == FatType::kFat12) {
      EXPECT_LE(clusters, 4084u);
    } else if (l.type == FatType::kFat16) {
      EXPECT_TRUE(clusters >= 4087 && clusters <= 65524);
    } else {
      EXPECT_GE(clusters, 65529u);
    }
    // Bytes 1024..1027 lie in reserved sectors the volume does not use.
    EXPECT_GE(l.reservedSectors, 3u);
  }
}

TEST(FatNames, ShortLongAndLowercaseForms) {
  fat::ShortName sn;
  std::uint8_t bits = 0;
  // PlainShortName succeeds when the 8.3 entry alone can give the name back. The entry holds
  // capitals padded with blanks and no dot; a base or extension wholly in lower case is recorded
  // as one bit each.
  ASSERT_TRUE(fat::PlainShortName(u"README.TXT", sn, bits));
  EXPECT_EQ(std::string(sn.begin(), sn.end()), "README  TXT");
  EXPECT_EQ(bits, 0);
  ASSERT_TRUE(fat::PlainShortName(u"mac.txt", sn, bits));
  EXPECT_EQ(bits, fat::kCaseLowerBase | fat::kCaseLowerExt);
  ASSERT_TRUE(fat::PlainShortName(u"data.BIN", sn, bits));
  EXPECT_EQ(bits, fat::kCaseLowerBase);
  // Each of these loses something in a plain 8.3 entry: one bit cannot describe mixed case, and
  // the others are too long, have a dot too many or an empty base, or use a character short names
  // lack.
  for (const char16_t* needsLong : {u"MixedCase.txt", u"toolongname.txt", u"a.b.c", u".hidden",
                                    u"with blank", u"a+b", u"\u4E2D.txt", u"x.long"}) {
    EXPECT_FALSE(fat::PlainShortName(needsLong, sn, bits));
  }
  for (const char16_t* bad :
       {u"", u".", u"..", u"a:b", u"a/b", u"a\\b", u"trailing.", u"trailing "}) {
    EXPECT_FALSE(fat::ValidLongName(bad));
  }
  EXPECT_TRUE(fat::ValidLongName(u"\u4E2D\u6587 name.txt"));

  std::set<fat::ShortName> taken;
  ASSERT_TRUE(fat::GenerateShortName(u"A long file name.txt", taken, sn));
  EXPECT_EQ(std::string(sn.begin(), sn.end()), "ALONGF~1TXT");
  // The same name now gets ~2 although the test added nothing to the set, so GenerateShortName
  // itself records what it hands out. Use one set per folder, or numbers will be skipped or
  // repeated.
  ASSERT_TRUE(fat::GenerateShortName(u"A long file name.txt", taken, sn));
  EXPECT_EQ(std::string(sn.begin(), sn.end()), "ALONGF~2TXT");
  ASSERT_TRUE(fat::GenerateShortName(u".bashrc", taken, sn));
  EXPECT_EQ(std::string(sn.begin(), sn.end()), "BASHRC~1   ");
  // Each character outside ASCII turns into one underscore, hence two before the ~1.
  ASSERT_TRUE(fat::GenerateShortName(u"\u4E2D\u6587.txt", taken, sn));
  EXPECT_EQ(std::string(sn.begin(), sn.end()), "__~1    TXT");

  // The checksum of the worked example in the long-name rules.
  fat::ShortName example;
  std::memcpy(example.data(), "ALONGF~1TXT", 11);
  std::uint8_t sum = 0;
  // Rotate the sum right by one bit, then add the next byte, all within 8 bits. 'A' gives 41 hex;
  // rotated that is A0, and adding 'L' (4C) gives EC. Long-name slots carry this sum to show which
  // short entry they belong to.
  for (std::uint8_t c : example) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + c);
  EXPECT_EQ(fat::ShortNameChecksum(example), sum);
}

// A tree for in-memory builds, and what a walk should give back.
fat::Node SampleNode(std::map<std::string, std::string>& files) {
  // Adds the content to the expected map while making the node, so the tree and the expectation
  // cannot drift apart. The path is the full key with slashes; the name is its last part alone.
  auto file = [&](const std::string& path, const std::string& name, std::string content) {
    fat::Node n;
    n.name = name;
    n.size = content.size();
    n.content = content;
    files[path] = content;
    return n;
  };
  fat::Node root;
  root.isDirectory = true;
  root.children.push_back(file("SN.TXT", "SN.TXT", "SN0001"));
  root.children.push_back(file("mac.txt", "mac.txt", "00:11:22:33:44:55"));
  root.children.push_back(file("A long name.txt", "A long name.txt", "long"));
  root.children.push_back(file("中文.txt", "中文.txt", "中文"));
  root.children.push_back(file("zero", "zero", ""));
  fat::Node sub;
  sub.name = "Sub Folder";
  sub.isDirectory = true;
  std::string big(100000, 'x');
  // 31 is odd, so the low byte runs through all 256 values before it repeats, zero included; a
  // reader that stopped at a NUL would be caught.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  sub.children.push_back(file("Sub Folder/big.bin", "big.bin", big));
  fat::Node empty;
  empty.name = "empty";
  empty.isDirectory = true;
  // An empty folder has no file to prove it exists, so it is expected under a key with a trailing
  // slash, the form Collector uses for folders.
  files["Sub Folder/empty/"] = "";
  sub.children.push_back(empty);
  // The child is copied in, so the subfolder must be complete before this line.
  root.children.push_back(sub);
  return root;
}

// Records what a walk reports, reading each file through the cluster chain the walker passes in
// rather than looking it up again. It keeps a reference to the volume, which has to outlive it.
class Collector : public fat::TreeVisitor {
 public:
  explicit Collector(const fat::Volume& v) : volume(v) {}
  bool EnterDirectory(const std::vector<std::string>& path) override {
    // The empty path is the folder the walk started from, which has no name to record.
    if (!path.empty()) dirs.insert(Join(path) + "/");
    return true;
  }
  bool File(const std::vector<std::string>& path, const fat::Entry& e,
            const std::vector<std::uint32_t>& chain) override {
    std::string data(e.size, '\0');
    // Only a file that reads in full gets into the map, so a failed read shows up as a missing
    // key.
    if (!volume.ReadFileData(chain, e.size, 0, data.data(), data.size())) return false;
    files[Join(path)] = data;
    return true;
  }
  static std::string Join(const std::vector<std::string>& path) {
    std::string s;
    // The slash goes before every part but the first: "Sub Folder" and "big.bin" give "Sub
    // Folder/big.bin".
    for (const auto& p : path) s += (s.empty() ? "" : "/") + p;
    return s;
  }
  const fat::Volume& volume;
  std::map<std::string, std::string> files;
  std::set<std::string> dirs;
};

class FatBuildTest : public ::testing::Test {
 protected:
  // Node names are narrow strings, and the sample tree has Chinese ones in UTF-8, so the code page
  // must be set before a build.
  void SetUp() override { plat::SetActiveCodePage(plat::kCodePageUtf8); }

  // Plans a layout, builds the tree into memory and returns a copy of the bytes that outlives the
  // device. The checks are EXPECT because ASSERT needs a function returning void; after a failed
  // plan the build still runs.
  static std::vector<std::uint8_t> Build(std::uint64_t bytes, TypeRequest request,
                                         const fat::Node& tree, std::int64_t epoch = 1700000000) {
    fat::Layout l;
    std::string why;
    EXPECT_TRUE(fat::PlanLayout(bytes, request, l, why)) << why;
    fat::MemoryDevice device(static_cast<std::size_t>(l.VolumeBytes()));
    fat::BuildOptions options;
    // With the time and the volume id both fixed, the bytes depend only on the arguments.
    options.clock.fixed = true;
    options.clock.now = epoch;
    options.clock.volumeId = 0x12345678;
    EXPECT_EQ(fat::BuildVolume(device, l, options, tree, why), fat::kBuildOk) << why;
    return device.Bytes();
  }
};

TEST_F(FatBuildTest, WhatIsBuiltReadsBackOnEveryType) {
  std::map<std::string, std::string> expected;
  const fat::Node tree = SampleNode(expected);
  for (auto [bytes, request, type] :
       {std::tuple{1 * kMiB, TypeRequest::kBySize, FatType::kFat12},
        std::tuple{4 * kMiB, TypeRequest::kBySize, FatType::kFat16},
        std::tuple{64 * kMiB, TypeRequest::kFat32, FatType::kFat32}}) {
    SCOPED_TRACE(fat::TypeName(type));
    fat::MemoryDevice device(Build(bytes, request, tree));
    fat::Volume volume;
    ASSERT_EQ(volume.Mount(device), fat::kMountOk);
    EXPECT_EQ(volume.GetLayout().type, type);
    EXPECT_EQ(volume.Label(), "DIREROD");
    fat::Entry root;
    ASSERT_TRUE(volume.Lookup("\\", root));
    Collector collector(volume);
    // The walk returns how much it had to leave out; an undamaged volume gives 0.
    EXPECT_EQ(fat::WalkTree(volume, root, collector), 0u);
    std::map<std::string, std::string> got = collector.files;
    for (const auto& d : collector.dirs) {
      // Only the empty folder is merged in. "Sub Folder/" is collected too, but its files already
      // prove it and the expected map has no key for it.
      if (d == "Sub Folder/empty/") got[d] = "";
    }
    EXPECT_EQ(got, expected);
    // Lookup by long name in any case, and by the generated short name.
    fat::Entry e;
    ASSERT_TRUE(volume.Lookup("sub folder/BIG.BIN", e));
    EXPECT_EQ(e.size, 100000u);
    // The generated short name drops the blanks of "A long name.txt", keeps six capitals and adds
    // ~1.
    EXPECT_TRUE(volume.Lookup("\\ALONGN~1.TXT", e));
    EXPECT_EQ(e.name, "A long name.txt");
    ASSERT_TRUE(volume.Lookup("MAC.TXT", e));
    EXPECT_EQ(e.name, "mac.txt");  // from the lowercase bits
    EXPECT_FALSE(volume.Lookup("missing.txt", e));
    // A file in the middle of a path is not a folder, so the lookup has to fail.
    EXPECT_FALSE(volume.Lookup("SN.TXT/inside", e));
    // Bytes 1024..1027 carry no volume data.
    const auto& b = device.Bytes();
    // The OR is zero only if all four bytes are. They lie in sector 2, which is why a layout needs
    // at least 3 reserved sectors.
    EXPECT_EQ(b[1024] | b[1025] | b[1026] | b[1027], 0);
  }
}

TEST_F(FatBuildTest, SameClockGivesTheSameBytes) {
  std::map<std::string, std::string> expected;
  const fat::Node tree = SampleNode(expected);
  EXPECT_TRUE(Build(1 * kMiB, TypeRequest::kBySize, tree) ==
              Build(1 * kMiB, TypeRequest::kBySize, tree));
  // FAT write times move in steps of two seconds, so clocks 100 seconds apart are sure to give
  // different stamps. The volume id is the same in both builds and cannot cause the difference.
  EXPECT_FALSE(Build(1 * kMiB, TypeRequest::kBySize, tree, 1700000000) ==
               Build(1 * kMiB, TypeRequest::kBySize, tree, 1700000100));
}

TEST_F(FatBuildTest, RefusesWhatCannotBeStored) {
  fat::Layout l;
  std::string why;
  ASSERT_TRUE(fat::PlanLayout(4 * kMiB, TypeRequest::kBySize, l, why));
  // One device serves all the refusals below, so the check for zero bytes at the end covers every
  // one of them.
  fat::MemoryDevice device(static_cast<std::size_t>(l.VolumeBytes()));
  fat::BuildOptions options;

  fat::Node crowded;  // 600 long names do not fit a 512-entry root
  crowded.isDirectory = true;
  for (int i = 0; i < 600; ++i) {
    fat::Node n;
    // These names are 27 to 29 characters long. At 13 characters a slot each takes three slots
    // plus the short entry, so 600 files need 2400 entries.
    n.name = "long file name number " + std::to_string(i) + ".txt";
    crowded.children.push_back(n);
  }
  EXPECT_EQ(fat::BuildVolume(device, l, options, crowded, why), fat::kBuildNoSpace);
  // Running out of clusters gives the same code, so the text has to tell that the root directory
  // was what filled up.
  EXPECT_NE(why.find("root directory"), std::string::npos) << why;

  fat::Node huge;  // more data than clusters
  huge.isDirectory = true;
  fat::Node big;
  big.name = "big.bin";
  // Only the size is set, with no content behind it; 5 MiB is refused on a 4 MiB volume from that
  // number alone.
  big.size = 5 * kMiB;
  huge.children.push_back(big);
  EXPECT_EQ(fat::BuildVolume(device, l, options, huge, why), fat::kBuildNoSpace);

  for (const char* name : {"a:b", "trailing.", "..", ""}) {
    fat::Node bad;
    bad.isDirectory = true;
    fat::Node n;
    n.name = name;
    bad.children.push_back(n);
    EXPECT_EQ(fat::BuildVolume(device, l, options, bad, why), fat::kBuildBadInput) << name;
  }
  fat::Node twins;
  twins.isDirectory = true;
  fat::Node a;
  a.name = "Same.txt";
  fat::Node b = a;
  // FAT lookups ignore case, so these two would be one name in the folder.
  b.name = "SAME.TXT";
  twins.children = {a, b};
  EXPECT_EQ(fat::BuildVolume(device, l, options, twins, why), fat::kBuildBadInput);
  // Nothing was written by any refusal.
  for (std::uint8_t byte : device.Bytes()) ASSERT_EQ(byte, 0);
}

// Damaged volumes: the reader refuses or leaves entries out, never crashes,
// never loops.
class FatDamageTest : public FatBuildTest {
 protected:
  // The base SetUp has to come first, since it sets the code page the build needs. At 1 MiB the
  // image is FAT12, which the entry patching below depends on. Tests damage copies and leave this
  // image as built.
  void SetUp() override {
    FatBuildTest::SetUp();
    std::map<std::string, std::string> expected;
    image = Build(1 * kMiB, TypeRequest::kBySize, SampleNode(expected));
  }
  std::vector<std::uint8_t> image;
};

TEST_F(FatDamageTest, BadBootSectorFieldsAreRefused) {
  struct Patch {
    int offset;
    std::vector<std::uint8_t> bytes;
  };
  // Values are little-endian, as on disk: {0x00, 0x03} is 768, no valid sector size, and {0xFF,
  // 0xFF} reserved sectors are 65535 where the volume has 2048 in all.
  const Patch patches[] = {
      {fat::bpb::kBytesPerSector, {0, 0}}, {fat::bpb::kBytesPerSector, {0x00, 0x03}},
      {fat::bpb::kSecPerCluster, {0}},     {fat::bpb::kSecPerCluster, {3}},
      {fat::bpb::kReserved, {0, 0}},       {fat::bpb::kNumFats, {0}},
      {fat::bpb::kFatSize16, {1, 0}},      {fat::bpb::kTotalSec16, {10, 0}},
      {fat::bpb::kRootEntries, {0, 0}},    {fat::bpb::kSignature, {0x55, 0x55}},
      {fat::bpb::kReserved, {0xFF, 0xFF}}, {fat::bpb::kFatSize16, {0xFF, 0xFF}},
  };
  for (const Patch& p : patches) {
    // A fresh copy for each row, so a refusal can come only from the one field patched.
    std::vector<std::uint8_t> bad = image;
    std::copy(p.bytes.begin(), p.bytes.end(), bad.begin() + p.offset);
    fat::MemoryDevice device(bad);
    fat::Volume volume;
    EXPECT_NE(volume.Mount(device), fat::kMountOk) << "offset " << p.offset;
  }
  // 600 bytes keep the 512-byte boot sector whole, so its fields read well and only the device's
  // length is wrong.
  fat::MemoryDevice tiny(std::vector<std::uint8_t>(image.begin(), image.begin() + 600));
  fat::Volume volume;
  EXPECT_NE(volume.Mount(tiny), fat::kMountOk);  // the FAT lies beyond the end
}

TEST_F(FatDamageTest, LoopsCrossLinksAndStrayClustersAreLeftOut) {
  fat::MemoryDevice probe(image);
  fat::Volume v;
  ASSERT_EQ(v.Mount(probe), fat::kMountOk);
  fat::Entry big;
  fat::Entry sub;
  fat::Entry sn;
  ASSERT_TRUE(v.Lookup("Sub Folder/big.bin", big));
  ASSERT_TRUE(v.Lookup("Sub Folder", sub));
  ASSERT_TRUE(v.Lookup("SN.TXT", sn));
  const fat::Layout l = v.GetLayout();
  auto setFat12 = [&](std::vector<std::uint8_t>& img, std::uint32_t cluster, std::uint32_t value) {
    // Every copy of the FAT gets the same change, so the result does not depend on which one the
    // reader uses.
    for (std::uint32_t copy = 0; copy < l.numFats; ++copy) {
      std::uint8_t* t = img.data() + l.FatOffset(copy);
      // FAT12 packs two 12-bit entries into three bytes. Cluster 5 starts at byte 7: being odd, it
      // owns the upper half of byte 7 and all of byte 8, so F00 stores 0 and F0. The masks keep
      // the neighbour's four bits; losing them would damage a second chain.
      const std::size_t at = cluster + cluster / 2;
      if (cluster & 1) {
        t[at] = static_cast<std::uint8_t>((t[at] & 0x0F) | ((value & 0x0F) << 4));
        t[at + 1] = static_cast<std::uint8_t>(value >> 4);
      } else {
        t[at] = static_cast<std::uint8_t>(value);
        t[at + 1] = static_cast<std::uint8_t>((t[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
      }
    }
  };
  struct Case {
    const char* what;
    std::uint32_t cluster;
    std::uint32_t value;
  };
  // The +1 and +2 rely on big.bin lying in consecutive clusters. F00 is 3840, past the end of a
  // volume of 2048 sectors, and 0 is the mark of a free cluster.
  const Case cases[] = {
      {"file chain loops", big.firstCluster + 2, big.firstCluster},
      {"file chain leaves the volume", big.firstCluster + 1, 0xF00},
      {"free cluster in a chain", big.firstCluster + 1, 0},
      {"folder points at itself", sub.firstCluster, sub.firstCluster},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bad = image;
    setFat12(bad, c.cluster, c.value);
    fat::MemoryDevice device(bad);
    fat::Volume volume;
    // Mounting has to succeed with a damaged chain; the fault shows only when the walk follows it.
    ASSERT_EQ(volume.Mount(device), fat::kMountOk);
    fat::Entry root;
    ASSERT_TRUE(volume.Lookup("", root));
    Collector collector(volume);
    EXPECT_GT(fat::WalkTree(volume, root, collector), 0u) << c.what;
    // A file missing from the map reads as an empty string here, so its loss fails the comparison.
    EXPECT_EQ(collector.files["SN.TXT"], "SN0001") << c.what;  // the rest still reads
  }
  // A subfolder entry that names the root's first cluster region (FAT12: a
  // folder at cluster 2 pointing back up) and a file sharing SN.TXT's
  // cluster: each cluster is given out once.
  std::vector<std::uint8_t> bad = image;
  std::vector<fat::Entry> rootEntries;
  ASSERT_TRUE(v.ListDirectory(0, rootEntries));
  // Point mac.txt's short entry at SN.TXT's cluster.
  for (std::size_t at = l.RootOffset(); at < l.RootOffset() + l.rootEntries * 32; at += 32) {
    // The raw entry holds capitals even for mac.txt, whose lower case is kept in bits. On FAT12
    // the low word is the whole cluster number.
    if (std::memcmp(&bad[at], "MAC     TXT", 11) == 0)
      fat::St16(&bad[at + fat::dirent::kClusterLo], sn.firstCluster);
  }
  fat::MemoryDevice device(bad);
  fat::Volume volume;
  ASSERT_EQ(volume.Mount(device), fat::kMountOk);
  fat::Entry root;
  ASSERT_TRUE(volume.Lookup("", root));
  Collector collector(volume);
  EXPECT_EQ(fat::WalkTree(volume, root, collector), 1u);
  // Whichever of the two claims the cluster first is kept. The test asks for exactly one and
  // leaves open which.
  EXPECT_EQ(collector.files.count("mac.txt") + collector.files.count("SN.TXT"), 1u);
}

// A long name that would climb out of the export folder is left out.
TEST_F(FatDamageTest, NamesThatLeaveTheFolderAreNotExported) {
  std::vector<std::uint8_t> bad = image;
  fat::MemoryDevice probe(image);
  fat::Volume v;
  ASSERT_EQ(v.Mount(probe), fat::kMountOk);
  const fat::Layout l = v.GetLayout();
  bool patched = false;
  for (std::size_t at = l.RootOffset(); at < l.RootOffset() + l.rootEntries * 32; at += 32) {
    // The slot holding the first characters ("A lo") of "A long name.txt".
    if (bad[at + fat::dirent::kAttr] == fat::kAttrLongName && (bad[at] & 0x1F) == 1 &&
        bad[at + 1] == 'A') {
      const char16_t units[] = {u'.', u'.', u'/', u'x'};
      const int offsets[] = {1, 3, 5, 7};
      // The slot's characters are 16-bit units starting at byte 1, so "A lo" becomes "../x" and
      // the name "../xng name.txt". The short entry is untouched, so its checksum still matches
      // and the long name stays in force.
      for (int k = 0; k < 4; ++k) fat::St16(&bad[at + offsets[k]], units[k]);
      patched = true;
    }
  }
  // Without a patched slot the name would be harmless and the checks below would prove nothing.
  ASSERT_TRUE(patched);
  TempDir dir;
  const std::string& base = dir.path();
  fat::MemoryDevice device(bad);
  fat::Volume volume;
  ASSERT_EQ(volume.Mount(device), fat::kMountOk);
  // Leaving out one entry does not stop the export: the result is incomplete, yet the other files
  // must be there.
  EXPECT_EQ(fat::ExportTree(volume, "\\", base + "/out"), fat::kExportIncomplete);
  struct stat st {};
  // Exporting into "out" under that name would have put the file here, one level up.
  EXPECT_NE(::stat((base + "/xng name.txt").c_str(), &st), 0);
  EXPECT_EQ(::stat((base + "/out/SN.TXT").c_str(), &st), 0);
  EXPECT_EQ(::stat((base + "/out/Sub Folder/big.bin").c_str(), &st), 0);
  // Uses the size filled in by the stat just before, so the two lines must stay in this order.
  EXPECT_EQ(st.st_size, 100000);
}

}  // namespace
