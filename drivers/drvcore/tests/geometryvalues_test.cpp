// The scan-area values: the page sizes offered by cropping mode and scanner,
// the pixel window as an application reads it (its steps, its bounds and the
// overscan allowance), the image length under automatic rotation, the side
// that follows the window, and the snap-to-size mask with its size page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "closeclock.h"
#include "sdklib/windowscope.h"
#include "tagfixture.h"
#include "win32/system.h"
#include "win32/ui/dialog.h"
#include "win32/ui/user.h"

namespace {

// What GetImageGeometry answers for an axis.
struct Geometry {
  int32_t minimum, maximum, sizeStep, offsetStep;
  bool operator==(const Geometry&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Geometry& g) {
  return out << "min " << g.minimum << " max " << g.maximum << " steps " << g.sizeStep << "/" << g.offsetStep;
}

class GeometryValues : public DrvcoreTagFixture {
 protected:
  void SetUp() override {
    DrvcoreTagFixture::SetUp();
    SetCapability(SDKCap::kCroppingAutomatic, true);
    SetCapability(SDKCap::kCroppingAggressive, true);
    SetFeedOrientation(false);
  }
  // Cropping fixed to the transport on a page of width x length inches
  // that the master table offers as "Scanner's Maximum", at 200 dpi, with
  // the scanner's widest window as wide as maxWidth inches, X steps of 8
  // and a least width of 16 pixels; the Y axis keeps steps of 1.
  void UsePage(SDKRatC width, SDKRatC length, SDKRatC maxWidth) {
    // The front window: the values written and read are its own.
    d.m_Window = 1;
    d.m_Cropping = 2;
    ASSERT_EQ(d.m_Cropping.GetValue(), 2);
    SetMaximumPage(width, length);
    d.m_ratMaxWidth = maxWidth;
    d.m_ratMinWidth = SDKRatC(0, 1);
    d.m_ratMaxLength = SDKRatC(0, 1);
    d.m_lMinWidthPixels = 16;
    d.m_lMaxWidthPixels = d.m_lMinLengthPixels = d.m_lMaxLengthPixels = 0;
    d.m_lMaxImageWidthPixels = d.m_lMaxImageLengthPixels = 0;
    d.m_ratMinLength = SDKRatC(0, 1);
    d.m_lOffsetStep[0] = d.m_lSizeStep[0] = 8;
    d.m_XResolution = SDKRatC(200, 1);
    ASSERT_TRUE(d.m_XResolution.GetValue().Same(SDKRatC(200, 1)));
    ASSERT_TRUE(d.m_YResolution.GetValue().Same(SDKRatC(200, 1)));
    d.m_PageSize = "Scanner's Maximum";
    ASSERT_STREQ(d.m_PageSize.GetValue(), "Scanner's Maximum");
  }
  // The window in inches, position first (the size's range ends where the
  // position leaves room).
  void SetWidthWindow(SDKRatC position, SDKRatC width) {
    d.m_XPositionInch = position;
    d.m_ImageWidthInch = width;
    ASSERT_TRUE(d.m_XPositionInch.GetValue().Same(position));
    ASSERT_TRUE(d.m_ImageWidthInch.GetValue().Same(width));
  }
  Geometry GeometryOf(int32_t axis) {
    Geometry g{};
    d.GetImageGeometry(axis, &g.minimum, &g.maximum, &g.sizeStep, &g.offsetStep);
    return g;
  }
  // The overscan allowance of 120/1200 inch that the border brings.
  void SetOverscan(bool on) {
    d.m_AddBorder = on ? 1 : 0;
    ASSERT_EQ(d.m_XOverScanPixel.GetValue().AsLong(), on ? 120 : 0);
  }
  static std::vector<std::string> Texts(SDKChoiceBaseC* set) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < set->GetCount(); ++i) texts.push_back(set->GetAscii(i));
    return texts;
  }
  static std::vector<std::string> Texts(const SDKAsciiChoiceItemC* items, int32_t count) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < count; ++i) texts.push_back(items[i].GetText());
    return texts;
  }
  // The packed width and length the set gives a page.
  static std::pair<int32_t, int32_t> SizeOf(SDKChoiceBaseC* set, const char* page) {
    intptr_t length = 0;
    const int32_t width = set->FindAscii(page, &length);
    return {width, static_cast<int32_t>(length)};
  }
};

// --- Page sizes ---------------------------------------------------------------------------

TEST_F(GeometryValues, AutomaticCroppingOffersTheScannersMaximumAlone) {
  SetMaximumPage(SDKRatC(12, 1), SDKRatC(360, 1));
  d.m_LongestDocument = SDKRatC(14, 1);
  ASSERT_TRUE(d.m_LongestDocument.GetValue().Same(SDKRatC(14, 1)));
  for (int32_t cropping : {0, 1}) {
    SCOPED_TRACE(cropping);
    d.m_Cropping = cropping;
    ASSERT_EQ(d.m_Cropping.GetValue(), cropping);
    ChoiceSetOwner set = ChoicesOf(d.m_PageSize);
    EXPECT_EQ(Texts(set.get()), std::vector<std::string>{"Scanner's Maximum"});
    EXPECT_STREQ(set->GetAsciiDefault(), "Scanner's Maximum");
    EXPECT_EQ(SizeOf(set.get(), "Scanner's Maximum"), std::make_pair(12 + (1 << 16), 14 + (1 << 16)));
    EXPECT_STREQ(d.m_PageSize.GetValue(), "Scanner's Maximum") << "any other page reads as the one offered";
  }
}

// The entry is made on each call: it follows LongestDocument, and each
// driver object offers its own scanner's width.
TEST_F(GeometryValues, TheScannersMaximumFollowsLongestDocumentAndItsDriver) {
  d.m_Cropping = 0;
  SetMaximumPage(SDKRatC(12, 1), SDKRatC(360, 1));
  for (int32_t inches : {14, 25, 17}) {
    d.m_LongestDocument = SDKRatC(inches, 1);
    ChoiceSetOwner set = ChoicesOf(d.m_PageSize);
    EXPECT_EQ(SizeOf(set.get(), "Scanner's Maximum").second, inches + (1 << 16)) << inches;
    SDKRatC width, length;
    d.m_PageSize.GetDimensions(&width, &length, false);
    EXPECT_TRUE(length.Same(SDKRatC(inches, 1))) << "the scan area's length follows: " << inches;
    EXPECT_TRUE(width.Same(SDKRatC(12, 1)));
  }

  SDK_DRIVERC other;
  other.NewDriver();
  HandOver(other);
  other.StartDriver();
  other._capabilitydata[SDKCap::kCroppingAutomatic.word] |= 1u << SDKCap::kCroppingAutomatic.bit;
  other.m_Cropping = 0;
  ASSERT_EQ(other.m_Cropping.GetValue(), 0);
  other.m_pPageSizes[other.m_lPageSizeCount - 1] =
      SDKAsciiChoiceItemC("Scanner's Maximum", SDKPackSize(SDKRatC(17, 2)), SDKPackSize(SDKRatC(360, 1)));
  other.m_LongestDocument = SDKRatC(11, 1);
  ChoiceSetOwner theirs = ChoicesOf(other.m_PageSize);
  EXPECT_EQ(SizeOf(theirs.get(), "Scanner's Maximum"), std::make_pair(17 + (2 << 16), 11 + (1 << 16)));
  ChoiceSetOwner ours = ChoicesOf(d.m_PageSize);
  EXPECT_EQ(SizeOf(ours.get(), "Scanner's Maximum"), std::make_pair(12 + (1 << 16), 17 + (1 << 16)));
  CloseClock clock;  // the close's pause passes at once
  other.EndDriver();
}

TEST_F(GeometryValues, FixedCroppingOffersThePagesTheScannerTakes) {
  d.m_Cropping = 2;
  ASSERT_EQ(d.m_Cropping.GetValue(), 2);
  // A scanner 9 inches wide and 14 inches long.
  SetScannerSizes(10800, 16800);
  const std::vector<std::string> offered = Texts(d.m_PageSizes.GetItems(), d.m_PageSizes.GetCount());
  ASSERT_LT(offered.size(), static_cast<size_t>(d.m_lPageSizeCount));
  ChoiceSetOwner set = ChoicesOf(d.m_PageSize);
  EXPECT_EQ(Texts(set.get()), offered);
  EXPECT_STREQ(set->GetAsciiDefault(), "Letter - 8.5 x 11 in");
  EXPECT_NE(set->FindAscii("Legal - 8.5 x 14 in", nullptr), 0);
  EXPECT_EQ(set->FindAscii("Double Letter - 11 x 17 in", nullptr), 0);
  EXPECT_EQ(SizeOf(set.get(), "Scanner's Maximum").second, 14 + (1 << 16));

  // A scanner narrower than the default paper: the default is a page it
  // offers, not one it would read as a page of no extent.
  SetScannerSizes(4800, 16800);
  set = ChoicesOf(d.m_PageSize);
  ASSERT_EQ(set->FindAscii("Letter - 8.5 x 11 in", nullptr), 0);
  EXPECT_STREQ(set->GetAsciiDefault(), "Scanner's Maximum");
  d.m_PageSize = "Letter - 8.5 x 11 in";
  EXPECT_STREQ(d.m_PageSize.GetValue(), "Scanner's Maximum");
}

// Until the scanner reports its sizes every page stays offered; a page
// chosen then keeps its extent.
TEST_F(GeometryValues, BeforeTheScannerReportsItsSizesEveryPageIsOffered) {
  ASSERT_EQ(d.m_dwMaxScanWidth, 0u);
  d.m_Cropping = 2;
  ChoiceSetOwner set = ChoicesOf(d.m_PageSize);
  EXPECT_EQ(set->GetCount(), d.m_lPageSizeCount);
  d.m_PageSize = "A3 - 297 x 420 mm";
  EXPECT_STREQ(d.m_PageSize.GetValue(), "A3 - 297 x 420 mm");
  SDKRatC width, length;
  d.m_PageSize.GetDimensions(&width, &length, false);
  EXPECT_TRUE(length.Same(SDKRatC(2100, 127)));
}

// A list never initialised (as before the start) has no items.
TEST_F(GeometryValues, ANeverInitialisedListOffersTheKitsWholeList) {
  d.m_Cropping = 2;
  SetScannerSizes(4800, 16800);
  ASSERT_LT(d.m_PageSizes.GetCount(), d.m_lPageSizeCount);
  d.m_PageSizes = PageSizeList();
  ASSERT_EQ(d.m_PageSizes.GetItems(), nullptr);
  ChoiceSetOwner set = ChoicesOf(d.m_PageSize);
  ASSERT_EQ(set->GetCount(), d.m_lPageSizeCount);
  for (int32_t i = 0; i < d.m_lPageSizeCount; ++i) EXPECT_STREQ(set->GetAscii(i), d.m_pPageSizes[i].GetText()) << i;
  EXPECT_STREQ(set->GetAsciiDefault(), d.m_PageSizeDefault.GetText());
}

// --- The window in pixels ---------------------------------------------------------------

TEST_F(GeometryValues, WidthInStepsOfTheScanner) {
  UsePage(SDKRatC(12, 1), SDKRatC(17, 1), SDKRatC(12, 1));
  ASSERT_EQ(GeometryOf(1), (Geometry{16, 2400, 8, 8}));
  // 8.5 in at 200 dpi from 0.1 in: offset 20 aligned to 16, the 4 pixels
  // dropped added to 1700.
  SetWidthWindow(SDKRatC(1, 10), SDKRatC(17, 2));
  EXPECT_EQ(d.m_ImageWidth.GetValue(), 1704);
  EXPECT_EQ(d.m_XPosition.GetValue(), 16);
  // Any element reads the same.
  EXPECT_EQ(d.m_ImageWidth.UserGetLong(3), 1704);
  EXPECT_EQ(d.m_ImageWidth.GetLong(0), 1704);
  // Rounded up to the size step.
  SetWidthWindow(SDKRatC(1, 10), SDKRatC(851, 100));
  EXPECT_EQ(d.m_ImageWidth.GetValue(), 1712);
  // A width below the least one reads as the least, rounded up to the step.
  d.m_lMinWidthPixels = 21;
  ASSERT_EQ(GeometryOf(1).minimum, 24);
  d.m_XPositionInch = SDKRatC(0, 1);
  d.m_ImageWidthInch = SDKRatC(1, 20);
  EXPECT_EQ(d.m_ImageWidth.GetValue(), 24) << "0.05 in: 10 pixels";
}

// A scanner 11.98 inches wide: the widest window at 200 dpi is 2392
// pixels, one step below the page's 2400 rounded up; a window reaching the
// page's edge is shortened to the steps that fit, unless the overscan
// allowance (twice 120/1200 inch, 40 pixels) leaves it room. (A read through
// the tag's rules then keeps the answer within ImageWidth's choices, which
// end at the maximum.)
TEST_F(GeometryValues, AWindowPastTheMaximumIsShortenedUnlessTheOverscanAllowsIt) {
  UsePage(SDKRatC(12, 1), SDKRatC(17, 1), SDKRatC(1198, 100));
  ASSERT_EQ(GeometryOf(1), (Geometry{16, 2392, 8, 8}));
  SetWidthWindow(SDKRatC(1, 10), SDKRatC(1188, 100));
  struct Case {
    bool overscan;
    int32_t width;
  } cases[] = {{false, 2376}, {true, 2384}, {false, 2376}};
  for (const Case& c : cases) {
    SetOverscan(c.overscan);
    EXPECT_EQ(d.m_ImageWidth.UserGetLong(0), c.width) << "overscan " << c.overscan;
    EXPECT_EQ(d.m_ImageWidth.GetValue(), 2376) << "overscan " << c.overscan;
  }
}

TEST_F(GeometryValues, TheLengthUnderAutomaticRotationIsTheLongest) {
  UsePage(SDKRatC(12, 1), SDKRatC(17, 1), SDKRatC(12, 1));
  SetCapability(SDKCap::kImageRotateOrthogonalAuto, true);
  d.m_YPositionInch = SDKRatC(1, 1);
  d.m_ImageLengthInch = SDKRatC(5, 1);
  ASSERT_TRUE(d.m_ImageLengthInch.GetValue().Same(SDKRatC(5, 1)));
  EXPECT_EQ(d.m_ImageLength.GetValue(), 1000);
  d.m_AutoRotation = 1;
  ASSERT_EQ(d.m_AutoRotation.GetValue(), 1);
  EXPECT_TRUE(d.m_ImageLengthInch.GetValue().Same(SDKRatC(16, 1))) << "17 in less the position";
  EXPECT_EQ(d.m_ImageLength.GetValue(), 3200);
  EXPECT_TRUE(d.m_ImageLengthInch.SDKTagRatC::GetRational(0).Same(SDKRatC(5, 1))) << "the stored length is kept";
  d.m_AutoRotation = 0;
  EXPECT_EQ(d.m_ImageLength.GetValue(), 1000);
}

// Without an overscan allowance a chosen page sets the window in inches
// alone; with one, the pixel window takes its largest extents too (here
// the widest image the device delivers, 1000 pixels, which the page's
// inches leave to the reads).
TEST_F(GeometryValues, APageChosenWithAndWithoutOverscan) {
  UsePage(SDKRatC(12, 1), SDKRatC(17, 1), SDKRatC(12, 1));
  d.m_lMaxImageWidthPixels = 1000;
  d.m_lMaxImageLengthPixels = 2000;
  for (bool overscan : {false, true}) {
    SCOPED_TRACE(overscan);
    SetOverscan(overscan);
    d.m_PageSize = "Letter - 8.5 x 11 in";
    ASSERT_STREQ(d.m_PageSize.GetValue(), "Letter - 8.5 x 11 in");
    const SDKRatC storedWidth = d.m_ImageWidthInch.SDKTagRatC::GetRational(0);
    const SDKRatC storedLength = d.m_ImageLengthInch.SDKTagRatC::GetRational(0);
    EXPECT_TRUE(storedWidth.Same(overscan ? SDKRatC(5, 1) : SDKRatC(17, 2)))
        << storedWidth.num << "/" << storedWidth.den;
    EXPECT_TRUE(storedLength.Same(overscan ? SDKRatC(10, 1) : SDKRatC(11, 1)))
        << storedLength.num << "/" << storedLength.den;
    EXPECT_EQ(d.m_ImageWidth.GetValue(), 1000);
    EXPECT_EQ(d.m_ImageLength.GetValue(), 2000);
  }
}

// --- Window -------------------------------------------------------------------------------

TEST_F(GeometryValues, TheWindowSelectsItsSideAndTheWholeArea) {
  struct Case {
    int32_t window, side;
  } cases[] = {{-1, 1}, {0, 0}, {2, 0}, {-2, 1}, {1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    d.m_SubWindow.UserSetLong(0, 1);
    d.m_SideIndex = 1 - c.side;
    d.m_Window = c.window;
    EXPECT_EQ(d.m_Window.GetValue(), c.window);
    EXPECT_EQ(d.m_SideIndex.GetValue(), c.side);
    EXPECT_EQ(d.m_SubWindow.UserGetLong(0), 0);
  }
  // The kit's window scope puts the side back with the window.
  d.m_Window = -1;
  {
    SDKWindowScopeC scope(&d.m_Window, &d.m_SubWindow, 1);
    EXPECT_EQ(d.m_SideIndex.GetValue(), 0);
  }
  EXPECT_EQ(d.m_Window.GetValue(), -1);
  EXPECT_EQ(d.m_SideIndex.GetValue(), 1);
}

// --- Snap to size -----------------------------------------------------------------------------

TEST(SnapSizeList, TwentyThreeSizesInMaskOrderAndTheDefaultsByLanguage) {
  SnapSizeList list;
  ASSERT_EQ(list.GetCount(), 23);
  uint32_t all = 0;
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    const auto item = list.GetItem(i);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetMask(), 1u << i) << item->GetName();
    all |= item->GetMask();
  }
  EXPECT_EQ(all, 0x7FFFFFu);
  EXPECT_EQ(list.GetItem(23), nullptr);
  EXPECT_EQ(list.GetItem(-1), nullptr);
  EXPECT_STREQ(list.GetItem(0)->GetName(), "A3 - 297 x 420 mm");
  EXPECT_EQ(list.GetItem(0)->GetKeyword(), 617u);
  EXPECT_STREQ(list.GetItem(18)->GetName(), "Double Letter - 11 x 17 in");
  EXPECT_EQ(list.GetItem(18)->GetKeyword(), 741u);
  EXPECT_STREQ(list.GetItem(22)->GetName(), "Statement - 5.5 x 8.5 in");
  // The walk gives the same order.
  ASSERT_TRUE(list.ResetIterator());
  for (int32_t i = 0; i < 23; ++i) EXPECT_EQ(list.Next(), list.GetItem(i)) << i;
  EXPECT_EQ(list.Next(), nullptr);

  struct Case {
    const char* locale;
    uint32_t mask;
  } cases[] = {{"en_US", 0x240000}, {"de_DE", 0x3}, {"en_GB", 0x3}};
  for (const Case& c : cases) {
    setenv("LC_ALL", c.locale, 1);
    EXPECT_EQ(list.GetDefaultMask(), c.mask) << c.locale << " " << GetUserDefaultLangID();
  }
  unsetenv("LC_ALL");
}

TEST_F(GeometryValues, NoSnapSizeReadsAsTheDefaultWhileTheSizePageIsOpen) {
  SetUserLanguage("en_US");
  ASSERT_EQ(GetUserDefaultLangID(), 1033);
  d.m_SnapToSize = 0;
  EXPECT_EQ(d.m_SnapToSize.GetValue(), 0);
  d.m_bSizePageOpen = 1;
  EXPECT_EQ(d.m_SnapToSize.GetValue(), 0x240000);
  EXPECT_EQ(d.m_SnapToSize.SDKTagLongC::GetLong(0), 0) << "not stored";
  d.m_SnapToSize = 0x4;
  EXPECT_EQ(d.m_SnapToSize.GetValue(), 0x4);
  d.m_SnapToSize = 0;
  d.m_bSizePageOpen = 0;
  EXPECT_EQ(d.m_SnapToSize.GetValue(), 0);
}

// The mask is remembered from the first default (the start-up's, in the
// language of the start); until then it is 0.
TEST_F(GeometryValues, TheDefaultRemembersTheLanguageMask) {
  d.m_SnapToSize.m_dwDefaultMask = 0;
  SetUserLanguage("de_DE");
  d.m_SnapToSize.SetDefaultOne();
  EXPECT_EQ(d.m_SnapToSize.m_dwDefaultMask, 0x3u);
  SetUserLanguage("en_US");
  d.m_SnapToSize.SetDefaultOne();
  EXPECT_EQ(d.m_SnapToSize.m_dwDefaultMask, 0x3u) << "a later language changes nothing";
  d.m_SnapToSize = 0;
  d.m_bSizePageOpen = 1;
  EXPECT_EQ(d.m_SnapToSize.GetValue(), 0x3);
}

// Switching snap-to-size while the size page is open stretches its group
// down to the size list, or to the check box alone.
TEST_F(GeometryValues, SnapToSizeSwitchedOnTheOpenSizePage) {
  SetCapability(SDKCap::kSnapToSize, true);
  HWND page = CreateWindowExA(0, "STATIC", "Size", WS_POPUP, 0, 0, 400, 500, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(page, nullptr);
  auto child = [page](int id, int y, int h) {
    return CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 10, y, 200, h, page,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  };
  HWND group = child(1618, 10, 50);
  child(1614, 30, 20);
  child(1115, 60, 200);
  const int unit = HIWORD(GetDialogBaseUnits());
  auto groupBottom = [&] {
    RECT r{};
    GetWindowRect(group, &r);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    return r.bottom;
  };
  // Closed page: nothing moves.
  d.m_SnapToSizeEnabled = 1;
  ASSERT_EQ(d.m_SnapToSizeEnabled.GetValue(), 1);
  EXPECT_EQ(groupBottom(), 60);

  d.SetPageWindow("PPG_SIZE", page);
  d.m_bSizePageOpen = 1;
  struct Case {
    int32_t enabled;
    int bottom;
  } cases[] = {{1, 260 + unit}, {0, 50 + unit}, {1, 260 + unit}};
  for (const Case& c : cases) {
    d.m_SnapToSizeEnabled = c.enabled;
    EXPECT_EQ(d.m_SnapToSizeEnabled.GetValue(), c.enabled);
    EXPECT_EQ(groupBottom(), c.bottom) << c.enabled;
  }
  // A page without the list is left as it is.
  DestroyWindow(GetDlgItem(page, 1115));
  d.m_SnapToSizeEnabled = 1;
  d.m_SnapToSizeEnabled = 0;
  d.m_SnapToSizeEnabled = 1;
  EXPECT_EQ(groupBottom(), 50 + unit);
  d.RemovePageWindow("PPG_SIZE");
  DestroyWindow(page);
}

}  // namespace
