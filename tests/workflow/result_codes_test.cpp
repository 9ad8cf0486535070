// The codes a burn can end with, from its preparation, the image it builds
// and the burn itself, are told apart by number alone (the failure reports
// and the operator's message pick by it): each is one failure's only.
#include <gtest/gtest.h>

#include <set>

#include "image/zad_fsop.h"
#include "workflow/burn.h"
#include "workflow/burn_image.h"
#include "workflow/prepare_values.h"

namespace {

TEST(BurnResultCodes, EachNamesOneFailure) {
  const int codes[] = {
      kOpenImageFailed,
      kBuildImageFailed,
      velk::kBurnNoFileSystem,
      velk::kBurnFormatFailed,
      velk::kBurnPathTooLong,
      velk::kBurnImageUnreadable,
      velk::kBurnNotRecorded,
      velk::kBurnWriteFailed,
      velk::kBurnVerifyReadFailed,
      velk::kBurnVerifyRefused,
      velk::kBurnVerifyMismatch,
      velk::kBurnSetFlagFailed,
      velk::kBurnFinishFailed,
      velk::kBurnBadSourceMode,
      velk::kPrepareNoItems,
      velk::kPrepareListUsedUp,
      velk::kPrepareListBadMac,
      velk::kPrepareListUnusable,
      velk::kPrepareSpecFailed,
      velk::kPrepareTypedBadMac,
      velk::kPrepareBadRadix,
      velk::kPrepareBadSourceMode,
      velk::kPrepareStagingRefused,
      velk::kPrepareFileNotWritten,
  };
  std::set<int> seen;
  for (const int code : codes) {
    EXPECT_NE(code, 0);
    EXPECT_TRUE(seen.insert(code).second) << code << " names two failures";
  }
  // What the operator reads in "image build failed" messages and logs.
  EXPECT_EQ(kOpenImageFailed, 29);
  EXPECT_EQ(kBuildImageFailed, 187);
}

}  // namespace
