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

// The work file is this driver object's own and goes with it; then the
// path members, the tags in reverse order and the bases.
SDK_DRIVERC::~SDK_DRIVERC() {
  if (!m_WorkFileName.empty()) DeleteFileA(m_WorkFileName.c_str());
}

void (*SDK_DRIVERC::s_pBeforeFixup)(SDK_DRIVERC* driver) = nullptr;

// --- Life cycle and messages -----------------------------------------------------------

int32_t SDK_DRIVERC::HandleMessage(VyxHandleBlock* instance, uint32_t message, intptr_t lParam1,
                                   intptr_t lParam2) {
  if (VyxMessageCode(message) == VYX_DRV_CORE_MSG) {
    if (lParam1 == CORE_MSG_SHEETSTART) {
      OnPropertySheetEvent(lParam2);
    } else if (lParam1 == CORE_MSG_SETDEFAULT) {
      TagSetDefault(0);
      // The saved filter list goes too; a failed deletion is of no account.
      if (!m_WorkFileName.empty()) DeleteFileA(m_WorkFileName.c_str());
      if (!m_MainFileName.empty()) DeleteFileA(m_MainFileName.c_str());
    }
  }
  return SDKSimulateDriverBaseC::HandleMessage(instance, message, lParam1, lParam2);
}

void SDK_DRIVERC::NewDriver() {
  m_lLocaleCount = 1;
  SDKSimulateDriverBaseC::NewDriver();
}

void SDK_DRIVERC::StartDriver() {
  SDKSimulateDriverBaseC::StartDriver();
  if (s_pBeforeFixup) s_pBeforeFixup(this);
  // Only a successful initialisation (S_FALSE too: COM was initialised on
  // the thread already) is ended again.
  m_bComStarted = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) ? 1 : 0;
}

void SDK_DRIVERC::EndDriver() {
  if (m_bComStarted) CoUninitialize();
  m_bComStarted = 0;
  SDKSimulateDriverBaseC::EndDriver();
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
