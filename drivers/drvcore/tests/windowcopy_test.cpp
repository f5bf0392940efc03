// Copying one image window's settings to another and exchanging two
// windows, on a started driver whose four windows the test sets.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "jobfixture.h"
#include "sdklib/handleblock.h"
#include "sdklib/tagcell.h"
#include "win32/msgbox.h"

namespace {

// Exercises the window copy at two levels: CopyWindows picks a target for the selected window and
// asks the user first, while CopyWindowSettings is given source, destination and a group flag, 1
// to copy and 2 to exchange. Tests set up the driver through Windows, which gives the four windows
// distinct scan areas, and mostly compare Area, what a window holds, with AreaOf, what it was
// given. Message boxes are simulated, so an answer is queued before CopyWindows runs and the
// transcript is read after it. Failures are thrown as int32_t codes, which Code turns into a
// return value.
class WindowCopyTest : public ModuleJobTest {
 protected:
  void SetUp() override {
    ModuleJobTest::SetUp();
    // Queued answers and the transcript can outlive a test, so they are cleared both before and
    // after it.
    win32::resetMessageBoxes();
  }
  void TearDown() override {
    win32::resetMessageBoxes();
    ModuleJobTest::TearDown();
  }
  // The four windows: depth, and a scan area of their own (x = the window's
  // tenth of an inch, the rest from it), then the window selected.
  SDK_DRIVERC& Windows(int32_t bits1, int32_t bits2, int32_t bitsMinus1, int32_t bitsMinus2, int32_t current) {
    SDK_DRIVERC& d = Simulated();
    SDKBypassScopeC bypass(&d);
    const std::pair<int32_t, int32_t> windows[] = {{1, bits1}, {2, bits2}, {-1, bitsMinus1}, {-2, bitsMinus2}};
    for (const auto& [w, bits] : windows) {
      // Depth 8 goes with three samples (colour), depth 1 with one (bitonal). This call comes
      // first because the four assignments below name no window and write to the selected one.
      SetWindow(w, bits == 8 ? 3 : 1, bits);
      const int32_t n = w + 3;  // 1..5
      // Within a field no two windows share a value: -2 has n = 1 and gets 0.1, 0.05, 2 and 3
      // inches, while 2 has n = 5 and gets 0.5, 0.25, 6 and 7. A setting in the wrong window
      // therefore shows.
      d.m_XPositionInch = SDKRatC(n, 10);
      d.m_YPositionInch = SDKRatC(n, 20);
      d.m_ImageWidthInch = SDKRatC(1 + n, 1);
      d.m_ImageLengthInch = SDKRatC(2 + n, 1);
    }
    // This comes last because the loop ends with window -2 selected.
    d.m_Window = current;
    return d;
  }
  static std::string Area(SDK_DRIVERC& d, int32_t w) {
    SDKBypassScopeC bypass(&d);
    return RatText(d.m_XPositionInch.Cell(w).GetRationalAt(0)) + " " +
           RatText(d.m_YPositionInch.Cell(w).GetRationalAt(0)) + " " +
           RatText(d.m_ImageWidthInch.Cell(w).GetRationalAt(0)) + " " +
           RatText(d.m_ImageLengthInch.Cell(w).GetRationalAt(0));
  }
  static std::string AreaOf(int32_t w) {
    // Repeats the formula in Windows and has to change with it.
    const int32_t n = w + 3;
    return RatText(SDKRatC(n, 10)) + " " + RatText(SDKRatC(n, 20)) + " " + RatText(SDKRatC(1 + n, 1)) + " " +
           RatText(SDKRatC(2 + n, 1));
  }
  // Answers the code that the call threw, or 0 if it threw nothing. Only int32_t is caught, so
  // another exception fails the test, and a plain function pointer accepts only lambdas without
  // captures.
  static int32_t Code(SDK_DRIVERC& d, void (*run)(SDK_DRIVERC&)) {
    try {
      run(d);
    } catch (int32_t e) {
      return e;
    }
    return 0;
  }
};

// The window with the same number and opposite sign is preferred, and its neighbour is taken if
// the depth differs. In the last case -2 is bitonal and 2 is colour, so the copy goes to 1.
TEST_F(WindowCopyTest, TheTargetIsTheOtherSidesWindowOfTheSameDepth) {
  struct Case {
    int32_t bits1, bits2, bitsMinus1, bitsMinus2, current, target;
  } cases[] = {
      {1, 1, 1, 1, 2, -2},  // -1 and -2 bitonal: the matching window
      {1, 1, 1, 8, 2, -1},  // -2 colour: the other one
      {8, 1, 1, 8, 1, -2},
      {1, 1, 1, 1, -1, 1},
      {1, 8, 8, 1, -2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.current) + " to " + std::to_string(c.target));
    SDK_DRIVERC& d = Windows(c.bits1, c.bits2, c.bitsMinus1, c.bitsMinus2, c.current);
    win32::queueMessageBoxAnswer(IDYES);
    d.CopyWindows(nullptr);
    for (int32_t w : {1, 2, -1, -2})
      EXPECT_EQ(Area(d, w), AreaOf(w == c.target ? c.current : w)) << "window " << w;
    EXPECT_EQ(d.m_Window.GetValue(), c.current);
  }
}

TEST_F(WindowCopyTest, TheQuestionNamesSidesAndModes) {
  SDK_DRIVERC& d = Windows(8, 1, 8, 1, 1);
  win32::queueMessageBoxAnswer(IDNO);
  d.CopyWindows(nullptr);
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Copy Window");
  EXPECT_EQ(boxes[0].text,
            "Do you want to copy the front color camera settings to the back color camera?\n\n"
            "The back color camera settings will be overwritten.");
  EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(boxes[0].answer, IDNO);
  // No: nothing changed.
  for (int32_t w : {1, 2, -1, -2}) EXPECT_EQ(Area(d, w), AreaOf(w));
  {
    SDKBypassScopeC bypass(&d);
    EXPECT_EQ(d.m_BitsPerSample.Cell(-1).GetLong(), 8);
  }

  SDK_DRIVERC& e = Windows(1, 1, 1, 1, -2);
  // Without this the transcript would still hold the first question, and the count of one below
  // would fail.
  win32::resetMessageBoxes();
  win32::queueMessageBoxAnswer(IDNO);
  e.CopyWindows(nullptr);
  ASSERT_EQ(win32::messageBoxTranscript().size(), 1u);
  EXPECT_EQ(win32::messageBoxTranscript()[0].text,
            "Do you want to copy the back binary camera settings to the front binary camera?\n\n"
            "The front binary camera settings will be overwritten.");
}

// The question's translation is a format: it is used only with the English
// text's six strings, never with conversions that read other arguments.
TEST_F(WindowCopyTest, TheQuestionsTranslationFormatsOnlyWithItsSixStrings) {
  const std::string english =
      "Do you want to copy the %s %s camera settings to the %s %s camera?\n\n"
      "The %s %s camera settings will be overwritten.";
  // A null in shown means the English text is expected. Only the first case has exactly six %s;
  // the others turn the third into %d, add a %n, or stop after four.
  struct Case {
    const char* translation;
    const char* shown;
  } const cases[] = {
      {"Von %s %s nach %s %s kopieren? %s %s", "Von front binary nach back binary kopieren? back binary"},
      {"Von %s %s nach %d %s kopieren? %s %s", nullptr},
      {"Von %s %s nach %s %s kopieren? %s %s %n", nullptr},
      {"Von %s %s nach %s %s kopieren?", nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.translation);
    SDK_DRIVERC& d = Windows(1, 1, 1, 1, 1);
    // The runtime keeps a localisation file open for the process: each case
    // names the driver's module anew, which selects its own file.
    const std::string name = "copyquestion" + std::to_string(++n);
    std::snprintf(d.m_szModuleName, sizeof d.m_szModuleName, "%s", name.c_str());
    const std::string path = root_ + "/" + name + ".loc";
    {
      // The inner block closes the stream, so the whole file is written before SDKOpenLocaleFile
      // reads it.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      std::string key;  // the file's escaped form
      for (char ch : english) key += ch == '\n' ? std::string("\\n") : std::string(1, ch);
      out << "language = 1031\n\"" << key << "\" = \"" << c.translation << "\"\n";
    }
    ASSERT_EQ(SDKOpenLocaleFile(path.c_str()), 0);
    win32::resetMessageBoxes();
    win32::queueMessageBoxAnswer(IDNO);
    d.CopyWindows(nullptr);
    ASSERT_EQ(win32::messageBoxTranscript().size(), 1u);
    EXPECT_EQ(win32::messageBoxTranscript()[0].text,
              c.shown ? std::string(c.shown)
                      : "Do you want to copy the front binary camera settings to the back binary camera?\n\n"
                        "The back binary camera settings will be overwritten.");
  }
}

// Window 1 is bitonal and both back windows are colour, so no target exists, and the code is
// thrown before the user is asked.
TEST_F(WindowCopyTest, WindowsOfDifferentModesAreNotCopied) {
  SDK_DRIVERC& d = Windows(1, 1, 8, 8, 1);
  EXPECT_EQ(Code(d, [](SDK_DRIVERC& x) { x.CopyWindows(nullptr); }), -4433);
  EXPECT_TRUE(win32::messageBoxTranscript().empty());
  for (int32_t w : {1, 2, -1, -2}) EXPECT_EQ(Area(d, w), AreaOf(w));
}

TEST_F(WindowCopyTest, ACopyMovesOnlyTheDestinationsArea) {
  SDK_DRIVERC& d = Windows(1, 8, 1, 8, 2);
  d.CopyWindowSettings(1, -1, 1);
  EXPECT_EQ(Area(d, -1), AreaOf(1));
  for (int32_t w : {1, 2, -2}) EXPECT_EQ(Area(d, w), AreaOf(w)) << w;
  // Window 2 was neither source nor destination, so the copy must leave it selected as well as
  // leaving both flags lowered.
  EXPECT_EQ(d.m_Window.GetValue(), 2);
  EXPECT_EQ(d.m_bBypassRules, 0);
  EXPECT_EQ(d.m_bCopyingWindowSettings, 0);
}

// Windows 1 and 2 lie on the same side and differ in depth, which CopyWindowSettings accepts.
// Depths 1 and 8 change places along with the areas.
TEST_F(WindowCopyTest, AnExchangeSwapsTheAreasToo) {
  SDK_DRIVERC& d = Windows(1, 8, 1, 1, -1);
  d.CopyWindowSettings(1, 2, 2);
  EXPECT_EQ(Area(d, 1), AreaOf(2));
  EXPECT_EQ(Area(d, 2), AreaOf(1));
  EXPECT_EQ(Area(d, -1), AreaOf(-1));
  SDKBypassScopeC bypass(&d);
  EXPECT_EQ(d.m_BitsPerSample.Cell(1).GetLong(), 8);
  EXPECT_EQ(d.m_BitsPerSample.Cell(2).GetLong(), 1);
  EXPECT_EQ(d.m_Window.GetValue(), -1);
}

// The per-side entries take part only in a copy, PhotoMetric and
// PlanarConfiguration only in an exchange.
TEST_F(WindowCopyTest, EntriesTakePartByTheirGroup) {
  // PhotoMetric as stored (its checked read follows the window's format).
  auto stored = [](SDK_DRIVERC& d, SDKTagBaseC& tag, int32_t w) {
    SDKBypassScopeC bypass(&d);
    // UserGetLong reads from the selected window, so w is selected for the read and the old one is
    // put back.
    const int32_t old = d.m_Window.GetValue();
    d.m_Window = w;
    const int32_t value = tag.UserGetLong(0);
    d.m_Window = old;
    return value;
  };
  auto side = [](SDK_DRIVERC& d, int32_t index) {
    SDKBypassScopeC bypass(&d);
    // The last argument is a side here, 0 for front and 1 for back, whereas for m_PhotoMetric it
    // is a window number.
    return SDKTagCellC(&d.m_CharacterSet, 0, index).GetLong();
  };
  auto prepare = [&](int32_t flags) -> SDK_DRIVERC& {
    SDK_DRIVERC& d = Windows(8, 1, 1, 8, 1);
    {
      SDKBypassScopeC bypass(&d);
      SDKTagCellC(&d.m_PhotoMetric, 0, 1).SetLong(2);
      SDKTagCellC(&d.m_PhotoMetric, 0, -1).SetLong(0);
      SDKTagCellC(&d.m_CharacterSet, 0, 0).SetLong(3);
      SDKTagCellC(&d.m_CharacterSet, 0, 1).SetLong(5);
      // CharacterSet applies on a scanner with orientation character sets
      // while both windows rotate automatically by an angle of 1 to 4.
      d._capabilitydata[SDKCap::kCharsetWord] |= SDKCap::kCharsetMask;
      d.SetCapability(SDKCap::kImageRotateOrthogonalAuto, true);
      for (int32_t w : {1, -1}) {
        SDKTagCellC(&d.m_AutoRotation, 0, w).SetLong(1);
        SDKTagCellC(&d.m_AutoRotationAngle, 0, w).SetLong(1);
      }
    }
    d.CopyWindowSettings(1, -1, static_cast<uint16_t>(flags));
    return d;
  };
  SDK_DRIVERC& copied = prepare(1);
  EXPECT_EQ(stored(copied, copied.m_PhotoMetric, -1), 0) << "not copied";
  EXPECT_EQ(side(copied, 1), 3) << "the back side takes the front's";
  EXPECT_EQ(side(copied, 0), 3);
  // Flag 2 turns the result round: PhotoMetric 2 and 0 change places, while CharacterSet stays 3
  // and 5.
  SDK_DRIVERC& exchanged = prepare(2);
  EXPECT_EQ(stored(exchanged, exchanged.m_PhotoMetric, -1), 2) << "exchanged";
  EXPECT_EQ(stored(exchanged, exchanged.m_PhotoMetric, 1), 0);
  EXPECT_EQ(side(exchanged, 0), 3) << "not exchanged";
  EXPECT_EQ(side(exchanged, 1), 5);
}

// A tag that refuses its value ends the copy; the bypass flag, the
// window-copy flag and Window are as they were.
TEST_F(WindowCopyTest, AThrowingSetPutsTheFlagsAndTheWindowBack) {
  SDK_DRIVERC& d = Windows(1, 1, 1, 1, 2);
  {
    SDKBypassScopeC bypass(&d);
    // The length belongs to the selected window, so -1 is selected for the next line, and then 2
    // again for the later checks on m_Window.
    d.m_Window = -1;
    d.m_JpegQuantization.SetLength(0);  // no element 0 to write in window -1
    d.m_Window = 2;
  }
  d.m_bCopyingWindowSettings = 0;
  EXPECT_EQ(Code(d, [](SDK_DRIVERC& x) { x.CopyWindowSettings(1, -1, 1); }), -4501);
  EXPECT_EQ(d.m_bBypassRules, 0);
  EXPECT_EQ(d.m_bCopyingWindowSettings, 0);
  EXPECT_EQ(d.m_Window.GetValue(), 2);
  // Raised before the call, both stay raised.
  d.m_bBypassRules = 1;
  d.m_bCopyingWindowSettings = 1;
  // With both flags at 1 beforehand, a copy that simply cleared them on the way out would fail
  // here: the earlier values have to come back.
  EXPECT_EQ(Code(d, [](SDK_DRIVERC& x) { x.CopyWindowSettings(1, -1, 1); }), -4501);
  EXPECT_EQ(d.m_bBypassRules, 1);
  EXPECT_EQ(d.m_bCopyingWindowSettings, 1);
  EXPECT_EQ(d.m_Window.GetValue(), 2);
  d.m_bBypassRules = 0;
}

TEST_F(WindowCopyTest, SwappedPairsAreExchangedBack) {
  SDK_DRIVERC& d = Windows(8, 1, 1, 1, 1);
  {
    SDKBypassScopeC bypass(&d);
    // The mode of each pair's first window decides: 257 on window 2 has the front pair exchanged,
    // 0 on -2 leaves the back pair alone.
    SDKTagCellC(&d.m_Mode, 0, 2).SetLong(257);
    SDKTagCellC(&d.m_Mode, 0, -2).SetLong(0);
    d.m_CurrentBinaryRes = SDKRatC(300, 1);
    d.m_CurrentColorRes = SDKRatC(150, 1);
  }
  // Both pairs are listed in swapped order, 2 before 1 and -2 before -1, so the order alone does
  // not explain why the back pair stays.
  d.m_lWindowIds[0] = 2;
  d.m_lWindowIds[1] = 1;
  d.m_lWindowIds[2] = -2;
  d.m_lWindowIds[3] = -1;
  d.SwapWindowPairs();
  EXPECT_EQ(Area(d, 1), AreaOf(2));
  EXPECT_EQ(Area(d, 2), AreaOf(1));
  EXPECT_EQ(Area(d, -1), AreaOf(-1)) << "the back pair's first window has another mode";
  EXPECT_EQ(RatText(d.m_CurrentBinaryRes.GetRational(0)), "300/1");
  EXPECT_EQ(RatText(d.m_CurrentColorRes.GetRational(0)), "150/1");
}

}  // namespace
