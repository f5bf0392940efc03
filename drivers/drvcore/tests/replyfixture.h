// Reply texts for the reply-handler tests of drvcore, and a driver object
// of the test's own over the keyword dictionary (its XML device binds it).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "drvcore/driver.h"
#include "ownroot.h"
#include "sdkxml/dictionary.h"

namespace replytest {

// A leaf element.
inline std::string E(const std::string& name, const std::string& text) {
  return "<" + name + ">" + text + "</" + name + ">";
}

// A reply of the scanner: the task element with its status, then the body.
inline std::string Reply(const std::string& body, const char* status = "success") {
  return "<task bytes='00000000000000000000' id='00000000000000000001' reply='00000000000000000000'>\n"
         "\t<reportstatus>\n\t\t<status>" +
         std::string(status) + "</status>\n\t</reportstatus>\n" + body + "\n</task>\n";
}

}  // namespace replytest

// Each test has a root of its own and a fresh driver object.
class ReplyTest : public OwnRootTest {
 protected:
  void SetUp() override {
    OwnRootTest::SetUp();
    ASSERT_NO_FATAL_FAILURE();
    driver_ = std::make_unique<SDK_DRIVERC>();
    ASSERT_TRUE(CDictionary::IsLoaded()) << "the keyword dictionary is needed";
  }
  void TearDown() override {
    driver_.reset();
    OwnRootTest::TearDown();
  }
  uint32_t* Record() { return driver_->_capabilitydata; }

  std::unique_ptr<SDK_DRIVERC> driver_;
};
