// The driver's close on a clock of the test's own. EndDriver waits up to
// 3000 ms for the batch-idle event, which a driver that ran no batch never
// sets, and pauses 500 ms after the session end. A driver object of the test
// takes the test's waits through SDK_DRIVERC's hooks (handover.h), but the
// drvcore module has its own copies of them; so while a CloseClock lives,
// the Win32 layer's timed waits and sleeps of the thread that made it pass
// at once, their lengths kept, and every other thread's run in real time.
#pragma once

#include <pthread.h>

#include <chrono>
#include <thread>
#include <vector>

#include "win32/testsupport.h"
#include "win32/time.h"

class CloseClock {
 public:
  CloseClock() {
    Owner() = pthread_self();
    Waits().clear();
    waits_ = win32::setWaitSource(&Wait);
    sleeps_ = win32::setSleepSource(&Pause);
  }
  ~CloseClock() {
    win32::setWaitSource(waits_);
    win32::setSleepSource(sleeps_);
  }
  CloseClock(const CloseClock&) = delete;
  CloseClock& operator=(const CloseClock&) = delete;
  // The waits and sleeps that passed at once, in milliseconds.
  static std::vector<DWORD>& Waits() {
    static std::vector<DWORD> waits;
    return waits;
  }

 private:
  static pthread_t& Owner() {
    static pthread_t owner;
    return owner;
  }
  static bool Wait(DWORD milliseconds) {
    if (!pthread_equal(pthread_self(), Owner())) return false;
    Waits().push_back(milliseconds);
    return true;
  }
  static void Pause(DWORD milliseconds) {
    if (pthread_equal(pthread_self(), Owner()))
      Waits().push_back(milliseconds);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }

  win32::WaitSource waits_;
  win32::SleepSource sleeps_;
};
