// The names of the two mutexes that the main driver holds for the driver
// that handed a device over to it: "StartDriver" while it is started and
// "ScanBatch" from a batch start to the end of its stack. Both are named by
// the start-driver key, the address of the sending driver's device object,
// written whole in hexadecimal with at least eight digits, so that the
// sender forms the same names from its own address.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

inline std::string SDKDriverMutexName(const char* kind, uintptr_t key) {
  char name[128];
  std::snprintf(name, sizeof name, "Local\\drvcore.SDKBaseClassC.%s@0x%08llx", kind,
                static_cast<unsigned long long>(key));
  return name;
}
