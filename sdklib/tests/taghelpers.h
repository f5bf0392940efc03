// Small helpers of the tag tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "sdklib/tagvalues.h"

// The integer code a call throws, or 0.
template <class F>
int32_t Thrown(F f) {
  try {
    f();
  } catch (int code) {
    return code;
  }
  return 0;
}

inline ::testing::AssertionResult IsRat(const SDKRatC& r, int32_t num, int32_t den) {
  if (r.num == num && r.den == den) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << r.num << "/" << r.den << " instead of " << num << "/" << den;
}
