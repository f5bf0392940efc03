// What the channel tests' virtual-driver module (vdtestdrv.cpp) does and
// saw: a kit driver whose client thread serves packets for an instance of
// it, shared between the module and the tests that load it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct VdTestControl {
  // CreateDriverObject throws -4500 (the instance cannot be opened).
  bool failCreate = false;
  // The answer of the network open (1641) and of serving (1640) after a
  // shutdown.
  int32_t openResult = 0;
  int32_t serveResult = 0;
  // What the instances saw, in order: "NewDriver", "800:<tag>:<text>",
  // "1641", "1640", "Exec <command length> <data length> <flags>",
  // "Shutdown", "~driver".
  std::mutex lock;
  std::vector<std::string> events;

  void Add(const std::string& event) {
    std::lock_guard<std::mutex> held(lock);
    events.push_back(event);
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> held(lock);
    return events;
  }
  void Reset() {
    std::lock_guard<std::mutex> held(lock);
    failCreate = false;
    openResult = serveResult = 0;
    events.clear();
  }
};

// The bytes an instance answers a read command (flags 0x08) with: byte i of
// the data is (i * 7 + the command's first byte) & 0xFF.
inline uint8_t VdTestReadByte(size_t i, uint8_t command) { return static_cast<uint8_t>(i * 7 + command); }
