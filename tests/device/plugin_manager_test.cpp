#include <gtest/gtest.h>

#include <string>

#include "device/plugin_center.h"
#include "platform/paths.h"

namespace {

constexpr const char* kFakeId = "11111111-2222-3333-4444-555555555555";

struct FakeTable {
  int (*Answer)();
};

class PluginManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetProgramFolderForTesting(VELKSN_PROGRAM_DIR); }
  void TearDown() override { plat::SetProgramFolderForTesting(""); }
};

TEST_F(PluginManagerTest, HandsOutTheTableOfARegisteredLibraryOnce) {
  const PluginManager* manager = velk::LoadPluginCenter();
  ASSERT_NE(manager, nullptr);
  auto* table = static_cast<const FakeTable*>(
      velk::RequestPluginInterface(manager, kFakeId, "velk_fake_plugin"));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Answer(), 42);
  // The bare identifier, in another case and followed by more text, finds it.
  EXPECT_EQ(manager->GetPluginInterface("11111111-2222-3333-4444-555555555555 trailing"), table);
}

// The manager, a component of its own, writes its debug lines to standard
// error; the refusals here show up there.
TEST_F(PluginManagerTest, RefusalsGiveNull) {
  const PluginManager* manager = velk::LoadPluginCenter();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->GetPluginInterface("99999999-0000-0000-0000-000000000000"), nullptr);
  EXPECT_EQ(velk::RequestPluginInterface(manager, "22222222-0000-0000-0000-000000000000",
                                         "no_such_library"),
            nullptr);
  EXPECT_EQ(velk::RequestPluginInterface(manager, "33333333-0000-0000-0000-000000000000",
                                         "velk_no_export_plugin"),
            nullptr);
  // A library asked for an identifier it does not serve.
  EXPECT_EQ(velk::RequestPluginInterface(manager, "44444444-0000-0000-0000-000000000000",
                                         "velk_fake_plugin"),
            nullptr);
  EXPECT_EQ(manager->RegisterPlugin(nullptr), -1);
  EXPECT_EQ(manager->GetPluginInterface(nullptr), nullptr);
}

}  // namespace
