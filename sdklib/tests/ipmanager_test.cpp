// The image-processing manager: rtpagemem2 bound by name, the page operations
// with and without the library, and the scan settings it keeps.
#include "sdklib/ipmanager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ipfake.h"
#include "sdklib/ipobjects.h"
#include "qorb/rtdispatch.h"
#include "qorb/rtpagemem2.h"
#include "sdklib/debug.h"
#include "win32/com.h"
#include "win32/utf.h"

namespace {

// One page goes through its whole life here: the library is bound, the page is created, tagged,
// filled, ended, read back and freed. EndPage comes before the tags are read, and FreePage comes
// last because the direct read through VyxpPageGet needs a live handle.
TEST(IPManagerPages, ControlLoadsPageMemoryAndPagesRoundTrip) {
  CIPManager manager(nullptr);
  // A fresh manager has bound nothing, and its generation is 1 without a call to
  // SetEngineGeneration.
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
    // The two resolutions are passed as packed int32 values, so the read-back loop can compare
    // them with the same equality as the plain numbers.
    int32_t value;
  } tags[] = {{256, 16}, {257, 2}, {258, 1}, {277, 1}, {262, 0}, {282, VyxpRational(300, 1, 1)},
              {283, VyxpRational(300, 1, 1)}};
  for (const auto& t : tags) EXPECT_EQ(manager.SetPageTag(t.tag, t.value), 0) << t.tag;
  // 16 pixels of 1 bit are 2 bytes a row, and 2 rows make these 4 bytes.
  const unsigned char data[4] = {0xF0, 0x0F, 0xAA, 0x55};
  EXPECT_GE(manager.StorePageData(data, sizeof data), 0);
  EXPECT_EQ(manager.EndPage(), 0);
  for (const auto& t : tags) EXPECT_EQ(manager.GetPageTag(t.tag), t.value) << t.tag;
  EXPECT_EQ(manager.GetPageTag(305), 0) << "a tag the page lacks reads 0";
  int32_t height = 0;
  // Asking the library directly with the handle from GetPage shows that the manager hands out the
  // library's own handle and not a number of its own.
  EXPECT_EQ(VyxpPageGet(manager.GetPage(), 257, &height), 0) << "the page is page memory's own";
  EXPECT_EQ(height, 2);
  manager.FreePage();
  // Just an error code is required here, whatever GetPage returns after the page is freed.
  EXPECT_NE(VyxpPageGet(manager.GetPage(), 257, &height), 0) << "freed";

  // The end of a scan keeps the library; action 0 forgets it; others do nothing.
  manager.Control(2);
  EXPECT_TRUE(manager.IsLoaded());
  manager.Control(7);
  EXPECT_TRUE(manager.IsLoaded());
  manager.Control(0);
  EXPECT_FALSE(manager.IsLoaded());
  // Action 3 loads as action 1 does, here on a manager whose library was forgotten a moment
  // earlier, so forgetting is not final.
  manager.Control(3);
  EXPECT_TRUE(manager.IsLoaded());
}

// The reduced setting must be in place before Control, since loading happens there. Afterwards
// both loading actions, 1 and 3, leave the manager unbound.
TEST(IPManagerPages, ReducedEngineLoadsNothingAndAnswersNotLoaded) {
  CIPManager manager(nullptr);
  manager.SetReducedEngine(true);
  manager.Control(1);
  manager.Control(3);
  EXPECT_FALSE(manager.IsLoaded());
  // Creating a page and reading a tag answer -1, which a caller can tell from the 0 that a loaded
  // manager returns for a tag the page lacks.
  EXPECT_EQ(manager.NewPage(), -1);
  EXPECT_EQ(manager.GetPageTag(256), -1);
  // The writing calls answer 0 without a library, so code that stores a page and checks for errors
  // goes on as if it had worked; NewPage is the call that reveals the missing library.
  EXPECT_EQ(manager.SetPageTag(256, 16), 0);
  const unsigned char byte = 0;
  EXPECT_EQ(manager.StorePageData(&byte, 1), 0);
  EXPECT_EQ(manager.EndPage(), 0);
  manager.FreePage();
  EXPECT_EQ(manager.GetPage(), 0);
}

// The manager passes the library's error code through unchanged, so a caller can tell a failed
// creation from the -1 of an unbound library.
TEST(IPManagerPages, FailingPageCreationAnswersPageMemoryCode) {
  CIPManager manager(nullptr);
  manager.Control(1);
  ASSERT_TRUE(manager.IsLoaded());
  // Page memory's test switch makes the next creation fail, once.
  VyxpTestFailNext(10, VYXP_ERR_MEMORY);
  EXPECT_EQ(manager.NewPage(), VYXP_ERR_MEMORY);
  // The second creation succeeds on the same manager: a failure leaves nothing behind that blocks
  // the next page.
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
    // The text is put in a local string so that the test can overwrite the buffer after the
    // setters have seen it.
    std::string source = c.text != nullptr ? c.text : "";
    // Null stays null here, so the empty text and the null pointer reach the setters as two
    // separate inputs.
    const char* text = c.text != nullptr ? source.c_str() : nullptr;
    manager.SetFilterText(text);
    manager.SetBarcodeText(text);
    manager.SetPatchText(false, text);
    if (!source.empty()) source[0] = 'X';  // the manager holds its own copy
    for (const char* held : {manager.GetFilterText(), manager.GetBarcodeText(), manager.GetPatchText()}) {
      if (c.kept == nullptr) {
        // The manager still holds "Filter=Despeckle" from the first case when the empty text
        // arrives, so this also proves that an empty text clears an earlier one.
        EXPECT_EQ(held, nullptr) << (c.text ? c.text : "(null)");
      } else {
        ASSERT_NE(held, nullptr);
        EXPECT_STREQ(held, c.kept);
        EXPECT_NE(held, text);
      }
    }
  }
  // With the first argument true a text of the caller's own is still kept as given; the engine's
  // default is for empty and null texts.
  manager.SetPatchText(true, "Patch=T");
  EXPECT_STREQ(manager.GetPatchText(), "Patch=T");
}

TEST(IPManagerSettings, CleanupOptionsInOrder) {
  CIPManager manager(nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(manager.GetCleanupOptions()[i], 0);
  manager.SetCleanupOptions(1, 0, 2, 1, 97, 100, 70, 101);
  // The getter returns the eight values in the order of the setter's arguments, which lets callers
  // index them by position.
  const int32_t expected[8] = {1, 0, 2, 1, 97, 100, 70, 101};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(manager.GetCleanupOptions()[i], expected[i]) << i;
}

TEST(IPManagerSettings, BarcodeTypesHold32AndTraceFurtherAdditions) {
  // The process id in the folder name keeps test processes running at the same time from sharing
  // one trace file.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("ipmanager_trace_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string log = (folder / "trace.log").string();
  SDKDebugSetFile(log.c_str());

  CIPManager manager(nullptr);
  // The types added are 101 to 133: number 32 is 132 and fills the last place, number 33 is 133
  // and finds none.
  for (int32_t n = 1; n <= 33; ++n) manager.AddBarcodeType(100 + n);
  // The trace is shut down before the file is opened for reading, and the folder is removed only
  // once the text is in memory.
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
  // After clearing, the next type goes to index 0 again, so a full list becomes usable once more.
  manager.AddBarcodeType(5);
  EXPECT_EQ(manager.GetBarcodeTypeCount(), 1);
  EXPECT_EQ(manager.GetBarcodeTypes()[0], 5);
}

// --- The engine half ---------------------------------------------------------------------------

// COM on the test thread, the engine's settings reset, and its record of
// the pipelines run kept.
class IPManagerEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    // CoInitialize answers S_FALSE when the thread is already initialised, so requiring S_OK also
    // shows that no earlier test left COM open.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ipengine::testKeepPipelines(true);
  }
  void TearDown() override {
    ipengine::testReset();
    // Some tests end with creation still set to fail; S_OK lifts that here, so the next test finds
    // a working engine.
    win32::comFailCreation(S_OK);
    CoUninitialize();
  }
  // The pipeline's text as the engine exports it; "(none)" for no pipeline.
  static std::string Text(IIPPipeline* pipeline) {
    // "(none)" keeps a null pipeline apart from one without operations, which exports an empty
    // text. Tests rely on that difference.
    if (!pipeline) return "(none)";
    BSTR text = nullptr;
    EXPECT_EQ(pipeline->Export(&text), S_OK);
    const std::string narrow = win32::toUtf8(std::u16string_view(text, SysStringLen(text)));
    SysFreeString(text);
    // The reference returned by the Build methods is given up here, so a pipeline passed to Text
    // must not be used afterwards.
    pipeline->Release();
    return narrow;
  }
  CIPManager manager{nullptr};
};

TEST_F(IPManagerEngine, PatchTextDefaultsToTheEnginesAndNoneWithoutIt) {
  // An empty text with the first argument true asks for the default, which is read from the engine
  // and therefore needs COM running.
  manager.SetPatchText(true, "");
  ASSERT_NE(manager.GetPatchText(), nullptr);
  EXPECT_STREQ(manager.GetPatchText(), "Types=12346T");
  manager.SetPatchText(false, nullptr);
  EXPECT_EQ(manager.GetPatchText(), nullptr) << "not enabled: no default";
  manager.SetPatchText(true, "Types=2");
  EXPECT_STREQ(manager.GetPatchText(), "Types=2");

  // The failure stays in force until it is set back to S_OK. It must be lifted before the pipeline
  // is built below, because building without an engine raises an error.
  win32::comFailCreation(REGDB_E_CLASSNOTREG);
  manager.SetPatchText(true, nullptr);
  EXPECT_EQ(manager.GetPatchText(), nullptr);
  win32::comFailCreation(S_OK);
  EXPECT_EQ(Text(manager.BuildDetectionPipeline()), "") << "no patch operation without a text";
}

TEST_F(IPManagerEngine, DetectionPipelines) {
  struct Case {
    const char* what;
    const char* barcode;
    const char* patch;
    int32_t generation;
    // The expected export has one line for each operation, in the order in which they run.
    std::string text;
  } cases[] = {
      {"neither text: no operation", nullptr, nullptr, 1, ""},
      {"the older bar-code operation", "Symbologies=4 Orientation=3", nullptr, 1,
       "Barcode1 Symbologies=4 Orientation=3 DecodeSymbol=1 Mode=1\n"},
      {"the newer one for generation 2, then patch codes", "Symbologies=4", "Types=2T", 2,
       "Barcode Symbologies=4 DecodeSymbol=1 Mode=1\nPatchcode Types=2T\n"},
      {"patch codes alone", nullptr, "Types=3", 2, "Patchcode Types=3\n"},
  };
  // The manager is shared by the cases, so each one sets both texts and the generation. Null
  // clears what the case before left, and false keeps the patch text from falling back to the
  // default.
  for (const Case& c : cases) {
    manager.SetBarcodeText(c.barcode);
    manager.SetPatchText(false, c.patch);
    manager.SetEngineGeneration(c.generation);
    EXPECT_EQ(Text(manager.BuildDetectionPipeline()), c.text) << c.what;
  }

  // A text the operation refuses raises its COM error; no engine, E_POINTER.
  manager.SetBarcodeText("Nonsense=1");
  manager.SetPatchText(false, nullptr);
  try {
    // Generation 2 is still set from the last case, so the newer bar-code operation is the one
    // that gets the bad text.
    manager.BuildDetectionPipeline();
    ADD_FAILURE() << "a refused parameter text";
  } catch (const _com_error& e) {
    // Any failing code will do here, since it comes from the operation; for a missing engine the
    // exact code is checked.
    EXPECT_TRUE(FAILED(e.Error()));
  }
  win32::comFailCreation(REGDB_E_CLASSNOTREG);
  try {
    manager.BuildDetectionPipeline();
    ADD_FAILURE() << "no engine";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_POINTER);
  }
}

TEST_F(IPManagerEngine, CleanupPipelines) {
  struct Case {
    const char* what;
    // Fill 0 exports as 16777215 (0xFFFFFF) and fill 5 as 0. Directions 0, 1 and 2 export as 2, 1
    // and 3, while 5 adds no Direction at all.
    int32_t deskew, fill, direction, border;
    bool withoutFilterText;
    std::string text;
  } cases[] = {
      {"the filter text alone", 0, 0, 0, 0, false, "Skeleton\nDilation Direction=1\n"},
      {"clean-up leaves the filter text out", 0, 0, 0, 0, true, ""},
      {"deskew first, then black-border removal, then the filter text", 1, 0, 0, 1, false,
       "Deskew Enable=1 FillColor=16777215 Direction=2\n"
       "BlackBorderRemoval Mode=0 ColorThreshold=97 GreyThreshold=70 ColorContrast=100 GreyContrast=65535\n"
       "Skeleton\nDilation Direction=1\n"},
      {"deskew direction 1, a fill colour", 1, 5, 1, 0, true, "Deskew Enable=1 FillColor=0 Direction=1\n"},
      {"deskew direction 2", 1, 0, 2, 0, true, "Deskew Enable=1 FillColor=16777215 Direction=3\n"},
      {"deskew direction 5: no direction call", 1, 0, 5, 0, true, "Deskew Enable=1 FillColor=16777215\n"},
      {"black-border removal alone goes first", 0, 0, 0, 1, false,
       "BlackBorderRemoval Mode=0 ColorThreshold=97 GreyThreshold=70 ColorContrast=100 GreyContrast=65535\n"
       "Skeleton\nDilation Direction=1\n"},
  };
  // The filter text is set once for all cases. Leaving it out of one pipeline does not erase it:
  // the second case omits it and the third has it again.
  manager.SetFilterText("Skeleton\nDilation Direction=1\n");
  for (const Case& c : cases) {
    // The grey contrast -1 is sent as its low 16 bits.
    manager.SetCleanupOptions(c.deskew, c.fill, c.direction, c.border, 97, 100, 70, -1);
    // The four numbers after the border switch come out as colour threshold 97, colour contrast
    // 100, grey threshold 70 and grey contrast, where -1 & 0xFFFF gives 65535.
    EXPECT_EQ(Text(manager.BuildCleanupPipeline(c.withoutFilterText)), c.text) << c.what;
  }

  // A filter text the engine refuses is left out; no engine, no pipeline.
  manager.SetFilterText("NoSuchOperation\n");
  manager.SetCleanupOptions(1, 0, 0, 0, 97, 100, 70, 100);
  // Unlike a refused bar-code text, which raises an error, a refused filter text costs only its
  // own operations; the deskew before it stays.
  EXPECT_EQ(Text(manager.BuildCleanupPipeline(false)), "Deskew Enable=1 FillColor=16777215 Direction=2\n");
  win32::comFailCreation(REGDB_E_CLASSNOTREG);
  // Without an engine this method returns null, whereas BuildDetectionPipeline throws E_POINTER,
  // so callers have to handle the two differently.
  EXPECT_EQ(manager.BuildCleanupPipeline(false), nullptr);
}

// The messages a module receives, one line each.
std::vector<std::string> gModuleLines;

// Each message becomes a text line, so order and content compare in one step. The tag is the low
// 16 bits of p1 and p2 is its value or a string pointer: tag 1731 with 5 gives "801 1731=5". A
// string is copied at once, so its pointer need not outlive the call.
int32_t RecordingModule(intptr_t /*value*/, uint32_t message, intptr_t p1, intptr_t p2) {
  std::string line = std::to_string(message);
  if (message == VYX_TAG_SET_LONG) line += " " + std::to_string(p1 & 0xFFFF) + "=" + std::to_string(p2);
  if (message == VYX_TAG_SET_ASCII)
    line += " " + std::to_string(p1 & 0xFFFF) + "=" + (p2 ? reinterpret_cast<const char*>(p2) : "(null)");
  gModuleLines.push_back(line);
  return 0;
}

TEST_F(IPManagerEngine, DetectionResultsSentThroughAModuleRecord) {
  // A page to run on.
  manager.Control(1);
  ASSERT_EQ(manager.NewPage(), 0);
  for (auto [tag, value] : {std::pair{256, 16}, {257, 2}, {258, 1}, {277, 1}, {262, 0}, {259, 1}})
    manager.SetPageTag(tag, value);
  const unsigned char data[4] = {0xF0, 0x0F, 0xAA, 0x55};
  manager.StorePageData(data, sizeof data);
  ASSERT_EQ(manager.EndPage(), 0);
  // Null with true takes the engine's default patch text, which gives the pipeline its one
  // operation.
  manager.SetPatchText(true, nullptr);
  win32::ComPtr<IIPPipeline> pipeline;
  *pipeline.out() = manager.BuildDetectionPipeline();
  ASSERT_TRUE(pipeline);

  struct Case {
    const char* what;
    iptest::ItemsC items;
    std::vector<std::string> lines;
  };
  std::vector<Case> cases;
  cases.push_back({"nothing found", {}, {}});
  // A patch starts with four zero coordinates, with 1734 sent before 1733, then the type, the text
  // and the closing 1585.
  cases.push_back({"a patch 2", {}, {"801 1731=0", "801 1732=0", "801 1734=0", "801 1733=0", "801 1730=9",
                                      "800 1735=PATCH2", "1585"}});
  cases.back().items.Patch(u"2");
  // After the complete group for T, the empty text and the 4 together add just four zeros: no
  // type, no text and no 1585.
  cases.push_back({"patches: T by a name in capitals; 4 and an empty text", {},
                   {"801 1731=0", "801 1732=0", "801 1734=0", "801 1733=0", "801 1730=11", "800 1735=PATCHT",
                    "1585", "801 1731=0", "801 1732=0", "801 1734=0", "801 1733=0"}});
  cases.back().items.Patch(u"T", u"PATCHCODE").Patch(u"").Patch(u"4");
  // Bar codes send the type and text before the coordinates. The second has type 0, so 1730 is
  // left out, and its empty text arrives as a null pointer. The name in capitals is ignored here,
  // though it is accepted for patches.
  cases.push_back({"bar codes: a Code 39, a QR Code without 1730, a name of another case ignored", {},
                   {"801 1730=3", "800 1735=AB-39", "801 1731=1", "801 1732=2", "801 1733=3", "801 1734=4", "1585",
                    "800 1735=(null)", "801 1731=5", "801 1732=6", "801 1733=7", "801 1734=8", "1585"}});
  cases.back()
      .items.Barcode(u"AB-39", kBarcodeCode39, 1, 2, 3, 4)
      .Barcode(u"", 0, 5, 6, 7, 8)
      .Barcode(u"x", kBarcodeCode39, 0, 0, 0, 0, u"BARCODE");
  VyxModuleStruct module{&RecordingModule, 0};
  for (const Case& c : cases) {
    // The items have to be set before Run, because the run's output is what the results are read
    // from.
    c.items.Answer();
    IPPageImageC input;
    IPAttachPage(manager.GetPage(), input);
    win32::ComPtr<IIPImage> output;
    ASSERT_EQ(pipeline->Run(input.image.get(), output.out()), S_OK);
    // Clearing just before the call leaves only the messages of this read in the comparison.
    gModuleLines.clear();
    manager.ReadDetectionResults(output.get(), module);
    EXPECT_EQ(gModuleLines, c.lines) << c.what;
  }
  // The page is freed after the loop, when the images attached to it have gone out of scope.
  manager.FreePage();
}

}  // namespace
