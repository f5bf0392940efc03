// The traces of the transports' logged read and write helpers, one set for
// the SCSI transport and the pass-through: each helper traces its command
// (category IO_CMD) and its data (IO_DATA), both at level 6, and sends
// through its own executor.
#pragma once

#include <cstdint>

#include "sdklib/debug.h"

class CMD;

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
