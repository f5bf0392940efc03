// Tags, tag cells and value texts on a driver object of this process.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "qorb/vyx.h"
#include "sdklib/driverbase.h"
#include "sdklib/tag.h"
#include "sdklib/tagcell.h"
#include "taghelpers.h"
#include "testtags.h"
#include "win32/sync.h"

namespace {

// The test driver's tags, a list 1, 3, 5 with default 3 and a rational tag
// with any value.
struct TagDriver : SDKDriverBaseC {
  SDKTestTagSetC t{this};
  SDKTestLongTagC odd{this, "Odd", 6001, [](SDKTestTagC<SDKTagLongC>* tag) {
                        static const int32_t values[] = {1, 3, 5};
                        return new SDKChoiceListLongC(3, values, 3, tag->Restrictions());
                      }};
  SDKTestRatTagC ratio{this, "Ratio", 6002};
  // The list 1, 3, 5 (default 3) again, counting how often it is made: each
  // guarded read that is not served from the value cache makes it once.
  int counts = 0;
  SDKTestLongTagC counted{this, "Counted", 6004, [this](SDKTestTagC<SDKTagLongC>* tag) {
                            ++counts;
                            static const int32_t values[] = {1, 3, 5};
                            return new SDKChoiceListLongC(3, values, 3, tag->Restrictions());
                          }};
  // A text whose choice sets its value as it is made, as a preset tag's
  // choice saves the default preset, which sets every tag to its default.
  static inline const SDKAsciiChoiceItemC kPresets[2] = {{"Default", 1, 0}, {"Mine", 2, 0}};
  SDKTestAsciiTagC preset{this, "Preset", 6003, [](SDKTestTagC<SDKTagAsciiC>* tag) {
                            tag->UserSetAscii("Default");
                            return new SDKChoiceListAsciiC(2, kPresets, kPresets[0], tag->Restrictions());
                          }};
  // The texts "A4" and "Letter" (default "Letter"), counting how often the
  // list is made; making it reads the list tag Odd, as a page size's list
  // reads the tags of the page.
  static inline const SDKAsciiChoiceItemC kSizes[2] = {{"A4", 210, 297}, {"Letter", 216, 279}};
  int sizeLists = 0;
  SDKTestAsciiTagC size{this, "Size", 6005, [this](SDKTestTagC<SDKTagAsciiC>* tag) {
                          ++sizeLists;
                          odd.GetLong(0);
                          return new SDKChoiceListAsciiC(2, kSizes, kSizes[1], tag->Restrictions());
                        }};
  TagDriver() {
    SDKTestTagSetC::Start(this);
    FixupTagIds();
  }
};

}  // namespace

// The kit's entry, linked into this program with the driver base, creates
// this program's driver.
SDKDriverBaseC* CreateDriverObject() { return new TagDriver; }

namespace {

class Tags : public ::testing::Test {
 protected:
  TagDriver d;
  SDKTestTagSetC& t = d.t;

  // The stored value of a tag at a window and side, read past the guarded
  // read (which would read window 1 for window 0).
  int32_t RawAt(SDKTagBaseC* tag, int32_t window, int32_t side = 0) {
    const int32_t w = t.window.GetLong(0), s = t.side.GetLong(0);
    t.window.SetLong(0, window);
    t.side.SetLong(0, side);
    const int32_t v = tag->UserGetLong(0);
    t.window.SetLong(0, w);
    t.side.SetLong(0, s);
    return v;
  }
};

TEST_F(Tags, CellsFollowTheIndexTagsRanges) {
  EXPECT_EQ(d.t.brightness.GetIndexMax(), 1);
  EXPECT_EQ(d.t.brightness.GetVersionIndex(), 0);
  EXPECT_EQ(t.xres.GetIndexMax(), 3);  // Window -1..1
  EXPECT_TRUE(t.xres.IsWindowIndexed());
  EXPECT_EQ(t.gamma.GetIndexMax(), 6);  // Window -1..1 by SideIndex 0..1
  struct Case {
    int32_t window, side, cell;
  } cases[] = {{-1, 0, 0}, {1, 0, 2}, {-1, 1, 3}, {1, 1, 5}, {0, 1, 4}};
  for (const auto& c : cases) {
    t.window.SetLong(0, c.window);
    t.side.SetLong(0, c.side);
    EXPECT_EQ(t.gamma.GetVersionIndex(), c.cell) << c.window << "," << c.side;
  }
  // A tag whose index tag is not in the table cannot be initialised.
  struct Lost : SDKTestLongTagC {
    using SDKTestLongTagC::SDKTestLongTagC;
  } lost(&d, "Lost", 6003, {}, {{0, "NoSuchIndex"}});
  EXPECT_EQ(Thrown([&] { lost.Initialize(); }), VYX_ERR_BADTAG);
}

TEST_F(Tags, ElementsAndLength) {
  EXPECT_EQ(t.hidden.GetLength(), 1);
  EXPECT_EQ(t.hidden.GetLong(0), 0);
  t.hidden.SetLong(0, 7);
  t.hidden.SetLength(3);
  EXPECT_EQ(t.hidden.GetLength(), 3);
  EXPECT_EQ(t.hidden.GetLong(0), 7);
  EXPECT_EQ(t.hidden.GetLong(1), 0);
  EXPECT_EQ(t.hidden.GetLong(2), 0);
  t.hidden.SetLength(1);
  EXPECT_EQ(t.hidden.GetLong(0), 7);
  // Elements past the count are refused, not read.
  EXPECT_EQ(Thrown([&] { t.hidden.GetLong(1); }), VYX_ERR_PARAM);
  EXPECT_EQ(Thrown([&] { t.hidden.SetLong(5, 1); }), VYX_ERR_PARAM);
  EXPECT_EQ(Thrown([&] { t.hidden.SetLength(-1); }), VYX_ERR_PARAM);
  t.hidden.SetLength(0);
  EXPECT_EQ(t.hidden.GetLength(), 0);
  // Defaults of a three-element tag.
  EXPECT_EQ(t.levels.GetLength(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(t.levels.GetLong(i), 7);
  // A text tag's length is its text's plus 1.
  t.fileName.SetAscii("page.tif");
  EXPECT_EQ(t.fileName.GetLength(), 9);
}

TEST_F(Tags, GuardedReadsBringStoredValuesIntoTheChoices) {
  t.window.SetLong(0, 1);
  struct Case {
    SDKTagBaseC* tag;
    int32_t stored, read;
  } cases[] = {
      {&t.brightness, -5, 0}, {&t.brightness, 0, 0},     {&t.brightness, 14, 10},  {&t.brightness, 15, 20},
      {&t.brightness, 96, 100}, {&t.brightness, 200, 100}, {&d.odd, 4, 3},          {&d.odd, 5, 5},
      {&d.odd, 1, 1},          {&t.contrast, 77, 77},     {&t.contrast, 300, 255}, {&t.contrast, -1, 0},
      {&t.gamma, 310, 300},    {&t.gamma, 312, 300},      {&t.gamma, 313, 325},
  };
  for (const auto& c : cases) {
    c.tag->UserSetLong(0, c.stored);
    EXPECT_EQ(c.tag->GetLong(0), c.read) << c.tag->GetName() << " " << c.stored;
    EXPECT_EQ(c.tag->UserGetLong(0), c.stored) << "the stored value is kept";
  }
  struct RatCase {
    int32_t num, den, wantNum, wantDen;
  } rats[] = {{13, 10, 5, 4}, {11, 8, 3, 2}, {1, 2, 1, 1}, {5, 1, 2, 1}, {7, 4, 7, 4}};
  for (const auto& c : rats) {
    t.scale.UserSetRational(0, c.num, c.den);
    EXPECT_TRUE(IsRat(t.scale.GetRational(0), c.wantNum, c.wantDen)) << c.num << "/" << c.den;
  }
  // A rational list: a listed value stays, another reads as the default.
  t.sizes.UserSetRational(0, 6, 4);
  EXPECT_TRUE(IsRat(t.sizes.GetRational(0), 6, 4));
  t.sizes.UserSetRational(0, 5, 4);
  EXPECT_TRUE(IsRat(t.sizes.GetRational(0), 1, 1));
  // A text list: an unlisted text reads as the default.
  t.paper.UserSetAscii("Side");
  EXPECT_STREQ(t.paper.GetAscii(), "Front");
  t.paper.UserSetAscii("Both");
  EXPECT_STREQ(t.paper.GetAscii(), "Both");
}

// The checked read of a text makes the tag's choice before it reads the
// value: a choice that sets the value frees the text it held, which the read
// then compared with the listed texts and answered.
TEST_F(Tags, ACheckedTextReadAnswersTheValueItsChoiceLeaves) {
  d.preset.UserSetAscii("Mine");
  EXPECT_STREQ(d.preset.GetAscii(), "Default");
  EXPECT_STREQ(d.preset.UserGetAscii(), "Default");
}

// A text read with its choice set answers what GetAscii answers and the set
// GetChoice makes, and makes the set once; a tag that does not apply answers
// its disabled text and set, a tag of another type its own value and set.
TEST_F(Tags, ATextReadWithItsChoiceMakesTheSetOnce) {
  struct {
    const char* stored;
    const char* want;
  } cases[] = {{"A4", "A4"}, {"Letter", "Letter"}, {"Legal", "Letter"}};
  // Off and on the driver thread (where the read passes the driver's read).
  for (const bool driverThread : {false, true}) {
    d.m_dwDriverThreadId = driverThread ? GetCurrentThreadId() : 0;
    for (const auto& c : cases) {
      d.size.UserSetAscii(c.stored);
      d.sizeLists = 0;
      ChoiceSetOwner choice;
      const char* text = SDKGetAsciiWithChoice(&d.size, choice);
      EXPECT_EQ(d.sizeLists, 1) << c.stored << driverThread;
      EXPECT_STREQ(text, c.want) << c.stored << driverThread;
      EXPECT_STREQ(d.size.GetAscii(), c.want) << c.stored << driverThread;
      ASSERT_TRUE(choice) << c.stored;
      ASSERT_EQ(choice->GetFlags(), SDK_CHOICE_LIST) << c.stored;
      ASSERT_EQ(choice->GetCount(), 2) << c.stored;
      EXPECT_STREQ(choice->GetAscii(0), "A4");
      EXPECT_STREQ(choice->GetAscii(1), "Letter");
      const bool a4 = std::strcmp(c.want, "A4") == 0;
      intptr_t length = 0;
      EXPECT_EQ(choice->FindAscii(text, &length), a4 ? 210 : 216) << c.stored;
      EXPECT_EQ(length, a4 ? 297 : 279) << c.stored;
    }
  }
  d.m_dwDriverThreadId = 0;

  // No read is waiting to hand its set over afterwards: a plain read makes
  // and drops its own.
  d.sizeLists = 0;
  EXPECT_STREQ(d.size.GetAscii(), "Letter");
  EXPECT_EQ(d.sizeLists, 1);

  d.size.m_bApplicable = false;
  d.sizeLists = 0;
  ChoiceSetOwner disabled;
  const char* text = SDKGetAsciiWithChoice(&d.size, disabled);
  EXPECT_STREQ(text, d.size.GetDisabledAscii());
  EXPECT_EQ(d.sizeLists, 0);
  ASSERT_TRUE(disabled);
  EXPECT_EQ(disabled->GetFlags(), SDK_CHOICE_LIST);
  EXPECT_EQ(disabled->GetCount(), 1);
  EXPECT_STREQ(disabled->GetAscii(0), d.size.GetDisabledAscii());
  d.size.m_bApplicable = true;

  d.counted.UserSetLong(0, 5);
  d.counts = 0;
  ChoiceSetOwner longs;
  SDKGetAsciiWithChoice(&d.counted, longs);
  EXPECT_EQ(d.counts, 1);
  ASSERT_TRUE(longs);
  EXPECT_EQ(longs->GetCount(), 3);
}

TEST_F(Tags, TagsThatDoNotApply) {
  t.brightness.SetLong(0, 40);
  t.brightness.m_bApplicable = false;
  EXPECT_EQ(t.brightness.GetLong(0), -3);
  t.brightness.SetLong(0, 60);  // ignored
  std::unique_ptr<SDKChoiceBaseC> choice(t.brightness.GetChoice());
  EXPECT_EQ(choice->GetFlags(), SDK_CHOICE_LIST);
  EXPECT_EQ(choice->GetLong(0), -3);
  d.m_bBypassRules = 1;
  EXPECT_EQ(t.brightness.GetLong(0), 40);
  t.brightness.SetLong(0, 70);
  d.m_bBypassRules = 0;
  t.brightness.m_bApplicable = true;
  EXPECT_EQ(t.brightness.GetLong(0), 70);
}

TEST_F(Tags, SaveRestoreFlush) {
  EXPECT_EQ(Thrown([&] { t.brightness.RestoreValue(); }), VYX_ERR_PARAM);
  EXPECT_EQ(Thrown([&] { t.brightness.FlushValue(); }), VYX_ERR_PARAM);
  t.brightness.SetLong(0, 30);
  t.brightness.SaveValue();
  t.brightness.SetLong(0, 80);
  t.brightness.RestoreValue();
  EXPECT_EQ(t.brightness.GetLong(0), 30);
  EXPECT_EQ(Thrown([&] { t.brightness.RestoreValue(); }), VYX_ERR_PARAM);
  t.brightness.SaveValue();
  t.brightness.SetLong(0, 90);
  t.brightness.FlushValue();
  EXPECT_EQ(t.brightness.GetLong(0), 90);
  EXPECT_EQ(Thrown([&] { t.brightness.RestoreValue(); }), VYX_ERR_PARAM);
  // Nested saves come back in reverse order; texts are deep copies.
  t.fileName.SetAscii("a");
  t.fileName.SaveValue();
  t.fileName.SetAscii("b");
  t.fileName.SaveValue();
  t.fileName.SetAscii("c");
  t.fileName.RestoreValue();
  EXPECT_STREQ(t.fileName.GetAscii(), "b");
  t.fileName.RestoreValue();
  EXPECT_STREQ(t.fileName.GetAscii(), "a");
}

TEST_F(Tags, BothWindowsWriteWindowOneAndMinusOne) {
  auto atWindow = [&](int32_t w) { return RawAt(&t.xres, w); };
  t.window.SetLong(0, 0);
  EXPECT_TRUE(t.xres.IsBothWindows());
  EXPECT_FALSE(t.xres.IsDisabled());
  t.xres.SetLong(0, 300);
  EXPECT_EQ(t.window.GetLong(0), 0);
  EXPECT_EQ(atWindow(1), 300);
  EXPECT_EQ(atWindow(-1), 300);
  EXPECT_EQ(atWindow(0), 200);  // the default, untouched
  // A read with both windows reads window 1.
  SDKTagCellC(&t.xres, 0, 1).SetLong(600);
  EXPECT_EQ(t.xres.GetLong(0), 600);
  EXPECT_EQ(t.window.GetLong(0), 0);
  // With one window selected only that one is written, and tags that are
  // not per window are disabled.
  t.window.SetLong(0, 1);
  EXPECT_FALSE(t.xres.IsBothWindows());
  EXPECT_TRUE(t.brightness.IsDisabled());
  t.xres.SetLong(0, 100);
  t.window.SetLong(0, 0);
  EXPECT_EQ(atWindow(1), 100);
  EXPECT_EQ(atWindow(-1), 300);
  // The rational and text writes follow the same rule.
  struct WinRat : SDKTestRatTagC {
    using SDKTestRatTagC::SDKTestRatTagC;
  } perWindow(&d, "PerWindow", 6004, {}, {{kTestWindow, "Window"}});
  perWindow.Initialize();
  perWindow.SetRational(0, 3, 4);
  for (int32_t w : {-1, 0, 1}) {
    t.window.SetLong(0, w);
    EXPECT_TRUE(IsRat(perWindow.UserGetRational(0), w ? 3 : 0, w ? 4 : 1)) << w;
  }
}

TEST_F(Tags, ScanSideCopyOnlyOnTheDriverThreadWhileScanning) {
  t.brightness.SetLong(0, 40);
  for (int32_t i = 0; i < d.GetTagCount(); ++i) d.GetTagEntry(i).tag->SnapshotValues();
  d.m_dwDriverThreadId = GetCurrentThreadId();
  // The scanning flag that the start of a scan raises and the end of its
  // scan thread lowers.
  d.m_bScanning = true;
  // The application's thread edits the normal set meanwhile.
  std::thread application([&] {
    t.brightness.SetLong(0, 80);
    EXPECT_EQ(t.brightness.GetLong(0), 80);
  });
  application.join();
  EXPECT_EQ(t.brightness.GetLong(0), 40);
  // Saved copies on the scan side belong to the scan side.
  t.brightness.SaveValue();
  std::thread restore([&] { EXPECT_EQ(Thrown([&] { t.brightness.RestoreValue(); }), VYX_ERR_PARAM); });
  restore.join();
  t.brightness.FlushValue();
  // Not scanning: the driver thread sees the normal set too.
  d.m_bScanning = false;
  EXPECT_EQ(t.brightness.GetLong(0), 80);
  for (int32_t i = 0; i < d.GetTagCount(); ++i) d.GetTagEntry(i).tag->ReleaseSnapshot();
  d.m_dwDriverThreadId = 0;
}

TEST_F(Tags, ValueCacheOnTheDriverThread) {
  t.brightness.m_bCacheable = true;
  d.m_dwDriverThreadId = GetCurrentThreadId();
  t.brightness.SetLong(0, 40);
  d.BeginValueCache();
  EXPECT_EQ(t.brightness.GetLong(0), 40);
  t.brightness.UserSetLong(0, 60);
  EXPECT_EQ(t.brightness.GetLong(0), 60);  // a write is seen at once
  // A cell read with the driver ends the cache and starts it again.
  SDKTagCellC cell(&t.brightness, 0);
  cell.SetHost(&d);
  EXPECT_EQ(cell.GetLong(), 60);
  EXPECT_TRUE(d.m_bValueCache);
  EXPECT_EQ(t.brightness.GetLong(0), 60);
  t.brightness.UserSetLong(0, 20);
  d.EndValueCache();
  EXPECT_EQ(t.brightness.GetLong(0), 20);
  d.m_dwDriverThreadId = 0;
}

// On the driver thread with the cache on, a cacheable tag is read once and
// then served while nothing a read depends on has changed: every write of
// a value, a change of the bypass flag, of the dialog state or of the
// tag's restrictions has the next read read anew, so that the cache never
// answers what a fresh read would not. Reads while a thread holds a tag
// context neither use nor fill it.
TEST_F(Tags, ValueCacheServesOnlyWhatAFreshReadAnswers) {
  d.counted.m_bCacheable = true;
  d.m_dwDriverThreadId = GetCurrentThreadId();
  d.counted.SetLong(0, 5);
  d.BeginValueCache();
  auto read = [&](int32_t want, int builds) {
    const int before = d.counts;
    EXPECT_EQ(d.counted.GetLong(0), want);
    EXPECT_EQ(d.counts - before, builds);
  };
  read(5, 1);
  read(5, 0);  // kept
  read(5, 0);
  const struct {
    const char* change;
    std::function<void()> make;
    int32_t value;
  } changes[] = {
      {"another tag's value", [&] { t.brightness.SetLong(0, 70); }, 5},
      {"the tag's own value", [&] { d.counted.UserSetLong(0, 1); }, 1},
      {"the bypass flag", [&] { d.SetBypassRules(true); }, 1},
      {"the bypass flag back", [&] { d.SetBypassRules(false); }, 1},
      {"the dialog state", [&] { d.m_bDialogActive = 1; }, 1},
      {"the dialog state back", [&] { d.m_bDialogActive = 0; }, 1},
      // Without 1 in the choices the read answers the list's default.
      {"the restrictions", [&] { d.counted.ExcludeChoice(1); }, 3},
      {"the window", [&] { t.window.SetLong(0, -1); }, 3},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.change);
    c.make();
    read(c.value, 1);
    read(c.value, 0);
  }
  {
    SDKTagContextC context;
    read(3, 1);
    read(3, 1);
  }
  read(3, 0);  // what was kept before the context is still what a read answers
  d.counted.UserSetLong(0, 5);
  {
    SDKTagContextC context;
    read(5, 1);
  }
  read(5, 1);  // nothing read inside the context was kept
  d.EndValueCache();
  read(5, 1);
  read(5, 1);
  d.m_dwDriverThreadId = 0;
}

TEST_F(Tags, DefaultsForEveryCombination) {
  t.window.SetLong(0, 1);
  t.side.SetLong(0, 1);
  for (int32_t w : {-1, 0, 1})
    for (int32_t s : {0, 1}) SDKTagCellC(&t.gamma, 0, w, s).SetLong(500);
  EXPECT_EQ(RawAt(&t.gamma, -1, 1), 500);
  t.gamma.SetDefault();
  for (int32_t w : {-1, 0, 1})
    for (int32_t s : {0, 1}) EXPECT_EQ(RawAt(&t.gamma, w, s), 100) << w << "," << s;
  EXPECT_EQ(t.window.GetLong(0), 1);
  EXPECT_EQ(t.side.GetLong(0), 1);
  EXPECT_FALSE(d.m_bBypassRules);
}

TEST_F(Tags, CellWalksEveryCombinationLastIndexFastest) {
  t.window.SetLong(0, 1);
  t.side.SetLong(0, 1);
  std::vector<std::pair<int32_t, int32_t>> seen;
  SDKTagCellC(&t.gamma, -1).Walk([&] { seen.emplace_back(t.window.GetLong(0), t.side.GetLong(0)); });
  const std::vector<std::pair<int32_t, int32_t>> want = {{-1, 0}, {-1, 1}, {0, 0}, {0, 1}, {1, 0}, {1, 1}};
  EXPECT_EQ(seen, want);
  EXPECT_EQ(t.window.GetLong(0), 1);
  EXPECT_EQ(t.side.GetLong(0), 1);
  // A tag without index tags is written once.
  int writes = 0;
  SDKTagCellC(&t.brightness, -1).Walk([&] { ++writes; });
  EXPECT_EQ(writes, 1);
  // An error in a write puts the index tags back.
  EXPECT_EQ(Thrown([&] { SDKTagCellC(&t.gamma, -1).Walk([&] { throw VYX_ERR_PARAM; }); }), VYX_ERR_PARAM);
  EXPECT_EQ(t.window.GetLong(0), 1);
  EXPECT_EQ(t.side.GetLong(0), 1);
}

TEST_F(Tags, CellsAtIndexValues) {
  t.window.SetLong(0, 0);
  t.side.SetLong(0, 0);
  SDKTagCellC(&t.gamma, 0, 1).SetLength(3);
  t.gamma.Cell(1).SetLong(75);
  for (int32_t e = 0; e < 3; ++e) EXPECT_EQ(SDKTagCellC(&t.gamma, 0, 1, 0).GetLongAt(e), 75) << e;
  EXPECT_EQ(SDKTagCellC(&t.gamma, 0, 1, 1).GetLong(), 100);
  EXPECT_EQ(SDKTagCellC(&t.gamma, 0, -1, 0).GetLong(), 100);
  EXPECT_EQ(SDKTagCellC(&t.gamma, 0, 1, 0).GetLength(), 3);
  EXPECT_EQ(t.window.GetLong(0), 0);
  // A cell at the current combination changes no index tag.
  t.window.SetLong(0, -1);
  SDKTagCellC current(&t.gamma, 0);
  current.SetLong(225);
  EXPECT_EQ(current.GetLong(), 225);
  EXPECT_EQ(SDKTagCellC(&t.gamma, 0, -1, 0).GetLong(), 225);
  EXPECT_EQ(t.window.GetLong(0), -1);
  // A cell assigned from another copies the value across windows.
  SDKTagCellC(&t.gamma, 0, 1, 1) = SDKTagCellC(&t.gamma, 0, -1, 0);
  EXPECT_EQ(SDKTagCellC(&t.gamma, 0, 1, 1).GetLong(), 225);
  SDKTagCellC(&t.paper, 0) = SDKTagCellC(&t.fileName, 0);
  EXPECT_STREQ(t.paper.UserGetAscii(), "scan.tif");
  // Every combination of the rational cell.
  d.ratio.Cell().SetRational(5, 2);
  EXPECT_TRUE(IsRat(SDKTagCellC(&d.ratio, 0).GetRational(), 5, 2));
  EXPECT_EQ(SDKTagCellC(&d.ratio, 0).GetLongValue(), 2);
}

TEST_F(Tags, RestrictionsNarrowLaterChoiceSets) {
  std::unique_ptr<SDKChoiceBaseC> before(t.xres.GetChoice());
  t.xres.ExcludeChoice(200);
  std::unique_ptr<SDKChoiceBaseC> after(t.xres.GetChoice());
  EXPECT_EQ(before->GetCount(), 4);  // a set already built keeps its values
  EXPECT_EQ(after->GetCount(), 3);
  EXPECT_EQ(after->GetLongDefault(0), 100);
  t.xres.IncludeChoice(600);
  after.reset(t.xres.GetChoice());
  EXPECT_EQ(after->GetCount(), 1);
  EXPECT_EQ(after->GetLong(0), 600);
  t.xres.ClearIncludedChoices();
  t.xres.ClearExcludedChoices();
  after.reset(t.xres.GetChoice());
  EXPECT_EQ(after->GetCount(), 4);
  d.ratio.ExcludeChoice(SDKRatC::Raw(1, 2));
  d.ratio.RemoveExcludedChoice(SDKRatC::Raw(2, 4));
  auto* holder = dynamic_cast<SDKRatRestrictionsC*>(d.ratio.Restrictions());
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->GetExcluded()->GetCount(), 0);
}

TEST_F(Tags, BaseOperationsAnswerFixedValues) {
  SDKTagBaseC base;
  EXPECT_EQ(base.GetType(), 4);
  EXPECT_EQ(base.GetLong(0), 1);
  EXPECT_EQ(base.GetLength(), 1);
  EXPECT_STREQ(base.GetAscii(), "bad");
  EXPECT_TRUE(IsRat(base.GetRational(0), 1, 1));
  EXPECT_TRUE(IsRat(base.UserGetRational(0), 0, 1));
  EXPECT_EQ(base.GetChoice(), nullptr);
  EXPECT_STREQ(base.GetName(), "bad; from SDKTagBaseC\n");
  EXPECT_FALSE(base.IsSaved());
  EXPECT_EQ(base.GetTextColor(), 0xff010101u);
  EXPECT_EQ(base.DriverGetLong(0), 0);
  EXPECT_NO_THROW(base.RestoreValue());
  EXPECT_STREQ(t.paper.SDKTagAsciiC::GetDisabledValue(), "bad; called SDKTagAsciiC::GetDisabledValue");
  EXPECT_TRUE(t.brightness.IsSaved());
  EXPECT_FALSE(t.hidden.IsSaved());
  EXPECT_FALSE(t.yield.IsSaved());
}

TEST_F(Tags, AddressTagsKeepTheWholePointer) {
  int object = 0;
  const intptr_t address = reinterpret_cast<intptr_t>(&object);
  t.yield.SetAddress(0, address);
  EXPECT_EQ(t.yield.GetAddress(0), address);
  EXPECT_EQ(t.yield.GetLong(0), static_cast<int32_t>(address));
  const intptr_t high = static_cast<intptr_t>(0x7ffe12345678LL);
  t.hwnd.SetAddress(0, high);
  EXPECT_STREQ(t.hwnd.GetValueText(0, 0), "140729203840632");
  // A text never chooses an address, with or without a mask.
  for (uint32_t mask : {0u, 0xFFu}) {
    int code = 0;
    try {
      t.hwnd.SetValueText("4096", mask);
    } catch (int e) {
      code = e;
    }
    EXPECT_EQ(code, VYX_ERR_BADTAG) << mask;
    EXPECT_EQ(t.hwnd.GetAddress(0), high) << mask;
  }
  t.hwnd.SetDefault();
  EXPECT_EQ(t.hwnd.GetAddress(0), 0);
}

// --- Value texts --------------------------------------------------------------
TEST_F(Tags, ValueTextsOfListsRangesAndMasks) {
  t.window.SetLong(0, 1);
  t.color.SetLong(0, 2);
  EXPECT_STREQ(t.color.GetValueText(0, 0), "Color");
  t.color.SetValueText("Gray", 0);
  EXPECT_EQ(t.color.GetLong(0), 1);
  t.gamma.UserSetLong(0, 310);
  EXPECT_STREQ(t.gamma.GetValueText(0, 0), "300");
  t.gamma.SetValueText("475", 0);  // found through the estimated position
  EXPECT_EQ(t.gamma.UserGetLong(0), 475);
  t.gamma.SetValueText("333", 0);  // no choice shows so: its decimal value
  EXPECT_EQ(t.gamma.UserGetLong(0), 333);
  t.contrast.SetLong(0, 77);
  EXPECT_STREQ(t.contrast.GetValueText(0, 0), "77");  // a continuous range shows the value
  t.packed.SetLong(0, 0x25);
  EXPECT_STREQ(t.packed.GetValueText(0, 0x30), "2");
  t.packed.SetValueText("3", 0x30);
  EXPECT_EQ(t.packed.GetLong(0), 0x35);
  t.packed.SetValueText("no digits", 0);
  EXPECT_EQ(t.packed.GetLong(0), 0);
  EXPECT_STREQ(t.xres.GetChoiceText(2, 0), "300");
  EXPECT_STREQ(t.xres.GetChoiceText(2, 0x300), "1");  // 300 = 0x12c
  t.xres.SetValueText("600", 0);
  EXPECT_EQ(t.xres.GetLong(0), 600);
}

TEST_F(Tags, ValueTextsOfRationalsAndTexts) {
  struct Case {
    int32_t num, den;
    const char* text;
  } shown[] = {{6, 4, "6/4"}, {4, 2, "2"}, {-3, 4, "-3/4"}, {0, 1, "0"}};
  for (const auto& c : shown) {
    d.ratio.SetRational(0, c.num, c.den);
    EXPECT_STREQ(d.ratio.GetValueText(0, 0), c.text);
  }
  struct Parse {
    const char* text;
    int32_t num, den;
  } parsed[] = {{"3/4", 3, 4}, {"3", 3, 1}, {"-3/4", -3, 4}, {"6/4", 3, 2}, {"x", 0, 1}};
  for (const auto& c : parsed) {
    d.ratio.SetValueText(c.text, 0);
    EXPECT_TRUE(IsRat(d.ratio.GetRational(0), c.num, c.den)) << c.text;
  }
  t.sizes.SetRational(0, 3, 2);
  EXPECT_STREQ(t.sizes.GetValueText(0, 0), "3/2");
  EXPECT_STREQ(t.sizes.GetChoiceText(1, 0), "1");
  t.paper.SetAscii("Back");
  EXPECT_STREQ(t.paper.GetValueText(0, 0), "Back");
  t.paper.SetValueText("Both", 0);
  EXPECT_STREQ(t.paper.GetAscii(), "Both");
  EXPECT_STREQ(t.paper.GetChoiceText(0, 0), "Front");
  t.fileName.SetValueText("out.pdf", 0);
  EXPECT_STREQ(t.fileName.GetValueText(0, 0), "out.pdf");
}

TEST_F(Tags, AnswerBuffersBelongToTheCallingThread) {
  t.brightness.SetLong(0, 40);
  const char* mine = t.contrast.GetValueText(0, 0);
  std::string theirs;
  std::thread other([&] {
    t.contrast.SetLong(0, 99);
    theirs = t.contrast.GetValueText(0, 0);
  });
  other.join();
  EXPECT_STREQ(mine, "128");
  EXPECT_EQ(theirs, "99");
}

// Names are found without regard to case, the first tag of a name wins, an
// unknown name finds nothing, and a tag registered after names were looked
// up is found by the next look-up.
TEST_F(Tags, TagsByName) {
  const struct {
    const char* name;
    SDKTagBaseC* tag;
  } cases[] = {{"Odd", &d.odd}, {"odd", &d.odd}, {"RATIO", &d.ratio}, {"Window", &t.window},
               {"ModeLimit", nullptr}, {"Od", nullptr}, {"Oddd", nullptr}, {"", nullptr}};
  for (const auto& c : cases) EXPECT_EQ(d.FindTagByName(c.name), c.tag) << c.name;
  EXPECT_EQ(d.FindTagByName(nullptr), nullptr);

  SDKTestLongTagC second{&d, "ODD", 6003};
  SDKTestLongTagC later{&d, "Later", 6004};
  EXPECT_EQ(d.FindTagByName("odd"), &d.odd);
  EXPECT_EQ(d.FindTagByName("later"), &later);
  EXPECT_EQ(d.GetTagByName("LATER"), &later);
  EXPECT_THROW(d.GetTagByName("ModeLimit"), int);

  // Several threads looking up at once after a registration agree.
  SDKTestLongTagC another{&d, "Another", 6005};
  std::vector<SDKTagBaseC*> found(4, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < found.size(); ++i) threads.emplace_back([&, i] { found[i] = d.FindTagByName("another"); });
  for (std::thread& thread : threads) thread.join();
  for (SDKTagBaseC* tag : found) EXPECT_EQ(tag, &another);
}

TEST(Lengths, FormatInInchesCentimetresAndPoints) {
  struct Case {
    int32_t num, den, unit;
    const char* text;
  } cases[] = {
      {17, 2, 1, "8 1/2\""}, {1, 3, 1, "1/3\""},  {10, 3, 1, "3.33333\""}, {2, 1, 1, "2\""},
      {3, 4, 1, "3/4\""},    {1, 1, 2, "2.54cm"}, {1, 2, 2, "1.27cm"},      {1, 1, 3, "72pt"},
      {1, 4, 3, "18pt"},
  };
  for (const auto& c : cases) EXPECT_STREQ(SDKFormatLength(SDKRatC(c.num, c.den), c.unit), c.text) << c.num << "/" << c.den;
  for (int32_t unit : {0, 4, -1}) EXPECT_EQ(Thrown([&] { SDKFormatLength(SDKRatC(1, 1), unit); }), VYX_ERR_PARAM);
}

TEST(Lengths, ParseWithUnitsAndDefaultUnits) {
  struct Case {
    const char* text;
    int32_t unit, resNum, resDen, num, den;
  } cases[] = {
      {"8.5", 1, 300, 1, 17, 2},         {"1 1/2", 1, 300, 1, 3, 2},       {"2.54cm", 1, 300, 1, 1, 1},
      {"72pt", 1, 300, 1, 1, 1},         {"300", 0, 300, 1, 1, 1},         {"999999999", 1, 300, 1, 200000000, 1},
      {"abc", 1, 300, 1, 0, 1},          {"3/4\"", 0, 300, 1, 3, 4},       {"1in", 0, 300, 1, 1, 1},
      {"254", 2, 300, 1, 100, 1},        {"144", 3, 300, 1, 2, 1},         {"2", 1, 300, 1, 2, 1},
      {"600pi", 1, 300, 1, 2, 1},        {"  1.5 in", 0, 300, 1, 3, 2},    {"8 cm", 1, 300, 1, 400, 127},
      {"150", 0, 600, 2, 1, 2},          {"7", 9, 300, 1, 7, 1},           {"1.123456789", 1, 1, 1, 561728, 500000},
      {"5/0", 1, 1, 1, 5, 1},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(IsRat(SDKParseLength(c.text, c.unit, c.resNum, c.resDen), c.num, c.den)) << c.text << " unit " << c.unit;
  EXPECT_EQ(Thrown([] { SDKParseLength("1 1", 1, 300, 1); }), VYX_ERR_PARAM);
  EXPECT_EQ(Thrown([] { SDKParseLength("1 1 cm", 1, 300, 1); }), VYX_ERR_PARAM);
}

}  // namespace
