// The driver's model names: the model of the connected scanner (from the
// ScannerID tag) and the list of models the driver module names in its
// string resources.
#include <strings.h>

#include <cstring>
#include <mutex>
#include <string>

#include "sdklib/driverbase.h"
#include "sdklib/tag.h"
#include "kitshared.h"
#include "sdklib/testsupport.h"

namespace {

using sdkkit::kTagScannerID;

// Shared by every driver object of the module, filled on first use. The
// name is read as a list of names ending with an empty one, so the buffer
// keeps a zero after the longest name.
std::mutex modelLock;
char modelName[129];
std::string modelList;
bool modelListBuilt = false;

}  // namespace

const char* SDKDriverBaseC::GetModelName() {
  std::lock_guard<std::mutex> hold(modelLock);
  if (modelName[0]) return modelName;
  if (SDKTagBaseC* tag = FindTag(kTagScannerID)) {
    const char* text = tag->GetAscii();
    if (text && std::strlen(text) < sizeof modelName - 1) std::strcpy(modelName, text);
  }
  return modelName;
}

const char* SDKDriverBaseC::GetModelList() {
  std::lock_guard<std::mutex> hold(modelLock);
  if (modelListBuilt) return modelList.c_str();
  char text[128];
  std::string list;
  uint32_t number = 150;
  if (LoadString(number, text, sizeof text) > 0) {
    list.append(text).push_back('\0');
  } else if (LoadString(131, text, sizeof text) > 0) {
    list.append(text).push_back('\0');
  }
  for (number = 151; LoadString(number, text, sizeof text) > 0; ++number) list.append(text).push_back('\0');
  list.push_back('\0');
  modelList = std::move(list);
  modelListBuilt = true;
  return modelList.c_str();
}

void SDKTestForgetModelNames() {
  std::lock_guard<std::mutex> hold(modelLock);
  modelName[0] = 0;
  modelList.clear();
  modelListBuilt = false;
}

bool SDKDriverBaseC::MatchModelName(const char* candidate, const char* model) {
  return candidate && candidate[0] && model && strcasecmp(candidate, model) == 0;
}
