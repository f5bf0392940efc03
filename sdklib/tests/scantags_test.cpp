// The standard tags of windows, preview and scan control, and of brightness,
// contrast, job separation and manual feed, on a driver of this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "sdklib/message.h"
#include "sdklib/queue.h"
#include "sdklib/stdtags.h"
#include "taghelpers.h"
#include "testfiles.h"
#include "testtags.h"
#include "win32/folders.h"

namespace {

// A kit class as a driver's generated class uses it: behind the gate, with
// a name.
template <class Base>
class ScanNamedC : public SDKTagGateC<Base> {
 public:
  // Set up as a driver's start sets up its tags.
  ScanNamedC(SDKDriverBaseC* d, const char* name) : SDKTagGateC<Base>(d), m_pName(name) { this->Initialize(); }
  // The pointer comes back as it was given and the text is not copied, so the name must outlive
  // the tag. The tests pass string literals, which do.
  const char* GetName() override { return m_pName; }

 private:
  const char* m_pName;
};

// A kit class whose choices a driver replaces with a list.
template <class Base>
class ListedC : public ScanNamedC<Base> {
 public:
  // The list must hold at least one value, because OwnChoice reads m_Values[0] as the default
  // without checking the size.
  ListedC(SDKDriverBaseC* d, const char* name, std::vector<int32_t> values)
      : ScanNamedC<Base>(d, name), m_Values(std::move(values)) {}
  // Builds a new choice object from m_Values on each call, with the first value as the default:
  // {0, -3, -1, 1, 2} gives five choices and the default 0. The restrictions of the tag go in as
  // well, so excluded and included values still count for a replaced list.
  SDKChoiceBaseC* OwnChoice() override {
    return new SDKChoiceListLongC(static_cast<int32_t>(m_Values.size()), m_Values.data(), m_Values[0],
                                  this->Restrictions());
  }
  // Public so that a test can swap the list on a living tag; the next OwnChoice call then builds
  // from the new values.
  std::vector<int32_t> m_Values;
};

// The automatic sub-tags offer 0 to the scanner's automatic maximum (the
// choices the tag choice family gives them).
template <class Base, int32_t SDKCapabilityRecordC::*Max>
class AutoC : public ScanNamedC<Base> {
 public:
  using ScanNamedC<Base>::ScanNamedC;
  // The member pointer Max picks the field of the driver's capability record, so one template
  // serves brightness and contrast alike.
  SDKChoiceBaseC* OwnChoice() override {
    // Read at the time of the call and not kept in the tag, so a test may set the maximum after
    // the tag is built. A maximum of 0 leaves 0 as the sole choice, which means no automatic
    // setting.
    const int32_t max = this->GetDriver()->*Max;
    return new SDKChoiceRangeC(0, 1, max, 1, 1, 1, max, 1, 1, this->Restrictions());
  }
};
using BrightnessAutoC = AutoC<SDKTagBrightnessAutoC, &SDKCapabilityRecordC::m_lAutoBrightnessMax>;
using ContrastAutoC = AutoC<SDKTagContrastAutoC, &SDKCapabilityRecordC::m_lAutoContrastMax>;

// The driver under test. The dialog answer is a plain field, so a test can switch it between two
// calls on the same tags.
class KitDriverC : public SDKDriverBaseC {
 public:
  bool IsStandardUI() override { return standardUI; }
  bool standardUI = false;
};

// What a driver's start does first (and the tag numbers fixed): every tag sets up its value cells.
void Start(SDKDriverBaseC& d) {
  // The tags must be built before this loop runs, since it reaches them through the driver's own
  // tag table. Values are set only after Start, when the cells exist.
  for (int32_t i = 0; i < d.GetTagCount(); ++i) d.GetTagEntry(i).tag->Initialize();
  d.FixupTagIds();
}

// GetChoice hands over a new object that the caller must delete, hence the unique_ptr here and in
// the two helpers below. The choices are read by index, so the result also shows their order.
std::vector<int32_t> Values(SDKTagBaseC& tag) {
  std::unique_ptr<SDKChoiceBaseC> c(tag.GetChoice());
  std::vector<int32_t> v;
  for (int32_t i = 0; i < c->GetCount(); ++i) v.push_back(c->GetLong(i));
  return v;
}
int32_t DefaultOf(SDKTagBaseC& tag) {
  std::unique_ptr<SDKChoiceBaseC> c(tag.GetChoice());
  return c->GetLongDefault(0);
}
// The number of texts comes from the choice object, but the texts come from the tag, which may
// word a value differently from its number. Each text is copied into a std::string before the next
// call.
std::vector<std::string> Texts(SDKTagBaseC& tag) {
  std::unique_ptr<SDKChoiceBaseC> c(tag.GetChoice());
  std::vector<std::string> v;
  for (int32_t i = 0; i < c->GetCount(); ++i) v.push_back(tag.GetChoiceText(i, 0));
  return v;
}
using LongList = std::vector<int32_t>;
using Strings = std::vector<std::string>;

// --- Windows -------------------------------------------------------------------------------

TEST(WindowTags, AScannerWithoutWindowsOffersBothSidesOnly) {
  KitDriverC d;
  ScanNamedC<SDKTagWindowC> window(&d, "Window");
  ScanNamedC<SDKTagWindowCountFrontC> front(&d, "WindowCountFront");
  ScanNamedC<SDKTagWindowCountBackC> back(&d, "WindowCountBack");
  // 0x4 holds none of the three window bits tried below, so the tag number is 0 and both sides is
  // the sole choice.
  d.m_dwFeederFlags = 0x4;
  EXPECT_EQ(window.GetTagId(), 0);
  EXPECT_EQ(Values(window), LongList{0});
  EXPECT_EQ(Values(front), LongList{1});
  EXPECT_EQ(Values(back), LongList{1});
  // Each bit is tried alone, as any one of them is enough for the tag number and the three
  // choices. The tag is the same object throughout, so its answers must follow the flags at the
  // time of the call.
  for (uint32_t feature : {0x80u, 0x100u, 0x200u}) {
    d.m_dwFeederFlags = feature;
    EXPECT_EQ(window.GetTagId(), 1690) << feature;
    EXPECT_EQ(Values(window), (LongList{-1, 0, 1})) << feature;
    EXPECT_EQ(DefaultOf(window), 0);
  }
  EXPECT_FALSE(window.IsSaved());
  EXPECT_FALSE(window.IsDisabled());
}

// The sign of a window value tells its side: positive values are front windows, negative ones back
// windows, and 0 is both. The counts run from 1 to the highest number on their side, so 2 gives
// the front 1 to 2 and -3 gives the back 1 to 3. Sub-windows count from 0, as 0 is a valid answer
// there.
TEST(WindowTags, CountsFollowTheWindowAndSubWindowChoices) {
  KitDriverC d;
  ListedC<SDKTagWindowC> window(&d, "Window", {0, -3, -1, 1, 2});
  ListedC<SDKTagSubWindowC> sub(&d, "SubWindow", {0, 1, 2, 3});
  ScanNamedC<SDKTagWindowCountFrontC> front(&d, "WindowCountFront");
  ScanNamedC<SDKTagWindowCountBackC> back(&d, "WindowCountBack");
  ScanNamedC<SDKTagSubWindowCountC> subs(&d, "SubWindowCount");
  EXPECT_EQ(Values(front), (LongList{1, 2}));
  EXPECT_EQ(Values(back), (LongList{1, 2, 3}));
  EXPECT_EQ(Values(subs), (LongList{0, 1, 2, 3}));
  EXPECT_EQ(DefaultOf(front), 1);
  EXPECT_EQ(DefaultOf(back), 1);
  EXPECT_EQ(DefaultOf(subs), 0);
  // GetIndexTags fills this in, so the check of count has to come after the call.
  int32_t count = 0;
  EXPECT_STREQ(subs.GetIndexTags(count)[0].name, "Window");
  EXPECT_EQ(subs.GetTagId(), 1711);
  EXPECT_TRUE(subs.IsSaved());
  EXPECT_EQ(count, 1);
  // Only front windows: the back count is 1 to 1.
  window.m_Values = {0, 1, 4};
  // The count runs up to the highest window number and not to the number of entries: 1 and 4 are
  // listed, yet 2 and 3 are offered too.
  EXPECT_EQ(Values(front), (LongList{1, 2, 3, 4}));
  EXPECT_EQ(Values(back), LongList{1});
}

// With no tag to take the numbers from, the window counts fall back to the single choice 1 and the
// sub-window count to 0. The second half uses a driver of its own, so that the tags of the first
// cannot be found there.
TEST(WindowTags, CountsWithoutWindowTags) {
  KitDriverC d;
  ScanNamedC<SDKTagWindowCountFrontC> front(&d, "WindowCountFront");
  ScanNamedC<SDKTagWindowCountBackC> back(&d, "WindowCountBack");
  EXPECT_EQ(Values(front), LongList{1});
  EXPECT_EQ(Values(back), LongList{1});
  // A Window tag (which SubWindowCount is kept by) but no SubWindow tag.
  KitDriverC e;
  ScanNamedC<SDKTagWindowC> window(&e, "Window");
  ScanNamedC<SDKTagSubWindowCountC> subs(&e, "SubWindowCount");
  EXPECT_EQ(Values(subs), LongList{0});
}

TEST(WindowTags, SettingTheWindowResetsTheSubWindow) {
  KitDriverC d;
  // Without a window bit the sole choice would be 0, and the back side (-1) set below would not be
  // on offer.
  d.m_dwFeederFlags = 0x80;
  ScanNamedC<SDKTagWindowC> window(&d, "Window");
  ScanNamedC<SDKTagSubWindowC> sub(&d, "SubWindow");
  // The value has to differ from 0 first, or the check after the window changes would prove
  // nothing. UserSetLong and UserGetLong are used because 0 is the sole choice of this tag here.
  sub.UserSetLong(0, 2);
  window.SetLong(0, -1);
  EXPECT_EQ(window.GetLong(0), -1);
  EXPECT_EQ(sub.UserGetLong(0), 0);
  EXPECT_EQ(Values(sub), LongList{0});
  EXPECT_FALSE(sub.IsSaved());
}

// The wording depends on how many windows there are: a lone window reads "Front" whatever its
// value, even for 0 or -1, while in a longer list 0 reads "Both". The standard dialog turns the
// texts into bare numbers in both cases.
TEST(WindowTags, WindowAndSubWindowTexts) {
  struct Case {
    LongList windows;
    bool standardUI;
    Strings texts;
  } cases[] = {
      {{-3, -1, 0, 1, 2}, false, {"Back Window 3", "Back", "Both", "Front", "Front Window 2"}},
      {{-3, -1, 0, 1, 2}, true, {"-3", "-1", "0", "1", "2"}},
      {{0}, false, {"Front"}},
      {{0}, true, {"0"}},
      {{-1}, false, {"Front"}},
  };
  for (const Case& c : cases) {
    // A driver for each case keeps the dialog setting and the Window tag of one case out of the
    // next.
    KitDriverC d;
    d.standardUI = c.standardUI;
    ListedC<SDKTagWindowC> window(&d, "Window", c.windows);
    EXPECT_EQ(Texts(window), c.texts) << c.windows.size() << " " << c.standardUI;
  }
  KitDriverC d;
  ListedC<SDKTagSubWindowC> sub(&d, "SubWindow", {0, 1, 12});
  // 0 is the scan area itself, and a value n above 0 reads "Settings Area n", also with two
  // digits.
  EXPECT_EQ(Texts(sub), (Strings{"Scan Area", "Settings Area 1", "Settings Area 12"}));
  ScanNamedC<SDKTagSubWindowC> plain(&d, "SubWindow2");
  EXPECT_EQ(Texts(plain), Strings{"Scan Area"});
}

// --- Scan source and mode ----------------------------------------------------------------------

TEST(ScanControlTags, ScanTypeChoicesAndTexts) {
  KitDriverC d;
  ScanNamedC<SDKTagScanTypeC> type(&d, "ScanType");
  // The driver has reported no scan types yet, so the tag falls back to 0, Automatic.
  EXPECT_EQ(Values(type), LongList{0});
  EXPECT_EQ(Texts(type), Strings{"Automatic"});
  const int32_t sources[] = {0, 1, 2, 3, 4, 5, 6};
  std::copy(std::begin(sources), std::end(sources), d.m_lScanTypes);
  // The count tells how many entries of m_lScanTypes are in use, so filling the array alone would
  // not be enough.
  d.m_lScanTypesCount = 7;
  EXPECT_EQ(Texts(type), (Strings{"Automatic", "Transparency", "Flatbed", "Feeder", "Duplex", "Back then Front",
                                  "Back Only"}));
  EXPECT_EQ(DefaultOf(type), 0);
  // 9 and -1 lie on either side of the known values 0 to 6, so both ends of the text lookup are
  // tried.
  ListedC<SDKTagScanTypeC> odd(&d, "OddScanType", {9, -1});
  EXPECT_EQ(Texts(odd), (Strings{"Bad ScanType Choice", "Bad ScanType Choice"}));
  EXPECT_EQ(type.GetTagId(), 1300);
  EXPECT_TRUE(type.IsSaved());
}

// Feeder flag 0x4 offers Batch and Page with Batch (0) as the default. With 0x80 in its place Page
// (1) is the one choice left and so becomes the default.
TEST(ScanControlTags, TwainScanModeByTheFeeder) {
  KitDriverC d;
  ScanNamedC<SDKTagTwainScanModeC> mode(&d, "TwainScanMode");
  d.m_dwFeederFlags = 0x4;
  EXPECT_EQ(Values(mode), (LongList{0, 1}));
  EXPECT_EQ(DefaultOf(mode), 0);
  EXPECT_EQ(Texts(mode), (Strings{"Batch", "Page"}));
  d.m_dwFeederFlags = 0x80;
  EXPECT_EQ(Values(mode), LongList{1});
  EXPECT_EQ(DefaultOf(mode), 1);
  ListedC<SDKTagTwainScanModeC> odd(&d, "OddMode", {2});
  EXPECT_EQ(Texts(odd), Strings{"Bad Value"});
  EXPECT_EQ(mode.GetTagId(), 5363);
}

// --- Preview --------------------------------------------------------------------------------------

TEST(PreviewTags, FastPreviewTakesTheImageClassResolutionAndMode) {
  KitDriverC d;
  ScanNamedC<SDKTagPreviewSpeedC> speed(&d, "PreviewSpeed");
  ScanNamedC<SDKTagPreviewModeC> mode(&d, "PreviewMode");
  ScanNamedC<SDKTagPreviewResolutionC> resolution(&d, "PreviewResolution");
  SDKTestLongTagC samples(&d, "SamplesPerPixel", 277), bits(&d, "BitsPerSample", 258);
  // Start comes after the last tag is built and before the first SetLong, because the two test
  // tags get their value cells here.
  Start(d);
  samples.SetLong(0, 1);
  bits.SetLong(0, 8);
  // Index 0 holds the preview settings for bitonal images and index 1 those for grey ones. The
  // values differ on purpose: 8 bits must give 75 and 0x108, 1 bit must give 100 and 0x101.
  d.m_ratPreviewResolution[0] = SDKRatC::Raw(100, 1);
  d.m_ratPreviewResolution[1] = SDKRatC::Raw(75, 1);
  d.m_lPreviewMode[0] = 0x101;
  d.m_lPreviewMode[1] = 0x108;

  EXPECT_EQ(Texts(speed), (Strings{"Normal", "Fast"}));
  // At normal speed the mode is 0 and the resolution 0/1, although the driver's preview settings
  // are already filled in.
  speed.SetLong(0, 0);
  EXPECT_EQ(Values(mode), LongList{0});
  std::unique_ptr<SDKChoiceBaseC> r(resolution.GetChoice());
  ASSERT_EQ(r->GetCount(), 1);
  EXPECT_TRUE(IsRat(r->GetRational(0), 0, 1));

  speed.SetLong(0, 1);
  EXPECT_EQ(Values(mode), LongList{0x108});
  EXPECT_EQ(DefaultOf(mode), 0x108);
  // The choice is asked for again after each change of speed or image class; reset also deletes
  // the one before.
  r.reset(resolution.GetChoice());
  ASSERT_EQ(r->GetCount(), 1);
  EXPECT_TRUE(IsRat(r->GetRational(0), 75, 1));
  EXPECT_TRUE(IsRat(r->GetRationalDefault(0), 75, 1));
  // Bitonal images take the bitonal preview.
  bits.SetLong(0, 1);
  EXPECT_EQ(Values(mode), LongList{0x101});
  r.reset(resolution.GetChoice());
  EXPECT_TRUE(IsRat(r->GetRational(0), 100, 1));

  EXPECT_EQ(speed.GetTagId(), 0);
  EXPECT_TRUE(speed.IsSaved());
  EXPECT_TRUE(mode.IsSaved());
  EXPECT_FALSE(resolution.IsSaved());
}

// --- Callbacks -------------------------------------------------------------------------------------

std::atomic<int> yieldCalls{0};
// A plain function, since the tag takes a bare address and has no place for captured state. The
// count therefore lives outside it, and the test sets it to 0 before use.
int32_t CountingYield() {
  ++yieldCalls;
  return 0;
}

TEST(CallbackTags, YieldProcBecomesTheQueueWaitsYield) {
  KitDriverC d;
  ScanNamedC<SDKTagYieldProcC> yield(&d, "YieldProc");
  ScanNamedC<SDKTagPreviewCallbackC> preview(&d, "PreviewCallback");
  const intptr_t address = reinterpret_cast<intptr_t>(&CountingYield);
  yield.SetAddress(0, address);
  EXPECT_EQ(yield.GetAddress(0), address);
  EXPECT_EQ(reinterpret_cast<intptr_t>(d.m_pYield), address);
  // A queue wait calls it before it reads.
  yieldCalls = 0;
  // The message is put in before the wait, so GetBuffer finds it without a second thread. The
  // yield must still have been called once by then. The message that comes out belongs to the
  // caller.
  d.m_EndOfPageQ.PutBuffer(new SDKMsgScanDoneC, 0);
  std::unique_ptr<SDKMsgC> m(d.m_EndOfPageQ.GetBuffer(0, d.m_pYield, 0));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(yieldCalls, 1);
  // 0 takes the callback away.
  yield.SetLong(0, 0);
  EXPECT_EQ(d.m_pYield, nullptr);

  // The preview callback keeps its address over a default.
  preview.SetAddress(0, address);
  preview.SetDefault();
  EXPECT_EQ(preview.GetAddress(0), address);
  EXPECT_EQ(preview.GetTagId(), 1681);
  EXPECT_EQ(yield.GetTagId(), 1299);
  EXPECT_FALSE(preview.IsSaved());
  EXPECT_FALSE(yield.IsSaved());
}

// --- Scan-ahead and limits ----------------------------------------------------------------------

TEST(ScanControlTags, ScanAheadZeroStopsARunningScan) {
  KitDriverC d;
  ScanNamedC<SDKTagScanAheadC> ahead(&d, "ScanAhead");
  // Stands in for a running scan, so that the stop request has something to act on.
  d.m_bScanBusy = true;
  std::string trace = TraceOf([&] { ahead.SetLong(0, 1); });
  EXPECT_NE(trace.find("Setting TAG_SCANAHEAD to 1"), std::string::npos) << trace;
  // Setting 1 must leave the scan alone; the stop request comes with the value 0.
  EXPECT_FALSE(d.m_bScanStop);
  EXPECT_EQ(ahead.GetLong(0), 1);
  trace = TraceOf([&] { ahead.SetLong(0, 0); });
  EXPECT_NE(trace.find("Setting TAG_SCANAHEAD to 0"), std::string::npos) << trace;
  EXPECT_NE(trace.find("SetScanStop called"), std::string::npos) << trace;
  EXPECT_TRUE(d.m_bScanStop);
  EXPECT_EQ(ahead.GetLong(0), 0);
  // No scan is there to clear the flag, so the test takes back its own setting before the driver
  // is destroyed.
  d.m_bScanBusy = false;
}

// The value is not set by anyone here: GetLong works it out from the scan queue. Two window starts
// make 2, and each FinishedWindow takes one off, though no message has been read from the queue
// yet.
TEST(ScanControlTags, ScanAheadPagesFollowsTheScanQueue) {
  KitDriverC d;
  ScanNamedC<SDKTagScanAheadPagesC> pages(&d, "ScanAheadPages");
  EXPECT_EQ(pages.GetLong(0), 0);
  d.m_ScanQ.PutBuffer(new SDKMsgWindowStartC(1), 0);
  d.m_ScanQ.PutBuffer(new SDKMsgWindowStartC(1), 0);
  EXPECT_EQ(pages.GetLong(0), 2);
  d.m_ScanQ.FinishedWindow();
  EXPECT_EQ(pages.GetLong(0), 1);
  d.m_ScanQ.FinishedWindow();
  EXPECT_EQ(pages.GetLong(0), 0);
  // The messages are still in the queue after the count is back at 0, so they are taken out and
  // deleted. The qualified call runs SDKScanQueueC's own GetBuffer and not an override; the loop
  // ends at the first null.
  SDKScanQueueC& queue = d.m_ScanQ;
  while (SDKMsgC* m = queue.SDKScanQueueC::GetBuffer(1, nullptr, 0)) delete m;
}

TEST(ScanControlTags, NumbersAndSavedAnswers) {
  // Declared before the table, so the tags, which are built on this driver, are destroyed before
  // it.
  KitDriverC d;
  struct Case {
    std::unique_ptr<SDKTagBaseC> tag;
    uint16_t id;
    bool saved;
  };
  Case cases[] = {
      {std::make_unique<ScanNamedC<SDKTagScanAheadC>>(&d, "a"), 1293, false},
      {std::make_unique<ScanNamedC<SDKTagScanAheadPagesC>>(&d, "b"), 1301, false},
      {std::make_unique<ScanNamedC<SDKTagScanAheadMaxPagesC>>(&d, "c"), 1404, false},
      {std::make_unique<ScanNamedC<SDKTagMaxPagesC>>(&d, "d"), 1284, false},
      {std::make_unique<ScanNamedC<SDKTagFeederC>>(&d, "e"), 1283, false},
      {std::make_unique<ScanNamedC<SDKTagBufsizeC>>(&d, "f"), 1287, false},
      {std::make_unique<ScanNamedC<SDKTagNopageTimeoutC>>(&d, "g"), 5361, true},
      {std::make_unique<ScanNamedC<SDKTagMaxTimeC>>(&d, "h"), 1285, false},
      {std::make_unique<ScanNamedC<SDKTagBellC>>(&d, "i"), 1288, false},
      {std::make_unique<ScanNamedC<SDKTagWindowCountFrontC>>(&d, "j"), 1708, true},
      {std::make_unique<ScanNamedC<SDKTagWindowCountBackC>>(&d, "k"), 1707, true},
      {std::make_unique<ScanNamedC<SDKTagSubWindowC>>(&d, "m"), 1709, false},
      {std::make_unique<ScanNamedC<SDKTagBrightnessC>>(&d, "n"), 1282, false},
      {std::make_unique<ScanNamedC<SDKTagContrastC>>(&d, "o"), 1281, false},
      {std::make_unique<ScanNamedC<SDKTagDetectJobSepC>>(&d, "p"), 1447, true},
      {std::make_unique<ScanNamedC<SDKTagBrightnessAutoC>>(&d, "q"), 0, true},
      {std::make_unique<ScanNamedC<SDKTagBrightnessManualC>>(&d, "r"), 0, true},
      {std::make_unique<ScanNamedC<SDKTagContrastAutoC>>(&d, "s"), 0, true},
      {std::make_unique<ScanNamedC<SDKTagContrastManualC>>(&d, "t"), 0, true},
  };
  for (const Case& c : cases) {
    // The four automatic and manual sub-tags answer 0: they have no number of their own and are
    // reached through the public Brightness and Contrast tags. The letter given as the name shows
    // which row failed.
    EXPECT_EQ(c.tag->GetTagId(), c.id) << c.tag->GetName();
    EXPECT_EQ(c.tag->IsSaved(), c.saved) << c.tag->GetName();
  }
  ScanNamedC<SDKTagNopageTimeoutC> timeout(&d, "NopageTimeout");
  std::unique_ptr<SDKChoiceBaseC> c(timeout.GetChoice());
  // The SDK_POS_ values ask a range for its ends and its step, where an ordinary index would ask
  // for one choice.
  EXPECT_EQ(c->GetLong(SDK_POS_FIRST), 100);
  EXPECT_EQ(c->GetLong(SDK_POS_LAST), 32000);
  EXPECT_EQ(c->GetLong(SDK_POS_STEP), 1);
  EXPECT_EQ(c->GetLongDefault(0), 250);
}

// --- Brightness and contrast --------------------------------------------------------------------

struct BrightnessDriverC : KitDriverC {
  // The members are built with this, after the base driver is complete and before the constructor
  // body runs, so Start finds them in place. On the way out they are destroyed before the base.
  ScanNamedC<SDKTagBrightnessC> brightness{this, "Brightness"};
  BrightnessAutoC brightnessAuto{this, "BrightnessAuto"};
  ScanNamedC<SDKTagBrightnessManualC> brightnessManual{this, "BrightnessManual"};
  ScanNamedC<SDKTagContrastC> contrast{this, "Contrast"};
  ContrastAutoC contrastAuto{this, "ContrastAuto"};
  ScanNamedC<SDKTagContrastManualC> contrastManual{this, "ContrastManual"};
  SDKTestLongTagC samples{this, "SamplesPerPixel", 277};
  SDKTestLongTagC bits{this, "BitsPerSample", 258};
  SDKTestLongTagC photometric{this, "PhotoMetric", 262};
  BrightnessDriverC() {
    Start(*this);
    // One sample of 8 bits with photometric 1 makes the image grey, the class with index 1 in the
    // driver's automatic settings. Tests that need another class change these three tags.
    samples.SetLong(0, 1);
    bits.SetLong(0, 8);
    photometric.SetLong(0, 1);
  }
};

// The public tag keeps its value in two sub-tags: the automatic one says whether the scanner
// decides, the manual one holds the level. 77 is stored as 0 and 77; -3 switches the automatic one
// to 1 and leaves the 77 alone, so the old level is not lost.
TEST(BrightnessTags, PublicValueOverTheSubTags) {
  BrightnessDriverC d;
  d.m_lAutoBrightnessMax = d.m_lAutoContrastMax = 1;
  d.brightness.SetLong(0, 77);
  EXPECT_EQ(d.brightnessAuto.GetLong(0), 0);
  EXPECT_EQ(d.brightnessManual.GetLong(0), 77);
  EXPECT_EQ(d.brightness.GetLong(0), 77);
  d.brightness.SetLong(0, -3);
  EXPECT_EQ(d.brightnessAuto.GetLong(0), 1);
  EXPECT_EQ(d.brightnessManual.UserGetLong(0), 77);
  EXPECT_EQ(d.brightness.GetLong(0), -3);
  // The named levels reach the manual sub-tag as the scanner's levels.
  struct Level {
    int32_t set;
    int32_t stored;
  } levels[] = {{-2, 150}, {-1, 128}, {0, 115}, {5, 5}};
  for (const Level& l : levels) {
    d.brightness.SetLong(0, l.set);
    EXPECT_EQ(d.brightnessAuto.GetLong(0), 0);
    EXPECT_EQ(d.brightnessManual.GetLong(0), l.stored) << l.set;
    // Moves the manual value away first, so that the next check shows the manual tag translating
    // the level itself and not the value left by the public tag.
    d.brightnessManual.SetLong(0, 1);
    d.brightnessManual.SetLong(0, l.set);
    EXPECT_EQ(d.brightnessManual.GetLong(0), l.stored) << l.set;
  }
  d.contrast.SetLong(0, 40);
  EXPECT_EQ(d.contrastAuto.GetLong(0), 0);
  EXPECT_EQ(d.contrast.GetLong(0), 40);
  // For contrast 0 means automatic, where for brightness it is a named level and -3 means
  // automatic. The manual 40 stays behind in its cell.
  d.contrast.SetLong(0, 0);
  EXPECT_EQ(d.contrastAuto.GetLong(0), 1);
  EXPECT_EQ(d.contrastManual.UserGetLong(0), 40);
  EXPECT_EQ(d.contrast.GetLong(0), 0);
}

TEST(BrightnessTags, ManualChoicesAndDefaults) {
  BrightnessDriverC d;
  std::unique_ptr<SDKChoiceBaseC> c(d.brightnessManual.GetChoice());
  EXPECT_EQ(c->GetLong(SDK_POS_FIRST), 1);
  EXPECT_EQ(c->GetLong(SDK_POS_LAST), 255);
  EXPECT_EQ(c->GetLongDefault(0), 128);
  c.reset(d.contrastManual.GetChoice());
  EXPECT_EQ(c->GetLong(SDK_POS_FIRST), 1);
  EXPECT_EQ(c->GetLong(SDK_POS_LAST), 255);
  EXPECT_EQ(c->GetLongDefault(0), 128);
  // The default follows the maximum and stays in the middle of the range: 128 of 255 before, 50 of
  // 100 now.
  d.m_lContrastMax = 100;
  c.reset(d.contrastManual.GetChoice());
  EXPECT_EQ(c->GetLong(SDK_POS_LAST), 100);
  EXPECT_EQ(c->GetLongDefault(0), 50);
}

// Without an automatic setting the public range starts at its first manual value, -2 for
// brightness with its named levels and 1 for contrast, and the default is 128. With one, the range
// starts one lower, at -3 and 0, and that automatic value is also the default.
TEST(BrightnessTags, PublicChoicesByTheAutomaticChoices) {
  struct Case {
    int32_t autoMax;
    int32_t brightnessFirst, brightnessDefault;
    int32_t contrastFirst, contrastDefault;
  } cases[] = {
      // Properties 4005 and 4101 absent: no automatic setting.
      {0, -2, 128, 1, 128},
      {1, -3, -3, 0, 0},
  };
  for (const Case& c : cases) {
    BrightnessDriverC d;
    d.m_lAutoBrightnessMax = d.m_lAutoContrastMax = c.autoMax;
    std::unique_ptr<SDKChoiceBaseC> b(d.brightness.GetChoice());
    EXPECT_TRUE(b->IsRange());
    EXPECT_EQ(b->GetLong(SDK_POS_FIRST), c.brightnessFirst) << c.autoMax;
    EXPECT_EQ(b->GetLong(SDK_POS_LAST), 255);
    EXPECT_EQ(b->GetLong(SDK_POS_STEP), 1);
    EXPECT_EQ(b->GetLongDefault(0), c.brightnessDefault) << c.autoMax;
    std::unique_ptr<SDKChoiceBaseC> k(d.contrast.GetChoice());
    EXPECT_EQ(k->GetLong(SDK_POS_FIRST), c.contrastFirst) << c.autoMax;
    EXPECT_EQ(k->GetLong(SDK_POS_LAST), 255);
    EXPECT_EQ(k->GetLongDefault(0), c.contrastDefault) << c.autoMax;
  }
  // Automatic forced: a scanner without automatic brightness for the image
  // class leaves the automatic sub-tag disabled at 1.
  BrightnessDriverC d;
  d.m_lAutoBrightnessMax = 1;
  // Index 1 is the grey class that the constructor sets up. The sub-tag no longer applies and
  // rests at 1, automatic, so the public tag has nothing but -3 to offer.
  d.m_bAutoBrightness[1] = 0;
  EXPECT_EQ(Values(d.brightness), LongList{-3});
  EXPECT_EQ(d.brightness.GetLong(0), -3);
}

TEST(BrightnessTags, AutoTexts) {
  BrightnessDriverC d;
  d.m_lAutoBrightnessMax = d.m_lAutoContrastMax = 1;
  d.brightness.SetLong(0, -3);
  EXPECT_STREQ(d.brightness.GetValueText(0, 0), "Auto");
  EXPECT_STREQ(d.brightness.GetChoiceText(0, 0), "Auto");
  // The range starts at -3, so index 4 is the value 1, after -3, -2, -1 and 0.
  EXPECT_STREQ(d.brightness.GetChoiceText(4, 0), "1");
  d.contrast.SetLong(0, 0);
  EXPECT_STREQ(d.contrast.GetValueText(0, 0), "Auto");
  // Contrast says "Auto" for its current value but shows the bare number 0 in its list of choices;
  // brightness says "Auto" in both places.
  EXPECT_STREQ(d.contrast.GetChoiceText(0, 0), "0");
  d.brightness.SetLong(0, 12);
  EXPECT_STREQ(d.brightness.GetValueText(0, 0), "12");
  d.standardUI = true;
  d.brightness.SetLong(0, -3);
  EXPECT_STREQ(d.brightness.GetValueText(0, 0), "-3");
  EXPECT_STREQ(d.brightness.GetChoiceText(0, 0), "-3");
  EXPECT_STREQ(d.contrast.GetValueText(0, 0), "0");
  EXPECT_STREQ(d.contrast.GetChoiceText(0, 0), "0");
}

TEST(BrightnessTags, SetValueTextAuto) {
  BrightnessDriverC d;
  d.m_lAutoBrightnessMax = d.m_lAutoContrastMax = 1;
  d.brightness.SetLong(0, 20);
  // Brightness takes "Auto" in exactly this spelling as the automatic value -3; other spellings go
  // the way of ordinary numbers.
  d.brightness.SetValueTextAuto(0, "Auto");
  EXPECT_EQ(d.brightness.GetLong(0), -3);
  // Any other text is an ordinary text: "auto" reads as the number 0, the
  // lighten level.
  d.brightness.SetValueTextAuto(0, "auto");
  EXPECT_EQ(d.brightnessAuto.GetLong(0), 0);
  EXPECT_EQ(d.brightnessManual.GetLong(0), 115);
  d.brightness.SetValueTextAuto(0, "42");
  EXPECT_EQ(d.brightness.GetLong(0), 42);
  // Contrast takes "auto" in lower case.
  d.contrast.SetLong(0, 30);
  d.contrast.SetValueTextAuto(0, "auto");
  EXPECT_EQ(d.contrastAuto.GetLong(0), 1);
  EXPECT_EQ(d.contrast.GetLong(0), 0);
  d.contrast.SetValueTextAuto(0, "64");
  EXPECT_EQ(d.contrast.GetLong(0), 64);
  // With the standard dialog the texts are numbers only.
  d.standardUI = true;
  // Brightness stands at 42 here, so the automatic sub-tag is 0 and must stay 0: the word has lost
  // its special meaning. The number -3 still switches to automatic.
  d.brightness.SetValueTextAuto(0, "Auto");
  EXPECT_EQ(d.brightnessAuto.GetLong(0), 0);
  d.brightness.SetValueTextAuto(0, "-3");
  EXPECT_EQ(d.brightness.GetLong(0), -3);
}

TEST(BrightnessTags, AutomaticSubTagByImageClass) {
  BrightnessDriverC d;
  // Index 0 is bitonal, 1 grey and 2 colour. Grey alone is switched off, so taking the wrong index
  // for it would show at once.
  d.m_bAutoBrightness[0] = 1;
  d.m_bAutoBrightness[1] = 0;
  d.m_bAutoBrightness[2] = 1;
  struct Case {
    int32_t samples, bits, photometric;
    uint8_t color1Bit;
    bool applies;
  } cases[] = {
      {1, 1, 0, 0, true},   // bitonal
      {1, 8, 1, 0, false},  // grey
      {3, 8, 2, 0, true},   // colour
      {1, 4, 3, 0, false},  // a palette without colour depths 1, 2 or 4
      {1, 4, 3, 1, true},   // a palette of a scanner with colour depth 1
  };
  for (const Case& c : cases) {
    d.samples.SetLong(0, c.samples);
    d.bits.SetLong(0, c.bits);
    d.photometric.SetLong(0, c.photometric);
    // The two palette rows differ in this flag alone, which decides whether a palette image may
    // use the automatic setting.
    d.m_bColor1Bit = c.color1Bit;
    EXPECT_EQ(d.brightnessAuto.IsApplicable(), c.applies) << c.samples << " " << c.bits << " " << c.photometric;
  }
  // Without restriction lists the disabled value is 1.
  EXPECT_EQ(d.brightnessAuto.GetDisabledValue(), 1);
  EXPECT_EQ(d.contrastAuto.GetDisabledValue(), 1);
}

// The lists are set on the public tag and read back through the automatic sub-tag. Where automatic
// is ruled out, the sub-tag does not apply and rests at 0, manual. In the last row a maximum of 1
// leaves one manual value and no included list names -3: the sub-tag does not apply either, but
// rests at 1.
TEST(BrightnessTags, RestrictionsOfThePublicTagDecideTheAutomaticSubTag) {
  struct Case {
    const char* what;
    int32_t brightnessMax;
    LongList excluded, included;
    bool applies;
    int32_t disabled;
  } cases[] = {
      {"automatic excluded", 255, {-3}, {}, false, 0},
      {"another value excluded", 255, {7}, {}, true, 1},
      {"automatic included", 255, {}, {-3, 10, 20}, true, 1},
      {"automatic not included", 255, {}, {10, 20}, false, 0},
      {"one manual value left, included", 255, {}, {-3, 10}, true, 1},
      {"one manual value left, no included list", 1, {7}, {}, false, 1},
  };
  for (const Case& c : cases) {
    BrightnessDriverC d;
    d.m_lAutoBrightnessMax = 1;
    d.m_lBrightnessMax = c.brightnessMax;
    for (int32_t v : c.excluded) d.brightness.ExcludeChoice(v);
    for (int32_t v : c.included) d.brightness.IncludeChoice(v);
    EXPECT_EQ(d.brightnessAuto.IsApplicable(), c.applies) << c.what;
    EXPECT_EQ(d.brightnessAuto.GetDisabledValue(), c.disabled) << c.what;
  }
  // The manual sub-tag carries the public lists.
  {
    BrightnessDriverC d;
    d.brightness.IncludeChoice(-3);
    d.brightness.IncludeChoice(10);
    // -3 lies outside the manual range, which starts at 1, so 10 is the one included value left.
    EXPECT_EQ(Values(d.brightnessManual), LongList{10});
  }
  // Lists cleared again: the holder stays, and a range becomes a list.
  BrightnessDriverC d;
  d.m_lAutoBrightnessMax = 1;
  d.brightness.ExcludeChoice(-3);
  d.brightness.ClearExcludedChoices();
  EXPECT_TRUE(d.brightnessAuto.IsApplicable());
  EXPECT_EQ(d.brightnessAuto.GetDisabledValue(), 1);
  std::unique_ptr<SDKChoiceBaseC> c(d.brightness.GetChoice());
  EXPECT_EQ(c->GetFlags(), SDK_CHOICE_LIST);
  // -3 to 255 counted one by one makes 259 entries.
  EXPECT_EQ(c->GetCount(), 259);
  // The same rules for contrast.
  d.m_lAutoContrastMax = 1;
  // 0 is the automatic value of contrast, so excluding it does what excluding -3 does for
  // brightness.
  d.contrast.ExcludeChoice(0);
  EXPECT_FALSE(d.contrastAuto.IsApplicable());
  EXPECT_EQ(d.contrastAuto.GetDisabledValue(), 0);
}

// --- Job separation and manual feed --------------------------------------------------------------

TEST(FeedTags, DetectJobSepTexts) {
  KitDriverC d;
  ScanNamedC<SDKTagDetectJobSepC> plain(&d, "DetectJobSep");
  EXPECT_EQ(Values(plain), LongList{0});
  EXPECT_EQ(Texts(plain), Strings{"Off"});
  ListedC<SDKTagDetectJobSepC> all(&d, "AllJobSep", {0, 1, 2, 3, 4, 5, 6, 7});
  // 4 and 6 share one text, and 7 is the first value past the known ones.
  EXPECT_EQ(Texts(all), (Strings{"Off", "Scan Separator", "Eject Separator", "Scan Separator & Stop Scanning",
                                 "Eject on Scanning & Stop Scanning", "Eject on Scanning",
                                 "Eject on Scanning & Stop Scanning", "Bad Value"}));
}

TEST(FeedTags, ManualFeedAndItsTimeout) {
  KitDriverC d;
  ScanNamedC<SDKTagManualFeedC> feed(&d, "ManualFeed");
  ScanNamedC<SDKTagManualTimeoutC> timeout(&d, "ManualTimeout");
  EXPECT_EQ(feed.GetTagId(), 0);
  EXPECT_EQ(Values(feed), LongList{0});
  // Manual feed without the time-out bit.
  d.m_dwFeederFlags = 0x1000;
  // The number of the manual feed tag hangs on this bit. The time-out tag needs a bit of its own,
  // and until then has the number 0 and the single value 0.
  EXPECT_EQ(feed.GetTagId(), 4193);
  EXPECT_EQ(timeout.GetTagId(), 0);
  EXPECT_EQ(Values(timeout), LongList{0});
  EXPECT_EQ(timeout.GetDisabledValue(), 0);
  // Every mode, and the time-out.
  d.m_dwFeederFlags = 0x1000 | 0x2000 | 0x8000 | 0x10000;
  // The value 2 is missing until 0x4000 is added below, which brings "Key" between "On" and
  // "Auto". The modes are bits of their own, so the choices can have gaps.
  EXPECT_EQ(Values(feed), (LongList{0, 1, 3}));
  EXPECT_EQ(DefaultOf(feed), 0);
  EXPECT_EQ(Texts(feed), (Strings{"Off", "On", "Auto"}));
  d.m_dwFeederFlags |= 0x4000;
  EXPECT_EQ(Texts(feed), (Strings{"Off", "On", "Key", "Auto"}));
  EXPECT_EQ(timeout.GetTagId(), 1702);
  EXPECT_EQ(timeout.GetDisabledValue(), 30);
  // It applies while manual feed is on.
  EXPECT_FALSE(timeout.IsApplicable());
  // While manual feed is off the choice shrinks to the disabled value 30, which is also the
  // default once the full range of 3 to 60 is open.
  EXPECT_EQ(Values(timeout), LongList{30});
  // 2 is the "Key" mode, so the time-out applies to modes other than plain "On" as well.
  feed.SetLong(0, 2);
  EXPECT_TRUE(timeout.IsApplicable());
  std::unique_ptr<SDKChoiceBaseC> c(timeout.GetChoice());
  EXPECT_EQ(c->GetLong(SDK_POS_FIRST), 3);
  EXPECT_EQ(c->GetLong(SDK_POS_LAST), 60);
  EXPECT_EQ(c->GetLongDefault(0), 30);
  ListedC<SDKTagManualFeedC> odd(&d, "OddFeed", {4});
  EXPECT_EQ(Texts(odd), Strings{"Bad ManualFeed Choice"});
  EXPECT_TRUE(feed.IsSaved());
  EXPECT_TRUE(timeout.IsSaved());
}

}  // namespace
