// The image-processing manager: rtpagemem2 bound by name, the page operations
// with and without the library, and the scan settings it keeps.
#include "sdklib/ipmanager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qorb/rtpagemem2.h"
#include "sdklib/debug.h"

namespace {

TEST(IPManagerPages, ControlLoadsPageMemoryAndPagesRoundTrip) {
  CIPManager manager(nullptr);
  EXPECT_FALSE(manager.IsLoaded());
  EXPECT_EQ(manager.GetEngineGeneration(), 1);
  EXPECT_FALSE(manager.IsReducedEngine());
  manager.Control(1);
  ASSERT_TRUE(manager.IsLoaded());
  ASSERT_EQ(manager.NewPage(), 0);
  ASSERT_NE(manager.GetPage(), 0);
  // A 1-bit page of 16 x 2 pixels at 300/1 dpi.
  const struct {
    int32_t tag;
    int32_t value;
  } tags[] = {{256, 16}, {257, 2}, {258, 1}, {277, 1}, {262, 0}, {282, VyxpRational(300, 1, 1)},
              {283, VyxpRational(300, 1, 1)}};
  for (const auto& t : tags) EXPECT_EQ(manager.SetPageTag(t.tag, t.value), 0) << t.tag;
  const unsigned char data[4] = {0xF0, 0x0F, 0xAA, 0x55};
  EXPECT_GE(manager.StorePageData(data, sizeof data), 0);
  EXPECT_EQ(manager.EndPage(), 0);
  for (const auto& t : tags) EXPECT_EQ(manager.GetPageTag(t.tag), t.value) << t.tag;
  EXPECT_EQ(manager.GetPageTag(305), 0) << "a tag the page lacks reads 0";
  int32_t height = 0;
  EXPECT_EQ(VyxpPageGet(manager.GetPage(), 257, &height), 0) << "the page is page memory's own";
  EXPECT_EQ(height, 2);
  manager.FreePage();
  EXPECT_NE(VyxpPageGet(manager.GetPage(), 257, &height), 0) << "freed";

  // The end of a scan keeps the library; action 0 forgets it; others do nothing.
  manager.Control(2);
  EXPECT_TRUE(manager.IsLoaded());
  manager.Control(7);
  EXPECT_TRUE(manager.IsLoaded());
  manager.Control(0);
  EXPECT_FALSE(manager.IsLoaded());
  manager.Control(3);
  EXPECT_TRUE(manager.IsLoaded());
}

TEST(IPManagerPages, ReducedEngineLoadsNothingAndAnswersNotLoaded) {
  CIPManager manager(nullptr);
  manager.SetReducedEngine(true);
  manager.Control(1);
  manager.Control(3);
  EXPECT_FALSE(manager.IsLoaded());
  EXPECT_EQ(manager.NewPage(), -1);
  EXPECT_EQ(manager.GetPageTag(256), -1);
  EXPECT_EQ(manager.SetPageTag(256, 16), 0);
  const unsigned char byte = 0;
  EXPECT_EQ(manager.StorePageData(&byte, 1), 0);
  EXPECT_EQ(manager.EndPage(), 0);
  manager.FreePage();
  EXPECT_EQ(manager.GetPage(), 0);
}

TEST(IPManagerPages, FailingPageCreationAnswersPageMemoryCode) {
  CIPManager manager(nullptr);
  manager.Control(1);
  ASSERT_TRUE(manager.IsLoaded());
  // Page memory's test switch makes the next creation fail, once.
  VyxpTestFailNext(10, VYXP_ERR_MEMORY);
  EXPECT_EQ(manager.NewPage(), VYXP_ERR_MEMORY);
  ASSERT_EQ(manager.NewPage(), 0);
  EXPECT_NE(manager.GetPage(), 0);
  manager.FreePage();
  // A result of 0 or more disarms it.
  VyxpTestFailNext(10, VYXP_ERR_MEMORY);
  VyxpTestFailNext(10, 0);
  EXPECT_EQ(manager.NewPage(), 0);
  manager.FreePage();
}

TEST(IPManagerSettings, TextsKeepCopiesOfNonEmptyTexts) {
  CIPManager manager(nullptr);
  struct Case {
    const char* text;
    const char* kept;
  };
  const Case cases[] = {{"Filter=Despeckle", "Filter=Despeckle"}, {"", nullptr}, {nullptr, nullptr}};
  for (const Case& c : cases) {
    std::string source = c.text != nullptr ? c.text : "";
    const char* text = c.text != nullptr ? source.c_str() : nullptr;
    manager.SetFilterText(text);
    manager.SetBarcodeText(text);
    manager.SetPatchText(false, text);
    if (!source.empty()) source[0] = 'X';  // the manager holds its own copy
    for (const char* held : {manager.GetFilterText(), manager.GetBarcodeText(), manager.GetPatchText()}) {
      if (c.kept == nullptr) {
        EXPECT_EQ(held, nullptr) << (c.text ? c.text : "(null)");
      } else {
        ASSERT_NE(held, nullptr);
        EXPECT_STREQ(held, c.kept);
        EXPECT_NE(held, text);
      }
    }
  }
  // Enabled with an empty text: no engine answers a default, so none is held.
  manager.SetPatchText(true, "Patch=T");
  EXPECT_STREQ(manager.GetPatchText(), "Patch=T");
  manager.SetPatchText(true, "");
  EXPECT_EQ(manager.GetPatchText(), nullptr);
}

TEST(IPManagerSettings, CleanupOptionsInOrder) {
  CIPManager manager(nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(manager.GetCleanupOptions()[i], 0);
  manager.SetCleanupOptions(1, 0, 2, 1, 97, 100, 70, 101);
  const int32_t expected[8] = {1, 0, 2, 1, 97, 100, 70, 101};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(manager.GetCleanupOptions()[i], expected[i]) << i;
}

TEST(IPManagerSettings, BarcodeTypesHold32AndTraceFurtherAdditions) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("ipmanager_trace_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string log = (folder / "trace.log").string();
  SDKDebugSetFile(log.c_str());

  CIPManager manager(nullptr);
  for (int32_t n = 1; n <= 33; ++n) manager.AddBarcodeType(100 + n);
  SDKDebugShutdown();
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove_all(folder);

  ASSERT_EQ(manager.GetBarcodeTypeCount(), 32);
  for (int32_t i = 0; i < 32; ++i) EXPECT_EQ(manager.GetBarcodeTypes()[i], 101 + i);
  EXPECT_NE(text.str().find("bar-code type 133 ignored"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("bar-code type 132"), std::string::npos) << "only the 33rd is refused";

  manager.ClearBarcodeTypes();
  EXPECT_EQ(manager.GetBarcodeTypeCount(), 0);
  manager.AddBarcodeType(5);
  EXPECT_EQ(manager.GetBarcodeTypeCount(), 1);
  EXPECT_EQ(manager.GetBarcodeTypes()[0], 5);
}

}  // namespace
