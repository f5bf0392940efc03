// A folder of its own for a test, removed with everything in it at the end.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

struct TempDir {
  TempDir() {
    char pattern[] = "/tmp/qorbtestXXXXXX";
    if (mkdtemp(pattern)) path = pattern;
    EXPECT_FALSE(path.empty());
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;
};
