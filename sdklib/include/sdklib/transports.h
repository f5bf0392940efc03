// The device transports below the abstract device: SCSI pass-through,
// still-image pass-through and network devices. Each derives virtually from
// the next, down to SDKDevC, so that a driver object that is its own device
// holds one shared SDKDevC.
//
// What is here so far is what a device on this computer needs: the
// pass-through's command area and status block, its logged data helpers
// (which send through ExecuteCdb, so that the most derived device handles
// them) and the network layer's local sense handling. No still-image,
// ASPI or network path exists yet: a device is never remote or a network
// client, and LockDevice of the pass-through always succeeds.
#pragma once

#include <cstdint>

#include "sdklib/device.h"

class CMD;
class SDKMsgDataBaseC;

class SDKScsiC : public virtual SDKDevC {
 public:
  SDKScsiC() = default;
  ~SDKScsiC() override = default;

  uint32_t GetSenseLength() const { return m_dwSenseLength; }

 protected:
  // Bytes of sense data a sense request asks for.
  uint32_t m_dwSenseLength = 14;
};

// The status block of a pass-through command: the status word (1 = the
// command succeeded) and the sense bytes of the last failed command.
struct SDKStatusBlock {
  uint32_t status;
  uint8_t sense[64];
};
static_assert(sizeof(SDKStatusBlock) == 68, "the status block is a 68-byte record");

// Directions of a pass-through command (the flags of ExecuteCdb).
inline constexpr uint32_t SDK_CDB_DATA_IN = 0x08;
inline constexpr uint32_t SDK_CDB_DATA_OUT = 0x10;

class SDKSTIPassthroughC : public virtual SDKScsiC {
 public:
  SDKSTIPassthroughC() = default;
  ~SDKSTIPassthroughC() override = default;

  // The pass-through interface: one command block with an optional data
  // phase; the flags select what kind of command it is. Nothing answers
  // here (-4405, no scanner): the devices that reach a scanner replace it.
  virtual void ExecuteCdb(const void* command, uint32_t commandLength, void* data, uint32_t dataLength,
                          uint32_t flags) {
    (void)command, (void)commandLength, (void)data, (void)dataLength, (void)flags;
    throw int32_t{-4405};
  }

  // --- Logged helpers: trace the command, send it through ExecuteCdb ---------
  // Reads into the message's data (length 0: the message's length).
  void SDKReadDeviceData(const CMD& command, SDKMsgDataBaseC& message, uint32_t length);
  using SDKDevC::ReadData;
  using SDKDevC::SendData;
  void ReadData(const CMD& command, void* buffer, uint32_t length);
  // Writes the data command's packed bytes (length 0: the block's size).
  void WriteCmd(const CMD& command, const CMD& data, uint32_t length);
  void WriteData(const CMD& command, const void* bytes, uint32_t length);
  // Copies the sense bytes of the last failed command into the reply
  // (at most 64 bytes and at most the reply's size).
  void GetSenseData(CMD& reply);

  // The device's data moves through the helpers above: as device
  // operations these move nothing.
  uint32_t ReadData(void* buffer, uint32_t length) override {
    (void)buffer, (void)length;
    return 0;
  }
  void SendData(const void* buffer, uint32_t length) override { (void)buffer, (void)length; }
  void LockDevice() override;
  void UnlockDevice() override;

  void SetSenseLength(uint32_t length) { m_dwSenseLength = length; }

  // The command area (reused for every command) and the status block.
  uint8_t* GetCommandArea() { return m_CommandArea; }
  SDKStatusBlock& GetStatusBlock() { return m_StatusBlock; }

 protected:
  uint8_t m_CommandArea[32] = {};
  SDKStatusBlock m_StatusBlock = {};
};

class SDKNetworkDevC : public virtual SDKSTIPassthroughC {
 public:
  SDKNetworkDevC() = default;
  ~SDKNetworkDevC() override = default;

  // The device belongs to another computer (a network share or the host of
  // a remote session): commands go there. Never so without a network path.
  bool IsRemote() const { return m_bRemote; }
  bool IsNetworkClient() const { return m_bNetworkClient; }

  // Keeps a copy of the sense record for a remote client's later request.
  virtual void StoreSense(const CMD& sense);
  // Reads the sense data of the last failed command: a local device's from
  // its status block (then stored).
  void ReadSense(CMD& sense);
  void SetSenseLength(uint32_t length) { SDKSTIPassthroughC::SetSenseLength(length); }
  void LockDevice() override {
    if (!m_bNetworkClient) SDKSTIPassthroughC::LockDevice();
  }
  void UnlockDevice() override {
    if (!m_bNetworkClient) SDKSTIPassthroughC::UnlockDevice();
  }
  const uint8_t* GetStoredSense(uint32_t* size) const {
    if (size) *size = m_dwStoredSense;
    return m_bSenseStored ? m_StoredSense : nullptr;
  }

 protected:
  bool m_bRemote = false;
  bool m_bNetworkClient = false;
  bool m_bSenseStored = false;
  uint8_t m_StoredSense[64] = {};
  uint32_t m_dwStoredSense = 0;
};
