// bridgefrom's settings through the runtime: the module opened by name on a
// page made in page memory, as the drivers open it, with a recording module
// linked behind it; the test sends what an opener or an application sends and
// reads back what the chain answers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "qorb/rtdispatch.h"
#include "qorb/rtpagemem.h"
#include "win32/module.h"
#include "win32/resource.h"

namespace {

constexpr uint16_t kPageHandle = 1406;
constexpr uint16_t kImageType = 1744;
// The value written to this tag is itself a tag number, the one adjustment to put back; the value
// 0 puts back all of them.
constexpr uint16_t kResetAdjustments = 1894;
constexpr uint16_t kScaleX = 4096;
constexpr uint16_t kScaleY = 4097;
constexpr uint16_t kDrawNotes = 4608;
constexpr uint16_t kOverlayObject = 4624;
// Setting this step also overwrites the two factors at 4993 and 4994, so a test that wants its own
// factors must set them after it.
constexpr uint16_t kJpegQuantization = 4992;
constexpr uint16_t kJpegLum = 4993;
constexpr uint16_t kJpegChrom = 4994;

// Messages carry addresses in their integer parameters, so buffers, module records and callbacks
// all pass through this cast.
intptr_t ptr(const void* p) { return reinterpret_cast<intptr_t>(p); }

// An address above 32 bits, as a 64-bit process hands them out.
const intptr_t kHighValue = static_cast<intptr_t>(0x123456789ABCLL);

// ---------------------------------------------------------------------------
// The module linked behind the bridge: records the messages that reach it.

struct Arrived {
  uint32_t code;
  intptr_t lParam1, lParam2;
};
// The recorder is a plain function that knows nothing of the fixture, so it finds its list through
// this pointer. The From built last on the thread receives the messages, and the pointer is null
// once one has been destroyed.
thread_local std::vector<Arrived>* t_arrived = nullptr;

// Logs first, then hands the message to the default handler, so the end of the chain still answers
// as an ordinary module would. With no list set it just forwards.
int32_t recorder(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  if (t_arrived) t_arrived->push_back({VyxMessageCode(message), lParam1, lParam2});
  return VyxdDefault(instance, message, lParam1, lParam2);
}

// ---------------------------------------------------------------------------
// Pages of page memory.

struct PageSpec {
  // The tables below fill these by position, so the order of the fields is part of their meaning.
  // The resolutions come last so that they can be left out, giving 300 by 300.
  int32_t width, length, bits, samples, photometric;
  int32_t resX = 300, resY = 300;
};

// Writes the page's fields one by one into a new page, the two resolutions as rationals over 1.
// The caller owns the handle and must release it with VyxpPageFree.
int32_t makePage(const PageSpec& s) {
  int32_t page = 0;
  EXPECT_EQ(VyxpPageNew(&page), 0);
  for (auto [tag, value] : {std::pair<int32_t, int32_t>{256, s.width}, {257, s.length}, {258, s.bits},
                            {277, s.samples}, {262, s.photometric}, {259, 1}})
    EXPECT_EQ(VyxpPageSet(page, tag, value), 0) << tag;
  EXPECT_EQ(VyxpPageSet(page, 282, VyxpRational(s.resX, 1, 1)), 0);
  EXPECT_EQ(VyxpPageSet(page, 283, VyxpRational(s.resY, 1, 1)), 0);
  return page;
}

const PageSpec kBilevel{100, 60, 1, 1, 0};
const PageSpec kGray8{100, 60, 8, 1, 1};
const PageSpec kRgb{100, 60, 8, 3, 2};

// ---------------------------------------------------------------------------
// The bridge opened by name on a page, a recorder linked behind it.

class From {
 public:
  // The order matters: the list is in place before any module can send, the bridge is started with
  // the page handle as its last argument, and the recorder is loaded by address and started before
  // it is linked. The final clear drops the start-up traffic, so a test sees just what it caused
  // itself.
  explicit From(const PageSpec& spec = kBilevel) : page_(makePage(spec)) {
    t_arrived = &arrived;
    EXPECT_EQ(VyxdLoadModule(nullptr, "BRIDGEFROM", &bridge_, 0), 0);
    EXPECT_EQ(VyxdStartModule(&bridge_, 0, page_), 0);
    EXPECT_EQ(VyxdLoadModule(nullptr, reinterpret_cast<const void*>(&recorder), &end_, VYX_LOAD_ENTRY), 0);
    EXPECT_EQ(VyxdStartModule(&end_, 0, 0), 0);
    EXPECT_EQ(send(VYX_DRV_SETNEXT, ptr(&end_), 0), 0);
    arrived.clear();
  }
  // Takes things down from the front: the bridge goes while its successor and its page still
  // exist, then the recorder, then the page. The list pointer is cleared last, so messages sent
  // during the close still find a live list.
  ~From() {
    close();
    if (end_.entry) VyxdCloseModule(&end_);
    VyxpPageFree(page_);
    t_arrived = nullptr;
  }
  From(const From&) = delete;
  From& operator=(const From&) = delete;

  // A test may close early to watch what the close does. Zeroing the record leaves the entry null,
  // so the destructor does not close the bridge a second time.
  void close() {
    if (bridge_.entry) VyxdCloseModule(&bridge_);
    bridge_ = {};
  }
  int32_t page() const { return page_; }

  // Calls the bridge's entry directly with its own instance value. The bridge must still be open,
  // because after close() the entry is null.
  int32_t send(uint32_t message, intptr_t lParam1 = 0, intptr_t lParam2 = 0) {
    return bridge_.entry(bridge_.value, message, lParam1, lParam2);
  }
  // The value keeps its full pointer width on the way in, which the address tags need.
  int32_t set(uint16_t tag, intptr_t value) { return send(VYX_TAG_SET_LONG, VyxTagParam(tag), value); }
  // Passes the address of a local array, so the bridge has to take both terms before the call
  // returns.
  int32_t setRational(uint16_t tag, int32_t n, int32_t d) {
    const int32_t pair[2] = {n, d};
    return send(VYX_TAG_SET_RATIONAL, VyxTagParam(tag), ptr(pair));
  }
  // The value the chain answers; -99999 when the read failed.
  int32_t get(uint16_t tag) {
    // A 32-bit cell is enough for the ordinary tags. The address tags are written at pointer
    // width, so they must be read through send with an intptr_t instead.
    int32_t value = -99999;
    return send(VYX_TAG_GET_LONG, VyxTagParam(tag), ptr(&value)) == 0 ? value : -99999;
  }
  std::pair<int32_t, int32_t> rational(uint16_t tag) {
    // The marker pair shows up in the comparison if the bridge reports success without writing.
    int32_t pair[2] = {-1, -1};
    EXPECT_EQ(send(VYX_TAG_GET_RATIONAL, VyxTagParam(tag), ptr(pair)), 0) << tag;
    return {pair[0], pair[1]};
  }
  int count(uint16_t tag) {
    // The answer is 16 bits wide. The marker would appear as 61166, so a count left unwritten
    // cannot be taken for a small real one.
    uint16_t n = 0xEEEE;
    EXPECT_EQ(send(VYX_CHOICE_GET_COUNT, VyxTagParam(tag), ptr(&n)), 0) << tag;
    return n;
  }
  // Positions count from 0, and VYX_CHOICE_FIRST also asks for the first entry. A failure returns
  // the error code itself, so a caller can tell which refusal it got.
  int32_t choice(uint16_t tag, uint16_t position) {
    int32_t value = -99999;
    const int32_t r = send(VYX_CHOICE_GET_LONG, VyxTagParam(tag, position), ptr(&value));
    return r == 0 ? value : r;
  }
  // The output window as the chain reads it: XPosition, YPosition, width, length.
  std::vector<int32_t> window() { return {get(286), get(287), get(256), get(257)}; }
  // Whether a set of the tag reached the module linked behind.
  bool passedOn(uint16_t tag) const {
    // The tag sits in the low 16 bits of the first parameter, so the high half is masked off
    // before comparing.
    for (const auto& a : arrived)
      if (a.code == VYX_TAG_SET_LONG && VyxLow16(a.lParam1) == tag) return true;
    return false;
  }

  std::vector<Arrived> arrived;

 private:
  int32_t page_;
  VyxModuleStruct bridge_{}, end_{};
};

using Window = std::vector<int32_t>;

// A refused set answers with a composed error that wraps the plain code, so comparing directly
// with VYX_ERR_PARAM would not do. An out-of-range choice read, by contrast, returns the plain
// code.
bool composedParam(int32_t r) { return VyxIsComposedError(r) && VyxPlainError(r) == VYX_ERR_PARAM; }

// ---------------------------------------------------------------------------

TEST(Bridgefrom, AnswersTheSizeQueriesAndCarriesItsTexts) {
  HMODULE module = LoadLibraryA("BRIDGEFROM");
  ASSERT_NE(module, nullptr);
  auto main = reinterpret_cast<VyxMainProc>(GetProcAddress(module, VYX_MAIN_NAME));
  ASSERT_NE(main, nullptr);
  // No instance exists yet: an opener has to learn how much memory to provide before it can make
  // one, so this query must work with a null record.
  const int32_t size = main(nullptr, VYX_DRV_EXTRADRIVER, 0, 0);
  EXPECT_GE(size, 152);  // the block's 32-bit size, widened here
  for (uint32_t q : {VYX_DRV_EXTRASTACK, VYX_DRV_EXTRAPAGE, VYX_DRV_EXTRAZONE}) EXPECT_EQ(main(nullptr, q, 0, 0), size);
  // Without a record the reads of 274 to 276 and 1406 answer without writing.
  for (uint16_t tag : {uint16_t{274}, uint16_t{275}, uint16_t{276}, kPageHandle}) {
    int32_t cell = 77;
    EXPECT_EQ(main(nullptr, VYX_TAG_GET_LONG, tag, ptr(&cell)), 0);
    EXPECT_EQ(cell, 77);
  }
  char text[128];
  ASSERT_GT(LoadStringA(module, VYX_STRING_DESCRIPTION, text, sizeof text), 0);
  EXPECT_STREQ(text, "|QORB to VYXM Interface");
  ASSERT_GT(LoadStringA(module, VYX_STRING_VERSION, text, sizeof text), 0);
  EXPECT_STREQ(text, "BRIDGEFROM Version 1.0.0.1");
  FreeLibrary(module);
}

TEST(Bridgefrom, TheStartDeclaresTheTagsWithTheirValues) {
  From b(kGray8);
  const struct {
    uint16_t tag;
    int32_t value;
  } values[] = {{256, 100}, {257, 60}, {258, 8}, {259, 1}, {262, 1}, {266, 1}, {274, 1}, {275, 1},
                {276, 1},   {277, 1},  {284, 1}, {286, 0}, {287, 0}, {1287, 8192}, {kPageHandle, b.page()},
                {kImageType, 0}, {kDrawNotes, 0}, {kJpegQuantization, 0}, {kJpegLum, 26}, {kJpegChrom, 32},
                {5413, -1}, {5416, 1}};
  for (const auto& v : values) EXPECT_EQ(b.get(v.tag), v.value) << v.tag;
  EXPECT_EQ(b.rational(282), std::make_pair(300, 1));
  EXPECT_EQ(b.rational(kScaleX), std::make_pair(1, 1));
  EXPECT_EQ(b.rational(1808), std::make_pair(0, 1));
  // The address tags are declared as such and read whole.
  for (uint16_t tag : {TAG_DONECALLBACK, TAG_DONECALLBACKDATA, kOverlayObject}) {
    // The markers here and below differ from the expected answers, so a reply of 0 that wrote
    // nothing would still fail the test.
    uint32_t flags = 99;
    EXPECT_EQ(b.send(VYX_TAG_GET_FLAGS, tag, ptr(&flags)), 0);
    EXPECT_EQ(flags, VYX_TAG_ADDRESS) << tag;
    intptr_t value = -1;
    EXPECT_EQ(b.send(VYX_TAG_GET_LONG, tag, ptr(&value)), 0);
    EXPECT_EQ(value, 0) << tag;
  }
  // Some of the 25 choice sets, as the chain answers them.
  EXPECT_EQ(b.count(275), 8);
  EXPECT_EQ(b.count(276), 2);
  EXPECT_EQ(b.count(277), 3);
  EXPECT_EQ(b.count(262), 3);  // set 8: 1, 0, 3
  EXPECT_EQ(b.choice(262, 2), 3);
  EXPECT_EQ(b.count(258), 4);  // set 17: 1, 3, 4, 8
  EXPECT_EQ(b.count(284), 1);
  // Twenty-one steps starting at -10 fit the range -10 to 10, the same limits at which the
  // quantization test sees the factors stop moving.
  EXPECT_EQ(b.count(kJpegQuantization), 21);
  EXPECT_EQ(b.choice(kJpegQuantization, VYX_CHOICE_FIRST), -10);
  EXPECT_EQ(b.choice(259, 3), 50004);
  // 4624 affects 259.
  uint16_t affects = 0, affected = 0;
  EXPECT_EQ(b.send(VYX_TAG_GET_AFFECT_COUNT, kOverlayObject, ptr(&affects)), 0);
  EXPECT_EQ(affects, 1);
  EXPECT_EQ(b.send(VYX_TAG_GET_AFFECT, kOverlayObject, ptr(&affected)), 0);
  EXPECT_EQ(affected, 259);
}

TEST(Bridgefrom, ThePageFormatIsAnnouncedAsDelivered) {
  const struct {
    const char* name;
    PageSpec spec;
    int32_t photometric, bits, samples;
  } cases[] = {
      {"bilevel", kBilevel, 0, 1, 1},
      {"BGR announced as RGB", {40, 30, 8, 3, 120}, 2, 8, 3},
      {"16 bits announced as 8", {40, 30, 16, 1, 1}, 1, 8, 1},
      {"palette", {40, 30, 4, 1, 3}, 3, 4, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    From b(c.spec);
    EXPECT_EQ(b.get(262), c.photometric);
    EXPECT_EQ(b.get(258), c.bits);
    EXPECT_EQ(b.get(277), c.samples);
    int32_t length = -1;
    EXPECT_EQ(b.send(VYX_TAG_GET_LENGTH, 320, ptr(&length)), 0);
    // A palette has three colour components with one entry for each pixel value: 4 bits give 16
    // values, so 48 entries. Other formats report a length of 0.
    EXPECT_EQ(length, c.photometric == 3 ? 3 * 16 : 0);
  }
}

TEST(Bridgefrom, APageHandleSetAttachesThatPage) {
  From b;
  // Size and resolution differ from the fixture's page, so the window read back shows which page
  // is attached.
  const int32_t other = makePage({80, 90, 1, 1, 0, 200, 100});
  EXPECT_EQ(b.set(kPageHandle, other), 0);
  EXPECT_EQ(b.get(kPageHandle), other);
  EXPECT_EQ(b.window(), (Window{0, 0, 80, 90}));
  // The bridge goes back to its own page before the other one is freed; otherwise it would still
  // hold a released handle.
  EXPECT_EQ(b.set(kPageHandle, b.page()), 0);
  EXPECT_EQ(b.window(), (Window{0, 0, 100, 60}));
  VyxpPageFree(other);
}

// ---------------------------------------------------------------------------
// Geometry on a page of 100 x 60 pixels.

TEST(Bridgefrom, TheWindowFollowsTheOrientation) {
  struct Step {
    uint16_t tag;
    int32_t value;
  };
  const struct {
    const char* name;
    // The steps run in order and the order counts. On a forward axis, a position set after a size
    // widens the window to the page's edge: width 50, then position 10, gives 100 - 10 = 90.
    std::vector<Step> steps;
    // Turning re-expresses the same page area. Position 10 and width 50 cover pixels 10 to 60, so
    // index 3, counting from the far end, reads 100 - 10 - 50 = 40. Turning back works alike: 20
    // and 30 on the reversed axis become 100 - 20 - 30 = 50.
    Window window;  // XPosition, YPosition, ImageWidth, ImageLength
  } cases[] = {
      {"forward axes", {{286, 10}, {256, 50}, {287, 5}, {257, 20}}, {10, 5, 50, 20}},
      {"a forward position takes the rest of the page", {{256, 50}, {286, 10}}, {10, 0, 90, 60}},
      {"index 3: XPosition counts from the far end", {{286, 10}, {256, 50}, {274, 3}}, {40, 0, 50, 60}},
      {"reversed axis, position then size", {{274, 3}, {286, 20}, {256, 30}}, {20, 0, 30, 60}},
      {"reversed axis, size then position", {{274, 3}, {256, 30}, {286, 20}}, {20, 0, 80, 60}},
      {"reversed axis, two sizes keep the position", {{274, 3}, {286, 20}, {256, 30}, {256, 40}}, {20, 0, 40, 60}},
      {"the window stays on the page when turned back", {{274, 3}, {286, 20}, {256, 30}, {274, 1}}, {50, 0, 30, 60}},
      {"a quarter turn exchanges the axes", {{287, 7}, {275, 2}}, {7, 0, 53, 100}},
      {"index 8 reverses both axes", {{286, 10}, {287, 5}, {274, 8}}, {0, 0, 55, 90}},
      {"index 8 with the window inside the page", {{256, 50}, {286, 10}, {256, 50}, {257, 20}, {274, 8}}, {40, 40, 20, 50}},
  };
  // In the last case the area is 10 to 60 across and 0 to 20 down. Index 8 swaps the axes and
  // reverses both, so X reads 60 - 0 - 20 = 40 with width 20, and Y reads 100 - 10 - 50 = 40 with
  // length 50.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    From b;
    for (const auto& s : c.steps) EXPECT_EQ(b.set(s.tag, s.value), 0) << s.tag;
    EXPECT_EQ(b.window(), c.window);
  }
}

TEST(Bridgefrom, ScanOrientationMapsTwoAndFour) {
  const struct {
    // Both tags set one shared index. 275 stores it as given, while 274 exchanges 2 and 4 on the
    // way in; 3 and 7 come through either tag unchanged.
    uint16_t tag;
    int32_t value;
    int32_t scanOrientation;  // as read back
    int32_t width;            // a quarter turn exchanges the extents
  } cases[] = {
      {275, 2, 2, 60}, {274, 2, 4, 60}, {275, 4, 4, 60}, {274, 4, 2, 60}, {275, 3, 3, 100}, {274, 7, 7, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tag << " = " << c.value);
    From b;
    EXPECT_EQ(b.set(c.tag, c.value), 0);
    EXPECT_EQ(b.get(275), c.scanOrientation);
    EXPECT_EQ(b.get(274), 1);  // reads answer 1 whatever the index
    EXPECT_EQ(b.get(256), c.width);
  }
  From b;
  // Values on both sides of the range 1 to 8 are refused, and the index keeps its starting value.
  for (int32_t bad : {0, 9, -1}) {
    EXPECT_TRUE(composedParam(b.set(275, bad))) << bad;
    EXPECT_TRUE(composedParam(b.set(274, bad))) << bad;
  }
  EXPECT_EQ(b.get(275), 1);
}

TEST(Bridgefrom, ScalesApplyToTheOutputAxes) {
  From b;
  EXPECT_EQ(b.set(286, 10), 0);
  // Setting X also sets Y, and the window returns to the whole page, so the position 10 set before
  // is lost: 100 by 60 at one half is 50 by 30. The resolution follows too, 300 / 2 = 150.
  EXPECT_EQ(b.setRational(kScaleX, 1, 2), 0);
  EXPECT_EQ(b.rational(kScaleX), std::make_pair(1, 2));
  EXPECT_EQ(b.rational(kScaleY), std::make_pair(1, 2));
  EXPECT_EQ(b.window(), (Window{0, 0, 50, 30}));
  EXPECT_EQ(b.rational(282), std::make_pair(150, 1));
  EXPECT_EQ(b.rational(283), std::make_pair(150, 1));
  // Y afterwards changes only Y.
  EXPECT_EQ(b.setRational(kScaleY, 1, 3), 0);
  EXPECT_EQ(b.rational(kScaleX), std::make_pair(1, 2));
  EXPECT_EQ(b.rational(kScaleY), std::make_pair(1, 3));
  EXPECT_EQ(b.window(), (Window{0, 0, 50, 20}));
  EXPECT_EQ(b.rational(283), std::make_pair(100, 1));
  // Sizes and positions are set in output pixels.
  EXPECT_EQ(b.set(286, 5), 0);
  EXPECT_EQ(b.window(), (Window{5, 0, 45, 20}));
  // A quarter turn takes each page axis's scale along.
  EXPECT_EQ(b.set(274, 2), 0);
  EXPECT_EQ(b.rational(kScaleX), std::make_pair(1, 3));
  EXPECT_EQ(b.rational(kScaleY), std::make_pair(1, 2));
  EXPECT_EQ(b.rational(282), std::make_pair(100, 1));
}

TEST(Bridgefrom, AResolutionSetsTheScaleOfItsAxis) {
  From b(PageSpec{100, 60, 1, 1, 0, 200, 300});
  // As with the scale tag, X carries Y along: the ratio 100/200 becomes 1/2 on both axes, so Y
  // drops from 300 to 150. Setting 283 afterwards changes Y by itself.
  EXPECT_EQ(b.setRational(282, 100, 1), 0);  // 100 of 200 dpi
  EXPECT_EQ(b.rational(kScaleX), std::make_pair(1, 2));
  EXPECT_EQ(b.rational(kScaleY), std::make_pair(1, 2));
  EXPECT_EQ(b.rational(283), std::make_pair(150, 1));
  EXPECT_EQ(b.setRational(283, 100, 1), 0);  // 100 of 300 dpi
  EXPECT_EQ(b.rational(kScaleY), std::make_pair(1, 3));
  EXPECT_EQ(b.rational(282), std::make_pair(100, 1));
  EXPECT_EQ(b.window(), (Window{0, 0, 50, 20}));
  // A zero term gives 1/1.
  EXPECT_EQ(b.setRational(282, 0, 1), 0);
  EXPECT_EQ(b.rational(kScaleX), std::make_pair(1, 1));
}

TEST(Bridgefrom, AScaleThatWouldDivideByZeroIsRefused) {
  const struct {
    const char* name;
    uint16_t tag;
    // The terms are judged by their low 16 bits: 0x10000 and 0x20000 are non-zero as 32-bit
    // numbers but leave 0 there, so they must be refused like a plain 0.
    int32_t n, d;
  } cases[] = {
      {"numerator 0", kScaleX, 0, 1},
      {"denominator 0", kScaleX, 1, 0},
      {"numerator 0 in its low 16 bits", kScaleX, 0x10000, 1},
      {"denominator 0 in its low 16 bits", kScaleY, 1, 0x20000},
      {"Y numerator 0", kScaleY, 0, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    From b;
    // A scale other than 1/1 goes in first, so that a refusal which reset the scale would be
    // noticed.
    ASSERT_EQ(b.setRational(kScaleX, 1, 2), 0);
    // Drops the valid set just made. The list must then stay empty through the refused set and the
    // reads that follow it.
    b.arrived.clear();
    EXPECT_TRUE(composedParam(b.setRational(c.tag, c.n, c.d)));
    EXPECT_EQ(b.rational(kScaleX), std::make_pair(1, 2));
    EXPECT_EQ(b.rational(kScaleY), std::make_pair(1, 2));
    EXPECT_EQ(b.window(), (Window{0, 0, 50, 30}));  // still converts
    EXPECT_TRUE(b.arrived.empty());
  }
}

// ---------------------------------------------------------------------------
// Tag sets with their own handling.

TEST(Bridgefrom, JpegQuantizationSetsBothFactors) {
  const struct {
    // Steps past 10 in either direction act like the limit: 25 gives the same 255 as 10, and -25
    // the same 0 as -10.
    int32_t step, factor;
  } cases[] = {{25, 255}, {10, 255}, {-10, 0}, {-25, 0}, {0, 14}, {3, 40}, {-4, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    From b;
    // Setting step 0 is not the same as leaving the tag alone. It reads 0 from the start, with
    // factors 26 and 32, but an explicit 0 makes both 14.
    EXPECT_EQ(b.set(kJpegQuantization, c.step), 0);
    EXPECT_EQ(b.get(kJpegLum), c.factor);
    EXPECT_EQ(b.get(kJpegChrom), c.factor);
  }
}

TEST(Bridgefrom, DataOrientationTakesOneOrSevenAndIsNotPassedOn) {
  From b;
  const int32_t r = b.set(276, 3);
  EXPECT_TRUE(composedParam(r)) << r;
  EXPECT_EQ(b.get(276), 1);
  EXPECT_EQ(b.set(276, 7), 0);
  EXPECT_EQ(b.get(276), 7);
  EXPECT_FALSE(b.passedOn(276));
  // This also proves the link works, so the missing 276 above means it was held back and not that
  // nothing gets through.
  EXPECT_EQ(b.set(259, 32771), 0);  // an ordinary set travels on
  EXPECT_TRUE(b.passedOn(259));
}

TEST(Bridgefrom, ImageTypeAnnouncesTheFormat) {
  const struct {
    const char* name;
    // In these values the leading hex digit is the bit count less one, and the next digit picks
    // the colour model. 0x7200000 has 7, so 8 bits, and 2, a palette; 0x3000000 has 3, so 4 bits,
    // and 0, gray.
    int32_t type;
    int32_t samples, photometric, bits;
  } cases[] = {
      {"palette, 8 bits", 0x7200000, 1, 3, 8},
      {"palette, 4 bits", 0x3200000, 1, 3, 4},
      {"RGB", 0x7300000, 3, 2, 8},
      {"gray, 8 bits", 0x7000000, 1, 1, 8},
      {"gray, 4 bits", 0x3000000, 1, 1, 4},
      {"bilevel", 0, 1, 0, 1},
      {"another model: only the bits", 0x7700000, 1, 0, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    From b;
    EXPECT_EQ(b.set(kImageType, c.type), 0);
    // The unknown model leaves samples and photometric as the bilevel page gave them, 1 and 0, and
    // changes the bits alone.
    EXPECT_EQ(b.get(277), c.samples);
    EXPECT_EQ(b.get(262), c.photometric);
    EXPECT_EQ(b.get(258), c.bits);
    EXPECT_EQ(b.get(kImageType), c.type);
    int32_t length = -1;
    EXPECT_EQ(b.send(VYX_TAG_GET_LENGTH, 320, ptr(&length)), 0);
    // Three components times two to the power of the bits: 3 << 8 is 768 entries and 3 << 4 is 48.
    EXPECT_EQ(length, c.photometric == 3 ? 3 << c.bits : 0);
  }
}

TEST(Bridgefrom, ResetOfOneAdjustmentAndOfAll) {
  From b;
  EXPECT_EQ(b.set(1282, 200), 0);
  EXPECT_EQ(b.set(1281, 50), 0);
  EXPECT_EQ(b.set(274, 3), 0);
  EXPECT_EQ(b.setRational(kScaleX, 1, 2), 0);
  // The position is set after the scale because a scale set gives the whole page back and would
  // wipe it out.
  EXPECT_EQ(b.set(286, 10), 0);
  EXPECT_EQ(b.set(276, 7), 0);

  // A single reset must leave its neighbours alone, so the other adjustments are read again right
  // after it.
  EXPECT_EQ(b.set(kResetAdjustments, 1282), 0);
  EXPECT_EQ(b.get(1282), 128);
  EXPECT_EQ(b.get(1281), 50);
  EXPECT_EQ(b.get(275), 3);
  EXPECT_EQ(b.rational(kScaleX), std::make_pair(1, 2));
  EXPECT_EQ(b.set(kResetAdjustments, 276), 0);
  EXPECT_EQ(b.get(276), 1);
  EXPECT_EQ(b.set(kResetAdjustments, 286), 0);
  EXPECT_EQ(b.get(286), 0);

  // By now 1281, the orientation and the scale are still altered, so the reads below show that 0
  // reaches each of them.
  EXPECT_EQ(b.set(kResetAdjustments, 0), 0);
  EXPECT_EQ(b.get(1281), 128);
  for (uint16_t tag : {1491, 1492, 1493, 1488, 1489, 1490}) EXPECT_EQ(b.get(tag), 128) << tag;
  EXPECT_EQ(b.get(275), 1);
  EXPECT_EQ(b.rational(kScaleX), std::make_pair(1, 1));
  EXPECT_EQ(b.window(), (Window{0, 0, 100, 60}));
  EXPECT_FALSE(b.passedOn(kResetAdjustments));
}

TEST(Bridgefrom, ResettingPhotometricTakesTheViewsValueForAGrayPage) {
  From b;
  EXPECT_EQ(b.set(262, 1), 0);
  // The two ways of resetting differ for this tag: naming 262 gives 1, while the general reset
  // returns to the 0 this page was made with.
  EXPECT_EQ(b.set(kResetAdjustments, 262), 0);
  EXPECT_EQ(b.get(262), 1);
  EXPECT_EQ(b.set(kResetAdjustments, 0), 0);
  EXPECT_EQ(b.get(262), 0);  // as the page holds it
}

TEST(Bridgefrom, ARestoreKeepsTheWindowSize) {
  From b;
  // Each step builds on the one before, so a failure stops the test at once.
  ASSERT_EQ(b.setRational(282, 150, 1), 0);  // scale 1/2
  ASSERT_EQ(b.send(VYX_TAG_SAVE_VALUE, 282, 0), 0);
  ASSERT_EQ(b.setRational(282, 300, 1), 0);  // scale 1/1
  ASSERT_EQ(b.set(256, 40), 0);
  // An ordinary scale set would have given the whole page, 50 wide at one half. The restore
  // instead keeps the 40 page pixels chosen at full size, which makes 20.
  ASSERT_EQ(b.send(VYX_TAG_RESTORE_VALUE, 282, 0), 0);
  EXPECT_EQ(b.rational(kScaleX), std::make_pair(1, 2));
  EXPECT_EQ(b.get(256), 20);  // the 40 page pixels kept, at the restored scale
  // Outside a restore a scale set gives the whole page.
  ASSERT_EQ(b.setRational(282, 300, 1), 0);
  EXPECT_EQ(b.get(256), 100);
}

// ---------------------------------------------------------------------------
// Compression choices.

TEST(Bridgefrom, CompressionChoicesFollowTheFormat) {
  struct Set {
    uint16_t tag;
    // Pointer width, because the overlay object's value is an address and would not fit in 32
    // bits.
    intptr_t value;
  };
  const struct {
    const char* name;
    PageSpec page;
    // These sets change what the chain announces while the page stays as made. Announcing 8 bits
    // for a 1-bit page therefore means a conversion, and the list shrinks from 5 to 4.
    std::vector<Set> sets;
    int count;
  } cases[] = {
      {"bilevel: no JPEG", kBilevel, {}, 5},
      {"annotations drawn: no Group 4 or JPEG", kBilevel, {{kDrawNotes, 1}}, 4},
      {"a conversion needed: no Group 4 or JPEG", kBilevel, {{258, 8}}, 4},
      {"an overlay object keeps the count", kBilevel, {{258, 8}, {kOverlayObject, kHighValue}}, 1},
      {"gray page and chain: all", kGray8, {}, 6},
      {"RGB page and chain: all", kRgb, {}, 6},
      {"RGB page to gray: a conversion", kRgb, {{277, 1}, {262, 1}}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    From b(c.page);
    for (const auto& s : c.sets) EXPECT_EQ(b.set(s.tag, s.value), 0) << s.tag;
    EXPECT_EQ(b.count(259), c.count);
  }
}

TEST(Bridgefrom, YCbCrOffersOnlyJpegInStrips) {
  From b(kRgb);
  EXPECT_EQ(b.set(262, 6), 0);
  EXPECT_EQ(b.count(259), 1);
  EXPECT_EQ(b.choice(259, 0), 7);
  EXPECT_EQ(b.choice(259, VYX_CHOICE_FIRST), 7);
  EXPECT_EQ(b.choice(259, 1), VYX_ERR_PARAM);  // bare
}

TEST(Bridgefrom, ThreeSamplesOfferJpegInPlaceOfGroup4) {
  From b;
  // The last of the five positions changes meaning with the format, so code that remembers a
  // position must read the choice again after changing the samples.
  EXPECT_EQ(b.choice(259, 4), 4);
  EXPECT_EQ(b.set(277, 3), 0);
  EXPECT_EQ(b.choice(259, 4), 6);
  EXPECT_EQ(b.set(277, 1), 0);
  EXPECT_EQ(b.choice(259, 4), 4);
  // One sample alone does not bring back Group 4: an 8-bit gray page keeps JPEG at this position.
  // From here on the recorder writes to this second fixture's list, which does no harm since
  // neither list is read.
  From gray(kGray8);
  EXPECT_EQ(gray.set(277, 1), 0);
  EXPECT_EQ(gray.choice(259, 4), 6);
}

// ---------------------------------------------------------------------------
// The option word, the address tags and the close.

TEST(Bridgefrom, ThePrivateOptionWordTravelsOnUnchanged) {
  From b;
  EXPECT_EQ(b.send(VYX_DRV_SET_PRIVATE, 0x3210, 0x8000), 0);
  EXPECT_EQ(b.send(VYX_DRV_SET_PRIVATE, 0x1234, 7), 0);
  std::vector<std::pair<intptr_t, intptr_t>> seen;
  // Other messages may arrive as well, so the list is narrowed to this code before order and
  // values are compared.
  for (const auto& a : b.arrived)
    if (a.code == VYX_DRV_SET_PRIVATE) seen.emplace_back(a.lParam1, a.lParam2);
  EXPECT_EQ(seen, (std::vector<std::pair<intptr_t, intptr_t>>{{0x3210, 0x8000}, {0x1234, 7}}));
}

TEST(Bridgefrom, TheOverlayObjectIsReadBackWhole) {
  From b;
  EXPECT_EQ(b.set(kOverlayObject, kHighValue), 0);
  intptr_t value = 0;
  // Read through send into a pointer-wide cell, since the get helper has room for 32 bits only.
  EXPECT_EQ(b.send(VYX_TAG_GET_LONG, kOverlayObject, ptr(&value)), 0);
  EXPECT_EQ(value, kHighValue);
}

struct DoneCall {
  int calls = 0;
  intptr_t data = 0;
};
// The callback receives just one integer and no fixture, so its record has to be global. Each case
// clears it before opening the bridge.
DoneCall g_fromDone;
void onFromDone(intptr_t data) {
  ++g_fromDone.calls;
  g_fromDone.data = data;
}

TEST(Bridgefrom, TheCompletionCallbackRunsOnceAtTheClose) {
  // The tag takes an address as an integer, so the function pointer goes by way of a plain data
  // pointer.
  const intptr_t fn = ptr(reinterpret_cast<const void*>(&onFromDone));
  const struct {
    const char* name;
    intptr_t function, data;
    int calls;
  } cases[] = {
      {"a value above 32 bits", fn, kHighValue, 1},
      {"a small value", fn, 5, 1},
      {"no function", 0, kHighValue, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_fromDone = {};
    From b;
    EXPECT_EQ(b.set(TAG_DONECALLBACK, c.function), 0);
    EXPECT_EQ(b.set(TAG_DONECALLBACKDATA, c.data), 0);
    // Setting the function and its data must not trigger the call; it belongs to the close.
    EXPECT_EQ(g_fromDone.calls, 0);
    // Closing here rather than in the destructor lets the count be checked while the case is still
    // running.
    b.close();
    EXPECT_EQ(g_fromDone.calls, c.calls);
    // With no function set, the record keeps its cleared 0, so the data is compared just for the
    // cases that expect a call.
    if (c.calls) {
      EXPECT_EQ(g_fromDone.data, c.data);
    }
  }
}

}  // namespace
