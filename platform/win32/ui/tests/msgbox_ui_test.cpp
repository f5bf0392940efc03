/*
 * Checks message boxes both as real windows worked by the driver and as calls answered without any
 * input. MessageBoxA does not return until the box has an answer, so clicks, keys and inspection
 * callbacks are queued beforehand and run while it is open. A queued answer comes first, then
 * pending driver actions, and with neither the default button is taken. Queued answers and the
 * transcript are shared by the whole process, so they are reset around each test.
 */
#include <gtest/gtest.h>

#include "recorder.h"
#include "win32/msgbox.h"
#include "win32/ui/driver.h"

using win32::ui::Target;

namespace {

class MessageBoxWindowTest : public ::testing::Test {
 protected:
  win32::ui::Driver driver;
  HWND owner = nullptr;
  void SetUp() override {
    driver.setStallGrace(20);
    win32::resetMessageBoxes();
    uitest::registerRecordedClass();
    owner = CreateWindowExA(0, "Recorded", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                            nullptr, nullptr, nullptr);
  }
  void TearDown() override { win32::resetMessageBoxes(); }
};

TEST_F(MessageBoxWindowTest, ABoxWaitsForTheDriverToPressAButton) {
  std::string tree;
  bool ownerEnabled = true;
  // The box is gone once the call returns, so its window tree and the owner's state are captured
  // from inside.
  driver.run([&] {
          HWND box = win32::ui::findTopLevel("QORB Driver Presets");
          tree = win32::ui::windowTree(box);
          ownerEnabled = IsWindowEnabled(owner);
        })
      .key(VK_ESCAPE)  // a Yes/No box has no Cancel: nothing happens
      .click(Target::labelled("No", "QORB Driver Presets"));
  EXPECT_EQ(MessageBoxA(owner, "Delete the preset \"A4\"?", "QORB Driver Presets", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_NE(tree.find("\"Static\" id=65535 \"Delete the preset \"A4\"?\""), std::string::npos) << tree;
  EXPECT_NE(tree.find("\"Button\" id=6 \"&Yes\" style=0x50010001"), std::string::npos) << tree;  // the default
  EXPECT_NE(tree.find("\"Button\" id=7 \"&No\""), std::string::npos) << tree;
  // The owner is disabled while the box is open and enabled again afterwards.
  EXPECT_FALSE(ownerEnabled);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(win32::ui::findTopLevel("QORB Driver Presets"), nullptr);
  auto t = win32::messageBoxTranscript();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].answer, IDNO);
  EXPECT_EQ(t[0].owner, owner);
}

TEST_F(MessageBoxWindowTest, QueuedAnswersAndDefaultsNeedNoWindow) {
  struct Case {
    UINT type;
    // Zero means that no answer is queued for the case.
    int queued;
    bool escape;  // with a driver action pending: Escape
    int answer;
  } cases[] = {
      {MB_OKCANCEL, IDCANCEL, false, IDCANCEL},          // the queue answers first
      {MB_YESNOCANCEL | MB_DEFBUTTON2, 0, false, IDNO},  // nothing to do: the default button
      {MB_OK | MB_ICONINFORMATION, 0, true, IDOK},       // Escape in an OK box answers OK
      {MB_RETRYCANCEL, 0, true, IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    if (c.queued) win32::queueMessageBoxAnswer(c.queued);
    if (c.escape) driver.key(VK_ESCAPE);
    EXPECT_EQ(MessageBoxA(owner, "text", "Scanner Error", c.type), c.answer);
    // Escape must be used up by its own box, or it would answer the next case.
    EXPECT_EQ(driver.pending(), 0u);
  }
  // Boxes answered from the queue or by default are in the transcript too.
  EXPECT_EQ(win32::messageBoxTranscript().size(), std::size(cases));
}

}  // namespace
