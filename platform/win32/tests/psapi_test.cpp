// The process-status functions: this process, its modules in the loader's
// order with their names, and what another process gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "win32/errors.h"
#include "win32/handle.h"
#include "win32/module.h"
#include "win32/psapi.h"

namespace {

// The list is fetched in two calls: a null buffer of size 0 succeeds and answers the bytes needed,
// then a vector of that many handles is filled. The second answer must match the vector's size, so
// a module loaded between the calls would fail the test.
std::vector<HMODULE> Modules() {
  DWORD needed = 0;
  EXPECT_TRUE(EnumProcessModules(GetCurrentProcess(), nullptr, 0, &needed));
  std::vector<HMODULE> list(needed / sizeof(HMODULE));
  EXPECT_TRUE(EnumProcessModules(GetCurrentProcess(), list.data(), needed, &needed));
  EXPECT_EQ(needed, list.size() * sizeof(HMODULE));
  return list;
}

std::string BaseName(HMODULE module) {
  char name[260] = {};
  // The buffer starts zeroed, so if the call writes nothing the result is an empty text.
  GetModuleBaseNameA(GetCurrentProcess(), module, name, sizeof name);
  return name;
}

TEST(Psapi, TheProgramFirstThenItsModules) {
  const std::vector<HMODULE> before = Modules();
  ASSERT_GE(before.size(), 2u);
  EXPECT_EQ(before[0], GetModuleHandleA(nullptr));
  EXPECT_EQ(BaseName(before[0]), "win32_tests");
  char path[4096] = {}, image[4096] = {};
  EXPECT_GT(GetModuleFileNameExA(GetCurrentProcess(), before[0], path, sizeof path), 0u);
  EXPECT_GT(GetProcessImageFileNameA(GetCurrentProcess(), image, sizeof image), 0u);
  EXPECT_STREQ(path, image);
  EXPECT_EQ(std::count(before.begin(), before.end(), nullptr), 0);

  // A module loaded now is listed by the handle LoadLibrary answered.
  HMODULE module = LoadLibraryA("testmod");
  ASSERT_NE(module, nullptr);
  const std::vector<HMODULE> after = Modules();
  EXPECT_NE(std::find(after.begin(), after.end(), module), after.end());
  // The handle must be missing from the earlier list; otherwise finding it in the later one would
  // not show that loading added it.
  EXPECT_EQ(std::find(before.begin(), before.end(), module), before.end());
  EXPECT_EQ(BaseName(module), "testmod.so");
  FreeLibrary(module);

  // A short buffer takes the first modules and says what the list needs.
  HMODULE first[1] = {};
  DWORD needed = 0;
  EXPECT_TRUE(EnumProcessModules(GetCurrentProcess(), first, sizeof first, &needed));
  EXPECT_EQ(first[0], before[0]);
  EXPECT_GT(needed, sizeof first);
  char small[4] = {};
  // Four bytes hold three characters and the terminator, so "win32_tests" is cut to "win" and the
  // answer counts 3.
  EXPECT_EQ(GetModuleBaseNameA(GetCurrentProcess(), before[0], small, sizeof small), 3u);
  EXPECT_STREQ(small, "win");
}

TEST(Psapi, OnlyThisProcess) {
  DWORD ids[4] = {}, needed = 0;
  // There is room for four ids, but one DWORD is filled and needed answers 4 bytes.
  EXPECT_TRUE(EnumProcesses(ids, sizeof ids, &needed));
  EXPECT_EQ(needed, sizeof(DWORD));
  EXPECT_EQ(ids[0], GetCurrentProcessId());
  HMODULE modules[4];
  SetLastError(0);
  EXPECT_FALSE(EnumProcessModules(reinterpret_cast<HANDLE>(0x1234), modules, sizeof modules, &needed));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(Psapi, LoadedByName) {
  HMODULE psapi = LoadLibraryA("PSAPI.DLL");
  ASSERT_NE(psapi, nullptr);
  // The address looked up by name must equal the linked function, so both ways of calling reach
  // the same code.
  EXPECT_EQ(GetProcAddress(psapi, "EnumProcessModules"), reinterpret_cast<FARPROC>(&EnumProcessModules));
  EXPECT_NE(GetProcAddress(psapi, "GetProcessImageFileNameA"), nullptr);
  FreeLibrary(psapi);
}

}  // namespace
