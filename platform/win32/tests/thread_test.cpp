/*
 * Exercises threads, thread-local slots, critical sections, interlocked operations and Sleep with
 * real threads. The thread tests share one pattern: reportId records its id in a Seen on the
 * test's stack and then waits for an event, which keeps the thread alive while the test looks at
 * it. The test must therefore set the event and wait for the thread before it returns, or the
 * thread would use a Seen that is gone. The sleep source is shared by the process and is put back
 * by the test that installs it.
 */
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "win32/errors.h"
#include "win32/handle.h"
#include "win32/sync.h"
#include "win32/time.h"

namespace {

// Passed to reportId by pointer: the thread writes id, the test supplies go. With go left null the
// thread ends without waiting.
struct Seen {
  DWORD id = 0;
  HANDLE go = nullptr;
};

DWORD reportId(LPVOID arg) {
  Seen* seen = static_cast<Seen*>(arg);
  seen->id = GetCurrentThreadId();
  // The wait is bounded to ten seconds, so a test that stops early does not leave the thread
  // blocked for good.
  if (seen->go) WaitForSingleObject(seen->go, 10000);
  return 42;
}

TEST(Thread, HandleSignalsAtExitWithTheExitCode) {
  Seen seen;
  // A manual-reset event that starts unsignalled, so the thread stays parked until SetEvent.
  seen.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, &reportId, &seen, 0, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(GetThreadId(t), id);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  // Until the thread ends, the exit code reads as STILL_ACTIVE and the call itself succeeds.
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(t, 50), WAIT_TIMEOUT);
  SetEvent(seen.go);
  // The thread's end also makes its write to seen.id visible, so the field is read only after this
  // wait.
  ASSERT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(seen.id, id);  // the id the creator got is the thread's own
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);  // stays signalled
  CloseHandle(t);
  CloseHandle(seen.go);
}

TEST(Thread, ClosingTheHandleDoesNotStopTheThread) {
  Seen seen;
  seen.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE t = CreateThread(nullptr, 0, &reportId, &seen, 0, nullptr);
  HANDLE copy = nullptr;
  // The copy refers to the same thread through a handle of its own, so it can still be waited on
  // after the original is closed.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), t, GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  CloseHandle(t);
  SetEvent(seen.go);
  EXPECT_EQ(WaitForSingleObject(copy, 10000), WAIT_OBJECT_0);
  CloseHandle(copy);
  CloseHandle(seen.go);
}

// A thread may end before the next one starts, so the ids must also not be reused at once for the
// count of nine to hold.
TEST(Thread, IdsAreSmallDistinctAndStable) {
  std::set<DWORD> ids;
  ids.insert(GetCurrentThreadId());
  EXPECT_EQ(GetCurrentThreadId(), *ids.begin());
  std::vector<std::thread> threads;
  // Each thread writes its own element, and the elements are read after the joins, so no lock is
  // needed.
  std::vector<DWORD> seen(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&seen, i] { seen[i] = GetCurrentThreadId(); });
  for (auto& t : threads) t.join();
  for (DWORD id : seen) {
    EXPECT_NE(id, 0u);
    EXPECT_LT(id, 0x7FFFFFFFu);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 9u);
}

TEST(Thread, PrioritiesAreKept) {
  HANDLE self = GetCurrentThread();
  EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_NORMAL);
  const int valid[] = {THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_HIGHEST,
                       THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_NORMAL};
  int results[4] = {};
  // Runs on a thread of its own, so the raised priorities end with it and the test's thread keeps
  // the normal one.
  std::thread([&] {
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), valid[i]));
      results[i] = GetThreadPriority(GetCurrentThread());
    }
    SetLastError(0);
    EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 7));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }).join();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(results[i], valid[i]);

  Seen seen;
  seen.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE t = CreateThread(nullptr, 0, &reportId, &seen, 0, nullptr);
  // Here the priority is set from outside, through the handle, while the thread is parked on its
  // event.
  EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_BELOW_NORMAL);
  SetEvent(seen.go);
  WaitForSingleObject(t, 10000);
  CloseHandle(t);
  CloseHandle(seen.go);
  EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
}

// The masks of the process as the system's own count of usable processors
// sees them; another process's handle is refused.
TEST(Thread, AffinityMasksOfTheCurrentProcess) {
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  const unsigned online = std::thread::hardware_concurrency();
  const int bits = __builtin_popcountll(process);
  EXPECT_GE(bits, 1);
  // hardware_concurrency may return 0 when the count is unknown, and a 64-bit mask cannot show
  // more than 64 processors; in both cases there is nothing to compare.
  if (online > 0 && online <= 64) {
    EXPECT_LE(bits, static_cast<int>(online));
  }
  EXPECT_EQ(process & ~system, 0u) << "the process's processors are the system's";
  // A thread's handle is not accepted where a process's is expected.
  EXPECT_FALSE(GetProcessAffinityMask(GetCurrentThread(), &process, &system));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(GetProcessAffinityMask(GetCurrentProcess(), nullptr, &system));
}

TEST(ThreadLocal, SlotsArePerThreadAndResetOnReuse) {
  DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  int here = 1, there = 2;
  // A stored null and a failure both return null. Success therefore resets the last error, and
  // only that tells them apart; the stale 99 makes the reset visible.
  SetLastError(99);
  EXPECT_EQ(TlsGetValue(slot), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(TlsSetValue(slot, &here));
  // Starts non-null, so the null found later must come from the other thread's own view of the
  // slot.
  void* seenThere = &here;
  std::thread([&] {
    seenThere = TlsGetValue(slot);
    TlsSetValue(slot, &there);
  }).join();
  EXPECT_EQ(seenThere, nullptr);
  EXPECT_EQ(TlsGetValue(slot), &here);
  EXPECT_TRUE(TlsFree(slot));
  EXPECT_EQ(TlsGetValue(slot), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(TlsFree(slot));
  // A reallocated slot starts out null in every thread.
  DWORD again = TlsAlloc();
  ASSERT_NE(again, TLS_OUT_OF_INDEXES);
  EXPECT_EQ(TlsGetValue(again), nullptr);
  EXPECT_FALSE(TlsSetValue(TLS_OUT_OF_INDEXES, &here));
  TlsFree(again);
}

TEST(CriticalSection, RecursiveAndExclusive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);  // recursive
  EXPECT_EQ(cs.RecursionCount, 2);
  EXPECT_EQ(cs.OwningThread, GetCurrentThreadId());
  BOOL otherEntered = TRUE;
  // The attempt comes from another thread because the owner would simply enter a third time.
  std::thread([&] { otherEntered = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(otherEntered);
  // Two enters need two leaves before another thread can get in.
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  std::thread([&] {
    otherEntered = TryEnterCriticalSection(&cs);
    // The section belongs to the thread that entered it, so that thread must leave before it ends,
    // or the loops below would block.
    if (otherEntered) LeaveCriticalSection(&cs);
  }).join();
  EXPECT_TRUE(otherEntered);

  // Unprotected read-modify-write under the section from several threads.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int j = 0; j < 20000; ++j) {
        EnterCriticalSection(&cs);
        long v = counter;
        counter = v + 1;
        LeaveCriticalSection(&cs);
      }
    });
  for (auto& t : threads) t.join();
  // Four threads times 20000 rounds; a lost update would make the sum smaller.
  EXPECT_EQ(counter, 80000);
  DeleteCriticalSection(&cs);
}

// Increment and decrement return the new value, while the exchange functions return the old one:
// adding 3 to 9 answers 9 and leaves 12.
TEST(Interlocked, AnswersAsWindowsDoes) {
  LONG v = 5;
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
  EXPECT_EQ(v, 12);
  // The new value comes before the one compared with: 1 would be stored only if v were 7.
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 7), 12);  // no match: unchanged
  EXPECT_EQ(v, 12);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 12), 12);
  EXPECT_EQ(v, 1);
  // Going past the largest value wraps to the smallest instead of failing.
  LONG wrap = 0x7FFFFFFF;
  EXPECT_EQ(InterlockedIncrement(&wrap), static_cast<LONG>(0x80000000u));
  int a = 0, b = 0;
  PVOID p = &a;
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &b, &b), &a);
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &b, &a), &a);
  EXPECT_EQ(InterlockedExchangePointer(&p, nullptr), &b);
  EXPECT_EQ(p, nullptr);

  LONG shared = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int j = 0; j < 10000; ++j) InterlockedIncrement(&shared);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared, 40000);
}

TEST(Sleep, WaitsAtLeastTheTime) {
  auto start = std::chrono::steady_clock::now();
  Sleep(30);
  auto elapsed = std::chrono::steady_clock::now() - start;
  // Only the lower bound is checked, since a busy machine may wake the thread later.
  EXPECT_GE(elapsed, std::chrono::milliseconds(30));
  Sleep(0);  // yields
}

std::vector<DWORD> g_sleeps;
// Records the wait and returns at once, so tests pass without the time going by.
void countSleep(DWORD milliseconds) { g_sleeps.push_back(milliseconds); }

TEST(Sleep, AnInstalledSourceTakesTheWaitInstead) {
  g_sleeps.clear();
  // The setter returns the source it replaces; null means that the real wait was in use.
  EXPECT_EQ(win32::setSleepSource(&countSleep), nullptr);
  const auto start = std::chrono::steady_clock::now();
  Sleep(60000);
  Sleep(500);
  Sleep(0);  // a yield, no wait
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(g_sleeps, (std::vector<DWORD>{60000, 500}));
  EXPECT_EQ(win32::setSleepSource(nullptr), &countSleep);
  // With the source removed this is a real wait, and the list must not grow.
  Sleep(1);
  EXPECT_EQ(g_sleeps.size(), 2u);
}

}  // namespace
