// The transport and feeder senders, read from the tasks the driver sends
// to the simulated scanner.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "jobfixture.h"

namespace {

class TransportTest : public JobTest {
 protected:
  Sets Run(void (SDK_DRIVERC::*send)()) {
    TraceFile trace;
    (driver_.get()->*send)();
    return SetsOf(trace.text());
  }
  Sets SetConfig() {
    TraceFile trace;
    driver_->SendSetConfig(false);
    return SetsOf(trace.text());
  }
};

TEST_F(TransportTest, FeederTimeout) {
  SDK_DRIVERC& d = Scanner();
  // The scanner's range of the feeder time-out (high half of word 52).
  const int32_t most = static_cast<int32_t>(d._capabilitydata[52] >> 16);
  ASSERT_GT(most, 10);
  ASSERT_LT(most, 65535);
  struct Case {
    int32_t stored;
    const char* sent;
    const char* enabled;
  } cases[] = {
      {10, "10", "true"},
      // A stored word beyond the range (and beyond the 16-bit field) is
      // read as the scanner's maximum, never as its low half (65546 & 0xFFFF
      // would be 10 seconds).
      {65546, nullptr, "true"},
      {0, nullptr, "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    d.m_QorbADFTimeout.UserSetLong(0, c.stored);
    d.m_Window = 1;
    const Sets sets = SetConfig();
    if (c.sent) {
      EXPECT_EQ(Value(sets, "adftimeout"), c.sent);
    } else if (c.stored > most) {
      EXPECT_EQ(Value(sets, "adftimeout"), std::to_string(most));
    }
    EXPECT_EQ(Value(sets, "adftimeoutenabled"), c.enabled);
    EXPECT_EQ(d.m_Window.GetValue(), 0) << "the set-up leaves Window at 0";
  }
}

struct TransportSourceCase {
  int32_t scanType;
  bool adfFlatbed;
  int32_t maxPages;  // stored
  int32_t read;      // what MaxPages then reads
  const char* source;
};

TEST_F(TransportTest, PaperSourceAndElevator) {
  SDK_DRIVERC& d = Scanner();
  // The elevators of 100, 250 and 750 sheets: a capacity the scanner lacks
  // reads as (and is sent as) the largest one.
  for (SDKCapBitC cap :
       {SDKCap::kPaperSourceElevator100, SDKCap::kPaperSourceElevator250, SDKCap::kPaperSourceElevator750})
    d.SetCapability(cap, true);
  d.SetCapability(SDKCap::kPaperSourceElevator300, false);
  d.SetCapability(SDKCap::kPaperSourceElevator500, false);
  const TransportSourceCase cases[] = {
      {0, true, 250, 250, "elevator250flatbed"}, {0, true, 0, 0, "adfflatbed"},
      {0, true, 400, 750, "elevator750flatbed"}, {0, false, 250, 250, "elevator250"},
      {0, false, 0, 0, "adf"},                   {0, false, 500, 750, "elevator750"},
      {3, true, 750, 750, "elevator750"},        {2, true, 250, 250, "flatbed"},
      {4, false, 100, 100, "elevator100"},
  };
  for (const TransportSourceCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.scanType) + " " + std::to_string(c.maxPages) + (c.adfFlatbed ? " adfflatbed" : ""));
    d.SetCapBit(20, 1, c.adfFlatbed);
    d.m_lScanTypeOfScan = c.scanType;
    d.m_MaxPages.UserSetLong(0, c.maxPages);
    ASSERT_EQ(d.m_MaxPages.GetValue(), c.read);
    EXPECT_EQ(Value(SetConfig(), "papersource"), c.source);
  }
}

TEST_F(TransportTest, MultiDocLocate) {
  SDK_DRIVERC& d = Scanner();
  d.SetCapBit(36, 4, true);   // the flatbed's multi-document locate
  d.SetCapBit(20, 12, true);  // the flatbed, under which it applies
  d.m_FlatbedMUDL = 1;
  ASSERT_NE(d.m_FlatbedMUDL.GetTagId(), 0);
  {
    TraceFile trace;
    d.SendMultiDocLocateConfig(2);
    EXPECT_EQ(Value(SetsOf(trace.text()), "flatbedmultidoclocate"), "on");
  }
  {
    // Not on the feeder.
    TraceFile trace;
    d.SendMultiDocLocateConfig(3);
    EXPECT_TRUE(Tasks(trace.text()).empty());
  }
  {
    d.m_ImageMerge.UserSetLong(0, 1);
    ASSERT_EQ(d.m_ImageMerge.GetValue(), 1);
    TraceFile trace;
    d.SendMultiDocLocateConfig(2);
    EXPECT_TRUE(Tasks(trace.text()).empty()) << "image merge sends nothing";
  }
}

TEST_F(TransportTest, SplitDocuments) {
  SDK_DRIVERC& d = Scanner();
  d.SetCapBit(32, 28, true);
  struct Case {
    const char* page;
    int32_t lengthMax, lengthMin, mode;
    const char* length1;
    const char* length2;
  } cases[] = {
      // A maximum equal to the page length gains 300.
      {"Letter - 8.5 x 11 in", 13200, 0, 1, "13500", "-"},
      // 14 inches: 16800 + 300 = 17100, cut to 16800.
      {"Legal - 8.5 x 14 in", 16800, 0, 1, "16800", "-"},
      {"Letter - 8.5 x 11 in", 12000, 2000, 2, "3000", "-"},
      {"Letter - 8.5 x 11 in", 12000, 4000, 3, "4000", "12000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    d.m_PageSize = c.page;
    ASSERT_STREQ(d.m_PageSize.GetValue(), c.page);
    d.m_SplitDocumentLengthMax.UserSetLong(0, c.lengthMax);
    d.m_SplitDocumentLengthMin.UserSetLong(0, c.lengthMin);
    d.m_SplitDocumentLengthMode.UserSetLong(0, c.mode);
    d.m_SplitDocumentMode.UserSetLong(0, 2);
    // The upper length applies for "less than" and "between"; for "greater
    // than" it reads the scanner's minimum length, which is not sent.
    ASSERT_EQ(d.m_SplitDocumentLengthMax.GetValue(),
              c.mode != 2 ? c.lengthMax : static_cast<int32_t>(d._capabilitydata[SDKCap::kSplitDocumentLengthMinWord]));
    const Sets sets = Run(&SDK_DRIVERC::SendSplitDocumentConfig);
    EXPECT_EQ(Value(sets, "splitdocumentcount"), "intotwoimages");
    EXPECT_EQ(Value(sets, "splitdocumentlength1"), c.length1);
    EXPECT_EQ(Value(sets, "splitdocumentlength2"), c.length2);
  }
  d.SetCapBit(32, 28, false);
  EXPECT_TRUE(Run(&SDK_DRIVERC::SendSplitDocumentConfig).empty());
}

// The multifeed lengths of these cases pass S1's range of the length (12000,
// 10 inches): they go to the simulated device, which takes any value.
TEST_F(TransportTest, MultifeedLength) {
  SDK_DRIVERC& d = Simulated();
  d._capabilitydata[18] = 600;
  d._capabilitydata[19] = 20400;
  d.m_dwMaxScanLength = 100000;
  // The length detection on, set automatically: the limits apply while it
  // is on, the automatic length while it is asked for. The limit is then
  // the least length the page settings allow, the letter page's 11 inches,
  // and half an inch more is asked.
  d.m_DFLength.UserSetLong(0, 2);
  d.m_UIDFLength.UserSetLong(0, 1);
  d.m_DFLengthAutoSet.UserSetLong(0, 1);
  ASSERT_EQ(d.m_DFLengthAutoSet.GetValue(), 1);
  ASSERT_TRUE(d.m_DFMaxLenInch.GetValue().Same(SDKRatC(11, 1)));
  auto send = [&](int32_t largest, bool computed, int32_t cropping) {
    TraceFile trace;
    d.SendMultifeedConfig(largest, computed, cropping, false);
    return SetsOf(trace.text());
  };
  Sets sets = send(0, false, 2);
  EXPECT_EQ(Value(sets, "multifeedlength"), "13800");
  EXPECT_EQ(Value(sets, "multifeedlengthenabled"), "true");
  EXPECT_EQ(Value(send(14411, true, 2), "multifeedlength"), "14400");
  EXPECT_EQ(Value(send(14411, false, 2), "multifeedlength"), "13800") << "a largest region not computed";
  // The scanner's maximum scan length bounds it.
  d.m_dwMaxScanLength = 12000;
  EXPECT_EQ(Value(send(0, false, 2), "multifeedlength"), "12000");
  // Without length detection the limit does not apply (it reads 0): the
  // check is off and nothing but "none" is asked.
  d.m_DFLength.UserSetLong(0, 0);
  sets = send(0, false, 2);
  EXPECT_EQ(Value(sets, "multifeedlengthenabled"), "false");
  EXPECT_EQ(Value(sets, "multifeedlength"), "-");
  EXPECT_EQ(Value(sets, "multifeedusmxsensitivity"), "none");
  EXPECT_EQ(Value(sets, "multifeedresponse"), "-");
}

TEST_F(TransportTest, MultifeedThickness) {
  SDK_DRIVERC& d = Scanner();
  d.m_dwMaxScanLength = 12000;
  d.m_DFMaxLenInch.UserSetRational(0, 9, 1);
  d.m_DFThicknessEnable.UserSetLong(0, 1);
  d.m_UltrasonicSensitivity.UserSetLong(0, 3);
  d.m_USMXSensorLeft.UserSetLong(0, 1);
  d.m_USMXSensorCenterLeft.UserSetLong(0, 2);
  d.m_USMXSensorCenter.UserSetLong(0, 0);
  d.m_USMXSensorCenterRight.UserSetLong(0, 1);
  d.m_USMXSensorRight.UserSetLong(0, 1);
  // The zone in inches goes to USMXIgnoreZone (1 to 7 inches).
  d.m_USMXIgnoreZoneInch.UserSetRational(0, 3, 2);
  d.m_DFAction.UserSetLong(0, 3);
  ASSERT_EQ(d.m_DFThicknessEnable.GetValue(), 1);
  auto send = [&](int32_t cropping, bool learning) {
    TraceFile trace;
    d.SendMultifeedConfig(0, false, cropping, learning);
    return std::make_pair(Tasks(trace.text()), SetsOf(trace.text()));
  };
  {
    const auto [tasks, sets] = send(2, false);
    // The sensor reset (its six fields, one set each), then the settings.
    const std::vector<std::string> reset = {"set.multifeedusmxsensitivity",     "set.multifeedusmxsensorleft",
                                            "set.multifeedusmxsensorleftcenter", "set.multifeedusmxsensorcenter",
                                            "set.multifeedusmxsensorrightcenter", "set.multifeedusmxsensorright"};
    ASSERT_GT(tasks.size(), reset.size());
    EXPECT_EQ(std::vector<std::string>(tasks.begin(), tasks.begin() + 6), reset);
    EXPECT_EQ(tasks[6], "set.multifeedlengthenabled");
    EXPECT_EQ(Value(sets, "multifeedusmxsensitivity"), "high");
    EXPECT_EQ(Value(sets, "multifeedusmxsensorleft"), "true");
    EXPECT_EQ(Value(sets, "multifeedusmxsensorleftcenter"), "ignorezone");
    EXPECT_EQ(Value(sets, "multifeedusmxsensorcenter"), "false");
    EXPECT_EQ(Value(sets, "multifeedusmxsensorzoneheight"), "1800");
    EXPECT_EQ(Value(sets, "multifeedresponse"), "stopfeeder");
  }
  {
    // Cropping 6: no length check and no sensitivity, but the sensors.
    const auto [tasks, sets] = send(6, false);
    EXPECT_EQ(Value(sets, "multifeedlengthenabled"), "false");
    EXPECT_EQ(Value(sets, "multifeedusmxsensitivity"), "none");
    for (const char* s : {"multifeedusmxsensorleft", "multifeedusmxsensorleftcenter", "multifeedusmxsensorcenter",
                          "multifeedusmxsensorrightcenter", "multifeedusmxsensorright"})
      EXPECT_NE(Value(sets, s), "-") << s;
    EXPECT_EQ(Value(sets, "multifeedresponse"), "-");
  }
  {
    // The learning scan sends nothing at all.
    const auto [tasks, sets] = send(2, true);
    EXPECT_TRUE(tasks.empty());
  }
  {
    // The sensor reset's error is dropped; the settings still go out.
    ASSERT_EQ(Control("fault = invalidstate set 1"), "ok");
    std::vector<std::string> tasks;
    EXPECT_NO_THROW(tasks = send(2, false).first);
    EXPECT_GT(tasks.size(), 1u);
    EXPECT_EQ(tasks.back(), "set.multifeedsoundenabled");
  }
}

TEST_F(TransportTest, EnergySaverOncePerValueForTheProcess) {
  SDK_DRIVERC& d = Scanner();
  {
    // The first call of the process with 0: the value it starts from.
    TraceFile trace;
    EXPECT_TRUE(d.SendEnergySaver(538, 0));
    EXPECT_TRUE(Tasks(trace.text()).empty());
  }
  {
    TraceFile trace;
    EXPECT_TRUE(d.SendEnergySaver(538, 15));
    EXPECT_EQ(Value(SetsOf(trace.text()), "lowpowermodetimeout"), "15");
    EXPECT_TRUE(d.SendEnergySaver(538, 15));
    EXPECT_EQ(Tasks(trace.text()).size(), 1u);
  }
  {
    // A failed send answers false and keeps the value.
    ASSERT_EQ(Control("fault = invalidstate set 1"), "ok");
    TraceFile trace;
    EXPECT_FALSE(d.SendEnergySaver(538, 20));
    EXPECT_TRUE(d.SendEnergySaver(538, 20));
    EXPECT_EQ(Tasks(trace.text()).size(), 1u);
  }
  // A second driver object of the process starts from the first one's value.
  SDK_DRIVERC& second = Simulated();
  TraceFile trace;
  EXPECT_TRUE(second.SendEnergySaver(538, 20));
  EXPECT_TRUE(Tasks(trace.text()).empty());
}

TEST_F(TransportTest, PowerOffTimeout) {
  SDK_DRIVERC& d = Scanner();
  d.SetCapBit(65, 27, false);
  {
    TraceFile trace;
    EXPECT_FALSE(d.SendPowerOffTimeout());
    EXPECT_TRUE(Tasks(trace.text()).empty());
  }
  d.SetCapBit(65, 27, true);
  d.m_PowerOffTimeoutEnabled.UserSetLong(0, 1);
  d.m_PowerOffTimeout.UserSetLong(0, 30);
  {
    TraceFile trace;
    EXPECT_TRUE(d.SendPowerOffTimeout());
    const Sets sets = SetsOf(trace.text());
    EXPECT_EQ(Value(sets, "powerofftimeoutenabled"), "true");
    EXPECT_EQ(Value(sets, "powerofftimeout"), "30");
  }
  {
    // (The driver sends the fields of a set-up one "set" at a time.)
    ASSERT_EQ(Control("fault = invalidstate set 1"), "ok");
    EXPECT_FALSE(d.SendPowerOffTimeout()) << "a device error";
  }
}

TEST_F(TransportTest, SetConfigKeywords) {
  SDK_DRIVERC& d = Scanner();
  d.SetCapBit(61, 0, true);
  d.SetCapBit(17, 23, true);
  d.SetCapBit(65, 0, true);
  d.SetCapBit(66, 21, true);
  d.SetCapBit(66, 16, true);  // patch type 12
  d.m_ScanType = 4;
  d.m_DocumentProtection.UserSetLong(0, 3);
  d.m_JamAction.UserSetLong(0, 1);
  d.m_DocumentHandling.UserSetLong(0, 4);
  d.m_PatchCodeBell.UserSetLong(0, 1);
  d.m_Patch12.UserSetLong(0, 3);
  d.m_StapleDetection.UserSetLong(0, 1);
  d.m_TransportTimeoutResponse.UserSetLong(0, 1);
  d.m_TransportStartStop.UserSetLong(0, 1);
  const Sets sets = SetConfig();
  EXPECT_EQ(Value(sets, "orvexdocumentprotection"), "maximum");
  EXPECT_EQ(Value(sets, "paperjamresponse"), "stopfeeder");
  EXPECT_EQ(Value(sets, "adfhandling"), "fragile");
  EXPECT_EQ(Value(sets, "adftimeoutresponse"), "stopfeeder");
  EXPECT_EQ(Value(sets, "adfautostart"), "true");
  EXPECT_EQ(Value(sets, "inputdocument"), "twosided");
  EXPECT_EQ(Value(sets, "paperondemand"), "false");
  // The patch values the scanner offers: alarm and the types set.
  EXPECT_NE(Value(sets, "patchalarm"), "-");
  EXPECT_EQ(Value(sets, "patchtype12"), "endjob");
  EXPECT_EQ(Value(sets, "patchtype10"), "-");
  EXPECT_NE(Value(sets, "stapledetection"), "-");
}

}  // namespace
