// The process-status library binding shared by the drivers.
#include <gtest/gtest.h>

#include "sdkxml/psapilib.h"

namespace {

// The process-status library is not part of this platform: the binding
// keeps every entry point null, as it does for any missing library.
TEST(PsapiLibrary, MissingLibraryLeavesEveryEntryPointNull) {
  CPsapiLibrary lib;
  EXPECT_EQ(lib.m_hModule, nullptr);
  EXPECT_EQ(lib.m_pEnumProcesses, nullptr);
  EXPECT_EQ(lib.m_pEnumProcessModules, nullptr);
  EXPECT_EQ(lib.m_pGetModuleBaseNameA, nullptr);
  EXPECT_EQ(lib.m_pGetModuleFileNameExA, nullptr);
  EXPECT_EQ(lib.m_pGetProcessImageFileNameA, nullptr);
}

}  // namespace
