// Small file helpers of the kit's tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "sdklib/debug.h"
#include "win32/folders.h"
#include "win32/path.h"

inline void WriteText(const std::string& windowsPath, const std::string& text) {
  std::ofstream out(win32::hostPath(windowsPath), std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string ReadText(const std::string& windowsPath) {
  std::ifstream in(win32::hostPath(windowsPath), std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

inline void RemoveFile(const std::string& windowsPath) { std::remove(win32::hostPath(windowsPath).c_str()); }

// Gives the running test a folder root of its own: ctest runs the tests of
// one program side by side, and the settings files live under the root.
inline void UseOwnRoot() {
  static const std::string shared = std::getenv("VYX_ROOT") ? std::getenv("VYX_ROOT") : "/tmp/sdklib_tests";
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string root = shared + "/" + info->test_suite_name() + "." + info->name();
  std::filesystem::create_directories(root);
  setenv("VYX_ROOT", root.c_str(), 1);
}

// The lines the trace log gets while a call runs.
inline std::string TraceOf(const std::function<void()>& run) {
  const std::filesystem::path folder = std::filesystem::path(win32::tempFolder()) /
      (std::string("sdklib_trace_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::create_directories(folder);
  const std::string log = (folder / "trace.log").string();
  std::filesystem::remove(log);
  SDKDebugSetFile(log.c_str());
  run();
  SDKDebugShutdown();
  const std::string text = ReadText(log);
  std::filesystem::remove_all(folder);
  return text;
}
