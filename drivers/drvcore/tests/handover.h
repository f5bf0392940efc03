// The hand-over that the device-selection driver sends before it starts
// drvcore: a start-driver key and a connection text (a model on "None", the
// simulated device, where no scanner is wanted).
#pragma once

#include <cstdint>
#include <cstring>

#include "drvcore/driver.h"
#include "win32/sync.h"

// The close waits up to 3000 ms for the batch to be idle, which it never is
// without a batch: here the wait only looks, and keeps the time it was asked
// to wait.
inline DWORD g_BatchIdleWaitAsked = 0;
inline DWORD LookForBatchIdle(HANDLE event, DWORD milliseconds) {
  g_BatchIdleWaitAsked = milliseconds;
  return WaitForSingleObject(event, 0);
}

inline void HandOver(SDK_DRIVERC& driver, const char* connection = "VARNU T6100 Scanner on None") {
  SDK_DRIVERC::s_pWaitBatchIdle = LookForBatchIdle;
  driver.SetStartDriverKey(reinterpret_cast<uintptr_t>(&driver));
  std::strncpy(driver.m_szConnection, connection, sizeof driver.m_szConnection - 1);
}
