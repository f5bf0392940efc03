/*
 * Exercises the basic life of a handle: refusing to close one that was never opened, keeping the
 * last error per thread, and copying an event handle through the process handle that OpenProcess
 * gives.
 */
#include <thread>

#include <gtest/gtest.h>

#include "win32/errors.h"
#include "win32/handle.h"

TEST(Handle, ClosingAnUnknownHandleFailsWithInvalidHandle) {
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FFF0000))));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(nullptr));
}

TEST(Handle, LastErrorIsPerThread) {
  SetLastError(5);
  // Starts at 1 so that the 0 expected below must have been written by the new thread, whose last
  // error begins clear although this thread has set 5.
  DWORD other = 1;
  std::thread([&] { other = GetLastError(); }).join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(GetLastError(), 5u);
}

#include <unistd.h>

#include "win32/sync.h"

TEST(Handle, OpenProcessDuplicatesHandlesOfThisProcessOnly) {
  // A manual-reset event that starts unsignalled, so the zero-timeout wait below can succeed only
  // because SetEvent through the copy reached the same object.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  HANDLE process = OpenProcess(PROCESS_DUP_HANDLE, TRUE, GetCurrentProcessId());
  ASSERT_NE(process, nullptr);
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(process, event, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, event);
  // The copy names the same object.
  ASSERT_TRUE(SetEvent(copy));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(copy));
  EXPECT_TRUE(CloseHandle(process));
  EXPECT_TRUE(CloseHandle(event));

  struct Case {
    // Ids that are not this process: zero, a neighbour of the own id, and one near the top of the
    // range.
    DWORD pid;
  } others[] = {{0}, {static_cast<DWORD>(getpid()) + 1}, {0xFFFFFFF0u}};
  for (const auto& c : others) {
    SetLastError(0);
    EXPECT_EQ(OpenProcess(PROCESS_DUP_HANDLE, TRUE, c.pid), nullptr) << c.pid;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // A closed process handle is no process any more.
  HANDLE gone = OpenProcess(PROCESS_DUP_HANDLE, FALSE, GetCurrentProcessId());
  ASSERT_TRUE(CloseHandle(gone));
  HANDLE e2 = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  EXPECT_FALSE(DuplicateHandle(gone, e2, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(e2);
}
