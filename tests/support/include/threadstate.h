// Whether a thread of this process waits in the kernel: how a test tells that
// a call it started blocks, without a fixed sleep.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

// The calling thread's id, for ThreadState.
inline pid_t CurrentThreadTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// The state letter of a thread of this process ('S' while it waits).
inline char ThreadState(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  const std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = all.rfind(')');
  return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
}

// Waits (at most 20 s) until the thread waits in the kernel; true when it does.
inline bool AwaitSleeping(pid_t thread) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ThreadState(thread) != 'S' && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  return ThreadState(thread) == 'S';
}
