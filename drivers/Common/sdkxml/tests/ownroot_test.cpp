// The tests' own root folder: a test's end gives the process back the
// temporary folder it had, set or not, and the working folder it had, and
// removes the test's folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "ownroot.h"

namespace {

// Runs the fixture's set-up and end by hand around nothing.
class OneTest : public OwnRootTest {
 public:
  void TestBody() override {}
  using OwnRootTest::SetUp;
  using OwnRootTest::TearDown;
  using OwnRootTest::root_;
};

std::optional<std::string> Temp() {
  const char* v = std::getenv("TMPDIR");
  return v ? std::optional<std::string>(v) : std::nullopt;
}

TEST(OwnRoot, TheEndGivesBackTheTemporaryAndTheWorkingFolder) {
  const std::optional<std::string> outer = Temp();
  const std::string elsewhere = std::filesystem::current_path().string();
  for (const std::optional<std::string>& before : {std::optional<std::string>(elsewhere), std::optional<std::string>()}) {
    if (before)
      setenv("TMPDIR", before->c_str(), 1);
    else
      unsetenv("TMPDIR");
    OneTest test;
    test.SetUp();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Temp(), test.root_) << "the test's temporary files go to its own folder";
    EXPECT_TRUE(std::filesystem::is_directory(test.root_));
    // The test works in its own folder, as a file dialog it drives leaves it.
    std::filesystem::current_path(test.root_);
    test.TearDown();
    EXPECT_EQ(Temp(), before) << (before ? *before : "(unset)");
    EXPECT_EQ(std::filesystem::current_path().string(), elsewhere);
    EXPECT_FALSE(std::filesystem::exists(test.root_));
  }
  if (outer)
    setenv("TMPDIR", outer->c_str(), 1);
  else
    unsetenv("TMPDIR");
}

}  // namespace
