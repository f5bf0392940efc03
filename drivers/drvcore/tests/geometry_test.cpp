// The geometry and value helpers: typed lengths, the least multifeed
// length, the geometry limits and steps, the long-page test, the overscan
// sizes, the window resolutions, and the small tag and value helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "jobfixture.h"
#include "sdklib/choice.h"
#include "win32/ui/user.h"

namespace {

class GeometryTest : public JobTest {};

// The parser's result is compared field by field, so num and den give the exact form it leaves,
// unreduced: "8.5 in" is 85/10 and "2.25" is 225/100. A mixed number is folded into one fraction,
// "1 1/2" giving (1*2+1)/2 = 3/2.
struct LengthCase {
  const char* text;
  int32_t num, den;
  int32_t units;  // -1: Units unchanged (it holds 5 before)
};

TEST_F(GeometryTest, ParseLengthText) {
  SDK_DRIVERC& d = Simulated();
  const LengthCase cases[] = {
      {"8.5 in", 85, 10, 1}, {"1 1/2", 3, 2, -1}, {"3/4cm", 3, 4, 2},   {"11", 11, 1, -1},
      {"\t7\"", 7, 1, 1},    {"2 pi", 2, 1, 0},   {"2.25", 225, 100, -1}, {"4 mm", 4, 1, -1},
      {"12.", 12, 1, -1},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.text);
    // None of the rows expects 5 to be written, so a 5 read back shows that the text left Units
    // alone. "4 mm" is such a row: the number is taken and the unit passed over.
    d.m_Units.SDKTagLongC::SetLong(0, 5);
    SDKRatC out;
    EXPECT_EQ(d.ParseLengthText(&out, c.text), &out);
    EXPECT_EQ(out.num, c.num);
    EXPECT_EQ(out.den, c.den);
    EXPECT_EQ(d.m_Units.UserGetLong(0), c.units < 0 ? 5 : c.units);
  }
  // No number, a blank-separated fraction without its slash, a zero or
  // missing denominator, a number beyond 32 bits.
  for (const char* bad : {"in", "", "  ", "1 2x", "1 2", "5/0", "5/", "1 3/0", "99999999999"}) {
    SCOPED_TRACE(bad);
    SDKRatC out(1, 1);
    // Stays 0 when nothing is thrown, so a text accepted by mistake fails the comparison below.
    // The parser reports its error by throwing a plain int32_t.
    int32_t code = 0;
    try {
      d.ParseLengthText(&out, bad);
    } catch (int32_t e) {
      code = e;
    }
    EXPECT_EQ(code, -4501);
  }
}

TEST_F(GeometryTest, GetMinDFLengthListsTheWindowsOfTheScan) {
  SDK_DRIVERC& d = Scanner();
  OfferAllScanTypes(d);
  // Both words count 1/1200 inch: 3600/1200 = 3 and 16800/1200 = 14. The page length of 11 lies
  // between them, so neither bound shows in the table's results.
  d._capabilitydata[18] = 3600;   // 3 inches
  d._capabilitydata[19] = 16800;  // 14 inches
  // Selects a window before each assignment, because the value goes to the window selected at that
  // moment. It leaves -2 selected, so code that follows must choose its own window.
  auto each = [&](auto set) {
    for (int32_t w : {1, 2, -1, -2}) {
      d.m_Window = w;
      set(w);
    }
  };
  each([&](int32_t) { d.m_Cropping = 2; });
  // (One page size serves every window.)
  d.m_PageSize = "Letter - 8.5 x 11 in";
  ASSERT_STREQ(d.m_PageSize.GetValue(), "Letter - 8.5 x 11 in");
  // The scan type decides which sides count, and a side left out is ignored whatever its window
  // count. Type 6 with front 1 and back 2 lists only -1 and -2, and type 0 with front 1 lists only
  // 1.
  struct Case {
    int32_t scanType, front, back;
    std::vector<int> windows;
    int32_t inches;
  } cases[] = {
      {4, 2, 2, {1, 2, -1, -2}, 11},
      {4, 1, 1, {1, -1}, 11},
      {6, 1, 2, {-1, -2}, 11},
      {3, 2, 2, {1, 2}, 11},
      {0, 1, 2, {1}, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scanType) + " front " + std::to_string(c.front) + " back " + std::to_string(c.back));
    d.m_ScanType = c.scanType;
    ASSERT_EQ(d.m_ScanType.GetValue(), c.scanType);
    d.m_WindowCountFront = c.front;
    d.m_WindowCountBack = c.back;
    ASSERT_EQ(d.m_WindowCountFront.GetValue(), c.front);
    ASSERT_EQ(d.m_WindowCountBack.GetValue(), c.back);
    // A front-only scan never visits -1, so finding it selected afterwards shows that the call
    // puts the window back rather than ending there by chance.
    d.m_Window = -1;
    TraceFile trace;
    SDKRatC length;
    EXPECT_EQ(d.GetMinDFLength(&length), &length);
    EXPECT_TRUE(length.Same(SDKRatC(c.inches, 1))) << length.num << "/" << length.den;
    const std::string text = trace.text();
    size_t at = text.find("GetMinDFLength start");
    ASSERT_NE(at, std::string::npos);
    // Each search starts at the previous match, so the windows must appear in the order listed.
    // Once one is missing, the position is npos and the later searches fail too. The count further
    // down rules out extra windows.
    for (int w : c.windows) {
      at = text.find("GetMinDFLength window " + std::to_string(w), at);
      EXPECT_NE(at, std::string::npos) << w;
    }
    EXPECT_NE(text.find("GetMinDFLength finish", at), std::string::npos);
    EXPECT_EQ(trace.count("GetMinDFLength window"), c.windows.size());
    EXPECT_EQ(d.m_Window.GetValue(), -1) << "Window as it was";
    EXPECT_EQ(d.m_bScannerMaximum, 0);
  }
  {
    // The scanner's upper bound.
    d.m_ScanType = 4;
    // 12000/1200 = 10 inches, now shorter than the 11 inch page, so the bound wins over the page
    // length.
    d._capabilitydata[19] = 12000;
    SDKRatC length;
    d.GetMinDFLength(&length);
    EXPECT_TRUE(length.Same(SDKRatC(10, 1)));
  }
  {
    // Automatic cropping: the scanner's own minimum.
    each([&](int32_t) { d.m_Cropping = 1; });
    // With this cropping the page no longer matters: the result is word 18, 3600/1200 = 3,
    // although the page is still 11 inches long.
    SDKRatC length;
    d.GetMinDFLength(&length);
    EXPECT_TRUE(length.Same(SDKRatC(3, 1)));
  }
}

TEST_F(GeometryTest, TheLegacyStepRoundsTheWidth) {
  SDK_DRIVERC& d = Scanner();
  d.m_lAxisMode = 0;
  d.m_XResolution = SDKRatC(300, 1);
  // The two minimum fields agree at this resolution: 300 * 1/3 = 100 pixels. 100 is no multiple of
  // 32, so the rounding below becomes visible.
  d.m_lMinWidthPixels = 100;
  d.m_ratMinWidth = SDKRatC(1, 3);
  int32_t minimum = 0, maximum = 0, step = 0, offset = 0;
  d.GetImageGeometry(1, &minimum, &maximum, &step, &offset);
  EXPECT_EQ(step, 1);
  EXPECT_EQ(minimum, 100);
  // Kept as the maximum before any rounding; the expectations for the legacy step are worked out
  // from it.
  const int32_t plainMaximum = maximum;
  // The "XStep" mask with the bit of the current image class.
  d.m_lLegacyXStep = 1 << d.GetImageClass();
  d.GetImageGeometry(1, &minimum, &maximum, &step, &offset);
  EXPECT_EQ(step, 32);
  EXPECT_EQ(offset, 32);
  // The minimum is rounded up, never down below what the scanner can do: 100 becomes 4 * 32 = 128.
  EXPECT_EQ(minimum, 128);
  // The maximum is rounded up, and a step taken off when that passes the
  // scanner's maximum width.
  const int32_t up = (plainMaximum + 31) / 32 * 32;
  const int32_t widest = (SDKRatC(300, 1) * d.m_ratMaxWidth).AsLong();
  EXPECT_EQ(maximum, up > widest ? up - 32 : up);
  // Makes the widest width exactly plainMaximum pixels, so rounding up must pass it. With a
  // plainMaximum of 2550, up is 2560 and the result 2528. This needs a plainMaximum that is not
  // itself a multiple of 32.
  d.m_ratMaxWidth = SDKRatC(plainMaximum, 300);
  d.GetImageGeometry(1, nullptr, &maximum, nullptr, nullptr);
  EXPECT_EQ(maximum, up - 32);
  // The axis numbers differ between the helpers: GetSizeStep takes 0 for the width and 1 for the
  // length, while GetImageGeometry takes 1 for the width and 0 for the length.
  EXPECT_EQ(d.GetSizeStep(1), 1) << "the length keeps its step";
  d.GetImageGeometry(0, &minimum, nullptr, &step, nullptr);
  EXPECT_EQ(step, 1);
  // Another class's bit leaves the step.
  d.m_lLegacyXStep = 0x7 & ~(1 << d.GetImageClass());
  EXPECT_EQ(d.GetSizeStep(0), 1);
  EXPECT_EQ(d.GetOffsetStep(0), 1);
}

TEST_F(GeometryTest, IsLongPage) {
  SDK_DRIVERC& d = Scanner();
  // A page the kit's own test answers false for.
  d.m_PageSize = "A3 - 297 x 420 mm";
  const bool kit = d.SDKBaseC::IsLongPage();
  // The base answer has to be false here, or the true expected for cropping 0 and 1 could not be
  // told from it.
  ASSERT_FALSE(kit);
  for (int32_t cropping : {0, 1, 2, 3}) {
    d.m_Cropping = cropping;
    ASSERT_EQ(d.m_Cropping.GetValue(), cropping);
    EXPECT_EQ(d.IsLongPage(), cropping <= 1 ? true : kit) << cropping;
  }
}

TEST_F(GeometryTest, ApplyOverscanImageSize) {
  SDK_DRIVERC& d = Scanner();
  d.m_Cropping = 2;
  d.m_XResolution = SDKRatC(200, 1);
  d.m_ImageWidth = 100;
  d.m_ImageLength = 100;
  // Read back rather than taken as 100, since the tags may answer with another value than the one
  // assigned.
  const int32_t width = d.m_ImageWidth.GetValue(), length = d.m_ImageLength.GetValue();
  d.m_XOverScanPixel = SDKRatC(0, 1);
  EXPECT_EQ(d.ApplyOverscanImageSize(), 0);
  EXPECT_EQ(d.m_ImageWidth.GetValue(), width);
  EXPECT_EQ(d.m_ImageLength.GetValue(), length);

  // The overscan border of 120 pixels comes with AddBorder.
  d.m_AddBorder = 1;
  d.m_XOverScanPixel = SDKRatC(120, 1);
  ASSERT_EQ(d.m_XOverScanPixel.GetValue().AsLong(), 120);
  EXPECT_EQ(d.ApplyOverscanImageSize(), 0);
  // The ranges are fetched after the call, so the sizes are compared with the limits that hold
  // once the border is in effect. The owners release the sets.
  ChoiceSetOwner w(d.m_ImageWidth.GetChoice()), l(d.m_ImageLength.GetChoice());
  EXPECT_EQ(d.m_ImageWidth.GetValue(), w->GetLong(SDK_POS_LAST));
  EXPECT_EQ(d.m_ImageLength.GetValue(), l->GetLong(SDK_POS_LAST));
  // Shows that the size really grew; equality with the maximum alone would also hold if the
  // starting size had been the maximum.
  EXPECT_GT(d.m_ImageWidth.GetValue(), width);
}

TEST_F(GeometryTest, RefreshWindowResolutions) {
  SDK_DRIVERC& d = Scanner();
  OfferAllScanTypes(d);
  for (int32_t scanType : {3, 6}) {
    SCOPED_TRACE(scanType);
    d.m_ScanType = scanType;
    // Type 3 uses the front windows 1 and 2, type 6 the back windows -1 and -2; doubling the first
    // gives the second.
    const int32_t first = scanType == 6 ? -1 : 1;
    for (int32_t w : {first, first * 2}) {
      d.m_Window = w;
      // Stored on purpose as 600/2, and the check after it makes sure it stays unreduced. Only
      // then does 300/1 below prove that the refresh rewrote the resolution of both windows.
      d.m_XResolution.UserSetRational(0, 600, 2);
      ASSERT_EQ(d.m_XResolution.UserGetRational(0).den, 2);
    }
    // The position and size are set and later read in the first window, so it must be selected
    // again after the loop. The refresh must not shift these inch values while it rewrites the
    // resolution.
    d.m_Window = first;
    d.m_XPositionInch = SDKRatC(1, 2);
    d.m_YPositionInch = SDKRatC(1, 4);
    d.m_ImageWidthInch = SDKRatC(5, 1);
    d.m_ImageLengthInch = SDKRatC(7, 1);
    d.RefreshWindowResolutions();
    for (int32_t w : {first, first * 2}) {
      d.m_Window = w;
      const SDKRatC r = d.m_XResolution.UserGetRational(0);
      EXPECT_EQ(r.num, 300) << w;
      EXPECT_EQ(r.den, 1) << w;
    }
    d.m_Window = first;
    EXPECT_TRUE(d.m_XPositionInch.GetValue().Same(SDKRatC(1, 2)));
    EXPECT_TRUE(d.m_YPositionInch.GetValue().Same(SDKRatC(1, 4)));
    EXPECT_TRUE(d.m_ImageWidthInch.GetValue().Same(SDKRatC(5, 1)));
    EXPECT_TRUE(d.m_ImageLengthInch.GetValue().Same(SDKRatC(7, 1)));
  }
}

TEST_F(GeometryTest, SmallHelpers) {
  EXPECT_EQ(SDK_DRIVERC::MaxValueForDigits(3), 999);
  EXPECT_EQ(SDK_DRIVERC::MaxValueForDigits(1), 9);
  EXPECT_EQ(SDK_DRIVERC::MaxValueForDigits(0), 0);
  EXPECT_EQ(SDK_DRIVERC::MaxValueForDigits(-2), 0);
  // Nine digits is the most an int32_t can hold in full: ten nines would exceed 2147483647. Zero
  // or negative counts give 0.
  EXPECT_EQ(SDK_DRIVERC::MaxValueForDigits(9), 999999999);

  // The three starting values all differ from the reset ones, so a field that Reset passed over
  // would show.
  ImageFormatInfo info{7, 0x0308, 9};
  info.Reset();
  EXPECT_EQ(info.flag, 0);
  EXPECT_EQ(info.format, 0x0101);
  EXPECT_EQ(info.trailer, 0u);

  SDK_DRIVERC& d = Simulated();
  // Made-up handles that are only stored and compared, never used as windows. The names are set,
  // found and removed in different letter case to show that case does not matter.
  HWND a = reinterpret_cast<HWND>(0x10), b = reinterpret_cast<HWND>(0x20);
  d.SetPageWindow("PPG_ColorBackground", a);
  d.SetPageWindow("ppg_layout", b);
  EXPECT_EQ(d.FindPageWindow("ppg_colorbackground"), a);
  EXPECT_EQ(d.FindPageWindow("PPG_LAYOUT"), b);
  d.RemovePageWindow("Ppg_ColorBackground");
  EXPECT_EQ(d.FindPageWindow("ppg_colorbackground"), nullptr);
  EXPECT_EQ(d.FindPageWindow("ppg_unknown"), nullptr);

  d.m_IAEnable.m_bIndexing = 1;
  EXPECT_TRUE(d.m_IAEnable.IsIndexingActive());
  d.m_IAEnable.m_bIndexing = 0;
  EXPECT_FALSE(d.m_IAEnable.IsIndexingActive());
}

TEST_F(GeometryTest, OrientationAndAssignments) {
  SDK_DRIVERC& d = Scanner();
  d.m_Window = 1;
  d.SetAutoRotation(3);
  EXPECT_EQ(d.m_AutoRotation.UserGetLong(0), 1);
  EXPECT_EQ(d.m_AutoRotationAngle.UserGetLong(0), 3);
  // Choosing a fixed orientation switches off the automatic rotation that the call before it
  // switched on.
  d.SetFixedOrientation(2, 4);
  EXPECT_EQ(d.m_AutoRotation.UserGetLong(0), 0);
  EXPECT_EQ(d.m_ScanOrientation.UserGetLong(0), 2);
  EXPECT_EQ(d.m_DataOrientation.UserGetLong(0), 4);
  d.m_Units = 2;
  EXPECT_EQ(d.m_Units.UserGetLong(0), 2);
}

TEST_F(GeometryTest, TheChoicesAndTextsOfThreeTags) {
  SDK_DRIVERC& d = Simulated();
  ChoiceSetOwner list(d.m_IPList.GetChoice());
  ASSERT_EQ(list->GetCount(), 7);
  const char* texts[] = {"Deskew",    "Halftone Removal",          "Invert Image",    "Add Border",
                         "Hole Fill", "Barcode Image Enhancement", "Text Enhancement"};
  const char* keys[] = {"AutoDeskew",  "HalftoneRemoval",         "Polarity",       "AddBorder",
                        "HoleRemoval", "BarcodeImageEnhancement", "TextEnhancement"};
  for (int32_t i = 0; i < 7; ++i) {
    EXPECT_STREQ(list->GetAscii(i), texts[i]);
    EXPECT_EQ(list->GetItem(i)->GetValue(), i);
    // The second value is the address of the key text, as the check list
    // reads it (a tag name), and FindAscii hands it out whole.
    EXPECT_STREQ(reinterpret_cast<const char*>(list->GetItem(i)->GetValue2()), keys[i]);
    // FindAscii returns the position and hands the second value out through this pointer-sized
    // variable; a 32-bit one would cut the address of the key text.
    intptr_t second = 0;
    EXPECT_EQ(list->FindAscii(texts[i], &second), i);
    EXPECT_STREQ(reinterpret_cast<const char*>(second), keys[i]);
    EXPECT_NE(d.FindTagByName(keys[i]), nullptr) << keys[i];
  }
  EXPECT_STREQ(list->GetAsciiDefault(), "Deskew");
  // The first list is still held here, so the second cannot reuse its address and the comparison
  // of the pointers means something.
  ChoiceSetOwner again(d.m_IPList.GetChoice());
  EXPECT_NE(again.get(), list.get()) << "a new list each call";

  const char* protection[] = {"None", "Normal", "Minimum", "Maximum"};
  for (int32_t v = 0; v < 4; ++v) {
    d.m_DocumentProtection = v;
    ASSERT_EQ(d.m_DocumentProtection.GetValue(), v) << d.m_DocumentProtection.UserGetLong(0);
    // The text follows the tag's current value, not the first argument, which stays 0 for all four
    // texts.
    EXPECT_STREQ(d.m_DocumentProtection.GetValueText(0, 0), protection[v]);
  }
  // The base class's setter is called by name to store 4, one past the last of the four values.
  d.m_DocumentProtection.SDKTagLongC::SetLong(0, 4);
  EXPECT_STREQ(d.m_DocumentProtection.GetValueText(0, 0), "invalid value");

}

TEST_F(GeometryTest, PumpMessagesDispatchesAtMostN) {
  // Static because the window procedure is a lambda without captures, as a plain function pointer
  // requires. It keeps its count between runs in one process, hence the reset before pumping.
  static int received = 0;
  WNDCLASSA wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER + 5) ++received;
    return DefWindowProcA(h, m, w, l);
  };
  wc.lpszClassName = "PumpTest";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, "PumpTest", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  for (int i = 0; i < 5; ++i) PostMessageA(window, WM_USER + 5, 0, 0);
  received = 0;
  EXPECT_EQ(PumpMessages(window, 3), 0);
  EXPECT_EQ(received, 3);
  // Two of the five messages are left, so the call ends after them although ten are allowed, and
  // the total becomes 3 + 2 = 5.
  EXPECT_EQ(PumpMessages(window, 10), 0);
  EXPECT_EQ(received, 5);
  EXPECT_EQ(PumpMessages(window, 10), 0) << "none pending";
  EXPECT_EQ(received, 5);
  DestroyWindow(window);
}

}  // namespace
