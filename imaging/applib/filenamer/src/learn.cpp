// The name-template builder: learns a pattern schema from sample file names
// that differ in one number ("SCAN0001.TIF", "SCAN0003.TIF" ...).
#include <cctype>
#include <cstring>
#include <string>

#include "engine.h"
#include "qorb/vyx.h"
#include "runtime.h"
#include "win32/format.h"

// The builder record: ten words, the three pointer fields widened to
// pointer size. Records, sample copies and the number array come from the
// dispatch runtime's allocator.
struct VyxNameBuilder {
  int32_t count;       // numbers in the list
  int32_t capacity;    // slots of the list (10, doubled when full)
  int32_t state;       // 0 no sample, 1 one sample, 2 two or more
  int32_t* numbers;    // the numbers, ascending
  int32_t start;       // where the number field starts in the first sample
  // Inclusive, so the first sample's field is lastDigit - start + 1 digits wide: 4 and 7 for
  // "SCAN0001.TIF".
  int32_t lastDigit;   // index of its last digit
  char* first;         // copy of the first sample
  char* second;        // copy of the second sample
  // Never set together with widthVaries: a padded field must keep one width to be printable by a
  // single conversion.
  int32_t zeroPad;     // a run starts with '0'
  int32_t widthVaries; // runs of different lengths
};

namespace filenamer {
namespace {

constexpr int32_t kFirstCapacity = 10;

// Gives null when the allocation fails. The copy ends up in the record, and XXXFree releases it.
char* copyText(const Runtime* rt, const char* text) {
  const size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(rt->alloc(length + 1, 1));
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Does not stop at a terminator, so both texts must have at least n bytes; the callers compare
// lengths first.
bool equalNoCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

size_t digitRun(const char* text, size_t from) {
  size_t n = 0;
  while (isDigit(text[from + n])) ++n;
  return n;
}

// The number of a digit run when it fits 32 bits (signed).
bool runNumber(const char* text, size_t from, size_t length, int32_t& value) {
  int64_t v = 0;
  for (size_t i = 0; i < length; ++i) {
    v = v * 10 + (text[from + i] - '0');
    // Tested after each digit, so v cannot overflow 64 bits however long the run is. 2147483647
    // passes, 2147483648 fails, and leading zeros cost nothing.
    if (v > INT32_MAX) return false;
  }
  value = static_cast<int32_t>(v);
  return true;
}

// Keeps the list ascending by shifting larger numbers up one slot. Duplicates are kept: 1, 2, 2 is
// stored, and XXXScheme then refuses it for its uneven steps.
int32_t insertNumber(const Runtime* rt, VyxNameBuilder* b, int32_t value) {
  if (b->count == b->capacity) {
    const int32_t capacity = b->capacity * 2;
    auto* grown = static_cast<int32_t*>(rt->alloc(sizeof(int32_t) * static_cast<size_t>(capacity), 1));
    // The old array is still in place here, so a failed growth leaves the list intact.
    if (!grown) return -1;
    std::memcpy(grown, b->numbers, sizeof(int32_t) * static_cast<size_t>(b->count));
    rt->release(b->numbers);
    b->numbers = grown;
    b->capacity = capacity;
  }
  int32_t at = b->count;
  while (at > 0 && b->numbers[at - 1] > value) {
    b->numbers[at] = b->numbers[at - 1];
    --at;
  }
  b->numbers[at] = value;
  ++b->count;
  return 0;
}

// A sample after the first: the same text before and after the number field
// (ignoring case), a number that fits 32 bits; the padding and width flags it
// sets may not meet.
int32_t checkLater(const VyxNameBuilder* b, const char* sample, int32_t& value, bool& pad, bool& varies) {
  const size_t start = static_cast<size_t>(b->start);
  const size_t firstRun = static_cast<size_t>(b->lastDigit - b->start + 1);
  const char* tail = b->first + start + firstRun;
  // The length test has to come first, because equalNoCase would otherwise read past the end of a
  // short sample.
  if (std::strlen(sample) < start || !equalNoCase(sample, b->first, start)) return -1;
  const size_t run = digitRun(sample, start);
  if (run == 0) return -1;
  const char* rest = sample + start + run;
  if (std::strlen(rest) != std::strlen(tail) || !equalNoCase(rest, tail, std::strlen(tail))) return -1;
  if (!runNumber(sample, start, run, value)) return -1;
  pad = b->zeroPad || sample[start] == '0';
  varies = b->widthVaries || run != firstRun;
  // The builder is const here and the flags go out through pad and varies, so a refused sample
  // changes nothing. After 0001 and 0003, 00010 is refused: padded, but five digits wide.
  return pad && varies ? -1 : 0;
}

}  // namespace
}  // namespace filenamer

using namespace filenamer;

VYX_EXPORT int32_t XXXNew(VyxNameBuilder** builder) {
  if (!builder) return VYX_ERR_PARAM;
  *builder = nullptr;
  const Runtime* rt = runtime();
  if (!rt) return VYX_ERR_LIBRARY;
  auto* b = static_cast<VyxNameBuilder*>(rt->alloc(sizeof(VyxNameBuilder), 1));
  if (!b) return VYX_ERR_NOMEMORY;
  // Only numbers and capacity are filled in. XXXAdd relies on state and count starting at 0 and
  // XXXFree on null text pointers, so the record must come zeroed from the allocator.
  b->numbers = static_cast<int32_t*>(rt->alloc(sizeof(int32_t) * kFirstCapacity, 1));
  if (!b->numbers) {
    rt->release(b);
    return VYX_ERR_NOMEMORY;
  }
  b->capacity = kFirstCapacity;
  *builder = b;
  return 0;
}

VYX_EXPORT int32_t XXXFree(VyxNameBuilder* builder) {
  const Runtime* rt = runtime();
  if (!builder || !rt) return 0;
  // The members go before the record that holds their pointers; null ones belong to a builder that
  // has not seen enough samples.
  if (builder->first) rt->release(builder->first);
  if (builder->second) rt->release(builder->second);
  if (builder->numbers) rt->release(builder->numbers);
  rt->release(builder);
  return 0;
}

VYX_EXPORT int32_t XXXAdd(VyxNameBuilder* b, const char* sample) {
  const Runtime* rt = runtime();
  if (!b || !sample || !rt || std::strlen(sample) > kNameMax) return -1;
  if (b->state == 0) {
    // The first sample is kept without looking for digits, since only a second one shows which
    // number varies.
    if (!(b->first = copyText(rt, sample))) return -1;
    b->state = 1;
    return 0;
  }
  if (b->state == 1) {
    const char* first = b->first;
    const size_t n1 = std::strlen(first), n2 = std::strlen(sample);
    if (n1 == n2 && equalNoCase(first, sample, n1)) return -1;
    size_t at = 0;
    while (at < n1 && at < n2 &&
           std::tolower(static_cast<unsigned char>(first[at])) == std::tolower(static_cast<unsigned char>(sample[at])))
      ++at;
    // The first difference may fall inside the number, so step back to its first digit. "SCAN0001"
    // and "SCAN0003" differ at index 7, but the field starts at 4.
    if (isDigit(first[at]) && isDigit(sample[at]))
      while (at > 0 && isDigit(first[at - 1])) --at;
    const size_t run1 = digitRun(first, at), run2 = digitRun(sample, at);
    if (run1 == 0 || run2 == 0) return -1;
    const bool pad = first[at] == '0' || sample[at] == '0';
    const bool varies = run1 != run2;
    if (pad && varies) return -1;
    if (std::strlen(first + at + run1) != std::strlen(sample + at + run2)) return -1;
    b->start = static_cast<int32_t>(at);
    b->lastDigit = static_cast<int32_t>(at + run1 - 1);
    int32_t v1 = 0, v2 = 0;
    bool pad2 = false, varies2 = false;
    if (!runNumber(first, at, run1, v1)) return -1;
    // checkLater reads the field position and both flags from the record, so they are set before
    // the call. On refusal the flags are cleared and state stays 1, so another second sample can
    // be tried.
    b->zeroPad = pad;
    b->widthVaries = varies;
    if (checkLater(b, sample, v2, pad2, varies2) < 0) {
      b->zeroPad = b->widthVaries = 0;
      return -1;
    }
    if (!(b->second = copyText(rt, sample))) return -1;
    if (insertNumber(rt, b, v1) < 0 || insertNumber(rt, b, v2) < 0) return -1;
    b->state = 2;
    return 0;
  }
  int32_t value = 0;
  bool pad = false, varies = false;
  if (checkLater(b, sample, value, pad, varies) < 0) return -1;
  if (insertNumber(rt, b, value) < 0) return -1;
  // Stored only once the number is in the list, so a failed insertion leaves the flags as they
  // were.
  b->zeroPad = pad;
  b->widthVaries = varies;
  return 0;
}

VYX_EXPORT int32_t XXXScheme(VyxNameBuilder* b, char* output, intptr_t, VYXNAMECTX ctx) {
  if (!b || b->count == 0 || !b->first) return -1;
  // The list is ascending, so the step is the gap between its two smallest numbers, and every
  // later gap must equal it: 1, 3, 5 passes, 1, 3, 7 does not. No tag has been written yet when
  // this fails.
  const int32_t step = b->count > 1 ? b->numbers[1] - b->numbers[0] : 1;
  for (int32_t k = 2; k < b->count; ++k)
    if (int64_t{b->numbers[k]} - b->numbers[k - 1] != step) return -1;
  const std::string first = b->first;
  const size_t start = static_cast<size_t>(b->start);
  std::string out = first.substr(0, start);
  // A '/' counts only when there is no backslash. The prefix keeps its separator: "C:\IN\PAGE"
  // splits into "C:\IN\" and "PAGE". Without a separator, neither of these two tags is written.
  size_t separator = out.rfind('\\');
  if (separator == std::string::npos) separator = out.rfind('/');
  if (separator != std::string::npos) {
    if (ctx) writeText(ctx, NamePrefix, out.substr(0, separator + 1));
    out = out.substr(separator + 1);
    if (ctx) writeText(ctx, NameFileRoot, out);
  }
  const int32_t digits = b->lastDigit - b->start + 1;
  // The doubled percent signs survive formatting as one, so four digits give "%04ld"; runs of
  // mixed width give plain "%ld".
  out += b->widthVaries ? win32::format("%%ld") : win32::format("%%0%dld", digits);
  const std::string tail = first.substr(static_cast<size_t>(b->lastDigit) + 1);
  if (ctx) writeText(ctx, NameSuffix, tail);
  out += tail;
  // Chosen so that p = 1 yields the smallest number. For 1 and 3 the step is 2 and the offset -1,
  // giving "SCAN%04ld.TIF, p * 2 - 1": 1 for p = 1, 3 for p = 2.
  const int64_t offset = int64_t{b->numbers[0]} - step;
  // The sign is printed as the operator, so only the absolute value is needed.
  const int32_t magnitude = static_cast<int32_t>(offset < 0 ? -offset : offset);
  if (step == 1)
    out += offset > 0 ? win32::format(", p + %ld", magnitude) : offset < 0 ? win32::format(", p - %ld", magnitude) : ", p";
  else
    out += offset > 0   ? win32::format(", p * %ld + %ld", step, magnitude)
           : offset < 0 ? win32::format(", p * %ld - %ld", step, magnitude)
                        : win32::format(", p * %ld", step);
  if (out.size() >= static_cast<size_t>(kSchemaSize)) out.resize(kSchemaSize - 1);
  // The caller's buffer must have room for the text and its terminator; null skips the copy and
  // still fills the context.
  if (output) std::memcpy(output, out.c_str(), out.size() + 1);
  if (ctx) {
    // The schema tag has to be set before the translation, which is handed nothing but the
    // context.
    writeText(ctx, NameSchema, out);
    VyxNameTranslateSchema(ctx, nullptr);
  }
  return 0;
}
