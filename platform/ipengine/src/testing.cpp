// The test settings (ipengine.h), under one lock.
#include <map>
#include <mutex>
#include <optional>

#include "engine.h"

namespace ipengine {
namespace {

// Keeps what a test has set for the module: answers to give, failures to force by call, and
// whether to record pipeline texts. The test-side functions fill one shared Settings object, and
// the operations and pipelines consult it through testFailure, testAnswers and testRecordPipeline.
// Each function outside the unnamed namespace takes the lock itself, and the mutex is not
// recursive, so none of them may call another; clearAnswers expects its caller to hold it.
struct Settings {
  std::mutex lock;
  std::optional<std::vector<TestItem>> answers;  // owns its VARIANTs
  std::map<TestCall, HRESULT> failures;
  bool keep = false;
  std::vector<std::string> pipelines;
};

Settings& settings() {
  static Settings* s = new Settings;  // outlives every static destructor
  return *s;
}

void clearAnswers(Settings& s) {
  if (s.answers)
    for (TestItem& item : *s.answers) VariantClear(&item.value);
  s.answers.reset();
}

// A VARIANT may own a string or a reference, so a plain struct copy would be released twice when
// both sides are cleared.
std::vector<TestItem> copies(const std::vector<TestItem>& items) {
  std::vector<TestItem> out;
  for (const TestItem& item : items) {
    TestItem copy{item.name, {}};
    VariantInit(&copy.value);
    VariantCopy(&copy.value, &item.value);
    out.push_back(std::move(copy));
  }
  return out;
}

}  // namespace

void testResults(const std::vector<TestItem>& items) {
  Settings& s = settings();
  std::lock_guard<std::mutex> hold(s.lock);
  clearAnswers(s);
  s.answers = copies(items);
}

void testFail(TestCall call, HRESULT hr) {
  Settings& s = settings();
  std::lock_guard<std::mutex> hold(s.lock);
  // A forced failure stays until a success code removes it here or testReset runs.
  if (FAILED(hr)) s.failures[call] = hr;
  else s.failures.erase(call);
}

void testKeepPipelines(bool on) {
  Settings& s = settings();
  std::lock_guard<std::mutex> hold(s.lock);
  s.keep = on;
  // Switching off leaves the recorded texts readable; switching on starts an empty list.
  if (on) s.pipelines.clear();
}

std::vector<std::string> testPipelines() {
  Settings& s = settings();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.pipelines;
}

void testReset() {
  Settings& s = settings();
  std::lock_guard<std::mutex> hold(s.lock);
  clearAnswers(s);
  s.failures.clear();
  s.keep = false;
  s.pipelines.clear();
}

HRESULT testFailure(TestCall call) {
  Settings& s = settings();
  std::lock_guard<std::mutex> hold(s.lock);
  const auto it = s.failures.find(call);
  return it == s.failures.end() ? S_OK : it->second;
}

bool testAnswers(std::vector<TestItem>& items) {
  Settings& s = settings();
  std::lock_guard<std::mutex> hold(s.lock);
  // The caller must clear the VARIANTs only when this returns true, as items is otherwise
  // untouched.
  if (!s.answers) return false;
  items = copies(*s.answers);
  return true;
}

void testRecordPipeline(const std::vector<OperationData>& ops) {
  Settings& s = settings();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.keep) s.pipelines.push_back(formatPipeline(ops));
}

}  // namespace ipengine
