// The content learning of the blank-image page, run as the page's button
// runs it in an application: the driver opened and handed over through the
// runtime onto S1 (the test program's own build of drvcore, as an
// in-process module, so that the test holds its driver object), its tags
// set by messages, then ContentLearnFunc called with the driver object.
// S1 reports a content of 35 for every image it delivers from a file
// (platform/scannerlib, "blankimagecontent").
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "pagefixture.h"
#include "qorb/rtdispatch2.h"
#include "roadbatch.h"
#include "sdklib/handleblock.h"
#include "win32/module.h"
#include "win32/msgbox.h"

VYX_EXPORT int32_t ContentLearnFunc(SDKDriverBaseC* base, HWND button);

namespace {

// The driver object the runtime's open created.
SDKDriverBaseC* g_driver = nullptr;

// The kit's entry, which keeps the driver object its open made.
int32_t DriverEntry(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  const int32_t result = VyxMain(instance, message, lParam1, lParam2);
  if (VyxMessageCode(message) == VYX_DRV_NDRIVER && result >= 0 && lParam2) {
    const auto* block = reinterpret_cast<const VyxHandleBlock*>(reinterpret_cast<const VyxModuleStruct*>(lParam2)->value);
    if (block) g_driver = block->driver;
  }
  return result;
}

constexpr uint16_t kScanType = 1300, kWindowCountFront = 1708, kWindowCountBack = 1707, kWindow = 1690;
constexpr uint16_t kScanAhead = 1293, kAdfTimeout = 1701;

class ContentLearnTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    win32::resetMessageBoxes();
  }
  void TearDown() override {
    if (core_.entry) VyxaCloseModule(&core_);
    if (started_) VyxaEnd();
    win32::resetMessageBoxes();
    PageTest::TearDown();
  }
  // drvcore on S1 through the runtime, duplex with one window a side.
  SDKDriverBaseC* Open(const std::string& config) {
    library_ = scannertest::installScanner("t6100", "driver", "sheets = 3\n" + config);
    std::filesystem::remove(std::filesystem::path(library_).parent_path() / "scanner.state");
    EXPECT_EQ(VyxaStart(), 0);
    started_ = true;
    g_driver = nullptr;
    EXPECT_EQ(OpenRoadDriver(core_, DriverEntry), 0);
    if (!core_.entry || !g_driver) return nullptr;
    Set(kScanType, 4);
    Set(kWindowCountFront, 1);
    Set(kWindowCountBack, 1);
    Set(kWindow, 1);
    return g_driver;
  }
  void Set(uint16_t tag, int32_t value) { EXPECT_EQ(VyxaSendMessage(&core_, VYX_TAG_SET_LONG, tag, value), 0) << tag; }
  int32_t Get(uint16_t tag) {
    intptr_t cell = 0;
    EXPECT_EQ(VyxaSendMessage(&core_, VYX_TAG_GET_LONG, tag, reinterpret_cast<intptr_t>(&cell)), 0) << tag;
    return VyxLong(cell);
  }
  // A tag of the driver by name, read with Window set to window.
  int32_t Named(SDKDriverBaseC* d, const char* name, int32_t window) {
    Set(kWindow, window);
    SDKTagBaseC* tag = d->FindTagByName(name);
    EXPECT_NE(tag, nullptr) << name;
    return tag ? tag->GetLong(0) : -1;
  }
  static int32_t Learn(SDKDriverBaseC* d) { return ContentLearnFunc(d, nullptr); }
  // What a run must leave as it found it.
  struct StateC {
    std::vector<int32_t> numbered;
    std::vector<int32_t> blank;
    bool operator==(const StateC&) const = default;
  };
  StateC State(SDKDriverBaseC* d) {
    StateC s;
    for (uint16_t tag : {kScanType, kWindowCountFront, kWindowCountBack, kScanAhead, kAdfTimeout})
      s.numbered.push_back(Get(tag));
    const int32_t window = Get(kWindow);
    for (int32_t w : {-1, -2, 1, 2})
      for (const char* name : {"DetectPageType", "BlankDetection", "BlankBitonal", "BlankGrayscale", "BlankColor"})
        s.blank.push_back(Named(d, name, w));
    s.numbered.push_back(Named(d, "ImprinterEnable", window));
    s.numbered.push_back(Named(d, "BlankLearnEnabled", window));
    Set(kWindow, window);
    s.numbered.push_back(Get(kWindow));
    return s;
  }
  VyxModuleStruct core_{};
  bool started_ = false;
};

TEST_F(ContentLearnTest, TwoStreamsOfADuplexScanSetEachRecordedWindowsContent) {
  SDKDriverBaseC* d = Open("");
  ASSERT_NE(d, nullptr);
  Set(kScanAhead, 1);
  const StateC before = State(d);
  TraceFile trace;
  EXPECT_EQ(Learn(d), 0);
  const std::string text = trace.text();
  EXPECT_NE(text.find("ACDMiniDriver started."), std::string::npos);
  EXPECT_NE(text.find("ACDMiniDriver ended."), std::string::npos);
  // One line for each stream: the window the module recorded and its
  // content.
  std::vector<int32_t> windows;
  static const std::regex line(R"(ContentLearnFunc - content for stream (-?\d+) = (-?\d+))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
    windows.push_back(std::stoi((*it)[1]));
    EXPECT_EQ((*it)[2], "35");
  }
  ASSERT_EQ(windows.size(), 2u) << text;
  EXPECT_TRUE(win32::messageBoxTranscript().empty());
  EXPECT_EQ(State(d), before);
  // Each recorded window holds its content, read while the window detects
  // blank pages by content, as the learning set it.
  for (int32_t w : windows) {
    Set(kWindow, w);
    d->FindTagByName("BlankDetection")->SetLong(0, 2);
    EXPECT_EQ(Named(d, "UIBlankLearnContent", w), 35) << w;
  }
  EXPECT_NE(windows[0], 0);
}

TEST_F(ContentLearnTest, AScanThatFailsInTheMiddleStillPutsEverythingBack) {
  SDKDriverBaseC* d = Open("fault = paperjam getoutput 2\n");
  ASSERT_NE(d, nullptr);
  const StateC before = State(d);
  EXPECT_EQ(VyxPlainError(Learn(d)), -4426);
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "QORB Error");
  EXPECT_NE(boxes[0].text.find("(-4426)"), std::string::npos) << boxes[0].text;
  EXPECT_EQ(State(d), before);
}

}  // namespace
