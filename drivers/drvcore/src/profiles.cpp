// The comparison of a preset's profile with the current settings: the
// driver counts some differences of stored text as equal.
#include <strings.h>

#include <cstring>
#include <map>
#include <string>

#include "drvcore/driver.h"
#include "sdklib/debug.h"
#include "sdklib/handleblock.h"
#include "win32/file.h"
#include "win32/handle.h"

namespace {

// Keys whose differences the driver judges itself (exact names; an indexed
// key "Name(n)" by its name).
const std::map<std::string, int>& Kinds() {
  static const std::map<std::string, int> kinds = {
      {"SequentialCounterStr", 0},   {"SequentialCounter", 1},  {"ScanType", 2},
      {"SoundFile", 3},              {"PoweroffTimeoutenabled", 4}, {"StampSpecificTime", 5},
      {"StampSpecificDate", 6},      {"StampGraphicFilename", 7}, {"SplitDocumentLengthMax", 8},
      {"DFLengthAutoSet", 9},        {"Compression", 10},       {"SplitDocumentLengthMaxUI", 11},
      {"SnapToSize", 12},            {"ACDAmount", 13},
  };
  return kinds;
}

}  // namespace

// The default profile is saved first when it is the second file and does
// not exist yet; the comparison itself is the kit's, traced as a message of
// the runtime (QORB_MSG) like the driver's entry test.
bool SDK_DRIVERC::CompareProfileINIFiles(const char* fileA, const char* fileB) {
  char defaultName[64];
  SDKLocalise("[Default]", defaultName, sizeof defaultName);
  if (fileB && strcasecmp(fileB, defaultName) == 0) {
    HANDLE probe = CreateFileA(fileB, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
      SaveDefaultProfile(true);
    else
      CloseHandle(probe);
  }
  return CompareProfileSections(fileA, fileB, SDKDBG_QORB_MSG);
}

// A "ScanType" that the second file lacks counts as different: no value is
// read that is not there.
bool SDK_DRIVERC::SDKProfileEntryIsDirty(const char* key, const char* valueA, const char* valueB) {
  std::string name = key ? key : "";
  const size_t open = name.find('(');
  if (open != std::string::npos) name.erase(open);
  const auto kind = Kinds().find(name);
  bool dirty = true;
  if (kind != Kinds().end()) {
    const char first = valueA && *valueA ? *valueA : 0;
    switch (kind->second) {
      case 2:
        dirty = !(valueA && *valueA && valueB && *valueB && (((first - '0') | (*valueB - '0')) == 3));
        break;
      case 12:
        dirty = first != '0';
        break;
      default:
        dirty = false;
        break;
    }
  }
  SDKDebugPrint(SDKDBG_QORB_MSG, "  SDKProfileEntryIsDirty: \"%s\" = %s", key ? key : "", dirty ? "true" : "false");
  return dirty;
}
