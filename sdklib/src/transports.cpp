// The pass-through's logged helpers and the network layer's local sense
// handling.
#include "sdklib/transports.h"

#include <algorithm>
#include <cstring>

#include "sdklib/command.h"
#include "sdklib/debug.h"
#include "sdklib/message.h"

void SDKSTIPassthroughC::SDKReadDeviceData(const CMD& command, SDKMsgDataBaseC& message, uint32_t length) {
  if (length == 0) length = static_cast<uint32_t>(message.m_lLength);
  SDKDebugPrint(SDKDBG_IO_CMD, "Read Data Command:\n");
  command.Dump(SDKDBG_IO_CMD);
  SDKDebugPrint(SDKDBG_IO_CMD, "** Attempting to read %u bytes\n", length);
  ExecuteCdb(command.GetBuffer(), command.GetSize(), message.GetData(), length, SDK_CDB_DATA_IN);
  SDKDebugHexDump(SDKDebugCategory::IO_DATA, 0, "Read Data", message.GetData(), static_cast<int32_t>(length));
}

void SDKSTIPassthroughC::ReadData(const CMD& command, void* buffer, uint32_t length) {
  SDKDebugPrint(SDKDBG_IO_CMD, "Read Data Command:\n");
  command.Dump(SDKDBG_IO_CMD);
  ExecuteCdb(command.GetBuffer(), command.GetSize(), buffer, length, SDK_CDB_DATA_IN);
  SDKDebugHexDump(SDKDebugCategory::IO_DATA, 0, "Read Data", buffer, static_cast<int32_t>(length));
}

void SDKSTIPassthroughC::WriteCmd(const CMD& command, const CMD& data, uint32_t length) {
  if (length == 0) length = data.GetSize();
  SDKDebugPrint(SDKDBG_IO_CMD, "Write Command:\n");
  command.Dump(SDKDBG_IO_CMD);
  SDKDebugPrint(SDKDBG_IO_CMD, "Write Data:\n");
  data.Dump(SDKDBG_IO_CMD);
  SDKDebugPrint(SDKDBG_IO_CMD, "** Attempting to write %u bytes\n", length);
  ExecuteCdb(command.GetBuffer(), command.GetSize(), data.GetBuffer(), length, SDK_CDB_DATA_OUT);
}

void SDKSTIPassthroughC::WriteData(const CMD& command, const void* bytes, uint32_t length) {
  SDKDebugPrint(SDKDBG_IO_CMD, "Write Command:\n");
  command.Dump(SDKDBG_IO_CMD);
  SDKDebugHexDump(SDKDebugCategory::IO_DATA, 0, "Write Data", bytes, static_cast<int32_t>(length));
  // The pass-through interface takes a writable buffer for both directions;
  // a write never changes it.
  ExecuteCdb(command.GetBuffer(), command.GetSize(), const_cast<void*>(bytes), length, SDK_CDB_DATA_OUT);
}

void SDKSTIPassthroughC::GetSenseData(CMD& reply) {
  const uint32_t count = std::min<uint32_t>(sizeof m_StatusBlock.sense, reply.GetSize());
  if (reply.GetBuffer() && count) std::memcpy(reply.GetBuffer(), m_StatusBlock.sense, count);
  SDKDebugPrint(SDKDBG_IO_CMD, "Got Sense Data:\n");
  reply.Dump(SDKDBG_IO_CMD);
}

void SDKSTIPassthroughC::LockDevice() { SDKDebugPrint(SDKDBG_IO_CMD, "Lock succeeded!\n"); }

void SDKSTIPassthroughC::UnlockDevice() { SDKDebugPrint(SDKDBG_IO_CMD, "Unlock succeeded!\n"); }

void SDKNetworkDevC::StoreSense(const CMD& sense) {
  m_dwStoredSense = std::min<uint32_t>(sizeof m_StoredSense, sense.GetSize());
  if (sense.GetBuffer() && m_dwStoredSense) std::memcpy(m_StoredSense, sense.GetBuffer(), m_dwStoredSense);
  m_bSenseStored = true;
}

void SDKNetworkDevC::ReadSense(CMD& sense) {
  GetSenseData(sense);
  StoreSense(sense);
}
