// A test root of its own for each test: the library is installed below it,
// so that tests running at the same time never share a device.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "install.h"
#include "reply.h"

namespace scannertest {

class ScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root the test binary was given; each test makes its own below it.
    static const std::string base = [] {
      const char* v = std::getenv("VYX_ROOT");
      return std::string(v && *v ? v : "/tmp");
    }();
    base_ = base;
    std::string pattern = base + "/scan-XXXXXX";
    std::filesystem::create_directories(std::filesystem::path(pattern).parent_path());
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    root_ = buf.data();
    setenv("VYX_ROOT", root_.c_str(), 1);
    setenv("TMPDIR", root_.c_str(), 1);
  }
  void TearDown() override {
    lib_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    setenv("VYX_ROOT", base_.c_str(), 1);
  }

  // Installs the library for a model key and loads it.
  Library& install(const std::string& config, const std::string& name = "driver", const std::string& key = "t6100") {
    path_ = installScanner(key, name, config);
    lib_ = std::make_unique<Library>(path_);
    EXPECT_TRUE(lib_->loaded()) << path_;
    return *lib_;
  }

  // Opens the interface and begins a session.
  void openSession() {
    Reply open(lib_->call("<interfaceopen>\n\t<debug>\n\t\t<logging>off</logging>\n\t\t<logginglevel>1</logginglevel>\n"
                          "\t\t<imagesfromscanner>off</imagesfromscanner>\n\t\t<imagestoapp>off</imagestoapp>\n"
                          "\t</debug>\n\t<callername>qorb</callername>\n</interfaceopen>\n"));
    ASSERT_EQ(open.status(), "success") << open.text();
    Reply begin(lib_->call(kSessionBegin));
    ASSERT_EQ(begin.status(), "success");
  }

  std::string status(const std::string& body) { return Reply(lib_->call(body)).status(); }

 public:
  static constexpr const char* kSessionBegin =
      "<sessionbegin>\n\t<monitorbuttonevents>false</monitorbuttonevents>\n\t<language>auto</language>\n"
      "\t<ui>none</ui>\n\t<compressionallowed>true</compressionallowed>\n</sessionbegin>\n";

 protected:
  static std::string get(const std::string& id) { return "<get>\n\t<id>" + id + "</id>\n</get>\n"; }
  static std::string set(const std::string& id, const std::string& value) {
    return "<set>\n\t<id>" + id + "</id>\n\t<valuecurrent>" + value + "</valuecurrent>\n</set>\n";
  }

  std::string base_, root_, path_;
  std::unique_ptr<Library> lib_;
};

}  // namespace scannertest
