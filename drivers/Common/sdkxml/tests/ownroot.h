// A root folder of its own for each test (the mapped Windows folders live
// below it, and TMPDIR names it), so that tests running side by side never
// share installed libraries or files. The test's end removes the folder and
// gives VYX_ROOT, TMPDIR and the working folder (which a file dialog the test
// drives changes, as on Windows) back what they were before, so that no later
// test of the process works in a removed folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "install.h"

class OwnRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const std::string base = [] {
      const char* v = std::getenv("VYX_ROOT");
      return std::string(v && *v ? v : "/tmp");
    }();
    base_ = base;
    std::filesystem::create_directories(base_);
    std::string pattern = base_ + "/sdkxml-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    root_ = buf.data();
    const char* temp = std::getenv("TMPDIR");
    tempBefore_ = temp ? std::optional<std::string>(temp) : std::nullopt;
    std::error_code ec;
    workBefore_ = std::filesystem::current_path(ec);
    moved_ = true;
    setenv("VYX_ROOT", root_.c_str(), 1);
    setenv("TMPDIR", root_.c_str(), 1);
  }
  void TearDown() override {
    // A set-up that failed before the move changed nothing to give back.
    if (!moved_) return;
    std::error_code ec;
    if (!workBefore_.empty()) std::filesystem::current_path(workBefore_, ec);
    std::filesystem::remove_all(root_, ec);
    setenv("VYX_ROOT", base_.c_str(), 1);
    if (tempBefore_)
      setenv("TMPDIR", tempBefore_->c_str(), 1);
    else
      unsetenv("TMPDIR");
    moved_ = false;
  }
  // Installs a test library of the tests' build as
  // "<system>\varnu\wmq_<model>\lib\<name>"; answers its path.
  std::string InstallTestLib(const char* testlib, const char* name, const char* model = "test") {
    std::filesystem::path folder =
        std::filesystem::path(scannertest::systemFolder()) / "varnu" / (std::string("wmq_") + model) / "lib";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(std::string(SDKXML_TESTLIBS) + "/" + testlib + ".so", folder / name,
                               std::filesystem::copy_options::overwrite_existing);
    return (folder / name).string();
  }
  std::string root_;

 private:
  std::string base_;
  std::optional<std::string> tempBefore_;
  std::filesystem::path workBefore_;
  bool moved_ = false;
};
