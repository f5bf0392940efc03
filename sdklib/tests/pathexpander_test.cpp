// Bracketed special folder names in paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "sdklib/pathexpander.h"
#include "win32/com.h"
#include "win32/utf.h"

namespace {

// The shell allocates the wide string and the caller must free it, so it is converted into a
// string of its own before CoTaskMemFree. Expected paths come from live calls, not literals, and
// so follow the current root.
std::string Known(const KNOWNFOLDERID& id) {
  PWSTR wide = nullptr;
  EXPECT_EQ(SHGetKnownFolderPath(id, 0, nullptr, &wide), S_OK);
  std::string path = win32::toUtf8(win32::wideView(wide));
  CoTaskMemFree(wide);
  return path;
}

std::string Windows() {
  char folder[260] = {};
  GetWindowsDirectoryA(folder, sizeof folder);
  return folder;
}

// Lookup ignores case, and only the first name is replaced: "[desktop][documents]" keeps
// "[documents]" as text. An unknown name or a missing closing bracket leaves the input as it was.
TEST(PathExpander, ExpandsTheFirstBracketedName) {
  SDKPathExpanderC expander;
  const std::string desktop = Known(FOLDERID_Desktop);
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"[desktop]\\trace.log", desktop + "\\trace.log"},
      {"[Desktop]\\trace.log", desktop + "\\trace.log"},
      {"x[DESKTOP]y", "x" + desktop + "y"},
      {"[vyxhome]\\qorb.log", Windows() + "\\vyxhome\\qorb.log"},
      {"[windir]", Known(FOLDERID_Windows)},
      {"[appdata]", Known(FOLDERID_RoamingAppData)},
      {"[desktop][documents]", desktop + "[documents]"},
      {"[desktop", "[desktop"},
      {"[nosuch]\\x.log", "[nosuch]\\x.log"},
      {"plain\\path.log", "plain\\path.log"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(expander.Expand(c.text), c.expected) << c.text;
}

// One expander serves both halves, so Reload has to refill the tables that DeleteTables emptied.
TEST(PathExpander, DeletedTablesExpandNothingUntilReload) {
  SDKPathExpanderC expander;
  expander.DeleteTables();
  EXPECT_EQ(expander.Expand("[desktop]\\a"), "[desktop]\\a");
  expander.Reload();
  EXPECT_EQ(expander.Expand("[desktop]\\a"), Known(FOLDERID_Desktop) + "\\a");
}

// Folders are asked on each expansion; the root decides where they are.
class PathExpanderRoot : public ::testing::Test {
 protected:
  // The value is copied into a string because a later setenv may invalidate the pointer from
  // getenv.
  void SetUp() override {
    const char* root = std::getenv("VYX_ROOT");
    saved = root ? root : "";
  }
  void TearDown() override { setenv("VYX_ROOT", saved.c_str(), 1); }
  std::string saved;
};

TEST_F(PathExpanderRoot, WideFolderNamesBecomeUtf8) {
  const std::string root = saved + "/r\xC3\xA9sum\xC3\xA9";
  std::filesystem::create_directories(root);
  setenv("VYX_ROOT", root.c_str(), 1);
  SDKPathExpanderC expander;
  const std::string expanded = expander.Expand("[windows]\\a.log");
  // rfind with position 0 finds root only at the very start, so this is a prefix test.
  EXPECT_EQ(expanded.rfind(root, 0), 0u) << expanded;
  EXPECT_NE(expanded.find("r\xC3\xA9sum\xC3\xA9"), std::string::npos);
}

// Only the first "WINDOWS" changes: "/WINDOWS-root/WINDOWS" becomes "/Windows-root/WINDOWS", and
// the last part keeps its capitals.
TEST_F(PathExpanderRoot, WindowsInCapitalsBecomesMixedCase) {
  const std::string root = saved + "/WINDOWS-root/WINDOWS";
  std::filesystem::create_directories(root);
  setenv("VYX_ROOT", root.c_str(), 1);
  SDKPathExpanderC expander;
  const std::string expanded = expander.Expand("[system]");
  EXPECT_NE(expanded.find("/Windows-root/WINDOWS"), std::string::npos) << expanded;
  EXPECT_EQ(expanded.find("/WINDOWS-root"), std::string::npos) << expanded;
}

}  // namespace
