// An XML device whose pass-through records every task handed to it, and
// answers a scripted error for chosen tasks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sdkxml/xmldevice.h"

class RecordingDevice : public SDKXmlDeviceC {
 public:
  struct Task {
    std::string bytes;  // the whole command block
    uint32_t flags;
  };
  void ExecuteCdb(const void* command, uint32_t length, void* data, uint32_t dataLength, uint32_t flags) override {
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(dataLength, 0u);
    tasks.push_back({std::string(static_cast<const char*>(command), length), flags});
    if (answer) {
      const int32_t code = answer(tasks.back().bytes);
      if (code) throw code;
    }
  }
  // The body of task i: the text between the header line and "</task>".
  std::string Body(size_t i) const {
    const std::string& t = tasks.at(i).bytes;
    const size_t start = t.find('\n') + 1;
    return t.substr(start, t.rfind("</task>\n") - start);
  }
  std::vector<Task> tasks;
  // The error a task answers (0: none).
  std::function<int32_t(const std::string& task)> answer;
};
