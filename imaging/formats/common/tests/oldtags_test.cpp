// A format library with a tag library too old for it (version 51.179): this
// program loads the old tag library from its own folder before anything
// else, so the format library binds to it and finds it by name.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "qorb/rttags.h"
#include "qorb/vyxif.h"
#include "win32/module.h"
#include "win32/msgbox.h"

namespace {

const std::string kOldTagsDir = VYXFMT_OLDTAGS_DIR;
const std::string kOldTagsFormats = VYXFMT_TEST_DIR;

const std::string kOldVersionMessage =
    "Couldn't load file driver for Test Raw (*.TRW) files.\n"
    "It requires a VYXTIFF library of version 51.180 or newer.\n"
    "The loaded version of VYXTIFF is version 51.179.\n"
    "You may receive this warning for other file drivers also.";

template <typename P>
P oldTagsBind(HMODULE module, const char* name) {
  return reinterpret_cast<P>(GetProcAddress(module, name));
}

TEST(OldTagLibrary, FormatLibrariesDeclineIt) {
  // The tag library is found by name in the modules folder: here, the old one.
  setenv("VYX_MODULE_DIR", kOldTagsDir.c_str(), 1);
  HMODULE tags = LoadLibraryA("rttags");
  ASSERT_NE(tags, nullptr);
  char path[260] = {};
  ASSERT_GT(GetModuleFileNameA(tags, path, sizeof path), 0u);
  ASSERT_EQ(std::string(path).rfind(kOldTagsDir, 0), 0u) << path;
  win32::resetMessageBoxes();

  // The format library's own exports: GetFormatCount answers 0 after the
  // warning, GetFormatName the version error, each check with its message.
  HMODULE format = LoadLibraryA((kOldTagsFormats + "/fmttest.so").c_str());
  ASSERT_NE(format, nullptr);
  auto setupEx = oldTagsBind<VyxIFSetupExProc>(format, "VyxIFSetupEx");
  ASSERT_NE(setupEx, nullptr);
  VyxIFFuncs t{};
  int32_t id = 0;
  ASSERT_EQ(setupEx(&id, &t, VYX_IF_VERSION), 0);
  int16_t count = -1;
  EXPECT_EQ(t.GetFormatCount(0, 0, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(t.GetFormatName(0, 0, 0, 0, 0), VYX_ERR_TAGLIBVERSION);
  EXPECT_EQ(t.GetFormatNameW(0, 0, 0, 0, 0), VYX_ERR_TAGLIBVERSION);
  auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 3u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.text, kOldVersionMessage);
    EXPECT_EQ(box.caption, "Can't load file driver");
  }

  // Through the format manager: the library is not taken and no document
  // can be made or opened with it.
  auto listCreate = oldTagsBind<decltype(&VyxtListCreate)>(tags, "VyxtListCreate");
  auto listFill = oldTagsBind<decltype(&VyxtListFill)>(tags, "VyxtListFill");
  auto libraryCount = oldTagsBind<decltype(&VyxtListLibraryCount)>(tags, "VyxtListLibraryCount");
  auto docCreate = oldTagsBind<decltype(&VyxtDocCreate)>(tags, "VyxtDocCreate");
  auto listFree = oldTagsBind<decltype(&VyxtListFree)>(tags, "VyxtListFree");
  ASSERT_TRUE(listCreate && listFill && libraryCount && docCreate && listFree);
  win32::resetMessageBoxes();
  int32_t list = 0;
  ASSERT_EQ(listCreate(&list), 0);
  EXPECT_EQ(listFill(list, (kOldTagsFormats + "/*").c_str()), 0);
  int32_t libraries = -1;
  EXPECT_EQ(libraryCount(list, &libraries), 0);
  EXPECT_EQ(libraries, 0);
  int32_t doc = -1;
  EXPECT_EQ(docCreate(&doc, list), VYX_ERR_NOTFOUND);
  EXPECT_EQ(doc, 0);
  boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 1u) << "the manager asked once";
  EXPECT_EQ(boxes[0].text, kOldVersionMessage);
  EXPECT_EQ(listFree(list), 0);
  FreeLibrary(format);
  FreeLibrary(tags);
}

}  // namespace
