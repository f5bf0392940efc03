// The saved and sticky answers of the driver's tags: which tags the settings
// files keep, and which values coming back from the scan side are stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "sdklib/debug.h"
#include "sdklib/message.h"
#include "tagfixture.h"
#include "win32/debug.h"

namespace {

using TagValues = DrvcoreTagFixture;

// A tag whose number depends on the device is saved exactly while it has
// one: under a capability record that gives none and one that gives all.
TEST_F(TagValues, GatedTagsAreSavedOnlyWhileTheirNumberIsGiven) {
  for (const char* name : {"DuplexAutomatic", "ImprinterDateFormat", "ImprinterTimeFormat", "QorbBatchCount"}) {
    SDKTagBaseC* tag = d.GetTagByName(name);
    ASSERT_NE(tag, nullptr) << name;
    SetCapabilities(0);
    EXPECT_EQ(tag->GetTagId(), 0) << name;
    EXPECT_FALSE(tag->IsSaved()) << name;
    SetCapabilities(0xFFFFFFFFu);
    EXPECT_NE(tag->GetTagId(), 0) << name;
    EXPECT_TRUE(tag->IsSaved()) << name;
  }
}

// The settings file keeps DuplexAutomatic only while the device gives its
// number, whatever its value.
TEST_F(TagValues, SettingsFileKeepsAGatedTagOnlyWithItsNumber) {
  auto saved = [&](uint32_t capabilities, const char* name) {
    SetCapabilities(capabilities);
    const std::string file = m_Root + "/" + name + ".ini";
    d.TagSaveFile("Probe", file.c_str());
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const std::string without = saved(0, "none");
  const std::string with = saved(0xFFFFFFFFu, "all");
  EXPECT_NE(without.find("[Probe]"), std::string::npos);
  EXPECT_EQ(without.find("DuplexAutomatic"), std::string::npos);
  EXPECT_NE(with.find("DuplexAutomatic"), std::string::npos);
  // An always-saved tag is there both times; a never-saved one neither time.
  EXPECT_NE(without.find("\nBacking"), std::string::npos);
  EXPECT_EQ(with.find("CurrentBinaryRes"), std::string::npos);
}

TEST_F(TagValues, SavedAnswersOverTheStandardClasses) {
  struct Case {
    const char* name;
    bool saved;
  } const cases[] = {
      {"BasicRotation", false},  // number 0, the kit's answer
      {"Window", false},         // its standard class would save it
      {"MaxPages", true},        // its standard class would not
      {"ScannerID", false},      {"Backing", true},   {"CurrentBinaryRes", false},
      {"ATP", true},             {"Units", true},     {"YieldProc", false},
  };
  for (const Case& c : cases) {
    SDKTagBaseC* tag = d.GetTagByName(c.name);
    ASSERT_NE(tag, nullptr) << c.name;
    EXPECT_EQ(tag->IsSaved(), c.saved) << c.name;
  }
  EXPECT_FALSE(d.GetTagByName("Compression")->IsSticky());
  EXPECT_FALSE(d.GetTagByName("XResolution")->IsSticky());
  EXPECT_TRUE(d.GetTagByName("ScannerConnected")->IsSticky());
  EXPECT_TRUE(d.GetTagByName("Backing")->IsSticky());
}

// A long value coming back in a tag message is stored only for a sticky tag.
TEST_F(TagValues, TagMessagesStoreOnlyStickyTags) {
  SDKTagBaseC* compression = d.GetTagByName("Compression");
  SDKTagBaseC* backing = d.GetTagByName("Backing");
  ASSERT_NE(compression, nullptr);
  ASSERT_NE(backing, nullptr);
  SetBypass(true);
  compression->UserSetLong(0, 1);
  backing->UserSetLong(0, 0);
  SetBypass(false);
  d.ApplyTagLongMessage(new SDKMsgTagLongC(compression->GetTagId(), 4), false);
  EXPECT_EQ(compression->UserGetLong(0), 1);
  d.ApplyTagLongMessage(new SDKMsgTagLongC(backing->GetTagId(), 3), false);
  EXPECT_EQ(backing->UserGetLong(0), 3);
}

// tag = value sets every element of the current cell through the gate: not
// at all while the tag does not apply, unless the bypass flag is raised.
TEST_F(TagValues, AssigningALongSetsEveryElementThroughTheGate) {
  struct Case {
    int32_t units;  // SnapCoords applies while Units is not 0
    bool bypass;
    bool changed;
  } const cases[] = {{1, false, true}, {0, false, false}, {0, true, true}};
  for (const Case& c : cases) {
    SetBypass(true);
    d.m_Units.SetLong(0, c.units);
    d.m_SnapCoords.SetLength(3);
    for (int32_t i = 0; i < 3; ++i) d.m_SnapCoords.UserSetLong(i, 1);
    SetBypass(c.bypass);
    SDKTagBaseC& answer = (d.m_SnapCoords = 0);
    EXPECT_EQ(&answer, &d.m_SnapCoords);
    SetBypass(true);
    ASSERT_EQ(d.m_SnapCoords.GetLength(), 3);
    for (int32_t i = 0; i < 3; ++i)
      EXPECT_EQ(d.m_SnapCoords.UserGetLong(i), c.changed ? 0 : 1) << "units " << c.units << " element " << i;
    SetBypass(false);
  }
}

// The cropping mode reads and writes the three device tags behind it; its
// own stored value is never read. Untouched, it is fixed to the transport.
TEST_F(TagValues, CroppingFollowsTheDeviceTags) {
  EXPECT_EQ(d.m_Cropping.GetValue(), 2) << "fixed to the transport";
  // A scanner with every cropping mode, so that each mode is offered.
  for (SDKCapBitC cap : {SDKCap::kCroppingAutomatic, SDKCap::kCroppingAggressive, SDKCap::kCroppingRelative,
                         SDKCap::kCroppingPhoto, SDKCap::kCroppingPhotoInRoi, SDKCap::kCroppingLongPaper})
    SetCapability(cap, true);
  d.m_Window = 1;  // the tags are kept per window: the front window's
  struct Case {
    int32_t set;  // the cropping mode set, or -1 for none
    int32_t detect, aggressive, type;  // the device tags before the set
    int32_t read, detectAfter, aggressiveAfter, typeAfter;
  } const cases[] = {
      {4, 1, 1, 0, 4, 0, 0, 3},   // photo
      {2, 1, 0, 4, 2, 0, 0, 0},   // fixed to the transport
      {3, 0, 0, 0, 3, 0, 0, 1},   // relative to the document
      {5, 0, 0, 0, 5, 0, 0, 4},   // photo with a region
      {6, 0, 0, 0, 6, 0, 0, 2},   // continuous
      {0, 0, 0, 3, 0, 1, 0, 3},   // automatic: the type stays
      {1, 0, 0, 3, 1, 1, 1, 3},   // aggressive: the type stays
      {9, 0, 0, 1, 3, 0, 0, 1},   // no mode: nothing written
      // A type the scanner does not offer reads, through CroppingType's
      // gate, as fixed to the transport; the type itself stays.
      {-1, 0, 0, 7, 2, 0, 0, 7},
      {-1, 1, 0, 2, 0, 1, 0, 2},  // detection on: automatic whatever the type
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("set " + std::to_string(c.set) + " over " + std::to_string(c.detect) + "," +
                 std::to_string(c.aggressive) + "," + std::to_string(c.type));
    SetBypass(true);
    d.m_DetectPageSize.SetLongAllElements(c.detect);
    d.m_AggressiveCropping.SetLongAllElements(c.aggressive);
    d.m_CroppingType.SetLongAllElements(c.type);
    if (c.set >= 0) d.m_Cropping.UserSetLong(0, c.set);
    EXPECT_EQ(d.m_Cropping.UserGetLong(0), c.read);
    EXPECT_EQ(d.m_DetectPageSize.UserGetLong(0), c.detectAfter);
    EXPECT_EQ(d.m_AggressiveCropping.UserGetLong(0), c.aggressiveAfter);
    EXPECT_EQ(d.m_CroppingType.UserGetLong(0), c.typeAfter);
    SetBypass(false);
  }
}

// The gate's read snaps the raw value into the tag's choice set; the
// user-level read answers it as stored.
TEST_F(TagValues, TheGateSnapsWhatTheUserLevelReadsAsStored) {
  struct Case {
    const char* name;
    int32_t stored;
    int32_t gate;
  } const cases[] = {
      {"StampOpacity", 500, 100},  // range 0..100: the maximum
      {"StampOpacity", -5, 0},     // the minimum
      {"StampOpacity", 37, 37},    // inside the range
      {"Backing", 2, 3},           // list {0, 3}: the default
      {"Backing", 0, 0},
  };
  SetCapabilities(0xFFFFFFFFu);
  for (const Case& c : cases) {
    SDKTagBaseC* tag = d.GetTagByName(c.name);
    ASSERT_NE(tag, nullptr) << c.name;
    SetBypass(true);
    tag->UserSetLong(0, c.stored);
    SetBypass(false);
    ASSERT_TRUE(tag->IsApplicable()) << c.name;
    EXPECT_EQ(tag->GetLong(0), c.gate) << c.name << " holding " << c.stored;
    EXPECT_EQ(tag->UserGetLong(0), c.stored) << c.name << " holding " << c.stored;
  }
}

// A text read of a long tag reaches the kit base's placeholder: "bad", and
// a line in the trace log.
TEST_F(TagValues, ATextReadOfALongTagAnswersBad) {
  ASSERT_TRUE(WriteSetting("Scanner", "SDKDebug", "1"));
  std::vector<std::string> trace;
  SDKDebugShutdown();
  win32::setDebugOutputSink([&](std::string_view text) { trace.emplace_back(text); });
  const std::string text = d.m_Backing.GetAscii();
  SDKDebugShutdown();
  win32::setDebugOutputSink({});
  EXPECT_EQ(text, "bad");
  EXPECT_NE(std::find(trace.begin(), trace.end(), "bad; called SDKTagBaseC GetAsciiCheck\r\n"), trace.end())
      << ::testing::PrintToString(trace);
}

TEST_F(TagValues, AssigningARationalOrAText) {
  d.m_CurrentBinaryRes = SDKRatC::Raw(300, 1);
  EXPECT_EQ(d.m_CurrentBinaryRes.UserGetRational(0).num, 300);
  EXPECT_EQ(d.m_CurrentBinaryRes.UserGetRational(0).den, 1);
  // A long written to a rational tag is stored as n/1.
  d.m_CurrentBinaryRes.SetLong(0, 5);
  EXPECT_EQ(d.m_CurrentBinaryRes.UserGetRational(0).num, 5);
  EXPECT_EQ(d.m_CurrentBinaryRes.UserGetRational(0).den, 1);
  d.m_LogDescription = "scan log";
  EXPECT_STREQ(d.m_LogDescription.UserGetAscii(), "scan log");
}

}  // namespace
