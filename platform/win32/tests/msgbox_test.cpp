/*
 * Runs message boxes, sounds and key state without a user: a test scripts the input, calls the
 * Win32 function, then checks the result and the record it left. A box takes its answer from the
 * presenter if that sets one, else from the queue of scripted answers, else from its default
 * button. All this state outlives a single call, so the fixture resets boxes and sounds around
 * each test, while the key tests call resetKeys themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "win32/keys.h"
#include "win32/msgbox.h"
#include "win32/utf.h"

namespace {

// Takes out the presenter found at the start and keeps it in installed_, so a box falls through to
// the queue or its default button unless the test sets a presenter. TearDown moves the saved one
// back.
class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::resetMessageBoxes();
    installed_ = win32::setMessageBoxPresenter(nullptr);
    win32::resetSoundRecord();
  }
  void TearDown() override {
    win32::resetMessageBoxes();
    win32::setMessageBoxPresenter(std::move(installed_));
    win32::resetSoundRecord();
  }

 private:
  win32::MessageBoxPresenter installed_;
};

TEST_F(MessageBoxTest, ButtonsAndDefaultsOfEveryType) {
  // MB_DEFBUTTONn picks a place in the button list: MB_DEFBUTTON2 on {IDOK, IDCANCEL} gives
  // IDCANCEL, while MB_DEFBUTTON4 on two buttons falls back to the first. MB_HELP appends IDHELP,
  // which counts as a place and so can be the default.
  struct Case {
    UINT type;
    std::vector<int> buttons;
    int defaultAnswer;
  } cases[] = {
      {MB_OK | MB_ICONINFORMATION, {IDOK}, IDOK},
      {MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, {IDOK, IDCANCEL}, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, IDCANCEL},
      {MB_RETRYCANCEL | MB_ICONEXCLAMATION, {IDRETRY, IDCANCEL}, IDRETRY},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, {IDABORT, IDRETRY, IDIGNORE}, IDRETRY},
      {MB_CANCELTRYCONTINUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON4, {IDYES, IDNO}, IDYES},  // past the last button
      {MB_OK | MB_HELP | MB_DEFBUTTON2, {IDOK, IDHELP}, IDHELP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(win32::messageBoxButtons(c.type), c.buttons);
    EXPECT_EQ(win32::messageBoxDefault(c.type), c.defaultAnswer);
    // Nothing is queued and no presenter is set, so the box itself must arrive at the same
    // default.
    EXPECT_EQ(MessageBoxA(nullptr, "t", "c", c.type), c.defaultAnswer);
  }
  EXPECT_EQ(win32::messageBoxTranscript().size(), std::size(cases));
}

TEST_F(MessageBoxTest, ScriptedAnswersAreTakenInOrderAndRecorded) {
  win32::queueMessageBoxAnswer(IDNO);
  win32::queueMessageBoxAnswer(IDCANCEL);
  HWND owner = reinterpret_cast<HWND>(uintptr_t{0x10010});
  EXPECT_EQ(MessageBoxA(owner, "Delete the preset?", "QORB Driver Presets", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(win32::pendingMessageBoxAnswers(), 1u);
  // 0x35 is MB_RETRYCANCEL with MB_ICONEXCLAMATION, so IDCANCEL is one of its buttons and is
  // accepted. The wide call takes from the same queue as the narrow one.
  EXPECT_EQ(MessageBoxW(nullptr, u"Stop the scan?", u"Scanner Error", 0x35), IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "Done", nullptr, MB_OK), IDOK);  // queue empty: default button
  // A text of two lines stays on its line of the transcript.
  EXPECT_EQ(MessageBoxA(nullptr, "No page\ndrvcore\\1.5\r", "ScanDemo", MB_OK), IDOK);

  std::vector<win32::MessageBoxRecord> t = win32::messageBoxTranscript();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].owner, owner);
  EXPECT_EQ(t[0].caption, "QORB Driver Presets");
  EXPECT_EQ(t[0].text, "Delete the preset?");
  EXPECT_EQ(t[0].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(t[1].caption, "Scanner Error");
  EXPECT_EQ(t[1].answer, IDCANCEL);
  EXPECT_EQ(t[2].caption, "Error");
  // A line holds caption, text, type in hex and answer number: 0x24 is MB_YESNO (4) plus
  // MB_ICONQUESTION (0x20), and 7 is IDNO. The null caption was recorded as "Error". Backslashes
  // are doubled, so an escaped line break differs from a backslash followed by 'n' in the text.
  EXPECT_EQ(win32::messageBoxTranscriptText(),
            "QORB Driver Presets | Delete the preset? | 0x24 | 7\n"
            "Scanner Error | Stop the scan? | 0x35 | 2\n"
            "Error | Done | 0x0 | 1\n"
            "ScanDemo | No page\\ndrvcore\\\\1.5\\r | 0x0 | 1\n");
}

TEST_F(MessageBoxTest, AnAnswerThatIsNoButtonOfTheBoxIsMarkedAndNotReturned) {
  // MB_DEFBUTTON2 makes the fallback IDCANCEL, which tells the default button apart from the first
  // one.
  win32::queueMessageBoxAnswer(IDYES);
  EXPECT_EQ(MessageBoxA(nullptr, "x", "y", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
  std::vector<win32::MessageBoxRecord> t = win32::messageBoxTranscript();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_TRUE(t[0].badAnswer);
  EXPECT_NE(win32::messageBoxTranscriptText().find("bad scripted answer"), std::string::npos);
}

TEST_F(MessageBoxTest, APresenterMayAnswerBeforeTheQueue) {
  win32::queueMessageBoxAnswer(IDNO);
  std::string seen;
  // The lambda refers to the local seen, so it must not run once the body has ended; TearDown
  // replaces it.
  win32::setMessageBoxPresenter([&](win32::MessageBoxRecord& r) {
    seen = r.text;
    if (r.text == "clicked") r.answer = IDYES;
  });
  EXPECT_EQ(MessageBoxA(nullptr, "clicked", "c", MB_YESNO), IDYES);
  EXPECT_EQ(seen, "clicked");
  // The presenter left this answer alone, so the queued IDNO is used. It is still there because
  // the first box, answered by the presenter, took nothing from the queue.
  EXPECT_EQ(MessageBoxA(nullptr, "queued", "c", MB_YESNO), IDNO);
}

// A presenter set for a while gives the one it replaced back: a test that
// sets its own leaves the process's presenter as it found it.
TEST_F(MessageBoxTest, APresenterSetForAWhilePutsBackTheOneItReplaced) {
  std::vector<std::string> seen;
  win32::setMessageBoxPresenter([&](win32::MessageBoxRecord& r) { seen.push_back("outer " + r.text); });
  {
    win32::ScopedMessageBoxPresenter inner([&](win32::MessageBoxRecord& r) {
      seen.push_back("inner " + r.text);
      r.answer = IDNO;
    });
    EXPECT_EQ(MessageBoxA(nullptr, "a", "c", MB_YESNO), IDNO);
  }
  // The outer presenter sees the box but sets no answer, and the queue is empty, so the default
  // IDYES comes back.
  EXPECT_EQ(MessageBoxA(nullptr, "b", "c", MB_YESNO), IDYES);
  EXPECT_EQ(seen, (std::vector<std::string>{"inner a", "outer b"}));
  win32::MessageBoxPresenter outer = win32::setMessageBoxPresenter(nullptr);
  ASSERT_TRUE(outer) << "the replaced presenter is returned";
  win32::MessageBoxRecord record;
  record.text = "c";
  // Calling the returned function directly shows that it is the outer presenter itself and not
  // just some non-empty one.
  outer(record);
  EXPECT_EQ(seen.back(), "outer c");
  EXPECT_FALSE(win32::setMessageBoxPresenter(nullptr)) << "none was set";
}

TEST_F(MessageBoxTest, SoundsAreRecordedInOrder) {
  EXPECT_TRUE(MessageBeep(0));
  EXPECT_TRUE(PlaySoundA("SystemExclamation", nullptr, SND_ALIAS | SND_ASYNC));
  // MAKEINTRESOURCEA packs a number into the pointer, so it must not be read as a string; the
  // record shows it as "#132".
  EXPECT_TRUE(PlaySoundA(MAKEINTRESOURCEA(132), nullptr, SND_RESOURCE));
  EXPECT_TRUE(MessageBeep(MB_ICONHAND));
  std::vector<win32::SoundRecord> s = win32::soundRecord();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_TRUE(s[0].beep);
  EXPECT_EQ(s[0].type, 0u);
  EXPECT_FALSE(s[1].beep);
  EXPECT_EQ(s[1].name, "SystemExclamation");
  EXPECT_EQ(s[1].flags, SND_ALIAS | SND_ASYNC);
  EXPECT_EQ(s[2].name, "#132");
  EXPECT_EQ(s[3].type, MB_ICONHAND);
  win32::resetSoundRecord();
  EXPECT_TRUE(win32::soundRecord().empty());
}

// Bit 15 says the key is down now, bit 0 that it was pressed since the last read. The result is a
// signed 16-bit value, so it is cast to uint16_t before it is compared with 0x8001; otherwise it
// would be negative.
TEST(KeyStateTest, DownAndPressedBits) {
  win32::resetKeys();
  EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
  win32::setKeyDown(VK_SHIFT, true);
  EXPECT_EQ(static_cast<uint16_t>(GetAsyncKeyState(VK_SHIFT)), 0x8001);
  EXPECT_EQ(static_cast<uint16_t>(GetAsyncKeyState(VK_SHIFT)), 0x8000);  // the read cleared bit 0
  win32::setKeyDown(VK_SHIFT, false);
  EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
  // Pressed and released between two reads: only "pressed since".
  win32::setKeyDown(VK_CONTROL, true);
  win32::setKeyDown(VK_CONTROL, false);
  EXPECT_EQ(GetAsyncKeyState(VK_CONTROL), 1);
  EXPECT_EQ(GetAsyncKeyState(VK_CONTROL), 0);
  // Codes outside the key table, below and above, answer 0.
  EXPECT_EQ(GetAsyncKeyState(-1), 0);
  EXPECT_EQ(GetAsyncKeyState(300), 0);
}

// VK_SHIFT counts as down while either side key is down, so releasing one side must not clear it.
TEST(KeyStateTest, SideKeysMoveTheirCommonKeyAndToggle) {
  win32::resetKeys();
  win32::setKeyDown(VK_LSHIFT, true);
  win32::setKeyDown(VK_RSHIFT, true);
  EXPECT_TRUE(win32::isKeyDown(VK_SHIFT));
  win32::setKeyDown(VK_LSHIFT, false);
  EXPECT_TRUE(win32::isKeyDown(VK_SHIFT));  // the right one is still down
  win32::setKeyDown(VK_RSHIFT, false);
  EXPECT_FALSE(win32::isKeyDown(VK_SHIFT));
  win32::setKeyDown(VK_CAPITAL, true);
  // For GetKeyState bit 0 is the toggle, which flips on each press: 0x8001 while first held, 1
  // after release, 0 after a second press and release. Unlike the bit of GetAsyncKeyState, reading
  // it does not clear it.
  EXPECT_EQ(static_cast<uint16_t>(GetKeyState(VK_CAPITAL)), 0x8001);
  win32::setKeyDown(VK_CAPITAL, false);
  EXPECT_EQ(GetKeyState(VK_CAPITAL), 1);  // toggled on, key up
  win32::setKeyDown(VK_CAPITAL, true);
  win32::setKeyDown(VK_CAPITAL, false);
  EXPECT_EQ(GetKeyState(VK_CAPITAL), 0);
  win32::resetKeys();
}

}  // namespace
