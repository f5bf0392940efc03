// A drvfilters driver object built in the test program's own process through
// the kit's VyxMain and the module's factory, as the runtime builds it; and
// the trace log of the kit read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "drvfilters/driver.h"
#include "qorb/vyx.h"
#include "sdklib/debug.h"
#include "sdklib/handleblock.h"
#include "win32/folders.h"
#include "win32/module.h"

// A file's bytes ("" when it cannot be read).
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class FilterDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    record = VyxModuleStruct{nullptr, 0};
    ASSERT_EQ(VyxMain(nullptr, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&record)), 0);
    block = reinterpret_cast<VyxHandleBlock*>(record.value);
    ASSERT_NE(block, nullptr);
    d = dynamic_cast<SDK_DRIVERC*>(block->driver);
    ASSERT_NE(d, nullptr);
  }
  void TearDown() override {
    StopTrace();
    if (block) {
      EXPECT_EQ(Send(VYX_DRV_EDRIVER), 0);
    }
    block = nullptr;
  }
  int32_t Send(uint32_t message, intptr_t lParam1 = 0, intptr_t lParam2 = 0) {
    return VyxMain(block, message, lParam1, lParam2);
  }
  void Start() { ASSERT_EQ(Send(VYX_DRV_SDRIVER), 0); }
  SDKTagBaseC* Tag(const char* name) {
    SDKTagBaseC* tag = d->FindTagByName(name);
    EXPECT_NE(tag, nullptr) << name;
    return tag;
  }
  int32_t Long(const char* name) { return Tag(name)->GetLong(0); }
  std::string Text(const char* name) {
    const char* text = Tag(name)->GetAscii();
    return text ? text : "";
  }

  // Every trace line goes to a file of the test until StopTrace.
  void StartTrace() {
    m_TracePath = (std::filesystem::path(win32::tempFolder()) / "drvfilters_trace.log").string();
    std::filesystem::remove(m_TracePath);
    SDKDebugSetFile(m_TracePath.c_str());
  }
  void StopTrace() {
    if (!m_TracePath.empty()) SDKDebugShutdown();
  }
  // What the trace holds so far (each line is written as it is made).
  std::string Trace() {
    std::ifstream in(m_TracePath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  VyxModuleStruct record{};
  VyxHandleBlock* block = nullptr;
  SDK_DRIVERC* d = nullptr;
  std::string m_TracePath;
};

// The module drvfilters loaded as the runtime loads it, with its entry
// VyxMain (ordinal 1).
class FilterModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module = LoadLibraryA("drvfilters");
    ASSERT_NE(module, nullptr);
    entry = reinterpret_cast<VyxMainProc>(GetProcAddress(module, MAKEINTRESOURCEA(1)));
    ASSERT_NE(entry, nullptr) << "VyxMain is ordinal 1";
  }
  void TearDown() override {
    if (module) FreeLibrary(module);
  }

  HMODULE module = nullptr;
  VyxMainProc entry = nullptr;
};
