// A naming context for each test, and readers of its tags.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "filenamer/filenamer.h"

// Each test gets its own context, made in SetUp and released in TearDown. A failed ASSERT in set
// or setNumber leaves only that helper, and the test goes on.
class NamingContext : public ::testing::Test {
 protected:
  VYXNAMECTX ctx = nullptr;
  void SetUp() override { ASSERT_EQ(VyxNameInit(&ctx), 0); }
  void TearDown() override {
    // Still null when VyxNameInit failed.
    if (ctx) {
      EXPECT_EQ(VyxNameDone(ctx), 0);
    }
  }
  // "<absent>" tells a missing tag from an empty one.
  std::string text(int32_t tag, int32_t size = 1024) const {
    std::string buffer(static_cast<size_t>(size), '\0');
    if (VyxNameGetAsciiTag(ctx, tag, size, buffer.data()) < 0) return "<absent>";
    return buffer.c_str();
  }
  void set(int32_t tag, const std::string& value) { ASSERT_EQ(VyxNameSetAsciiTag(ctx, tag, value.c_str()), 0); }
  void setNumber(int32_t tag, intptr_t value) { ASSERT_EQ(VyxNameSetLongTag(ctx, tag, value), 0); }
};
