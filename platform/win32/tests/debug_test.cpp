// Debug output: the capture sink, the stderr switch and the no-op calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "win32/debug.h"

namespace {

TEST(DebugOutput, SinkReceivesNarrowAndWideTexts) {
  std::vector<std::string> seen;
  // The sink holds a reference to the local vector, so the previous one must be back in place
  // before the test returns.
  auto previous = win32::setDebugOutputSink([&](std::string_view text) { seen.emplace_back(text); });
  OutputDebugStringA("narrow\n");
  OutputDebugStringW(u"wide \u00e9\n");
  OutputDebugStringA(nullptr);
  win32::setDebugOutputSink(std::move(previous));
  OutputDebugStringA("after the sink is gone\n");
  // The null text adds no entry, and the text sent after the sink was replaced does not arrive
  // here.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "narrow\n");
  EXPECT_EQ(seen[1], "wide \xc3\xa9\n");
}

TEST(DebugOutput, StderrOnlyWhenAsked) {
  const char* old = std::getenv("VYX_DEBUG_OUTPUT");
  // Copied, because a later setenv may invalidate the pointer from getenv.
  std::string saved = old ? old : "";
  struct Case {
    const char* value;  // null: unset
    bool shown;
  } cases[] = {{nullptr, false}, {"stderr", true}, {"1", true}, {"0", false}, {"", false}};
  for (const auto& c : cases) {
    // The variable changes between calls in one process, so a value remembered from the first call
    // would fail the later cases.
    if (c.value) setenv("VYX_DEBUG_OUTPUT", c.value, 1);
    else unsetenv("VYX_DEBUG_OUTPUT");
    testing::internal::CaptureStderr();
    OutputDebugStringA("to the debugger\n");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.shown ? "to the debugger\n" : "") << (c.value ? c.value : "unset");
  }
  if (old) setenv("VYX_DEBUG_OUTPUT", saved.c_str(), 1);
  else unsetenv("VYX_DEBUG_OUTPUT");
}

TEST(DebugOutput, NoDebuggerHere) {
  EXPECT_FALSE(IsDebuggerPresent());
  DebugBreak();  // must return
}

}  // namespace
