#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "win32/errors.h"
#include "win32/handle.h"
#include "win32/sync.h"
#include "win32/testsupport.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A name of its own for each test, also when all tests share one process.
std::string uniqueName(const char* base) {
  static int counter = 0;
  return std::string(base) + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// Waits until `count` threads are blocked in a wait on the object (on any
// object for null), so that what the test does next happens to a waiting
// thread; false when they never get there.
bool untilWaiting(HANDLE object, size_t count) {
  for (int i = 0; i < 20000; ++i) {
    if (win32::waitingThreads(object) >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return win32::waitingThreads(object) >= count;
}

// Waits until the predicate holds (a counter the threads set).
template <class Pred>
bool until(Pred pred) {
  for (int i = 0; i < 20000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

struct Handle {
  HANDLE h;
  explicit Handle(HANDLE handle) : h(handle) {}
  ~Handle() {
    if (h) CloseHandle(h);
  }
  operator HANDLE() const { return h; }
};

// ---- events -------------------------------------------------------------------

struct EventCase {
  BOOL manual;
  BOOL initial;
  DWORD first;   // result of a first zero-time wait
  DWORD second;  // and of a second one
};

TEST(Event, ManualAndAutoResetStates) {
  const EventCase cases[] = {
      {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
      {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},  // the wait resets it
      {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "manual " << c.manual << " initial " << c.initial);
    Handle e(CreateEventA(nullptr, c.manual, c.initial, nullptr));
    ASSERT_NE(e.h, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 0), c.first);
    EXPECT_EQ(WaitForSingleObject(e, 0), c.second);
    EXPECT_TRUE(SetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  }
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
  Handle e(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  std::atomic<int> woken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([&] {
      if (WaitForSingleObject(e, 5000) == WAIT_OBJECT_0) ++woken;
    });
  ASSERT_TRUE(untilWaiting(e, 2));
  SetEvent(e);
  EXPECT_TRUE(until([&] { return woken >= 1; }));
  // The set was taken by one waiter: the event is reset and the other
  // thread is still in its wait.
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  EXPECT_EQ(win32::waitingThreads(e), 1u);
  EXPECT_EQ(woken.load(), 1);
  SetEvent(e);
  for (auto& t : threads) t.join();
  EXPECT_EQ(woken.load(), 2);
}

TEST(Event, ManualResetReleasesEveryWaiter) {
  Handle e(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  std::atomic<int> woken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i)
    threads.emplace_back([&] {
      if (WaitForSingleObject(e, 5000) == WAIT_OBJECT_0) ++woken;
    });
  ASSERT_TRUE(untilWaiting(e, 3));
  SetEvent(e);
  for (auto& t : threads) t.join();
  EXPECT_EQ(woken.load(), 3);
}

TEST(Event, PulseReleasesTheWaitingThreadAndLeavesItReset) {
  Handle e(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  std::atomic<DWORD> result{0xDEAD};
  std::thread waiter([&] { result = WaitForSingleObject(e, 5000); });
  // One pulse, once the waiter is inside its wait.
  ASSERT_TRUE(untilWaiting(e, 1));
  EXPECT_TRUE(PulseEvent(e));
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
}

TEST(Event, TimedWaitAnswersTimeoutAfterTheTime) {
  Handle e(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  auto start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(e, 100), WAIT_TIMEOUT);
  long long elapsed = msSince(start);
  EXPECT_GE(elapsed, 100);
  EXPECT_LT(elapsed, 3000);  // generous: sanitizers on a loaded machine
}

// An installed wait source takes a time-out at once instead of the real
// wait; the objects are looked at again after it, so that what the source
// signalled (a clock that makes a command complete) is taken.
std::vector<DWORD> g_waits;
HANDLE g_setBySource = nullptr;
bool g_realTime = false;
bool countWait(DWORD milliseconds) {
  g_waits.push_back(milliseconds);
  if (g_setBySource) SetEvent(g_setBySource);
  return !g_realTime;
}

TEST(Event, AnInstalledWaitSourceTakesTheTimeOut) {
  Handle e(CreateEventA(nullptr, TRUE, FALSE, nullptr)), other(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  g_waits.clear();
  g_setBySource = nullptr;
  EXPECT_EQ(win32::setWaitSource(&countWait), nullptr);
  const auto start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(e, 60000), WAIT_TIMEOUT);
  const HANDLE both[] = {e, other};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 30000), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20000), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT) << "a look, no wait";
  EXPECT_LT(msSince(start), 10000);
  EXPECT_EQ(g_waits, (std::vector<DWORD>{60000, 30000, 20000}));
  // What can be taken at once is taken without the source.
  SetEvent(other);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 40000), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(g_waits.size(), 3u);
  // What the source signals is taken after it.
  g_setBySource = e;
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 50000), WAIT_OBJECT_0);
  EXPECT_EQ(g_waits, (std::vector<DWORD>{60000, 30000, 20000, 50000}));
  g_setBySource = nullptr;
  // A source that declines leaves the wait to the real clock.
  ResetEvent(e);
  g_realTime = true;
  const auto real = Clock::now();
  EXPECT_EQ(WaitForSingleObject(e, 100), WAIT_TIMEOUT);
  EXPECT_GE(msSince(real), 100);
  EXPECT_EQ(g_waits.back(), 100u);
  EXPECT_EQ(g_waits.size(), 5u) << "asked once a wait";
  g_realTime = false;
  EXPECT_EQ(win32::setWaitSource(nullptr), &countWait);
  ResetEvent(e);
  EXPECT_EQ(WaitForSingleObject(e, 20), WAIT_TIMEOUT);
  EXPECT_EQ(g_waits.size(), 5u) << "the real wait again";
}

TEST(Event, SetFromAnotherThreadEndsAnInfiniteWait) {
  Handle e(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  bool waited = false;
  std::thread setter([&] {
    waited = untilWaiting(e, 1);
    SetEvent(e);
  });
  EXPECT_EQ(WaitForSingleObject(e, INFINITE), WAIT_OBJECT_0);
  setter.join();
  EXPECT_TRUE(waited);
}

// The thread's hook runs before a wait that may block and before a sleep,
// not before a look (time-out 0), not again from inside itself, and only
// on the thread that set it.
std::atomic<int> g_hookRuns{0};
HANDLE g_hookEvent = nullptr;
void CountingHook() {
  ++g_hookRuns;
  WaitForSingleObject(g_hookEvent, 10);  // a wait inside the hook: no second run
}

TEST(Wait, TheBeforeBlockHookRunsBeforeTheThreadMayBlock) {
  Handle e(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  g_hookEvent = e;
  g_hookRuns = 0;
  EXPECT_EQ(win32::setBeforeBlockHook(CountingHook), nullptr);
  struct Case {
    const char* what;
    std::function<void()> call;
    int runs;
  } cases[] = {
      {"a look", [&] { WaitForSingleObject(e, 0); }, 0},
      {"a timed wait", [&] { WaitForSingleObject(e, 5); }, 1},
      {"a wait for several", [&] { HANDLE both[] = {e, e}; WaitForMultipleObjects(2, both, FALSE, 5); }, 1},
      {"a sleep", [] { Sleep(1); }, 1},
      {"a wait on a signalled event", [&] { SetEvent(e); WaitForSingleObject(e, INFINITE); ResetEvent(e); }, 1},
  };
  for (const Case& c : cases) {
    g_hookRuns = 0;
    c.call();
    EXPECT_EQ(g_hookRuns, c.runs) << c.what;
  }
  // Another thread has none of it.
  g_hookRuns = 0;
  std::thread([&] { WaitForSingleObject(e, 5); }).join();
  EXPECT_EQ(g_hookRuns, 0);
  EXPECT_EQ(win32::setBeforeBlockHook(nullptr), CountingHook);
  WaitForSingleObject(e, 5);
  EXPECT_EQ(g_hookRuns, 0);
  g_hookEvent = nullptr;
}

// ---- semaphores -----------------------------------------------------------------

TEST(Semaphore, CountsAndRefusesReleaseBeyondMaximum) {
  // Created as the scan queue does: n - 1 free of n.
  Handle s(CreateSemaphoreA(nullptr, 2, 3, nullptr));
  ASSERT_NE(s.h, nullptr);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
  EXPECT_EQ(previous, 0);
  // 2 + 2 would pass the maximum 3: refused, count unchanged.
  previous = -1;
  EXPECT_FALSE(ReleaseSemaphore(s, 2, &previous));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_EQ(previous, -1);
  EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(previous, 2);
  EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  int taken = 0;
  while (WaitForSingleObject(s, 0) == WAIT_OBJECT_0) ++taken;
  EXPECT_EQ(taken, 3);
  EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Semaphore, InvalidCountsAreRefused) {
  const LONG cases[][2] = {{0, 0}, {-1, 1}, {2, 1}, {0, -5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c[0] << "/" << c[1]);
    SetLastError(0);
    EXPECT_EQ(CreateSemaphoreA(nullptr, c[0], c[1], nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST(Semaphore, ReleaseWakesAWaitingThread) {
  Handle s(CreateSemaphoreA(nullptr, 0, 1, nullptr));
  std::atomic<DWORD> result{0xDEAD};
  std::thread waiter([&] { result = WaitForSingleObject(s, 5000); });
  ASSERT_TRUE(untilWaiting(s, 1));
  EXPECT_TRUE(ReleaseSemaphore(s, 1, nullptr));
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
}

// ---- mutexes --------------------------------------------------------------------

TEST(Mutex, OwnershipIsRecursiveAndPerThread) {
  Handle m(CreateMutexA(nullptr, TRUE, nullptr));
  ASSERT_NE(m.h, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // owned twice now
  DWORD other = 0xDEAD;
  BOOL otherRelease = TRUE;
  DWORD otherError = 0;
  std::thread([&] {
    other = WaitForSingleObject(m, 0);
    otherRelease = ReleaseMutex(m);
    otherError = GetLastError();
  }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT);
  EXPECT_FALSE(otherRelease);
  EXPECT_EQ(otherError, ERROR_NOT_OWNER);

  EXPECT_TRUE(ReleaseMutex(m));
  std::thread([&] { other = WaitForSingleObject(m, 0); }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT);  // still owned once
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
}

TEST(Mutex, OwnerThatEndsAbandonsIt) {
  Handle m(CreateMutexA(nullptr, FALSE, nullptr));
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); }).join();
  EXPECT_EQ(WaitForSingleObject(m, 1000), WAIT_ABANDONED);
  // The abandoned wait made this thread the owner; the next one is normal.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
}

DWORD ownAndExit(LPVOID mutex) {
  WaitForSingleObject(static_cast<HANDLE>(mutex), 0);
  ExitThread(5);
}

TEST(Mutex, AbandonedThroughExitThreadAndWaitAll) {
  Handle m(CreateMutexA(nullptr, FALSE, nullptr));
  Handle e(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  Handle t(CreateThread(nullptr, 0, &ownAndExit, m.h, 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 5u);
  HANDLE both[] = {e, m};
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 1000), WAIT_ABANDONED_0 + 1);
  EXPECT_TRUE(ReleaseMutex(m));
}

// ---- names ----------------------------------------------------------------------

TEST(NamedObjects, SameNameAnswersTheSameObject) {
  std::string name = uniqueName("Local\\vyx-named");
  SetLastError(ERROR_ALREADY_EXISTS);  // a stale value must not survive a creation
  Handle first(CreateMutexA(nullptr, FALSE, name.c_str()));
  ASSERT_NE(first.h, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  Handle second(CreateMutexA(nullptr, TRUE, name.c_str()));
  ASSERT_NE(second.h, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_NE(first.h, second.h);
  // initialOwner was ignored for the existing mutex: another thread can take it.
  DWORD other = 0;
  std::thread([&] {
    other = WaitForSingleObject(first, 0);
    ReleaseMutex(first);
  }).join();
  EXPECT_EQ(other, WAIT_OBJECT_0);

  // "Local\" is the default namespace, "Global\" another; wide names are the same names.
  std::string bare = name.substr(strlen("Local\\"));
  Handle third(OpenMutexA(SYNCHRONIZE, FALSE, bare.c_str()));
  EXPECT_NE(third.h, nullptr);
  std::u16string wide(name.begin(), name.end());
  Handle fourth(CreateMutexW(nullptr, FALSE, wide.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  Handle global(OpenMutexA(SYNCHRONIZE, FALSE, ("Global\\" + bare).c_str()));
  EXPECT_EQ(global.h, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // The owner of a name decides its kind.
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(OpenSemaphoreA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(NamedObjects, NameDiesWithItsLastHandle) {
  std::string name = uniqueName("vyx-lifetime");
  HANDLE a = CreateEventA(nullptr, TRUE, TRUE, name.c_str());
  HANDLE b = OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);  // the state is shared
  CloseHandle(a);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  CloseHandle(b);
  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  Handle c(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_TIMEOUT);  // a new object, not the old state
}

TEST(NamedObjects, NamedMutexAcrossThreads) {
  std::string name = uniqueName("SDKPrintInitC");
  Handle mine(CreateMutexA(nullptr, TRUE, name.c_str()));
  ASSERT_NE(mine.h, nullptr);
  DWORD existed = 0, timedOut = 0, later = 0;
  std::atomic<bool> tried{false};
  std::thread other([&] {
    Handle theirs(CreateMutexA(nullptr, FALSE, name.c_str()));
    existed = GetLastError();
    timedOut = WaitForSingleObject(theirs, 100);
    tried = true;
    later = WaitForSingleObject(theirs, 5000);
    ReleaseMutex(theirs);
  });
  // Released while the other thread waits for it the second time.
  EXPECT_TRUE(until([&] { return tried.load(); }));
  EXPECT_TRUE(untilWaiting(mine, 1));
  EXPECT_TRUE(ReleaseMutex(mine));
  other.join();
  EXPECT_EQ(existed, ERROR_ALREADY_EXISTS);
  EXPECT_EQ(timedOut, WAIT_TIMEOUT);
  EXPECT_EQ(later, WAIT_OBJECT_0);
}

TEST(NamedObjects, NamedEventAcrossThreads) {
  std::string name = uniqueName("Local\\vyx-wake");
  Handle mine(CreateEventA(nullptr, FALSE, FALSE, name.c_str()));
  BOOL set = FALSE;
  std::thread other([&] {
    Handle theirs(OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str()));
    set = theirs.h && untilWaiting(theirs, 1) && SetEvent(theirs);
  });
  EXPECT_EQ(WaitForSingleObject(mine, 5000), WAIT_OBJECT_0);
  other.join();
  EXPECT_TRUE(set);
  EXPECT_EQ(WaitForSingleObject(mine, 0), WAIT_TIMEOUT);  // auto-reset: taken once
}

// Every file under a folder, as paths relative to it.
std::set<std::string> filesUnder(const std::filesystem::path& root) {
  std::set<std::string> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    files.insert(std::filesystem::relative(it->path(), root).string());
  return files;
}

TEST(NamedObjects, NamesCannotLeaveTheObjectFolder) {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (!runtime) GTEST_SKIP() << "the tests run with a runtime folder of their own";
  std::filesystem::path root = std::filesystem::path(runtime).parent_path();
  std::set<std::string> before = filesUnder(root);
  // Two levels up from the session's folder is the runtime folder itself.
  std::string name = uniqueName("../../vyx-escape");
  Handle m(CreateMutexA(nullptr, FALSE, name.c_str()));
  ASSERT_NE(m.h, nullptr);
  Handle again(CreateMutexA(nullptr, FALSE, name.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // New entries lie in the objects folder, or are that folder itself when
  // the test folder started empty.
  std::string objects = std::filesystem::path(runtime).filename().string() + "/vyx-objects";
  for (const std::string& file : filesUnder(root)) {
    if (!before.count(file)) {
      EXPECT_TRUE(file == objects || file.compare(0, objects.size() + 1, objects + "/") == 0) << file;
    }
  }

  std::string tooLong(MAX_PATH + 1, 'n');
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, tooLong.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST(NamedObjects, ClosedNamesLeaveNoFiles) {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  const char* session = getenv("VYX_SESSION");
  if (!runtime || !session || strcmp(session, "process") != 0)
    GTEST_SKIP() << "the tests run with a runtime folder and a session of their own";
  std::string own = "p";
  own += std::to_string(getpid());
  std::filesystem::path folder = std::filesystem::path(runtime) / "vyx-objects" / own;
  std::set<std::string> before = filesUnder(folder);
  for (int i = 0; i < 3; ++i) {
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, uniqueName("vyx-tidy").c_str());
    HANDLE m = CreateMutexA(nullptr, TRUE, uniqueName("vyx-tidy").c_str());
    ASSERT_NE(e, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_GT(filesUnder(folder).size(), before.size());  // the names have their files
    CloseHandle(e);
    CloseHandle(m);
  }
  EXPECT_EQ(filesUnder(folder), before);
}

// ---- waits on several objects ---------------------------------------------------

TEST(Wait, AnyAnswersTheFirstSignalledIndex) {
  Handle a(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Handle b(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Handle c(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  HANDLE all[] = {a, b, c};
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_TIMEOUT);
  SetEvent(c);
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 2);
  SetEvent(b);
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 1);
  std::thread setter([&] {
    if (untilWaiting(a, 1)) SetEvent(a);
  });
  ResetEvent(b);
  ResetEvent(c);
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 5000), WAIT_OBJECT_0);
  setter.join();
}

TEST(Wait, AllTakesNothingUntilItCanTakeEverything) {
  Handle autoEvent(CreateEventA(nullptr, FALSE, TRUE, nullptr));
  Handle semaphore(CreateSemaphoreA(nullptr, 0, 1, nullptr));
  HANDLE both[] = {autoEvent, semaphore};
  auto start = Clock::now();
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 100), WAIT_TIMEOUT);
  EXPECT_GE(msSince(start), 100);
  // The failed wait-all left the auto-reset event signalled.
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
  SetEvent(autoEvent);
  std::thread releaser([&] {
    if (untilWaiting(semaphore, 1)) ReleaseSemaphore(semaphore, 1, nullptr);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 5000), WAIT_OBJECT_0);
  releaser.join();
  // Both were taken together.
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
}

TEST(Wait, BadArgumentsFail) {
  Handle e(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FFF0000));
  HANDLE twice[] = {e, e};
  HANDLE withBogus[] = {e, bogus};
  struct Case {
    DWORD count;
    const HANDLE* handles;
    BOOL all;
    DWORD error;
  } cases[] = {
      {0, twice, FALSE, ERROR_INVALID_PARAMETER},
      {MAXIMUM_WAIT_OBJECTS + 1, twice, FALSE, ERROR_INVALID_PARAMETER},
      {2, twice, TRUE, ERROR_INVALID_PARAMETER},  // the same object twice in a wait-all
      {2, withBogus, FALSE, ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.all, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The same object twice is fine when any one will do.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
  // Handles of other kinds of object cannot be waited on; closed ones neither.
  HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(closed);
  EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
}

// ---- across processes -----------------------------------------------------------

// Starts the peer program with these arguments and this environment.
pid_t spawnPeer(std::vector<std::string> args, std::vector<std::string> env) {
  args.insert(args.begin(), VYX_SYNC_PEER);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, VYX_SYNC_PEER, nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

// Starts the peer program; its named objects are this process's.
pid_t startPeer(std::vector<std::string> args) {
  std::vector<std::string> env;
  const char* session = getenv("VYX_SESSION");
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "VYX_SESSION=", 12) != 0) env.emplace_back(*e);
  if (session && !strcmp(session, "process"))
    env.push_back("VYX_SESSION=p" + std::to_string(getpid()));
  else if (session)
    env.push_back(std::string("VYX_SESSION=") + session);
  return spawnPeer(std::move(args), std::move(env));
}

int finishPeer(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int runPeer(std::vector<std::string> args) { return finishPeer(startPeer(std::move(args))); }

// When the private folder of a session cannot be had (here a link stands at
// its name), named objects reach only their own process: they keep working,
// and the process says so once through the debugger output.
TEST(AcrossProcesses, ObjectsKeptInTheProcessSaySo) {
  char made[] = "/tmp/vyx-objects-test-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const std::filesystem::path runtime(made);
  std::filesystem::create_directories(runtime / "vyx-objects");
  std::filesystem::create_directory_symlink(runtime, runtime / "vyx-objects" / "linked");
  const std::string said = (runtime / "said.txt").string();
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "VYX_SESSION=", 12) && strncmp(*e, "XDG_RUNTIME_DIR=", 16) && strncmp(*e, "VYX_DEBUG_OUTPUT=", 17))
      env.emplace_back(*e);
  env.push_back("VYX_SESSION=linked");
  env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
  env.push_back("VYX_DEBUG_OUTPUT=stderr");
  std::vector<std::string> args = {VYX_SYNC_PEER, "probe-mutex", "Local\\vyx-kept-here"};
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, VYX_SYNC_PEER, &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(finishPeer(pid), 1);  // made: the mutex works
  std::ifstream in(said);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("kept in this process only"), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::is_symlink(runtime / "vyx-objects" / "linked"));  // left as it was
  std::filesystem::remove_all(runtime);
}

// A process that opens a name while another is making it (the maker has
// created the name's file and not yet taken its presence lock) finds no
// object, and leaves the file to its maker: deleting it there sent the maker
// to make the file anew, and a maker that lost that race a few times in a
// row (a service polled for its mutex) ended with an object no other process
// could see.
TEST(AcrossProcesses, AnOpenWhileTheNameIsBeingMadeLeavesItToItsMaker) {
  char made[] = "/tmp/vyx-objects-test-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const std::filesystem::path runtime(made);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "VYX_SESSION=", 12) && strncmp(*e, "XDG_RUNTIME_DIR=", 16)) env.emplace_back(*e);
  env.push_back("VYX_SESSION=making");
  env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
  auto peer = [&](std::vector<std::string> args) { return finishPeer(spawnPeer(std::move(args), env)); };
  // The session's folder, made by a first peer.
  ASSERT_EQ(peer({"probe-mutex", "vyx-first"}), 1);
  const std::filesystem::path folder = runtime / "vyx-objects" / "making";
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  // The maker's half step: the file of "vyx-made" created and open.
  const int maker = ::open((folder / "vyx-made.obj").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(maker, 0);
  EXPECT_EQ(peer({"open-mutex", "vyx-made"}), 2);  // not made yet
  struct stat st {};
  ASSERT_EQ(fstat(maker, &st), 0);
  EXPECT_EQ(st.st_nlink, 1u) << "the opener deleted the file its maker is making";
  close(maker);
  std::filesystem::remove_all(runtime);
}

TEST(AcrossProcesses, MutexNameIsSeenWhileOpen) {
  std::string name = uniqueName("Local\\vyx-probe");
  EXPECT_EQ(runPeer({"probe-mutex", name}), 1);  // the peer made it, and it died with the peer
  HANDLE m = CreateMutexA(nullptr, FALSE, name.c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(runPeer({"probe-mutex", name}), 0);
  CloseHandle(m);
  EXPECT_EQ(runPeer({"probe-mutex", name}), 1);
}

TEST(AcrossProcesses, OwnedMutexBlocksTheOtherProcess) {
  std::string name = uniqueName("vyx-owned");
  Handle m(CreateMutexA(nullptr, TRUE, name.c_str()));
  ASSERT_NE(m.h, nullptr);
  EXPECT_EQ(runPeer({"try-mutex", name}), 1);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(runPeer({"try-mutex", name}), 0);
  // The peer released it by ending... without releasing: abandoned.
  EXPECT_EQ(WaitForSingleObject(m, 5000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
}

TEST(AcrossProcesses, WaitForMutexHeldByAnotherProcess) {
  std::string name = uniqueName("vyx-held");
  std::string ready = uniqueName("vyx-ready"), go = uniqueName("vyx-go");
  Handle readyEvent(CreateEventA(nullptr, TRUE, FALSE, ready.c_str()));
  Handle goEvent(CreateEventA(nullptr, TRUE, FALSE, go.c_str()));
  pid_t peer = startPeer({"hold-mutex", name, ready, go});
  ASSERT_GT(peer, 0);
  ASSERT_EQ(WaitForSingleObject(readyEvent, 10000), WAIT_OBJECT_0);
  Handle m(CreateMutexA(nullptr, FALSE, name.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  auto start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(m, 100), WAIT_TIMEOUT);
  long long elapsed = msSince(start);
  EXPECT_GE(elapsed, 100);
  EXPECT_LT(elapsed, 3000);
  SetEvent(goEvent);
  EXPECT_EQ(WaitForSingleObject(m, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(finishPeer(peer), 0);
}

TEST(AcrossProcesses, MutexOfADeadProcessIsAbandoned) {
  std::string name = uniqueName("vyx-dies");
  std::string ready = uniqueName("vyx-ready");
  Handle readyEvent(CreateEventA(nullptr, TRUE, FALSE, ready.c_str()));
  Handle m(CreateMutexA(nullptr, FALSE, name.c_str()));
  EXPECT_EQ(runPeer({"die-owning", name, ready}), 0);
  EXPECT_EQ(WaitForSingleObject(readyEvent, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(m, 5000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(runPeer({"try-mutex", name}), 0);  // released properly: not abandoned again
}

TEST(AcrossProcesses, EventsSignalBothWays) {
  std::string name = uniqueName("vyx-event");
  Handle e(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
  EXPECT_EQ(runPeer({"wait-event", name, "100"}), 1);
  pid_t waiter = startPeer({"wait-event", name, "10000"});
  // Set once the peer is inside its wait, so that the signal wakes it.
  ASSERT_TRUE(until([&] { return win32::waitedOnElsewhere(e); }));
  SetEvent(e);
  EXPECT_EQ(finishPeer(waiter), 0);

  ResetEvent(e);
  std::thread setter([&] { EXPECT_EQ(runPeer({"set-event", name}), 0); });
  EXPECT_EQ(WaitForSingleObject(e, 10000), WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(runPeer({"wait-event", uniqueName("vyx-missing"), "0"}), 2);
}

// Another process's blocked wait on a named object is seen from here while
// it lasts; this process's own waits are not.
TEST(AcrossProcesses, ABlockedWaitOfAnotherProcessIsSeen) {
  std::string name = uniqueName("vyx-seen");
  Handle e(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
  EXPECT_FALSE(win32::waitedOnElsewhere(e));
  std::thread own([&] { EXPECT_EQ(WaitForSingleObject(e, 10000), WAIT_OBJECT_0); });
  ASSERT_TRUE(untilWaiting(e, 1));
  EXPECT_FALSE(win32::waitedOnElsewhere(e));
  pid_t waiter = startPeer({"wait-event", name, "10000"});
  ASSERT_GT(waiter, 0);
  ASSERT_TRUE(until([&] { return win32::waitedOnElsewhere(e); }));
  SetEvent(e);
  own.join();
  EXPECT_EQ(finishPeer(waiter), 0);
  EXPECT_FALSE(win32::waitedOnElsewhere(e));  // its wait (and the peer) ended
  Handle unnamed(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  EXPECT_FALSE(win32::waitedOnElsewhere(unnamed));
  EXPECT_FALSE(win32::waitedOnElsewhere(nullptr));
}

TEST(AcrossProcesses, AutoResetEventIsTakenOnce) {
  std::string name = uniqueName("vyx-auto");
  Handle e(CreateEventA(nullptr, FALSE, FALSE, name.c_str()));
  EXPECT_EQ(runPeer({"set-event", name}), 0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  SetEvent(e);
  EXPECT_EQ(runPeer({"wait-event", name, "0"}), 0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);  // the peer took it
}

TEST(AcrossProcesses, SemaphoreCountIsShared) {
  std::string name = uniqueName("vyx-sem");
  Handle s(CreateSemaphoreA(nullptr, 0, 1, name.c_str()));
  EXPECT_EQ(runPeer({"release-semaphore", name, "1"}), 0);
  EXPECT_EQ(runPeer({"release-semaphore", name, "1"}), 4);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
}

}  // namespace
