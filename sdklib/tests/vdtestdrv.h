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
  // A non-zero answer of the network open (1641) instead of the kit's
  // Connect, and the answer of serving (1640) after the kit's request loop
  // ended with a shutdown.
  int32_t openResult = 0;
  int32_t serveResult = 0;
  // The device an instance opens when the network open connects it: a
  // still-image device of the stand-in.
  std::string device = "STI - 0001";
  // What the instances saw, in order: "NewDriver", "800:<tag>:<text>",
  // "1641", "ConnectDevice", "1640", "Exec <command length> <data length>
  // <flags>" (a peer's command the request loop is about to run), "Served
  // <the request loop's answer>", "~driver".
  std::mutex lock;
  std::vector<std::string> events;

  // A host driver of this module (the end that opens "Citrix", whose
  // channel the module's name names), made by hostOpen and deleted by
  // hostClose. Each answers 0 or the code the driver threw. The host has
  // the tag SupportsCitrix when supportsCitrix is not 0; hostSense is the
  // sense record the host read for its last failed command.
  int32_t (*hostOpen)(const char* name, int32_t supportsCitrix) = nullptr;
  int32_t (*hostExec)(const uint8_t* command, uint32_t commandLength, uint8_t* data, uint32_t dataLength,
                      uint32_t flags) = nullptr;
  int32_t (*hostLock)(int32_t lock) = nullptr;
  int32_t (*hostClose)() = nullptr;
  std::vector<uint8_t> hostSense;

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
    device = "STI - 0001";
    events.clear();
    hostSense.clear();
  }
};
