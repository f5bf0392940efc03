// The watch for stalled waits under the test driver's virtual clock: a wait
// of the test's thread on a kernel object that no thread of the process can
// signal fails with StallError naming the wait; a wait another thread ends
// does not.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "win32/handle.h"
#include "win32/stallwatch.h"
#include "win32/sync.h"
#include "win32/ui/driver.h"
#include "win32/ui/user.h"

namespace {

// VYX_UNATTENDED as a test sets it, restored afterwards.
class Unattended {
 public:
  // A null value removes the variable for the object's lifetime, so a test can also run as if it
  // had not been set.
  explicit Unattended(const char* seconds) {
    // The value is copied because the pointer from getenv may no longer hold after setenv. had_
    // tells a variable that was set but empty from one that was not set.
    if (const char* old = std::getenv("VYX_UNATTENDED")) saved_ = old, had_ = true;
    if (seconds)
      setenv("VYX_UNATTENDED", seconds, 1);
    else
      unsetenv("VYX_UNATTENDED");
  }
  ~Unattended() {
    if (had_)
      setenv("VYX_UNATTENDED", saved_.c_str(), 1);
    else
      unsetenv("VYX_UNATTENDED");
  }

 private:
  std::string saved_;
  bool had_ = false;
};

// Has to give the same form as the stall messages, "0x" and lower-case hex digits, as the tests
// search those messages for it.
std::string handleText(HANDLE h) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(h)));
  return text;
}

class StallWatchTest : public ::testing::Test {
 public:
  // Members are destroyed in reverse order, so the old value comes back only after the driver has
  // gone.
  Unattended unattended{"5"};  // before the driver, which reads it
  win32::ui::Driver driver;
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // This event is manual-reset, unlike the first one: once set it stays set, so a thread beside
  // the test is released however often it waits.
  HANDLE other = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 1, nullptr);
  ~StallWatchTest() override {
    CloseHandle(event);
    CloseHandle(other);
    CloseHandle(semaphore);
  }
};

TEST_F(StallWatchTest, AWaitNoThreadCanEndFailsNamingTheWait) {
  std::atomic<bool> stop{false};
  struct Case {
    const char* what;
    // A thread beside the test's, or none.
    std::function<void()> beside;
    std::function<DWORD()> wait;
    std::vector<std::string> named;
  } cases[] = {
      {"a wait for ever, alone", nullptr, [&] { return WaitForSingleObject(event, INFINITE); },
       {"WaitForSingleObject on event " + handleText(event) + " waits for ever"}},
      {"a poll with a time-out, as the scan queue waits for a page", nullptr,
       [&] {
         DWORD r;
         // The loop has no other way out while nobody signals the event; the StallError has to end
         // it.
         while ((r = WaitForSingleObject(event, 30)) == WAIT_TIMEOUT) {
         }
         return r;
       },
       {"WaitForSingleObject on event " + handleText(event)}},
      {"a wait for all, beside a thread that waits for ever",
       [&] {
         while (!stop) WaitForSingleObject(other, INFINITE);
       },
       [&] {
         HANDLE both[2] = {event, semaphore};
         return WaitForMultipleObjects(2, both, TRUE, INFINITE);
       },
       {"WaitForMultipleObjects on all of event " + handleText(event) + ", semaphore " + handleText(semaphore),
        "the other threads: WaitForSingleObject on event " + handleText(other)}},
      {"a wait for any, beside a thread that polls a flag nobody sets",
       [&] {
         while (!stop) Sleep(10);
       },
       [&] {
         HANDLE either[2] = {event, semaphore};
         return WaitForMultipleObjects(2, either, FALSE, INFINITE);
       },
       {"WaitForMultipleObjects on any of event " + handleText(event), "the other threads: Sleep"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // stop and other still carry the release from the case before, and a new thread would leave
    // its loop at once if they were not reset.
    stop = false;
    ResetEvent(other);
    driver.clearActions();
    std::thread beside;
    if (c.beside) beside = std::thread(c.beside);
    std::string caught;
    testing::internal::CaptureStderr();
    // The wait runs on the test's own thread, where the StallError is thrown and can be caught.
    try {
      const DWORD r = c.wait();
      ADD_FAILURE() << "the wait came back with " << r;
    } catch (const win32::ui::StallError& e) {
      caught = e.what();
    }
    const std::string said = testing::internal::GetCapturedStderr();
    // stop ends the thread that polls, and setting other wakes the one that waits for ever, which
    // then reads stop. Both must happen before join, or it would not return.
    stop = true;
    SetEvent(other);
    if (beside.joinable()) beside.join();
    for (const std::string& part : c.named) EXPECT_NE(caught.find(part), std::string::npos) << caught;
    EXPECT_NE(caught.find("VYX_UNATTENDED"), std::string::npos) << caught;
    EXPECT_NE(said.find(caught), std::string::npos) << "said on standard error: " << said;
    EXPECT_EQ(driver.firstStall(), caught);
  }
}

TEST_F(StallWatchTest, AWaitAnotherThreadEndsDoesNotFail) {
  struct Case {
    const char* what;
    std::function<void()> beside;
  } cases[] = {
      // The timer falls due when the driver's action moves the virtual
      // clock, which the other thread's loop runs.
      {"a thread whose timer on the virtual clock signals",
       [this] {
         // The timer callback cannot capture anything, as it is a plain function pointer, so it
         // finds the event through a static.
         static HANDLE s_event;
         s_event = event;
         // A timer without a window is delivered through this thread's own queue, so the loop
         // below has to run here. PostQuitMessage then ends that loop and with it the thread.
         SetTimer(nullptr, 0, 500, [](HWND, UINT, UINT_PTR id, DWORD) {
           KillTimer(nullptr, id);
           SetEvent(s_event);
           PostQuitMessage(0);
         });
         MSG m;
         while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
       }},
      // Its first sleep may bring something: it is not spent yet.
      {"a thread that sleeps once, then signals",
       [this] {
         Sleep(50);
         SetEvent(event);
       }},
      {"a thread that works, then signals",
       [this] {
         // volatile keeps the compiler from dropping the loop, which is there only to take time.
         volatile uint64_t sum = 0;
         for (uint64_t i = 0; i < 50000000; ++i) sum = sum + i;
         SetEvent(event);
       }},
      {"a thread that polls with a time-out until another one sets what it polls",
       [this] {
         std::atomic<bool> ready{false};
         std::thread setter([&] {
           Sleep(30);
           ready = true;
         });
         while (!ready) WaitForSingleObject(other, 10);
         // setter uses ready by reference, so it has to be joined before ready goes out of scope.
         setter.join();
         // This case signals the semaphore, the second handle, so the wait answers WAIT_OBJECT_0 +
         // 1; the others set the event and give WAIT_OBJECT_0.
         ReleaseSemaphore(semaphore, 1, nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    driver.clearActions();
    // The 500 matches the timer of the first case, which falls due once this action has run.
    driver.advance(500);
    std::thread beside(c.beside);
    // Stays WAIT_FAILED if the wait throws, so the check after the join fails as well.
    DWORD r = WAIT_FAILED;
    try {
      HANDLE either[2] = {event, semaphore};
      r = WaitForMultipleObjects(2, either, FALSE, INFINITE);
    } catch (const win32::ui::StallError& e) {
      ADD_FAILURE() << e.what();
    }
    // Outside the try block, so the thread is joined after a stall too; destroying a running
    // std::thread would end the process.
    beside.join();
    EXPECT_TRUE(r == WAIT_OBJECT_0 || r == WAIT_OBJECT_0 + 1) << r;
    EXPECT_EQ(driver.firstStall(), "");
  }
}

TEST(StallWatch, WithoutVyxUnattendedAPollTimesOutAsBefore) {
  Unattended unset(nullptr);
  win32::ui::Driver driver;
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // Several rounds, because it is a repeated poll that the watch fails when it is on.
  for (int round = 0; round < 3; ++round) EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST(StallWatch, WithoutTheDriverAPollTimesOutAsBefore) {
  // The variable alone is set here and no driver exists, so the poll must still time out normally.
  Unattended set("5");
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  for (int round = 0; round < 3; ++round) EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_TIMEOUT);
  CloseHandle(event);
}

}  // namespace
