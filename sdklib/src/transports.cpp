// The traces of the logged helpers, the still-image pass-through (commands,
// sense data, the device lock, opening and the device list). The network
// layer is in networkdev.cpp.
#include "sdklib/transports.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "qorb/vyx.h"
#include "sdklib/command.h"
#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "sdklib/message.h"
#include "sdklib/transportcmds.h"
#include "transportshared.h"
#include "win32/utf.h"

// Traces commands and runs them over one of two routes. Open chooses the route: names starting
// with "STI - " use the still-image driver, others set m_bUseAspi, and most methods then hand over
// to SDKScsiC. On the still-image route the read and write helpers trace, then call ExecuteCdb,
// which locks the device, fills the shared command record, sends it and has CheckStatus turn a bad
// status into an exception. m_StatusBlock carries the status and sense data between these steps.
// MakeStiIo creates the driver object at first use.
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

bool SDKOpenSimulated(SDKDevC& device, const char* name) {
  SDKDebugTrace("YRK: Open got [%s]", name);
  // The flag is set both ways, so opening a real name also ends an earlier simulation.
  const bool simulated = strcasecmp(name, "None") == 0;
  device.SetSimulate(simulated);
  return simulated;
}

// --- The pass-through -------------------------------------------------------------

namespace {

// A sense request runs in the process: the failed command of another
// pass-through fetches no sense for itself meanwhile.
std::atomic<bool> g_SenseRequestRunning{false};

// The name of the last still-image device listed, for every device object.
char g_StiDeviceName[1024];

// Holds the device lock for a scope. A lock whose reservation failed has
// been counted all the same (SDKDevC::Lock): it is released too, so that the
// count stays true and the device is not left reserved.
class HeldLock {
 public:
  explicit HeldLock(SDKDevC& device) : m_Device(device) {
    try {
      m_Device.Lock();
    } catch (...) {
      // A constructor that throws gets no destructor call, so the counted lock has to be released
      // here.
      Release();
      throw;
    }
  }
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  void Release() {
    try {
      m_Device.Unlock();
    } catch (...) {
      // Only an unlock without a lock throws, which this scope never makes.
    }
  }
  SDKDevC& m_Device;
};

// The last four characters of an internal name, narrowed ("" for a
// shorter name).
std::string LastFour(const char16_t* internalName) {
  const std::string narrow = win32::toUtf8(win32::wideView(internalName));
  return narrow.size() >= 4 ? narrow.substr(narrow.size() - 4) : std::string();
}

}  // namespace

// Lets the command's length be worked out: the 0 passed on makes FillRecord derive it from the
// first command byte.
void SDKSTIPassthroughC::ExecuteCdbAuto(const void* command, void* data, uint32_t dataLength, uint32_t flags) {
  if (m_bUseAspi) {
    SDKScsiC::ExecCommandAuto(command, data, dataLength, static_cast<uint8_t>(flags));
    return;
  }
  ExecuteCdb(command, 0, data, dataLength, flags);
}

void SDKSTIPassthroughC::FillRecord(const void* command, uint32_t commandLength, void* data, uint32_t dataLength,
                                    uint32_t flags) {
  const auto* bytes = static_cast<const uint8_t*>(command);
  if (commandLength == 0) {
    commandLength = SDKCommandLength(bytes[0]);
    if (commandLength == 0) {
      SDKDebugTrace("throwing VYX_ERR_PARAM.  Couldn't calculate CDB Length.  must specify");
      CheckStatus(VYX_ERR_PARAM, nullptr);
      // CheckStatus already throws for a nonzero error on the still-image route; this line makes
      // sure that no record is filled should it return.
      throw VYX_ERR_PARAM;
    }
  }
  StiCommandRecord& record = m_CommandArea;
  // The record holds 10 command bytes: a longer block cannot be sent.
  if (commandLength > sizeof record.command) {
    SDKDebugTrace("throwing VYX_ERR_PARAM.  CDB Length %u is more than 10", commandLength);
    CheckStatus(VYX_ERR_PARAM, nullptr);
    throw VYX_ERR_PARAM;
  }
  // Clearing the record removes what the previous command left, so unused command bytes are zero.
  record = StiCommandRecord{};
  record.commandLength = static_cast<uint16_t>(commandLength);
  std::memcpy(record.command, bytes, commandLength);
  record.dataLength = dataLength;
  record.data = data;
  record.status = &m_StatusBlock;
  // If both flags are given, reading wins.
  record.direction = (flags & SDK_CDB_DATA_IN)    ? STI_DIRECTION_IN
                     : (flags & SDK_CDB_DATA_OUT) ? STI_DIRECTION_OUT
                                                  : STI_DIRECTION_NONE;
  // Sends the full ten bytes whatever the command's real length; the bytes behind a shorter
  // command are the zeros from the clearing above.
  if (m_bFixedLength && m_pStiIo && m_pStiIo->AnswersEscape2()) record.commandLength = 10;
  record.timeout = m_dwStiTimeout;
}

void SDKSTIPassthroughC::ExecuteCdb(const void* command, uint32_t commandLength, void* data, uint32_t dataLength,
                                    uint32_t flags) {
  if (m_bUseAspi) {
    SDKScsiC::ExecCommand(command, commandLength, data, dataLength, static_cast<uint8_t>(flags));
    return;
  }
  // Held until the status has been checked, so the sense request below runs under the same lock.
  // That request enters this method again and locks a second time, which the lock's count allows.
  const HeldLock held(*this);

  if (GetSimulate()) {
    // A simulated read answers zeros, so the caller never works on uninitialised data. No status
    // is checked.
    if ((flags & SDK_CDB_DATA_IN) && data) std::memset(data, 0, dataLength);
    return;
  }
  FillRecord(command, commandLength, data, dataLength, flags);
  // A command the driver does not answer has not succeeded.
  m_StatusBlock.status = 0;
  ScsiIoTypeSTI& sti = MakeStiIo();
  sti.SendCustom(&m_CommandArea);
  SDKDebugPrint(SDKDBG_IO_CMD, "Command done; status == 0x%x\n", m_StatusBlock.status);
  // The exchange tests and claims the flag in one step. The sense request is itself a command that
  // can fail, and finding the flag set keeps it from asking for sense data in turn without end.
  if (m_StatusBlock.status != 1 && !g_SenseRequestRunning.exchange(true)) {
    SenseCDB sense;
    const uint32_t length = std::min<uint32_t>(m_dwSenseLength, sizeof m_StatusBlock.sense);
    sense.Set_Length(length);
    try {
      // The class is named so that an override in a derived class is not called. The read reuses
      // the command record and the status block.
      SDKSTIPassthroughC::ReadData(sense, m_StatusBlock.sense, length);
    } catch (...) {
      // Without this a failed request would leave the flag set and no later failure would fetch
      // its sense data.
      g_SenseRequestRunning = false;
      throw;
    }
    // The nested read has overwritten the status with its own. The 4 marks the first command as
    // failed again: CheckStatus throws -4561 for it, while the sense data stays in the block for
    // GetSenseData.
    m_StatusBlock.status = 4;
    g_SenseRequestRunning = false;
  }
  CheckStatus(0, &m_StatusBlock.status);
}

void SDKSTIPassthroughC::SDKReadDeviceData(const CMD& command, SDKMsgDataBaseC& message, uint32_t length) {
  if (m_bUseAspi) {
    SDKScsiC::ReadDeviceData(command, message, length);
    return;
  }
  // A length of 0 stands for the message's own length.
  if (length == 0) length = static_cast<uint32_t>(message.m_lLength);
  SDKLogReadCommand(command);
  SDKLogReadCount(length);
  unsigned char* data = message.GetData();
  // The send is passed as a function so that SDKLoggedRead can dump the buffer after it has been
  // filled, or when it fails.
  SDKLoggedRead(data, length,
                [&] { ExecuteCdb(command.GetBuffer(), command.GetSize(), data, length, SDK_CDB_DATA_IN); });
}

void SDKSTIPassthroughC::ReadData(const CMD& command, void* buffer, uint32_t length) {
  if (m_bUseAspi) {
    SDKScsiC::ReadData(command, buffer, length);
    return;
  }
  SDKLogReadCommand(command);
  SDKLoggedRead(buffer, length,
                [&] { ExecuteCdb(command.GetBuffer(), command.GetSize(), buffer, length, SDK_CDB_DATA_IN); });
}

void SDKSTIPassthroughC::WriteCmd(const CMD& command, const CMD& data, uint32_t length) {
  if (m_bUseAspi) {
    SDKScsiC::WriteCmd(command, data, length);
    return;
  }
  if (length == 0) length = data.GetSize();
  SDKLogWriteCommand(command, data, length);
  ExecuteCdb(command.GetBuffer(), command.GetSize(), data.GetBuffer(), length, SDK_CDB_DATA_OUT);
}

void SDKSTIPassthroughC::WriteData(const CMD& command, const void* bytes, uint32_t length) {
  if (m_bUseAspi) {
    SDKScsiC::WriteData(command, bytes, length);
    return;
  }
  SDKLogWriteBytes(command, bytes, length);
  // The pass-through interface takes a writable buffer for both directions;
  // a write never changes it.
  ExecuteCdb(command.GetBuffer(), command.GetSize(), const_cast<void*>(bytes), length, SDK_CDB_DATA_OUT);
}

// A nonzero error is thrown unchanged and the status is not looked at. With no error and a null
// status there is nothing to judge, and the answer is 0.
int32_t SDKSTIPassthroughC::CheckStatus(int32_t error, const void* status) {
  if (m_bUseAspi) return SDKScsiC::CheckStatus(error, status);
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

bool SDKSTIPassthroughC::AllocateTransferBuffer(int32_t wanted) {
  // The still-image route answers false without calling the SCSI part.
  return m_bUseAspi && SDKScsiC::AllocateTransferBuffer(wanted);
}

void SDKSTIPassthroughC::GetSenseData(CMD& reply) {
  if (m_bUseAspi) {
    SDKScsiC::GetSenseData(reply);
    return;
  }
  // The smaller of the two sizes is copied, so neither the sense block nor the reply is overrun.
  const uint32_t count = std::min<uint32_t>(sizeof m_StatusBlock.sense, reply.GetSize());
  if (reply.GetBuffer() && count) std::memcpy(reply.GetBuffer(), m_StatusBlock.sense, count);
  SDKLogSenseData(reply);
}

void SDKSTIPassthroughC::SetSenseLength(uint32_t length) {
  SDKScsiC::SetSenseLength(length);
  // The base class has stored the length by now. The driver is not told when the SCSI route is in
  // use, when the length is 14 or when no driver object exists yet.
  if (m_bUseAspi || length == 14 || !m_pStiIo) return;
  // The still-image driver fetches the sense data itself after a failed
  // command: it is told the length.
  const HeldLock held(*this);
  StiCommandRecord record{};
  record.direction = STI_DIRECTION_SPECIAL;
  record.commandLength = 2;
  // The length goes as two bytes, low one first: 300 is sent as 0x2C, 0x01.
  record.command[0] = static_cast<uint8_t>(length);
  record.command[1] = static_cast<uint8_t>(length >> 8);
  record.status = &m_StatusBlock;
  record.timeout = m_dwStiTimeout;
  m_pStiIo->SendCustom(&record);
}

// --- Device operations ----------------------------------------------------------------

HANDLE SDKSTIPassthroughC::Initialize(uint32_t options) {
  // With this flag set Terminate returns before it reaches the SCSI part.
  m_bTerminating = true;
  Terminate();
  m_bTerminating = false;
  m_dwStiOptions = options;
  SetSenseLength(14);
  // A Terminate that runs while the SCSI part starts up must not drop the still-image object; this
  // flag holds it back.
  m_bInitialisingScsi = true;
  HANDLE event = nullptr;
  try {
    event = SDKScsiC::Initialize(options);
  } catch (int32_t) {
    // The still-image path works without the SCSI part.
  }
  m_bInitialisingScsi = false;
  return event;
}

void SDKSTIPassthroughC::Terminate() {
  if (!m_bInitialisingScsi) m_pStiIo.reset();
  if (m_bTerminating) return;
  try {
    SDKScsiC::Terminate();
  } catch (int32_t) {
  }
}

void SDKSTIPassthroughC::Open(const char* name) {
  if (!name) name = "";
  if (SDKOpenSimulated(*this, name)) return;
  // Six characters are the length of the prefix; what follows is compared with the end of the
  // internal name. "STI - 0001" selects the first supported device whose internal name ends in
  // 0001.
  if (strncasecmp(name, "STI - ", 6) != 0) {
    m_bUseAspi = true;
    SDKScsiC::Open(name);
    return;
  }
  m_bUseAspi = false;
  ScsiIoTypeSTI& sti = MakeStiIo();
  bool selected = false;
  for (const auto& device : sti.m_DeviceNames) {
    if (!IsSupportedDevice(device->name)) continue;
    const std::string last = LastFour(device->internalName);
    if (!last.empty() && strcasecmp(last.c_str(), name + 6) == 0) {
      sti.SelectDevice(device->internalName);
      selected = true;
      break;
    }
  }
  if (!selected) throw VYX_ERR_PARAM;
  sti.OpenDevice();
  // OpenDevice reports its success through m_bOpen, so a failed opening becomes an exception here.
  if (!sti.m_bOpen) throw int32_t{-4437};
}

bool SDKSTIPassthroughC::OwnerListsDevices() const {
  return m_pOwner && static_cast<const SDKDriverBaseC*>(m_pOwner)->m_bListingDevices != 0;
}

// Prepares the walk that IterateNext continues: still-image devices first, SCSI devices only if
// none of those was found.
void SDKSTIPassthroughC::IterateBegin() {
  m_bStiFirstIteration = true;
  if (!OwnerListsDevices()) SetSimulate(true);
  m_bStiDeviceFound = false;
  ScsiIoTypeSTI& sti = MakeStiIo();
  sti.GetDeviceList();
  m_dwStiCount = static_cast<uint32_t>(sti.m_DeviceNames.size());
  m_dwStiIndex = 0;
  m_bScsiListStarted = m_bScsiListEnded = false;
}

bool SDKSTIPassthroughC::IterateNext(std::string& id, std::string& name) {
  if (m_bStiFirstIteration) {
    m_bStiFirstIteration = false;
    // Holding Shift and Ctrl at the first step offers the simulated device, whose name "None" is
    // what SDKOpenSimulated recognises.
    if (SDKShiftAndCtrlDown()) {
      name = "None";
      id = "Simulated Connection";
      return true;
    }
  }
  ScsiIoTypeSTI& sti = MakeStiIo();
  // The index is checked against the list's present size too, in case the list has become shorter
  // since IterateBegin counted it.
  while (m_dwStiIndex < m_dwStiCount && m_dwStiIndex < sti.m_DeviceNames.size()) {
    // The shared pointer keeps the entry alive while the device is opened and closed below.
    const std::shared_ptr<StiDeviceNameStruct> device = sti.m_DeviceNames[m_dwStiIndex];
    if (!IsSupportedDevice(device->name)) {
      ++m_dwStiIndex;
      continue;
    }
    sti.SelectDevice(device->internalName);
    std::snprintf(g_StiDeviceName, sizeof g_StiDeviceName, "STI - %s", LastFour(device->internalName).c_str());
    // While the owner is just listing devices, names are given without touching the hardware.
    // Otherwise the device has to prove that it can be opened and locked.
    if (!OwnerListsDevices()) {
      // A device that cannot be opened, locked or asked is left out.
      try {
        Open(g_StiDeviceName);
        {
          const HeldLock held(*this);
          // The inner block ends the lock before Close. A device that answers the escape needs no
          // inquiry.
          if (!sti.AnswersEscape2()) SDKSTIPassthroughC::Inquiry(36);
        }
        Close();
      } catch (int32_t) {
        // The index must move on before the next round, or the same device would be tried forever.
        ++m_dwStiIndex;
        continue;
      }
    }
    m_bStiDeviceFound = true;
    ++m_dwStiIndex;
    name = g_StiDeviceName;
    id.clear();
    return true;
  }
  if (!m_bScsiListStarted && !m_bStiDeviceFound && !sti.IsDeviceSelected()) {
    m_bScsiListStarted = true;
    SDKScsiC::IterateBegin();
    m_bFirstIteration = false;
  }
  id.clear();
  if (m_bStiDeviceFound || sti.IsDeviceSelected() || m_bScsiListEnded) return false;
  if (SDKScsiC::IterateNext(id, name)) return true;
  // Remembers the end, so that further calls return false without asking the SCSI part again.
  m_bScsiListEnded = true;
  return false;
}

bool SDKSTIPassthroughC::Match(const char* pattern, const char* mask, int32_t length) {
  if (GetSimulate()) return true;
  if (MakeStiIo().IsDeviceSelected()) return true;
  return SDKScsiC::Match(pattern, mask, length);
}

void SDKSTIPassthroughC::Inquiry(uint8_t length) {
  // Stays 0 if the read throws, so old inquiry data is not taken for a fresh answer.
  m_lStiInquiryLength = 0;
  // The pass-through keeps no SCSI id of a still-image device.
  SDKDebugTrace("About to run Inquiry on Device %d Target %d", 0, 0);
  StiInquiryCDB command;
  StiInquiryData data;
  const uint8_t count = static_cast<uint8_t>(std::min<size_t>(length, sizeof m_StiInquiry));
  command.Set_ucAllocationLength(count);
  SDKSTIPassthroughC::ReadData(command, m_StiInquiry, count);
  m_lStiInquiryLength = count;
}

bool SDKSTIPassthroughC::TryLock(uint32_t milliseconds) {
  // With the SCSI route or no driver object there is nothing to lock here, which counts as
  // success.
  if (m_bUseAspi || !m_pStiIo) return true;
  return m_pStiIo->LockDevice(milliseconds);
}

void SDKSTIPassthroughC::ReleaseLock() {
  if (!m_bUseAspi && m_pStiIo) m_pStiIo->UnlockDevice();
}

void SDKSTIPassthroughC::LockDevice() {
  // A lock not gained within the timeout becomes an exception, which HeldLock answers by taking
  // back the count.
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
  // Terminate drops the object, and the next use makes a new one here with the current packing
  // type and lock timeout. A reference returned earlier is then no longer valid.
  if (!m_pStiIo) {
    m_pStiIo = std::make_unique<ScsiIoTypeSTI>(m_nPackingType);
    m_pStiIo->SetLockTimeout(m_dwLockTimeout);
  }
  return *m_pStiIo;
}
