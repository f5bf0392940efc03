// Small libraries that the tests load in place of the real ones. Each is
// built once per TESTLIB_* definition (tests/CMakeLists.txt).
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "win32/types.h"

#if defined(TESTLIB_SCANNER)
// A scanner library: DriverEntry answers the request it received, null for
// the request "null", and n characters 'x' for "len:n". It counts calls that
// overlap, which the link must never let happen.
namespace {
std::string reply;
std::atomic<int> inside{0};
std::atomic<int> overlaps{0};
}  // namespace

VYX_EXPORT const char* DriverEntry(const char* request) {
  if (inside.fetch_add(1) != 0) ++overlaps;
  std::this_thread::yield();
  const char* answer;
  if (std::strcmp(request, "null") == 0) {
    answer = nullptr;
  } else if (std::strncmp(request, "len:", 4) == 0) {
    reply.assign(static_cast<size_t>(std::atoi(request + 4)), 'x');
    answer = reply.c_str();
  } else {
    reply = request;
    answer = reply.c_str();
  }
  inside.fetch_sub(1);
  return answer;
}

VYX_EXPORT int TestOverlaps() { return overlaps.load(); }
#endif

#if defined(TESTLIB_NO_ENTRY)
// A scanner library without its entry.
VYX_EXPORT const char* DriverEntryMissing(const char*) { return nullptr; }
#endif

#if defined(TESTLIB_DICTIONARY)
// A dictionary of two keywords; TESTLIB_NO_VERSION and TESTLIB_NO_KEYW
// leave one export out.
namespace {
const char* const kWords[] = {"alpha", "beta"};
const char16_t* const kWideWords[] = {u"alpha", u"beta"};
}  // namespace

VYX_EXPORT INT DictionaryGetKey(LPCSTR text) {
  for (int i = 0; i < 2; ++i)
    if (text && std::strcmp(text, kWords[i]) == 0) return i;
  return -1;
}
#if !defined(TESTLIB_NO_KEYW)
VYX_EXPORT INT DictionaryGetKeyW(LPCWSTR text) {
  for (int i = 0; i < 2; ++i)
    if (text && std::u16string(text) == kWideWords[i]) return i;
  return -1;
}
#endif
VYX_EXPORT LPCSTR DictionaryGetValue(UINT index) { return index < 2 ? kWords[index] : nullptr; }
VYX_EXPORT LPCWSTR DictionaryGetValueW(UINT index) { return index < 2 ? kWideWords[index] : nullptr; }
#if !defined(TESTLIB_NO_VERSION)
VYX_EXPORT LPCSTR DictionaryGetVersion() { return "9.9"; }
#endif
#endif

#if defined(TESTLIB_EVENTS)
// A scanner library that answers each request with the next text queued
// by TestQueueReply (the empty text when none is queued).
#include <deque>
#include <mutex>
namespace {
std::mutex lock;
std::deque<std::string> queued;
std::string current;
}  // namespace

VYX_EXPORT const char* DriverEntry(const char*) {
  std::lock_guard<std::mutex> held(lock);
  current.clear();
  if (!queued.empty()) {
    current = queued.front();
    queued.pop_front();
  }
  return current.c_str();
}

VYX_EXPORT void TestQueueReply(const char* text) {
  std::lock_guard<std::mutex> held(lock);
  queued.emplace_back(text);
}
#endif
