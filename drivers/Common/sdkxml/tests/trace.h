// The trace log of a test, written to a file of its own and read back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sdklib/debug.h"
#include "win32/folders.h"

class TraceFile {
 public:
  TraceFile() {
    path_ = std::filesystem::path(win32::tempFolder()) /
            (std::string("sdkxml_trace_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
    std::filesystem::remove(path_);
    SDKDebugSetFile(path_.string().c_str());
  }
  ~TraceFile() {
    SDKDebugSetFile(nullptr);
    std::filesystem::remove(path_);
  }
  // Everything written so far.
  std::string text() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  size_t count(const std::string& part) const {
    const std::string all = text();
    size_t n = 0;
    for (size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) ++n;
    return n;
  }

 private:
  std::filesystem::path path_;
};
