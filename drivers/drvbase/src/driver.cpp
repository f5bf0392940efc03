// The driver object of drvbase: construction in member order (the tags
// register themselves as they are built, so the tag table is in catalogue
// order), the destruction order, and the reservation's release.
#include "drvbase/driver.h"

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

void SDK_DRIVERC::StartDriver() {
  SDKBaseC::StartDriver();
  if (s_pBeforeFixup) s_pBeforeFixup(this);
}
