/*
 * Sends debug text to a replaceable sink or, without one, to stderr when an environment variable
 * asks for it; otherwise the text is dropped. Wide text is converted to UTF-8 first, so both entry
 * points meet in one locked function.
 */
#include "win32/debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "win32/utf.h"

namespace win32 {
namespace {

struct DebugOutput {
  // Recursive, so that a sink may write debug output itself on the same thread without a deadlock.
  std::recursive_mutex lock;
  DebugOutputSink sink;
};

DebugOutput& output() {
  static DebugOutput* d = new DebugOutput;  // usable from late destructors
  return *d;
}

bool toStderr() {
  const char* env = std::getenv("VYX_DEBUG_OUTPUT");
  return env && (std::strcmp(env, "stderr") == 0 || std::strcmp(env, "1") == 0);
}

void emit(std::string_view text) {
  DebugOutput& d = output();
  std::lock_guard<std::recursive_mutex> guard(d.lock);
  if (d.sink) {
    d.sink(text);
  } else if (toStderr()) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
}

}  // namespace

// Returns the previous sink so that a caller can put it back; an empty one restores the stderr
// choice.
DebugOutputSink setDebugOutputSink(DebugOutputSink sink) {
  DebugOutput& d = output();
  std::lock_guard<std::recursive_mutex> guard(d.lock);
  DebugOutputSink previous = std::move(d.sink);
  d.sink = std::move(sink);
  return previous;
}

}  // namespace win32

void OutputDebugStringA(LPCSTR text) {
  if (text) win32::emit(text);
}

void OutputDebugStringW(LPCWSTR text) {
  if (text) win32::emit(win32::toUtf8(win32::wideView(text)));
}

// Linux reports the tracing process in TracerPid, with 0 for none.
BOOL IsDebuggerPresent() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 10, "TracerPid:") == 0) return std::atoi(line.c_str() + 10) != 0;
  }
  return FALSE;
}

void DebugBreak() {}
