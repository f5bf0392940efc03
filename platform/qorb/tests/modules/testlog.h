// What the test modules saw, shared between them and the tests that load
// them, and settings the tests give them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#define QT_API __attribute__((visibility("default")))

namespace qt {

struct Event {
  std::string module;
  uint32_t message = 0;
  intptr_t lParam1 = 0, lParam2 = 0;
  const void* instance = nullptr;
  // Filled from the instance record when the module has one.
  int level = -1;
  const void* parent = nullptr;
  int errorBase = -1;
  std::string text;  // the chain entry of VYX_DRV_SDRIVER
};

QT_API void log(const Event& event);
QT_API std::vector<Event>& events();
// The messages one module received, in order.
QT_API std::vector<uint32_t> codes(const std::string& module);
QT_API std::string& data(const std::string& module);  // bytes received by DATA
QT_API int setting(const std::string& key, int otherwise = 0);
QT_API void set(const std::string& key, int value);
QT_API void clear();

}  // namespace qt
