// The hand-over that the device-selection driver sends before it starts
// drvcore: a start-driver key and a connection text (a model on "None", the
// simulated device, where no scanner is wanted).
#pragma once

#include <cstdint>
#include <cstring>

#include "drvcore/driver.h"

inline void HandOver(SDK_DRIVERC& driver, const char* connection = "VARNU T6100 Scanner on None") {
  driver.SetStartDriverKey(reinterpret_cast<uintptr_t>(&driver));
  std::strncpy(driver.m_szConnection, connection, sizeof driver.m_szConnection - 1);
}
