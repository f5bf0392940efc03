// The transport and standard-word settings that do more than store their
// value: the interface standard's time-out, batch count and lamp words over
// the driver's enable and value pairs, the pages on demand, the property
// mode kept in configsettings.xml, the page sizes that follow the longest
// document, and the scanner's connection.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tagfixture.h"

namespace {

class TransportValues : public DrvcoreTagFixture {
 protected:
  void SetUp() override {
    DrvcoreTagFixture::SetUp();
    // The range words as the start-up stores them until the scanner
    // reports its own (the simulated start leaves them at 0): low half the
    // least value, high half the largest or the default.
    const uint32_t words[][2] = {{1, 240}, {1, 15}, {0, 240}, {1, 60}, {0, 120}, {1, 5}};
    for (int i = 0; i < 6; ++i) SetCapabilityWord(48 + i, words[i][0] | words[i][1] << 16);
  }
};

TEST_F(TransportValues, StandardWordsAreViewsOfTheirEnableAndValuePairs) {
  d.m_TransportTimeout = 30;
  ASSERT_EQ(d.m_TransportTimeout.GetValue(), 30);
  struct Case {
    int32_t set;
    int32_t enable, value, reads;
  } cases[] = {{3, 1, 5, 5}, {-7, 1, 5, 5}, {0, 0, 5, 0}, {45, 1, 45, 45}, {0, 0, 45, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    d.m_QorbADFTimeout = c.set;
    EXPECT_EQ(d.m_TransportTimeoutEnable.GetValue(), c.enable);
    // The time-out keeps its value; it reads it while the enable is set.
    EXPECT_EQ(d.m_TransportTimeout.UserGetLong(0), c.value);
    EXPECT_EQ(d.m_TransportTimeout.GetValue(), c.enable != 0 ? c.value : 0);
    EXPECT_EQ(d.m_QorbADFTimeout.GetValue(), c.reads);
  }

  d.m_QorbBatchCount = 7;
  EXPECT_EQ(d.m_BatchCodeEnable.GetValue(), 1);
  EXPECT_EQ(d.m_BatchCodePageCount.GetValue(), 7);
  EXPECT_EQ(d.m_QorbBatchCount.GetValue(), 7);
  d.m_QorbBatchCount = 0;
  EXPECT_EQ(d.m_BatchCodeEnable.GetValue(), 0);
  // Batch codes off: the page count keeps 7 and reads 0.
  EXPECT_EQ(d.m_BatchCodePageCount.UserGetLong(0), 7);
  EXPECT_EQ(d.m_BatchCodePageCount.GetValue(), 0);
  EXPECT_EQ(d.m_QorbBatchCount.GetValue(), 0);

  d.m_QorbLampTimeout = 12;
  EXPECT_EQ(d.m_LampTimeoutEnable.GetValue(), 1);
  EXPECT_EQ(d.m_LampTimeout.GetValue(), 12);
  EXPECT_EQ(d.m_QorbLampTimeout.GetValue(), 12);
  d.m_QorbLampTimeout = 0;
  EXPECT_EQ(d.m_LampTimeoutEnable.GetValue(), 0);
  EXPECT_EQ(d.m_QorbLampTimeout.GetValue(), 0);
}

TEST_F(TransportValues, PagesOnDemandFollowScanAhead) {
  d.m_ScanAheadMaxPages.UserSetLong(0, 9);
  const int32_t maxPages = d.m_ScanAheadMaxPages.GetValue();
  ASSERT_NE(maxPages, 1);
  d.m_ScanAhead.UserSetLong(0, 0);
  EXPECT_EQ(d.m_PageOnDemand.GetValue(), 1);
  d.m_ScanAhead.UserSetLong(0, 1);
  ASSERT_NE(d.m_ScanAhead.GetValue(), 0);
  EXPECT_EQ(d.m_PageOnDemand.GetValue(), maxPages);
}

// The basic or advanced choice reaches configsettings.xml only from a
// driver dialog.
TEST_F(TransportValues, PropertyModeIsKeptOnlyFromADialog) {
  SetSimplifiedUI(true);
  // The work folder the device keeps its settings in, as the driver's
  // message handler names it.
  d.SetFolderName("drvcore");
  const std::string path = d.ConfigSettingsPath();
  ASSERT_FALSE(path.empty());
  std::filesystem::remove(path);
  d.GetConfigSettings().basic = 0;
  d.m_UseProperties = 0;
  EXPECT_EQ(d.m_UseProperties.GetValue(), 0);
  EXPECT_FALSE(std::filesystem::exists(path)) << path;
  EXPECT_EQ(d.GetConfigSettings().basic, 0);

  SetDialog(true);
  d.m_UseProperties = 0;
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  d.GetConfigSettings().basic = 0;
  d.ReadConfigSettings();
  EXPECT_EQ(d.GetConfigSettings().basic, 1);
  d.m_UseProperties = 1;
  d.GetConfigSettings().basic = 1;
  d.ReadConfigSettings();
  EXPECT_EQ(d.GetConfigSettings().basic, 0);
  SetDialog(false);
}

// The page sizes end at the longest document; "Scanner's Maximum" takes
// its length.
TEST_F(TransportValues, TheLongestDocumentEndsThePageSizes) {
  d.m_Cropping = 2;
  SetScannerSizes(14400, 20400);
  auto offered = [&](const char* page) {
    for (int32_t i = 0; i < d.m_PageSizes.GetCount(); ++i)
      if (std::string(d.m_PageSizes.GetItems()[i].GetText()) == page) return true;
    return false;
  };
  ASSERT_TRUE(offered("Double Letter - 11 x 17 in"));
  ASSERT_TRUE(offered("A3 - 297 x 420 mm"));
  d.m_LongestDocument = SDKRatC(14, 1);
  ASSERT_TRUE(d.m_LongestDocument.GetValue().Same(SDKRatC(14, 1)));
  EXPECT_FALSE(offered("Double Letter - 11 x 17 in"));
  EXPECT_FALSE(offered("A3 - 297 x 420 mm"));
  EXPECT_TRUE(offered("Legal - 8.5 x 14 in"));
  const SDKAsciiChoiceItemC& last = d.m_PageSizes.GetItems()[d.m_PageSizes.GetCount() - 1];
  EXPECT_STREQ(last.GetText(), "Scanner's Maximum");
  EXPECT_TRUE(SDKUnpackSize(static_cast<int32_t>(last.GetValue2())).Same(SDKRatC(14, 1)));
  ChoiceSetOwner set = ChoicesOf(d.m_PageSize);
  EXPECT_EQ(set->FindAscii("A3 - 297 x 420 mm", nullptr), 0);
}

// The length as text in the user's unit, and typed back in it.
TEST_F(TransportValues, TheLongestDocumentAsText) {
  d.m_LongestDocument = SDKRatC(17, 1);
  d.m_Units = 2;
  ASSERT_EQ(d.m_Units.GetValue(), 2);
  EXPECT_STREQ(d.m_LongestDocument.GetValueText(0, 0), "43.18 cm");
  d.m_Units = 1;
  EXPECT_STREQ(d.m_LongestDocument.GetValueText(0, 0), "17.00 in");
  SetScannerSizes(14400, 20400);
  d.m_Units = 2;
  d.m_LongestDocument.SetValueText("35.56", 0);
  EXPECT_TRUE(d.m_LongestDocument.GetValue().Same(SDKRatC(14, 1)));
  const SDKAsciiChoiceItemC& last = d.m_PageSizes.GetItems()[d.m_PageSizes.GetCount() - 1];
  EXPECT_TRUE(SDKUnpackSize(static_cast<int32_t>(last.GetValue2())).Same(SDKRatC(14, 1))) << "the sizes follow";
}

TEST_F(TransportValues, TheScannerIsNotConnectedWhileOffline) {
  d.SetOnline(false);
  EXPECT_EQ(d.m_ScannerConnected.GetValue(), 0);
}

}  // namespace
