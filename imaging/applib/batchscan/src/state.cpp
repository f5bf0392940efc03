// The job's page state and options in INI files.
#include <string>

#include "batchscan/batchscan.h"
#include "runtime.h"
#include "win32/profile.h"

namespace batchscan {
namespace {

// Stores job fields as decimal text in one section of an INI file and reads them back. Tables pair
// each key name with a VyxslJob member. saveKeys walks either table and VyxslLoadOptions walks the
// option table, but VyxslPageLoadState names its keys itself, because an absent key has different
// effects there. The exported functions return 0, -2 for a null job or file, or one of the two
// codes below.
constexpr int kStateSection = 2012;    // "Vyxsl Page State"
constexpr int kOptionsSection = 2013;  // "Vyxsl Options"
constexpr int kWriteFailed = -10;
constexpr int kKeyMissing = -11;

// Only a null section selects the name from the resources; an empty string is used as given.
std::string sectionName(const char* section, int fallback) { return section ? section : loadString(fallback, 40); }

bool writeNumber(const std::string& section, const char* key, int32_t value, const char* file) {
  return WritePrivateProfileStringA(section.c_str(), key, numberText(value).c_str(), file) != 0;
}

// Reads a key as a number; false, with the value 0, when the key is absent.
// The text is blanks, any number of '-' (an odd count negates) and decimal
// digits up to the first other character.
bool readNumber(const std::string& section, const char* key, int32_t* value, const char* file) {
  // With its terminator this takes 8 of the 10 bytes, so it comes back whole and the comparison
  // holds. An empty value gives n == 0 and also counts as absent.
  static const char kAbsent[] = "!@def@!";
  char text[10] = {};
  const DWORD n = GetPrivateProfileStringA(section.c_str(), key, kAbsent, text, sizeof text, file);
  *value = 0;
  if (n == 0 || std::string(text) == kAbsent) return false;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  int minus = 0;
  for (; *p == '-'; ++p) ++minus;
  uint32_t number = 0;
  // Unsigned arithmetic keeps the negation defined: "-5" gives 0u - 5 = 4294967291, which converts
  // to -5, while "--5" stays 5. Text without digits gives 0 but counts as present.
  for (; *p >= '0' && *p <= '9'; ++p) number = number * 10u + static_cast<uint32_t>(*p - '0');
  *value = static_cast<int32_t>(minus % 2 ? 0u - number : number);
  return true;
}

struct Key {
  const char* name;
  int32_t VyxslJob::*field;
};

const Key kStateKeys[] = {
    {"Vyxsl Page", &VyxslJob::pageNumber},   {"Vyxsl Stop", &VyxslJob::stopNumber},
    {"Vyxsl Next", &VyxslJob::nextFront},    {"Vyxsl Front", &VyxslJob::frontNumber},
    {"Vyxsl Mode", &VyxslJob::mode},         {"Vyxsl Batch", &VyxslJob::batchNumber},
    {"Vyxsl Scanahead", &VyxslJob::savedScanAhead},
};
const Key kOptionKeys[] = {
    {"Auto Done", &VyxslJob::autoDone},
    {"Auto Start", &VyxslJob::autoStart},
    {"Start Poll", &VyxslJob::startPoll},
};

template <size_t N>
int32_t saveKeys(const VyxslJob* job, const Key (&keys)[N], const std::string& section, const char* file) {
  // The first failed write ends the loop; keys written before it stay written.
  for (const Key& key : keys)
    if (!writeNumber(section, key.name, job->*key.field, file)) return kWriteFailed;
  return 0;
}

}  // namespace
}  // namespace batchscan

VYX_EXPORT int32_t VyxslPageSaveState(VyxslJob* job, const char* file, const char* section) {
  if (!job || !file) return -2;
  return batchscan::saveKeys(job, batchscan::kStateKeys, batchscan::sectionName(section, batchscan::kStateSection),
                             file);
}

VYX_EXPORT int32_t VyxslPageLoadState(VyxslJob* job, const char* file, const char* section) {
  if (!job || !file) return -2;
  const std::string name = batchscan::sectionName(section, batchscan::kStateSection);
  int32_t page = 0, stop = 0, next = 0;
  // Locals hold the three values until all are found. If one is absent the job gets 1, 0 and 1,
  // and its remaining fields keep their values.
  if (!batchscan::readNumber(name, "Vyxsl Page", &page, file) || !batchscan::readNumber(name, "Vyxsl Stop", &stop, file) ||
      !batchscan::readNumber(name, "Vyxsl Next", &next, file)) {
    job->pageNumber = 1;
    job->stopNumber = 0;
    job->nextFront = 1;
    return batchscan::kKeyMissing;
  }
  job->pageNumber = page;
  job->stopNumber = stop;
  job->nextFront = next;
  int32_t front = 0, mode = 0;
  batchscan::readNumber(name, "Vyxsl Front", &front, file);
  // Without a mode the front is dropped too, even if it was read.
  if (batchscan::readNumber(name, "Vyxsl Mode", &mode, file)) {
    job->frontNumber = front;
    job->mode = mode;
  } else {
    job->frontNumber = 0;
    job->mode = 0;
  }
  int32_t value = 0;
  // These two keys are optional: when absent, the job keeps its current value.
  if (batchscan::readNumber(name, "Vyxsl Batch", &value, file)) job->batchNumber = value;
  if (batchscan::readNumber(name, "Vyxsl Scanahead", &value, file)) job->savedScanAhead = value;
  return 0;
}

VYX_EXPORT int32_t VyxslSaveOptions(VyxslJob* job, const char* file, const char* section) {
  if (!job || !file) return -2;
  return batchscan::saveKeys(job, batchscan::kOptionKeys, batchscan::sectionName(section, batchscan::kOptionsSection),
                             file);
}

VYX_EXPORT int32_t VyxslLoadOptions(VyxslJob* job, const char* file, const char* section) {
  if (!job || !file) return -2;
  const std::string name = batchscan::sectionName(section, batchscan::kOptionsSection);
  for (const batchscan::Key& key : batchscan::kOptionKeys) {
    int32_t value = 0;
    const bool present = batchscan::readNumber(name, key.name, &value, file);
    job->*key.field = value;  // an absent key reads as 0
    // Later options stay untouched: without "Auto Start", autoDone is loaded, autoStart becomes 0
    // and startPoll keeps its old value.
    if (!present) return batchscan::kKeyMissing;
  }
  return 0;
}
