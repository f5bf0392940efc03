// The pass-through's logged helpers and lock, the still-image access
// object, and the network layer's open and local sense handling.
#include "sdklib/transports.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "sdklib/settings.h"
#include "win32/system.h"

#include "sdklib/command.h"
#include "sdklib/debug.h"
#include "sdklib/message.h"
#include "transportlog.h"

void SDKLogReadCommand(const CMD& command) {
  SDKDebugPrint(SDKDBG_IO_CMD, "Read Data Command:\n");
  command.Dump(SDKDBG_IO_CMD);
}

void SDKLogReadCount(uint32_t length) { SDKDebugPrint(SDKDBG_IO_CMD, "** Attempting to read %u bytes\n", length); }

void SDKLogWriteCommand(const CMD& command, const CMD& data, uint32_t length) {
  SDKDebugPrint(SDKDBG_IO_CMD, "Write Command:\n");
  command.Dump(SDKDBG_IO_CMD);
  SDKDebugPrint(SDKDBG_IO_CMD, "Write Data:\n");
  data.Dump(SDKDBG_IO_CMD);
  SDKDebugPrint(SDKDBG_IO_CMD, "** Attempting to write %u bytes\n", length);
}

void SDKLogWriteBytes(const CMD& command, const void* bytes, uint32_t length) {
  SDKDebugPrint(SDKDBG_IO_CMD, "Write Command:\n");
  command.Dump(SDKDBG_IO_CMD);
  SDKDebugHexDump(SDKDebugCategory::IO_DATA, 6, "Write Data", bytes, static_cast<int32_t>(length));
}

void SDKLogSenseData(const CMD& reply) {
  SDKDebugPrint(SDKDBG_IO_CMD, "Got Sense Data:\n");
  reply.Dump(SDKDBG_IO_CMD);
}

void SDKSTIPassthroughC::SDKReadDeviceData(const CMD& command, SDKMsgDataBaseC& message, uint32_t length) {
  if (length == 0) length = static_cast<uint32_t>(message.m_lLength);
  SDKLogReadCommand(command);
  SDKLogReadCount(length);
  unsigned char* data = message.GetData();
  SDKLoggedRead(data, length,
                [&] { ExecuteCdb(command.GetBuffer(), command.GetSize(), data, length, SDK_CDB_DATA_IN); });
}

void SDKSTIPassthroughC::ReadData(const CMD& command, void* buffer, uint32_t length) {
  SDKLogReadCommand(command);
  SDKLoggedRead(buffer, length,
                [&] { ExecuteCdb(command.GetBuffer(), command.GetSize(), buffer, length, SDK_CDB_DATA_IN); });
}

void SDKSTIPassthroughC::WriteCmd(const CMD& command, const CMD& data, uint32_t length) {
  if (length == 0) length = data.GetSize();
  SDKLogWriteCommand(command, data, length);
  ExecuteCdb(command.GetBuffer(), command.GetSize(), data.GetBuffer(), length, SDK_CDB_DATA_OUT);
}

void SDKSTIPassthroughC::WriteData(const CMD& command, const void* bytes, uint32_t length) {
  SDKLogWriteBytes(command, bytes, length);
  // The pass-through interface takes a writable buffer for both directions;
  // a write never changes it.
  ExecuteCdb(command.GetBuffer(), command.GetSize(), const_cast<void*>(bytes), length, SDK_CDB_DATA_OUT);
}

int32_t SDKSTIPassthroughC::CheckStatus(int32_t error, const void* status) {
  if (error != 0) throw error;
  if (!status) return 0;
  switch (*static_cast<const uint32_t*>(status)) {
    case 1:
    case 3:
    case 0xE0:
    case 0xE4:
    case 0xE6:
      return 0;
    case 0:
      throw int32_t{-4556};
    case 2:
      throw int32_t{-4557};
    case 0x80:
      throw int32_t{-4558};
    case 0x81:
      throw int32_t{-4559};
    case 0x82:
      throw int32_t{-4560};
    default:
      throw int32_t{-4561};
  }
}

void SDKSTIPassthroughC::GetSenseData(CMD& reply) {
  const uint32_t count = std::min<uint32_t>(sizeof m_StatusBlock.sense, reply.GetSize());
  if (reply.GetBuffer() && count) std::memcpy(reply.GetBuffer(), m_StatusBlock.sense, count);
  SDKLogSenseData(reply);
}

bool SDKSTIPassthroughC::TryLock(uint32_t milliseconds) {
  if (m_bUseAspi || !m_pStiIo) return true;
  return m_pStiIo->LockDevice(milliseconds);
}

void SDKSTIPassthroughC::ReleaseLock() {
  if (!m_bUseAspi && m_pStiIo) m_pStiIo->UnlockDevice();
}

void SDKSTIPassthroughC::LockDevice() {
  if (!TryLock(m_dwLockTimeout)) {
    SDKDebugPrint(SDKDBG_IO_CMD, "Lock failed!  Returning error.\n");
    throw int32_t{-4630};
  }
  SDKDebugPrint(SDKDBG_IO_CMD, "Lock succeeded!\n");
}

void SDKSTIPassthroughC::UnlockDevice() {
  ReleaseLock();
  SDKDebugPrint(SDKDBG_IO_CMD, "Unlock succeeded!\n");
}

ScsiIoTypeSTI& SDKSTIPassthroughC::MakeStiIo() {
  if (!m_pStiIo) {
    m_pStiIo = std::make_unique<ScsiIoTypeSTI>(m_nPackingType);
    m_pStiIo->SetLockTimeout(m_dwLockTimeout);
  }
  return *m_pStiIo;
}

// --- The still-image access object ---------------------------------------------
//
// Only a 32-bit driver on 64-bit Windows hands its still-image calls to a
// worker thread; this build is a native 64-bit one, so every call runs on
// its caller's thread.

ScsiIoTypeSTI::ScsiIoTypeSTI(int32_t packingType) : m_nPackingType(packingType), m_b64BitMode(SDKIsWow64()) {
  LoadSti();
}

ScsiIoTypeSTI::~ScsiIoTypeSTI() { ReleaseAll(); }

int32_t ScsiIoTypeSTI::LoadSti() {
  m_SelectedName[0] = 0;
  m_bDeviceSelected = false;
  m_bNameChanged = false;
  m_bLocked = false;
  m_bOpen = false;
  m_dwLockTimeout = 5000;
  m_pStillImage = nullptr;
  m_pDevice = nullptr;
  m_dwDeviceCount = 0;
  m_hLibrary = nullptr;

  SDKDebugTrace("STI: Checking platform");
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = 148;
  if (!GetVersionExA(&version)) return 0;
  SDKDebugTrace("Id: %x  Major: %x  Minor: %x", version.dwPlatformId, version.dwMajorVersion,
                version.dwMinorVersion);
  if (version.dwPlatformId == 0) return 0;
  if (version.dwPlatformId == 2 && version.dwMajorVersion <= 4) return 0;
  if (version.dwPlatformId == 1 && version.dwMajorVersion == 4 && version.dwMinorVersion == 0) return 0;

  SDKDebugTrace("STI: Load STI");
  m_hLibrary = LoadLibraryA("STI.DLL");
  if (!m_hLibrary) return 0;
  // The library's instance and device interfaces have no stand-in on this
  // system: no still-image object is created, so the list stays empty.
  SDKDebugTrace("STI: CreateInstance");
  return 0;
}

void ScsiIoTypeSTI::GetDeviceList() {
  SDKDebugTrace("STI: GetDeviceList");
  if (!m_pStillImage) return;
  SDKDebugTrace("STI: GetDeviceList says %d devices", static_cast<int>(m_dwDeviceCount));
}

void ScsiIoTypeSTI::SelectDevice(const char16_t* internalName) {
  std::u16string name = internalName ? internalName : u"";
  if (name.size() > 127) name.resize(127);
  m_bNameChanged = name != m_SelectedName;
  std::copy(name.begin(), name.end(), m_SelectedName);
  m_SelectedName[name.size()] = 0;
  m_bDeviceSelected = true;
}

int32_t ScsiIoTypeSTI::OpenDevice() {
  if (!m_pStillImage || !m_hLibrary) return 0;
  if (m_pDevice) {
    if (!m_bNameChanged) return 0;
    CloseDevice();
  }
  m_bNameChanged = false;
  SDKDebugTrace("STI: calling CreateDevice in open");
  return 0;
}

int32_t ScsiIoTypeSTI::CloseDevice() {
  if (!m_pStillImage || !m_hLibrary || !m_pDevice) return 0;
  m_pDevice = nullptr;
  m_bOpen = false;
  return 0;
}

int32_t ScsiIoTypeSTI::ReleaseAll() {
  CloseDevice();
  m_DeviceNames.clear();
  m_dwDeviceCount = 0;
  m_pStillImage = nullptr;
  if (m_hLibrary) FreeLibrary(m_hLibrary);
  m_hLibrary = nullptr;
  return 0;
}

bool ScsiIoTypeSTI::LockDevice(uint32_t milliseconds) {
  (void)milliseconds;
  if (!m_pStillImage || !m_hLibrary || !m_pDevice || m_bLocked) return true;
  m_bLocked = true;
  return true;
}

int32_t ScsiIoTypeSTI::UnlockDevice() {
  if (m_pDevice && m_bLocked) m_bLocked = false;
  return 0;
}

bool SDKNetworkDevC::IsNetworkName(const char* name) {
  return name && (strncasecmp(name, "Network - ", 10) == 0 || strncasecmp(name, "Citrix", 6) == 0);
}

void SDKNetworkDevC::Open(const char* name) {
  if (IsNetworkName(name)) {
    m_bNetworkClient = false;
    throw int32_t{-4651};
  }
  m_bNetworkClient = false;
  SDKSTIPassthroughC::Open(name);
}

void SDKNetworkDevC::StoreSense(const CMD& sense) {
  m_dwStoredSense = std::min<uint32_t>(sizeof m_StoredSense, sense.GetSize());
  if (sense.GetBuffer() && m_dwStoredSense) std::memcpy(m_StoredSense, sense.GetBuffer(), m_dwStoredSense);
  m_bSenseStored = true;
}

void SDKNetworkDevC::ReadSense(CMD& sense) {
  GetSenseData(sense);
  StoreSense(sense);
}
