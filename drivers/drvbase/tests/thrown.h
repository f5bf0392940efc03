// The integer error a call throws, 0 when it returns.
#pragma once

#include <cstdint>
#include <functional>

inline int32_t Thrown(const std::function<void()>& run) {
  try {
    run();
  } catch (int32_t code) {
    return code;
  }
  return 0;
}
