// The driver object of drvfilters: construction in member order (each tag
// registers itself in the tag table as it is built, so the table is in
// catalogue order with number 0 everywhere; a tag that throws unwinds the
// ones built before it in reverse), the start-up, and the filter folder.
#include "drvfilters/driver.h"

#include <cctype>
#include <cstring>

#include "sdkxml/dictionary.h"
#include "win32/com.h"
#include "win32/file.h"
#include "win32/folders.h"

SDK_DRIVERC::SDK_DRIVERC() = default;

// The path members, the tags in reverse order, then the bases.
SDK_DRIVERC::~SDK_DRIVERC() = default;

void (*SDK_DRIVERC::s_pBeforeFixup)(SDK_DRIVERC* driver) = nullptr;

void SDK_DRIVERC::StartDriver() {
  SDKSimulateDriverBaseC::StartDriver();
  if (s_pBeforeFixup) s_pBeforeFixup(this);
}

// --- The filter folder --------------------------------------------------------------

void SDK_DRIVERC::BuildFilterFolder(int folder, char* buffer, int32_t capacity) {
  if (!buffer || capacity <= 0) {
    cch::path_status(static_cast<int32_t>(E_INVALIDARG));
    return;
  }
  char path[MAX_PATH + 1] = {};
  if (FAILED(SHGetFolderPathA(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path))) {
    path[0] = '\0';
    GetTempPathA(MAX_PATH - 1, path);
  }
  if (std::strlen(path) >= static_cast<size_t>(capacity)) path[capacity - 1] = '\0';
  std::memcpy(buffer, path, std::strlen(path) + 1);
  cch::path_add_backslash(buffer, capacity);

  std::string id = m_ScannerID.GetAscii();
  for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string model = m_ScannerModel.GetAscii();
  for (const char* level : {"QORB Drivers", "Filters", id.c_str(), model.c_str()}) {
    cch::path_append(buffer, capacity, level);
    const DWORD attributes = GetFileAttributesA(buffer);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      CreateDirectoryA(buffer, nullptr);
  }
}
