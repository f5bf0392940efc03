// The guard that the page start holds while it waits for the scanner's output
// reply (an image header). Its state is one word of the process, shared by
// every driver object: bit 0x1 a header is being read, bit 0x2 the
// application asked to stop scanning ahead. The scan thread sets and clears
// the word while the application's thread reads it and sets bit 0x2, so the
// word is atomic.
#pragma once

#include <atomic>
#include <cstdint>

class CReadImageHeaderMonitor {
 public:
  // The state becomes 1 (reading, no stop asked).
  CReadImageHeaderMonitor();
  // The state becomes 0.
  ~CReadImageHeaderMonitor();
  CReadImageHeaderMonitor(const CReadImageHeaderMonitor&) = delete;
  CReadImageHeaderMonitor& operator=(const CReadImageHeaderMonitor&) = delete;

  static bool InProgress();
  static void RequestStop();
  static bool StopRequested();
  static uint16_t State() { return m_wState.load(); }

 private:
  static std::atomic<uint16_t> m_wState;
};
