// The driver object of drvbase: construction in member order (the tags
// register themselves as they are built, so the tag table is in catalogue
// order), the destruction order, and the reservation's release.
#include "drvbase/driver.h"

#include <cstring>
#include <string>

#include "drvbase/messagewindow.h"
#include "sdklib/handleblock.h"
#include "sdklib/settings.h"
#include "win32/ui/user.h"

#include "win32/errors.h"
#include "win32/handle.h"
#include "win32/sync.h"

SDK_DRIVERC::SDK_DRIVERC() : m_pPsapi(std::make_unique<CPsapiLibrary>()) {}

// The process-status library goes first, then the reservation; the members
// (the tags in reverse order) and the bases follow.
SDK_DRIVERC::~SDK_DRIVERC() {
  m_pPsapi.reset();
  ReleaseReservation();
}

void SDK_DRIVERC::ReleaseReservation() {
  if (!m_hReservation) return;
  if (m_lReservationWait == 0) {
    ReleaseMutex(m_hReservation);
    m_lReservationWait = -1;
  }
  CloseHandle(m_hReservation);
  m_hReservation = nullptr;
  m_bReservationNew = 0;
}

void (*SDK_DRIVERC::s_pBeforeFixup)(SDK_DRIVERC* driver) = nullptr;


namespace {

// The scanner is reserved by another driver object of this module, in this
// process or another one (string 4921).
constexpr int32_t kErrorReserved = -4921;

}  // namespace

void SDK_DRIVERC::StartDriver() {
  CMessageWindow window;
  if (SDKGetSettingInt("drvcore", "SuppressWaitMessage", 0) == 0) {
    char connecting[256] = {};
    char wait[256] = {};
    SDKLocalise("Connecting to the scanner.", connecting, sizeof connecting);
    SDKLocalise("This may take a few minutes. Please wait...", wait, sizeof wait);
    const char* lines[] = {connecting, "", wait};
    const char* title = m_ScannerID.GetAscii();
    if (window.Create(GetDesktopWindow(), title ? title : "", lines, 3)) window.Update();
  }

  // The reservation: a mutex named after this module and the scanner, made
  // new by the first driver object that starts (in any process of the user).
  if (!m_hReservation && m_szReservationName[0]) {
    m_hReservation = CreateMutexA(nullptr, FALSE, m_szReservationName);
    m_bReservationNew = m_hReservation && GetLastError() != ERROR_ALREADY_EXISTS;
  }
  if (m_lReservationWait != 0)
    m_lReservationWait = m_hReservation ? static_cast<int32_t>(WaitForSingleObject(m_hReservation, 10)) : -1;
  if (m_lReservationWait != 0 || !m_bReservationNew) throw kErrorReserved;

  m_bNoProxy = 0;
  std::memset(m_HandOverState, 0, sizeof m_HandOverState);
  m_lScanAheadClearDelayMS = 0;
  // Config_1 offers its device list again (not any text): the connection
  // reads its text through that list.
  m_Config_1.m_bAnyText = 0;

  try {
    SDKBaseC::StartDriver();
  } catch (int32_t) {
    ReleaseReservation();
    throw;
  }
  if (s_pBeforeFixup) s_pBeforeFixup(this);

  InitialiseModuleCom();
  char base[33] = {};
  SDKGetModuleBaseName(base, sizeof base);
  const int32_t delay = SDKGetSettingInt("drvbase", "ScanAheadClearDelayMS", 5000);
  const std::string key = std::string(base) + ".ScanAheadClearDelayMS";
  m_lScanAheadClearDelayMS = static_cast<uint32_t>(SDKGetSettingInt("drvbase", key.c_str(), delay));

  if (!m_bHandOver) return;
  const int32_t loaded = LoadCoreDriver();
  if (loaded != 0) throw loaded;
}
