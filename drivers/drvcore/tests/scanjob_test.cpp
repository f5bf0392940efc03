// The scan job helpers: the delivery order of a sheet's images, the paper
// source, the end of the job with "scanend", cancel and stop.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

#include "jobfixture.h"
#include "win32/sync.h"

namespace {

// Tests the scan job calls of the driver object by what they send, log and leave behind. A test
// takes a driver from the fixture, real or simulated, sets its tags, opens a TraceFile and makes
// the call, then reads the tasks back from that trace. The tags are shared state: m_SideIndex and
// m_Window select what later tag writes apply to, and m_bJobEnded decides whether "scanend" is
// still to be sent. Order therefore matters within a test, and where faults are injected they are
// set just before the call they should hit.
struct OrderCase {
  const char* name;
  // The two window counts may be 1 or 2. With 2 on a side, that side can deliver both a bitonal
  // and a colour image.
  int32_t scanType, merge, front, back;
  // Samples times bits gives the kind of image: 1 x 1 is bitonal, while 3 x 8 and also 1 x 8 count
  // as colour, as the BackOnly row shows with its code 4.
  int32_t frontSamples, frontBits, backSamples, backBits;
  // A mask of sides: 1 lists both images of the front, 3 those of front and back. It has an effect
  // only together with patches.
  int32_t togglePatch;
  bool patches, force;
  // The expected codes in delivery order: 1 and 3 are the bitonal and the colour front, 2 and 4
  // the bitonal and the colour back. Unused places are 0.
  std::array<uint8_t, 4> list;
  int32_t count;
};

// A row holds the settings and the list they must give. In the first row the front is 1 x 1, so
// code 1, and the back 3 x 8, so code 4: the list is 1, 4, 0, 0 with a count of 2.
const OrderCase kOrders[] = {
    // A bitonal front and a colour back: 0xC1 and 0x34.
    {"duplex bitonal front, colour back", 4, 0, 1, 1, 1, 1, 3, 8, 0, false, false, {1, 4, 0, 0}, 2},
    // Back then front is never offered: stored, it reads as the default,
    // automatic.
    {"BackFront reads as automatic", 5, 0, 1, 1, 1, 1, 1, 1, 0, false, false, {1, 0, 0, 0}, 1},
    // Two front windows, the current one colour: 0x81 and 0xC3.
    {"two front windows, colour current window", 3, 0, 2, 1, 3, 8, 1, 1, 0, false, false, {3, 1, 0, 0}, 2},
    {"two front windows, bitonal current window", 3, 0, 2, 1, 1, 1, 1, 1, 0, false, false, {1, 3, 0, 0}, 2},
    // Two back windows: the first (-1) is the bitonal one.
    {"two windows a side", 4, 0, 2, 2, 1, 1, 1, 1, 0, false, false, {1, 3, 2, 4}, 4},
    {"Auto counts as FrontOnly", 0, 0, 1, 1, 1, 1, 1, 1, 0, false, false, {1, 0, 0, 0}, 1},
    {"BackOnly", 6, 0, 1, 1, 1, 1, 1, 8, 0, false, false, {4, 0, 0, 0}, 1},
    // Merge: the last front code 0xC3 has both low bits set: 0x24.
    {"merge after a colour front", 3, 1, 1, 1, 3, 8, 1, 1, 0, false, false, {3, 4, 0, 0}, 2},
    {"merge after a bitonal front", 3, 1, 1, 1, 1, 1, 1, 1, 0, false, false, {1, 2, 0, 0}, 2},
    // Merge clears force.
    {"merge clears force", 3, 1, 1, 1, 1, 1, 1, 1, 0, false, true, {1, 2, 0, 0}, 2},
    {"force lists all four", 3, 0, 1, 1, 1, 1, 3, 8, 0, false, true, {1, 3, 4, 2}, 4},
    {"patches toggled on one side", 3, 0, 1, 1, 1, 1, 1, 1, 1, true, false, {1, 3, 0, 0}, 2},
    {"patches toggled on both sides", 4, 0, 1, 1, 1, 1, 1, 1, 3, true, false, {1, 3, 2, 4}, 4},
    {"patches asked but not toggled", 3, 0, 1, 1, 1, 1, 1, 1, 0, true, false, {1, 0, 0, 0}, 1},
};

class ScanJobTest : public JobTest {};

TEST_F(ScanJobTest, ImageOrder) {
  SDK_DRIVERC& d = Scanner();
  // Without this the scan types in the table might not be stored: a value that is not offered
  // reads back as the default, as the BackFront row shows.
  OfferAllScanTypes(d);
  for (const OrderCase& c : kOrders) {
    SCOPED_TRACE(c.name);
    d.m_ScanType = c.scanType;
    d.m_ImageMerge = c.merge;
    d.m_WindowCountFront = c.front;
    d.m_WindowCountBack = c.back;
    // The counts are read back first, so that a refused value shows up here and not as a puzzling
    // wrong order below.
    ASSERT_EQ(d.m_WindowCountFront.GetValue(), c.front);
    ASSERT_EQ(d.m_WindowCountBack.GetValue(), c.back);
    d.m_TogglePatch = c.togglePatch;
    // Page type detection is kept per side and would add images to a list, so it is switched off
    // for both. Side 0 comes last and stays selected.
    for (int32_t side : {1, 0}) {
      d.m_SideIndex = side;
      d.m_DetectPageType = 0;  // none (its default is on)
    }
    // The back's window is set first and the front's second. Each check reads the tags of the
    // window just set, so it has to stand before the next SetWindow.
    SetWindow(-1, c.backSamples, c.backBits);
    // (With merge the back is not read, and its kind follows the merge.)
    if (c.merge == 0) {
      ASSERT_EQ(d.m_SamplesPerPixel.GetValue() * d.m_BitsPerSample.GetValue(), c.backSamples * c.backBits);
    }
    SetWindow(1, c.frontSamples, c.frontBits);
    ASSERT_EQ(d.m_SamplesPerPixel.GetValue() * d.m_BitsPerSample.GetValue(), c.frontSamples * c.frontBits);
    // Moves the selection away from the front window set last, so that the check after the call
    // can tell whether ImageOrder puts back what it found.
    d.m_Window = -1;
    TraceFile trace;
    // Filled with 9, which is no valid code, so that a place ImageOrder leaves unwritten fails the
    // comparison, even where 0 is expected.
    std::array<uint8_t, 4> list = {9, 9, 9, 9};
    EXPECT_EQ(d.ImageOrder(list.data(), 4, c.patches, c.force), c.count);
    EXPECT_EQ(list, c.list);
    EXPECT_EQ(d.m_Window.GetValue(), -1) << "the caller's window stays selected";
    char line[64];
    // The log line shows all four places, unused ones included: the first row must log
    // "dbg::ImageOrder (1, 4, 0, 0)".
    std::snprintf(line, sizeof line, "dbg::ImageOrder (%d, %d, %d, %d)", c.list[0], c.list[1], c.list[2], c.list[3]);
    EXPECT_NE(trace.text().find(line), std::string::npos) << trace.text();
  }
}

TEST_F(ScanJobTest, ImageOrderWithPageTypeDetection) {
  SDK_DRIVERC& d = Scanner();
  d.m_ScanType = 4;
  d.m_WindowCountFront = 1;
  d.m_WindowCountBack = 1;
  SetWindow(-1, 1, 1);
  SetWindow(1, 1, 1);
  // m_SideIndex has to be set before m_DetectPageType, since the write goes to the selected side.
  // Side 1 is the back here, and side 0 stays selected afterwards.
  d.m_SideIndex = 1;
  d.m_DetectPageType = 1;
  d.m_SideIndex = 0;
  d.m_DetectPageType = 0;
  std::array<uint8_t, 4> list{};
  // Detection on the back side only: the back lists both of its images.
  EXPECT_EQ(d.ImageOrder(list.data(), 4, true, false), 3);
  // Both windows are bitonal, so the front gives just 1. The back gives 2 and, because of the
  // detection, also 4.
  EXPECT_EQ(list, (std::array<uint8_t, 4>{1, 2, 4, 0}));
  EXPECT_EQ(d.m_SideIndex.GetValue(), 0);
}

// A feeder capacity and the keywords it must be sent as, without and with the flatbed. A capacity
// that has no elevator keyword of its own, such as 400, falls back to "adf".
struct SourceCase {
  int32_t capacity;
  const char* plain;
  const char* flatbed;
};
const SourceCase kSources[] = {
    {100, "elevator100", "elevator100flatbed"}, {250, "elevator250", "elevator250flatbed"},
    {300, "elevator300", "elevator300flatbed"}, {500, "elevator500", "elevator500flatbed"},
    {750, "elevator750", "elevator750flatbed"}, {400, "adf", "adfflatbed"},
};

TEST_F(ScanJobTest, SetPaperSourceSendsGetThenSet) {
  SDK_DRIVERC& d = Scanner();
  for (const SourceCase& c : kSources) {
    for (bool flatbed : {false, true}) {
      SCOPED_TRACE(std::to_string(c.capacity) + (flatbed ? " flatbed" : ""));
      d.SetCapability(SDKCap::kPaperSourceFlatbed, flatbed);
      // The flatbed keyword needs both the capability and scan type 0 (automatic), so the two
      // change together here. The case after the loop has the capability alone.
      d.m_ScanType = flatbed ? 0 : 3;
      TraceFile trace;
      d.SetPaperSource(c.capacity);
      const std::string text = trace.text();
      // Exactly these two tasks in this order: the current value is asked for before the new one
      // is written.
      EXPECT_EQ(Tasks(text), (std::vector<std::string>{"get.papersource", "set.papersource"}));
      EXPECT_NE(TaskText(text, "set.papersource")
                    .find(std::string("<valuecurrent>") + (flatbed ? c.flatbed : c.plain) + "</valuecurrent>"),
                std::string::npos)
          << text;
    }
  }
  // A flatbed scanner scanning from the feeder takes the plain keyword.
  d.SetCapability(SDKCap::kPaperSourceFlatbed, true);
  d.m_ScanType = 3;
  TraceFile trace;
  d.SetPaperSource(250);
  EXPECT_NE(trace.text().find("<valuecurrent>elevator250</valuecurrent>"), std::string::npos);
}

TEST_F(ScanJobTest, SetPaperSourceOnASimulatedDeviceSendsNothing) {
  SDK_DRIVERC& d = Simulated();
  TraceFile trace;
  d.SetPaperSource(250);
  EXPECT_TRUE(Tasks(trace.text()).empty());
}

TEST_F(ScanJobTest, SetPaperSourceEndsSilentlyOnADeviceError) {
  SDK_DRIVERC& d = Scanner();
  // The 1 makes the first get fail, which is the query SetPaperSource opens with.
  ASSERT_EQ(Control("fault = invalidstate get 1"), "ok");
  TraceFile trace;
  EXPECT_NO_THROW(d.SetPaperSource(250));
  // Once the get has failed, the set must not follow, and the caller sees no exception.
  EXPECT_EQ(Tasks(trace.text()), std::vector<std::string>{"get.papersource"});
}

TEST_F(ScanJobTest, EndScanJobSendsScanendOncePerJob) {
  SDK_DRIVERC& d = Scanner();
  TraceFile trace;
  d.EndScanJob();
  d.EndScanJob();
  EXPECT_EQ(CountTasks(trace.text(), "scanend"), 1u);
  // The batch set-up clears the flag for the next job.
  d.m_bJobEnded = 0;
  d.EndScanJob();
  EXPECT_EQ(CountTasks(trace.text(), "scanend"), 2u);
}

// Both threads find the flag clear, and only one of them may send "scanend". This holds only if
// testing and setting the flag is one atomic step.
TEST_F(ScanJobTest, EndScanJobFromTwoThreadsAtOnce) {
  SDK_DRIVERC& d = Scanner();
  // A race shows itself only now and then, hence the repeated rounds. The flag is cleared before
  // the threads start, so that neither can undo the other's claim.
  for (int round = 0; round < 20; ++round) {
    d.m_bJobEnded = 0;
    TraceFile trace;
    std::atomic<int> ready{0};
    auto end = [&] {
      ++ready;
      // Spins until both threads have arrived, so that they enter EndScanJob as close together as
      // possible.
      while (ready < 2) {
      }
      d.EndScanJob();
    };
    std::thread a(end), b(end);
    a.join();
    b.join();
    ASSERT_EQ(CountTasks(trace.text(), "scanend"), 1u) << "round " << round;
  }
}

// Replaces the driver's wait function for as long as the object lives, so that time-outs are
// counted without being waited for: ten waits of 500 ms would otherwise take five seconds.
class ReleasedWait {
 public:
  ReleasedWait() {
    old_ = SDK_DRIVERC::s_pWaitReleased;
    calls_ = 0;
    // A plain function pointer can't carry captures, so the count lives in a static member. The
    // event is polled with a time-out of 0, which still gives the true state at once.
    SDK_DRIVERC::s_pWaitReleased = [](HANDLE event, uint32_t ms) -> uint32_t {
      EXPECT_EQ(ms, 500u);
      ++calls_;
      return WaitForSingleObject(event, 0);
    };
  }
  ~ReleasedWait() { SDK_DRIVERC::s_pWaitReleased = old_; }
  static int calls() { return calls_; }

 private:
  uint32_t (*old_)(HANDLE, uint32_t);
  // Static, so it outlives the object. The constructor resets it, and within one object the count
  // runs on from block to block.
  static inline int calls_ = 0;
};

TEST_F(ScanJobTest, EndScanJobWaitsForAPendingImage) {
  SDK_DRIVERC& d = Scanner();
  ASSERT_NE(d.GetImageReleasedEvent(), nullptr);
  ReleasedWait wait;
  {
    // Never released: ten waits of 500 ms, then "scanend" anyway.
    d.ImageFileName = "page.raw";
    TraceFile trace;
    d.EndScanJob();
    EXPECT_EQ(ReleasedWait::calls(), 10);
    EXPECT_EQ(trace.count("EndScanJob waiting for image map to finish."), 10u);
    EXPECT_EQ(CountTasks(trace.text(), "scanend"), 1u);
  }
  {
    // Released: no time-out.
    d.m_bJobEnded = 0;
    SetEvent(d.GetImageReleasedEvent());
    TraceFile trace;
    d.EndScanJob();
    // One more call after the ten: the event is already set, so the first wait succeeds and the
    // loop ends.
    EXPECT_EQ(ReleasedWait::calls(), 11);
    EXPECT_EQ(trace.count("EndScanJob waiting"), 0u);
  }
  {
    // No pending image: no wait at all.
    d.m_bJobEnded = 0;
    d.ImageFileName.clear();
    d.EndScanJob();
    EXPECT_EQ(ReleasedWait::calls(), 11);
  }
}

TEST_F(ScanJobTest, ScanCancelThrowsCancelAlsoWhenScanendFails) {
  SDK_DRIVERC& d = Scanner();
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "scanend fails" : "scanend succeeds");
    d.m_bJobEnded = 0;
    if (fail) {
      // The fault is set after the flag is cleared and before the cancel, so it hits the "scanend"
      // of this pass.
      ASSERT_EQ(Control("fault = invalidstate scanend 1"), "ok");
    }
    TraceFile trace;
    // Stays 0 if nothing is thrown, so a ScanCancel that simply returned would fail the check on
    // the code.
    int32_t code = 0;
    try {
      d.ScanCancel(0);
    } catch (int32_t e) {
      code = e;
    }
    EXPECT_EQ(code, -4526);
    EXPECT_EQ(CountTasks(trace.text(), "scanend"), 1u);
    EXPECT_NE(trace.text().find("Ending ScanJob in ScanCancel"), std::string::npos);
    // The job counts as ended even when the device refused "scanend", so a later EndScanJob won't
    // send it again.
    EXPECT_EQ(d.m_bJobEnded.load(), 1);
    if (HANDLE event = d.GetImageEvent()) {
      // The image event must be set after a cancel, so that a thread waiting for an image wakes
      // up. The time-out of 0 only looks at the state.
      EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    }
  }
}

TEST_F(ScanJobTest, ScanStopSendsOneScanRequestStop) {
  SDK_DRIVERC& d = Scanner();
  TraceFile trace;
  d.ScanStop(0);
  EXPECT_EQ(Tasks(trace.text()), std::vector<std::string>{"scanrequeststop"});
  EXPECT_EQ(d.m_bJobEnded.load(), 0) << "a stop does not end the job";
}

TEST_F(ScanJobTest, PrepareScanAndContentLearning) {
  SDK_DRIVERC& d = Simulated();
  {
    // Nothing pending: the kit refreshes the controls itself.
    d.m_bRefreshRequest = 1;
    d.PrepareScan();
    EXPECT_EQ(d.m_bRefreshRequest, 0);
  }
  {
    // The imprinter page shown: its example is refreshed.
    d.m_bIAPending[0] = 1;
    d.m_bRefreshRequest = 1;
    d.m_ImprinterEnable = 1;
    d.m_ImprinterFormat = "Page 1";
    ASSERT_TRUE(d.m_pTokenParser);
    d.PrepareScan();
    EXPECT_STREQ(d.m_ImprinterExample.GetValue(), "Page 1");
    EXPECT_EQ(d.m_bRefreshRequest, 0);
    // Cleared again so that the next block tests the image-address page alone.
    d.m_bIAPending[0] = 0;
  }
  {
    // The image-address page shown: its starting strings are written, and
    // the kit's flag stays.
    d.m_bImageAddressPageActive = 1;
    d.SetCapability(SDKCap::kIndexingImageAddress, true);
    d.m_IAEnable = 4;
    // The read-back makes sure that 4 was accepted. The capability above is set first for that
    // reason.
    ASSERT_EQ(d.m_IAEnable.GetValue(), 4);
    d.m_UIAFormat = "Job%1L";
    d.m_IACounterWidth1 = 2;
    d.m_IACounterLevel1 = 7;
    d.m_IADisplayFormat = 1;
    d.m_bRefreshRequest = 1;
    d.PrepareScan();
    // %1L stands for the level 1 counter: 7 in a width of 2 gives 07. The example joins the two
    // parts with a dot, and the starting strings hold them separately.
    EXPECT_STREQ(d.m_ImageAddressExample.GetValue(), "Job.07");
    EXPECT_STREQ(d.m_IAStartingStringA.GetValue(), "Job");
    EXPECT_STREQ(d.m_IAStartingStringB.GetValue(), "07");
    EXPECT_EQ(d.m_bRefreshRequest, 1);
    // Not while the page is not shown.
    d.m_IACounterLevel1 = 8;
    d.m_bImageAddressPageActive = 0;
    d.PrepareScan();
    // Still 07 and not 08: the counter was raised, but with the page inactive nothing is written.
    // The request left at 1 above is now cleared.
    EXPECT_STREQ(d.m_IAStartingStringB.GetValue(), "07");
    EXPECT_EQ(d.m_bRefreshRequest, 0);
  }
  d.SetContentLearning(true);
  EXPECT_EQ(d.m_ContentLearning.m_bLearning, 1);
  EXPECT_EQ(d.m_ContentLearning.m_bFirst, 200);
  EXPECT_EQ(d.m_ContentLearning.m_bSecond, 100);
  EXPECT_EQ(d.m_ContentLearning.m_lResult, 0);
  // A value of its own, to show that switching learning off clears the flag but keeps the result.
  d.m_ContentLearning.m_lResult = 7;
  d.SetContentLearning(false);
  EXPECT_EQ(d.m_ContentLearning.m_bLearning, 0);
  EXPECT_EQ(d.m_ContentLearning.m_lResult, 7);
}

}  // namespace
