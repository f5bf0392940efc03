// A test program for the test launcher's own tests (testenv_test.cpp): two
// tests that pass and one, Probe.Behaves, that does what VYX_PROBE says:
// "pass", "fail", "crash" (abort), "exit" (ends the process with status 0),
// "hang", "leak" (memory LeakSanitizer reports at the exit) or "teardown"
// (passes, then the process ends with status 3 after its tests).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

std::string Mode() {
  const char* mode = std::getenv("VYX_PROBE");
  return mode ? mode : "pass";
}

void* volatile g_kept = nullptr;

class EndAfterTests : public ::testing::Environment {
 public:
  void TearDown() override {
    if (Mode() == "teardown") _exit(3);
  }
};
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new EndAfterTests);

TEST(Probe, PassesFirst) { EXPECT_EQ(std::strlen("probe"), 5u); }

TEST(Probe, Behaves) {
  const std::string mode = Mode();
  if (mode == "fail") ADD_FAILURE() << "the probe fails as asked";
  if (mode == "crash") std::abort();
  if (mode == "exit") std::exit(0);
  if (mode == "hang")
    for (;;) pause();
  if (mode == "leak") {
    g_kept = std::malloc(4096);
    std::memset(g_kept, 1, 4096);
    g_kept = nullptr;
  }
}

TEST(Probe, PassesLast) { EXPECT_NE(Mode(), ""); }

}  // namespace
