// A program that does not link the engine creates its classes: the COM
// stand-in's class table loads the module, whose load registers them.
#include <gtest/gtest.h>

#include "win32/com.h"
#include "win32/module.h"

namespace {

#define COM_SERVER_CLASS(module, name, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
  const CLSID k##name = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};
#include "win32/comservers.def"
#undef COM_SERVER_CLASS

const IID kPipelineInterface = {0x5348BCE3, 0x3A7E, 0x4A6A, {0xAE, 0x03, 0x41, 0x05, 0xC6, 0xBA, 0x0D, 0x66}};

TEST(ClassTable, LoadsTheModuleOfAClassWithoutAFactory) {
  ASSERT_EQ(GetModuleHandleA("ipengine"), nullptr) << "this program must not link the engine";
  void* p = nullptr;
  // Without COM nothing is loaded.
  EXPECT_EQ(CoCreateInstance(kIPPipeline, nullptr, CLSCTX_ALL, kPipelineInterface, &p), CO_E_NOTINITIALIZED);
  EXPECT_EQ(GetModuleHandleA("ipengine"), nullptr);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  // Made to read as not installed, the class table is not consulted either.
  win32::comFailCreation(REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(kIPPipeline, nullptr, CLSCTX_ALL, kPipelineInterface, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(GetModuleHandleA("ipengine"), nullptr);
  win32::comFailCreation(S_OK);
  ASSERT_EQ(CoCreateInstance(kIPPipeline, nullptr, CLSCTX_ALL, kPipelineInterface, &p), S_OK);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(GetModuleHandleA("ipengine"), nullptr);
  static_cast<IUnknown*>(p)->Release();
  // A class outside the table is still not registered.
  const CLSID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_ALL, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  CoUninitialize();
}

}  // namespace
