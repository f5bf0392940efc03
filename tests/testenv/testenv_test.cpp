// The test launcher's batch mode (cmake/testenv.c) over a probe program whose
// middle test passes, fails, crashes, ends the process, hangs or leaks as
// asked: the batch's entry fails exactly when a test in it did, its last line
// names the test with the seed, and the tests' own entries pass at once only
// after a batch that passed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal
  std::string out;
};

// Runs the launcher with `args`, `env` added to this process's variables,
// and returns its status and standard output.
Outcome Launch(const std::vector<std::string>& args, const Env& env) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  const pid_t child = fork();
  if (child < 0) return {};
  if (child == 0) {
    // Nothing of the batch that runs these tests reaches the probe's.
    for (const char* name : {"TEST_PREMATURE_EXIT_FILE", "GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "VYX_TEST_SEED"})
      unsetenv(name);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    dup2(pipe_fds[1], 1);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 2);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VYXTESTENV));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VYXTESTENV, argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  Outcome run;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string LastLine(const std::string& text) {
  const auto lines = Lines(text);
  return lines.empty() ? "" : lines.back();
}

// The names in a batch.passed file after its stamp line; empty when absent.
std::set<std::string> PassedNames(const std::string& path) {
  std::set<std::string> names;
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return names;
  while (std::getline(in, line)) names.insert(line);
  return names;
}

// The tests in the order the batch ran them.
std::vector<std::string> RunOrder(const std::string& out) {
  std::vector<std::string> order;
  for (const auto& line : Lines(out))
    if (line.rfind("[ RUN      ] ", 0) == 0) order.push_back(line.substr(13));
  return order;
}

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = std::getenv("VYX_ROOT");
    ASSERT_NE(root, nullptr) << "the tests run under the launcher, which sets VYX_ROOT";
    // A folder of each test's own: the tests share the process's VYX_ROOT
    // when they run in a batch.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    folder_ = std::string(root) + "/probe-" + name;
    ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0) << folder_;
    const char* modules = std::getenv("VYX_MODULE_DIR");
    modules_ = modules ? modules : folder_;
  }

  Outcome Batch(const std::string& mode, const std::string& which = "--batch", Env env = {}) {
    env.emplace_back("VYX_PROBE", mode);
    return Launch({which, folder_, modules_, PROBE}, env);
  }

  // One test's own entry, as ctest runs it.
  Outcome Single(const std::string& mode, const std::string& name) {
    return Launch({folder_, modules_, PROBE, "--gtest_filter=" + name}, {{"VYX_PROBE", mode}});
  }

  std::string folder_;
  std::string modules_;
};

const std::set<std::string> kAllProbes = {"Probe.PassesFirst", "Probe.Behaves", "Probe.PassesLast"};

TEST_F(LauncherTest, PassingBatchPassesAndItsTestsEntriesPassAtOnce) {
  const Outcome batch = Batch("pass");
  EXPECT_EQ(batch.status, 0) << batch.out;
  EXPECT_EQ(PassedNames(folder_ + "/batch.passed"), kAllProbes);
  EXPECT_NE(LastLine(batch.out).find("3 tests passed in one process"), std::string::npos) << batch.out;

  for (const auto& name : kAllProbes) {
    const Outcome single = Single("pass", name);
    EXPECT_EQ(single.status, 0) << single.out;
    EXPECT_NE(single.out.find("passed in the batch"), std::string::npos) << single.out;
    EXPECT_EQ(single.out.find("[ RUN      ]"), std::string::npos) << single.out;
  }
}

struct FailureCase {
  const char* mode;
  const char* why;     // what the launcher says of the batch's end
  const char* failed;  // what its last line names
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.mode; }

class FailingBatch : public LauncherTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailingBatch, FailsNamingTheTestWithTheSeedAndItsTestsRunAlone) {
  const FailureCase& c = GetParam();
  // Only the hanging test waits for the (short) time-out.
  const bool hangs = std::string(c.mode) == "hang";
  const Outcome batch = Batch(c.mode, "--batch", {{"VYX_BATCH_SECONDS", hangs ? "3" : ""}});
  EXPECT_EQ(batch.status, 1) << batch.out;
  EXPECT_NE(batch.out.find(c.why), std::string::npos) << batch.out;

  const auto lines = Lines(batch.out);
  ASSERT_GE(lines.size(), 2u);
  unsigned seed = 0;
  ASSERT_EQ(std::sscanf(lines.front().c_str(), "vyxtestenv: the tests run in a shuffled order, seed %u", &seed), 1)
      << lines.front();
  const std::string expected = "vyxtestenv: with seed " + std::to_string(seed) + " (VYX_TEST_SEED=" +
                               std::to_string(seed) + "), failed: " + c.failed;
  EXPECT_EQ(lines.back(), expected);

  // No test counts as passed in a failed batch: each entry runs its test and
  // gives its own verdict.
  struct stat st;
  EXPECT_NE(stat((folder_ + "/batch.passed").c_str(), &st), 0);
  const Outcome passing = Single("pass", "Probe.PassesFirst");
  EXPECT_EQ(passing.status, 0) << passing.out;
  EXPECT_NE(passing.out.find("[       OK ] Probe.PassesFirst ("), std::string::npos) << passing.out;
  EXPECT_EQ(passing.out.find("passed in the batch"), std::string::npos) << passing.out;
}

INSTANTIATE_TEST_SUITE_P(
    Launcher, FailingBatch,
    ::testing::Values(FailureCase{"fail", "the batch ended with status 1:", "Probe.Behaves"},
                      FailureCase{"crash", "the batch ended on signal 6:", "Probe.Behaves"},
                      FailureCase{"exit", "the batch ended with status 0 before its last test:", "Probe.Behaves"},
                      FailureCase{"hang", "the batch ran out of its 3 seconds:", "Probe.Behaves"},
                      FailureCase{"teardown", "the batch ended with status 3:",
                                  "no test (the process failed after its tests)"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.mode); });

TEST_F(LauncherTest, LeakAtTheExitFailsTheBatch) {
#if defined(__SANITIZE_ADDRESS__)
  const Outcome batch = Batch("leak");
  EXPECT_NE(batch.status, 0) << batch.out;
  EXPECT_NE(LastLine(batch.out).find("failed: no test (the process failed after its tests)"), std::string::npos)
      << batch.out;
  EXPECT_TRUE(PassedNames(folder_ + "/batch.passed").empty());
#else
  GTEST_SKIP() << "only a build with LeakSanitizer finds the leak";
#endif
}

TEST_F(LauncherTest, FailingTestEntryStillFailsAfterItsBatch) {
  const Outcome batch = Batch("fail");
  ASSERT_EQ(batch.status, 1) << batch.out;
  const Outcome single = Single("fail", "Probe.Behaves");
  EXPECT_EQ(single.status, 1) << single.out;
  EXPECT_NE(single.out.find("[  FAILED  ] Probe.Behaves"), std::string::npos) << single.out;
}

TEST_F(LauncherTest, GivenSeedRepeatsTheOrder) {
  const Env seed = {{"VYX_TEST_SEED", "4242"}};
  const Outcome first = Batch("pass", "--batch", seed);
  const Outcome second = Batch("pass", "--batch", seed);
  ASSERT_EQ(first.status, 0) << first.out;
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(Lines(first.out).front(),
            "vyxtestenv: the tests run in a shuffled order, seed 4242 (VYX_TEST_SEED=4242 repeats it)");
  const auto order = RunOrder(first.out);
  EXPECT_EQ(std::set<std::string>(order.begin(), order.end()), kAllProbes);
  EXPECT_EQ(RunOrder(second.out), order);
}

TEST_F(LauncherTest, PartsOfABatchEachFailOnlyForTheirOwnTests) {
  // The failing test lands in one of the two parts; that part alone fails,
  // and the other part's tests still pass at once in their own entries.
  const Outcome part0 = Batch("fail", "--batch=0/2");
  const Outcome part1 = Batch("fail", "--batch=1/2");
  const std::set<std::string> ran0 = [&] {
    auto o = RunOrder(part0.out);
    return std::set<std::string>(o.begin(), o.end());
  }();
  const std::set<std::string> ran1 = [&] {
    auto o = RunOrder(part1.out);
    return std::set<std::string>(o.begin(), o.end());
  }();
  std::set<std::string> both = ran0;
  both.insert(ran1.begin(), ran1.end());
  EXPECT_EQ(both, kAllProbes);
  EXPECT_EQ(ran0.size() + ran1.size(), kAllProbes.size());

  const bool behavesIn0 = ran0.count("Probe.Behaves") > 0;
  const Outcome& failing = behavesIn0 ? part0 : part1;
  const Outcome& passing = behavesIn0 ? part1 : part0;
  EXPECT_EQ(failing.status, 1) << failing.out;
  EXPECT_NE(LastLine(failing.out).find("failed: Probe.Behaves"), std::string::npos) << failing.out;
  EXPECT_EQ(passing.status, 0) << passing.out;
  const std::set<std::string>& passedTests = behavesIn0 ? ran1 : ran0;
  EXPECT_EQ(PassedNames(folder_ + (behavesIn0 ? "/batch.passed.1" : "/batch.passed.0")), passedTests);
  for (const auto& name : passedTests) {
    const Outcome single = Single("fail", name);
    EXPECT_EQ(single.status, 0) << single.out;
    EXPECT_NE(single.out.find("passed in the batch"), std::string::npos) << single.out;
  }
}

}  // namespace
