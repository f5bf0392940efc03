// The image streams' choices: the back's first image, never offered on the
// flatbed, and the list of the four images by their windows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tagfixture.h"

namespace {

class Streams : public DrvcoreTagFixture {
 protected:
  void SetUp() override {
    DrvcoreTagFixture::SetUp();
    // Every scan type: the kit's list, and the flatbed and rear camera the
    // driver's own list asks for.
    for (int32_t i = 0; i < SDK_CAP_SCAN_TYPES; ++i) d.m_lScanTypes[i] = i;
    d.m_lScanTypesCount = SDK_CAP_SCAN_TYPES;
    SetCapability(SDKCap::kPaperSourceFlatbed, true);
    SetCapability(SDKCap::kCameraTypeRear, true);
  }
};

TEST_F(Streams, TheBacksFirstImageIsNotOfferedOnTheFlatbed) {
  struct Case {
    const char* what;
    int32_t scanType, lastPaperSource, paperSource;
    std::vector<int32_t> offered;
  } const cases[] = {
      {"feeder, both sides", 4, 1, 1, {0, 1}},
      {"front only", 3, 0, 0, {0, 1}},
      {"flatbed scan type", 2, 0, 0, {0}},
      {"flatbed last chosen", 3, 2, 0, {0}},
      // The paper source's stored value is not what counts.
      {"flatbed stored, feeder last chosen", 3, 1, 2, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d.m_ScanType = c.scanType;
    ASSERT_EQ(d.m_ScanType.GetValue(), c.scanType);
    d.m_UIPaperSource.SDKTagLongC::SetLong(0, c.paperSource);
    d.m_UIPaperSource.m_iLastValue = c.lastPaperSource;
    ChoiceSetOwner set = ChoicesOf(d.m_BackStreamPrimary);
    EXPECT_EQ(Longs(set.get()), c.offered);
    EXPECT_EQ(set->GetLongDefault(0), 0);
  }
}

TEST_F(Streams, AStoredBackImageReadsOffOnTheFlatbed) {
  d.m_ScanType = 3;
  d.m_UIPaperSource.m_iLastValue = 1;
  d.m_BackStreamPrimary.SDKTagLongC::SetLong(0, 1);
  ASSERT_EQ(d.m_BackStreamPrimary.GetValue(), 1);
  d.m_ScanType = 2;
  ASSERT_EQ(d.m_ScanType.GetValue(), 2);
  EXPECT_EQ(d.m_BackStreamPrimary.GetValue(), 0);
}

TEST_F(Streams, TheListNamesTheFourImagesAndTheirTags) {
  // Whatever the scanner reports.
  SetCapabilities(0);
  ChoiceSetOwner set = ChoicesOf(d.m_StreamList);
  ASSERT_EQ(set->GetCount(), 4);
  const char* const names[] = {"Front Image #1", "Front Image #2", "Back Image #1", "Back Image #2"};
  const char* const tags[] = {"FrontStreamPrimary", "FrontStreamSecondary", "BackStreamPrimary",
                              "BackStreamSecondary"};
  const int32_t windows[] = {1, 2, -1, -2};
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_STREQ(set->GetAscii(i), names[i]);
    intptr_t second = 0;
    EXPECT_EQ(set->FindAscii(names[i], &second), windows[i]);
    ASSERT_NE(second, 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(second), tags[i]);
    // The name is the stream tag's own.
    EXPECT_EQ(d.GetTagByName(tags[i]), d.GetTagByName(reinterpret_cast<const char*>(second)));
  }
  EXPECT_STREQ(set->GetAsciiDefault(), "Front Image #1");
  intptr_t second = 1;
  EXPECT_EQ(set->FindAscii("Back Image #3", &second), 0);
  EXPECT_EQ(second, 0);
}

}  // namespace
