// What the SCSI transport and the still-image pass-through share: the traces
// of their logged read and write helpers (each traces its command in
// category IO_CMD and its data in IO_DATA, both at level 6, and sends
// through its own executor), the command-block length of an opcode, and the
// key test of the device lists.
#pragma once

#include <cstdint>

#include "sdklib/debug.h"
#include "win32/keys.h"

// The command-block length of an opcode's group (its top three bits); 0 for
// the groups without one.
inline uint32_t SDKCommandLength(uint8_t opcode) {
  static const uint8_t kLengths[8] = {6, 10, 10, 0, 0, 12, 6, 10};
  return kLengths[opcode >> 5];
}

// Shift and Ctrl held down (the down bits alone): a device list then offers
// the simulated device.
inline bool SDKShiftAndCtrlDown() {
  return (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0 && (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
}

class CMD;
class SDKDevC;

// The start of a device's Open: traces the name ("YRK: Open got [%s]");
// "None" in any case makes the device simulated and answers true (nothing
// more to open); any other name clears the simulate flag.
bool SDKOpenSimulated(SDKDevC& device, const char* name);

// "Read Data Command:" and the command's table.
void SDKLogReadCommand(const CMD& command);
// "** Attempting to read %u bytes".
void SDKLogReadCount(uint32_t length);
// "Write Command:", the command's table, "Write Data:", the data block's
// table and "** Attempting to write %u bytes".
void SDKLogWriteCommand(const CMD& command, const CMD& data, uint32_t length);
// "Write Command:", the command's table and the hex dump "Write Data".
void SDKLogWriteBytes(const CMD& command, const void* bytes, uint32_t length);
// "Got Sense Data:" and the reply's table.
void SDKLogSenseData(const CMD& reply);

// Runs a read, then dumps what it read ("Read Data"). A read that fails is
// dumped (as far as it came) only under SDKDebugMaxLogging, before its
// error goes on.
template <class Read>
void SDKLoggedRead(const void* data, uint32_t length, Read read) {
  try {
    read();
  } catch (int32_t) {
    if (SDKDebugMaxLogging())
      SDKDebugHexDump(SDKDebugCategory::IO_DATA, 6, "Read Data", data, static_cast<int32_t>(length));
    throw;
  }
  SDKDebugHexDump(SDKDebugCategory::IO_DATA, 6, "Read Data", data, static_cast<int32_t>(length));
}
