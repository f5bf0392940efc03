// The process-status library binding shared by the drivers.
#include <gtest/gtest.h>

#include "sdkxml/psapilib.h"
#include "win32/handle.h"

namespace {

// The platform's process-status functions are bound by name; through them
// the process lists its own modules.
TEST(PsapiLibrary, BindsEveryEntryPoint) {
  CPsapiLibrary lib;
  ASSERT_NE(lib.m_hModule, nullptr);
  ASSERT_NE(lib.m_pEnumProcesses, nullptr);
  ASSERT_NE(lib.m_pEnumProcessModules, nullptr);
  ASSERT_NE(lib.m_pGetModuleBaseNameA, nullptr);
  ASSERT_NE(lib.m_pGetModuleFileNameExA, nullptr);
  ASSERT_NE(lib.m_pGetProcessImageFileNameA, nullptr);
  uint32_t needed = 0;
  HMODULE modules[1] = {};
  EXPECT_TRUE(lib.m_pEnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &needed));
  EXPECT_GT(needed, sizeof modules) << "the program and its libraries";
  char name[260] = {};
  EXPECT_GT(lib.m_pGetModuleBaseNameA(GetCurrentProcess(), modules[0], name, sizeof name), 0u);
  EXPECT_STREQ(name, "sdkxml_tests");
}

}  // namespace
