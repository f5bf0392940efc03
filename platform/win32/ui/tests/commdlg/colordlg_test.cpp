/*
 * Checks the colour dialog against answers queued in advance, with no user present: what it
 * returns, which colours it writes back, what the transcript records, and which extended error a
 * bad request gives. The queue and the transcript are state shared by the whole process, so they
 * are reset around each test and for each table row.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "win32/ui/all.h"
#include "win32/ui/commdlg.h"
#include "win32/ui/driver.h"

using win32::ui::ColorDialogAnswer;

namespace {

class ColorDialogTest : public ::testing::Test {
 protected:
  COLORREF custom[16];
  CHOOSECOLORA cc{};
  void SetUp() override {
    win32::ui::resetCommonDialogs();
    // Entry i is a grey of i in each channel, so the last one, 0x0F0F0F, shows whether the array
    // was written.
    for (int i = 0; i < 16; ++i) custom[i] = static_cast<COLORREF>(0x010101 * i);
    cc.lStructSize = sizeof cc;
    cc.lpCustColors = custom;
  }
  void TearDown() override { win32::ui::resetCommonDialogs(); }
};

TEST_F(ColorDialogTest, AnswersSetTheColourAndTheCustomColours) {
  std::vector<COLORREF> mine(16, 0x00123456);
  mine[15] = 0xFF00FF00;  // the high byte is not part of a colour
  struct Case {
    const char* what;
    DWORD flags;
    COLORREF initial;
    bool answered;
    ColorDialogAnswer answer;
    BOOL result;
    COLORREF color;         // rgbResult after the call
    COLORREF custom0, custom15;
    COLORREF recorded;      // the colour the dialog started with
  };
  // The custom colours change only when the dialog is accepted, the answer brings a list, and
  // CC_PREVENTFULLOPEN is absent. The starting colour counts only with CC_RGBINIT; otherwise 0 is
  // recorded.
  const Case cases[] = {
      {"OK", CC_RGBINIT, 0x0000FF, true, {false, 0x00FF8040, {}}, TRUE, 0x00FF8040, 0, 0x0F0F0F, 0x0000FF},
      {"OK with new custom colours", CC_RGBINIT | CC_FULLOPEN, 0x0000FF, true, {false, 0x00102030, mine}, TRUE,
       0x00102030, 0x00123456, 0x0000FF00, 0x0000FF},
      {"custom colours kept closed", CC_PREVENTFULLOPEN, 0x0000FF, true, {false, 0x00102030, mine}, TRUE,
       0x00102030, 0, 0x0F0F0F, 0},
      {"Cancel", CC_RGBINIT, 0x0000FF, true, {true, 0x00102030, mine}, FALSE, 0x0000FF, 0, 0x0F0F0F, 0x0000FF},
      {"nobody answers", CC_RGBINIT, 0x00ABCDEF, false, {}, FALSE, 0x00ABCDEF, 0, 0x0F0F0F, 0x00ABCDEF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Run again for each row, to restore the custom colours the last one may have changed and to
    // empty the transcript, which must hold one entry.
    SetUp();
    win32::ui::Driver driver;
    if (c.answered) driver.answerColorDialog(c.answer);
    cc.Flags = c.flags;
    cc.rgbResult = c.initial;
    EXPECT_EQ(ChooseColorA(&cc), c.result);
    // Cancelling is not an error, so this stays 0 even when the call answers FALSE.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(cc.rgbResult, c.color);
    EXPECT_EQ(custom[0], c.custom0);
    EXPECT_EQ(custom[15], c.custom15);
    auto t = win32::ui::commonDialogTranscript();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].kind, "color");
    EXPECT_EQ(t[0].flags, c.flags);
    EXPECT_EQ(t[0].color, c.recorded);
    ASSERT_EQ(t[0].custom.size(), 16u);
    EXPECT_EQ(t[0].custom[15], 0x0F0F0Fu);  // as they were when the dialog opened
    EXPECT_EQ(t[0].result, c.result);
  }
}

TEST_F(ColorDialogTest, TheRecordNamesTheColourChosen) {
  win32::ui::queueColorDialogAnswer({false, 0x00563412, {}});
  ASSERT_TRUE(ChooseColorA(&cc));
  // Red is the low byte of a COLORREF, so 0x00563412 reads as 12, 34, 56.
  EXPECT_EQ(win32::ui::commonDialogTranscript().at(0).file, "#123456");
}

TEST_F(ColorDialogTest, BadRequestsAnswerTheirExtendedErrors) {
  struct Case {
    const char* what;
    DWORD size;
    bool customColours;
    DWORD flags;
    DWORD error;
  };
  const Case cases[] = {
      {"size 36 of the 32-bit record", 36, true, 0, CDERR_STRUCTSIZE},
      {"no custom colours", sizeof(CHOOSECOLORA), false, 0, CDERR_INITIALIZATION},
      {"hook flag without hook", sizeof(CHOOSECOLORA), true, CC_ENABLEHOOK, CDERR_NOHOOK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // With an acceptance waiting, a failure can only come from the request itself, and white in
    // rgbResult would show that the answer had been used.
    win32::ui::queueColorDialogAnswer({false, 0x00FFFFFF, {}});
    CHOOSECOLORA bad = cc;
    bad.lStructSize = c.size;
    bad.lpCustColors = c.customColours ? custom : nullptr;
    bad.Flags = c.flags;
    EXPECT_FALSE(ChooseColorA(&bad));
    EXPECT_EQ(CommDlgExtendedError(), c.error);
    EXPECT_EQ(bad.rgbResult, 0u);
    // Drops the unused answer before the next row queues its own.
    win32::ui::resetCommonDialogs();
  }
}

}  // namespace
