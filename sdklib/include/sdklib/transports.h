// The device transports below the abstract device: SCSI pass-through,
// still-image pass-through and network devices. Each derives virtually from
// the next, down to SDKDevC, so that a driver object that is its own device
// holds one shared SDKDevC.
//
// The network layer (SDKNetworkDevC, at the end) reaches a scanner of
// another process over the packet stream of sdklib/sockets.h, or serves
// this one's to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "aspi/wnaspi32.h"
#include "sti/sti.h"
#include "sdklib/device.h"
#include "win32/module.h"

class CMD;
class SDKMsgDataBaseC;

// The SCSI transport through the ASPI library "wnaspi32.dll" (loaded at run
// time; without it the object answers as a bus without devices). It lists
// the scanners on every host adapter, opens one by name ("SCSI <target>",
// "SCSI <adapter>-<target>", with ":<LUN>" when the LUNs are listed, or
// "None" for the simulated device), matches its inquiry data, and runs
// command blocks through one request block and completion event.
//
// Device list (IterateNext): the id is the 31-character description (the
// peripheral device type as three digits, then vendor, product and revision
// as the device reports them), the name the device name. Both come from
// two process-wide buffers (56 and 32 bytes) that the next call overwrites.
class SDKScsiC : public virtual SDKDevC {
 public:
  SDKScsiC();
  ~SDKScsiC() override;

  // --- Device operations ---------------------------------------------------------
  // Loads and probes ASPI (option bit 0: list every LUN 0 to 7 of each
  // target) and answers the completion event; a missing library or a failed
  // support query is not an error. Throws -4500 when the event cannot be made.
  virtual HANDLE Initialize(uint32_t options);
  void Initialize() override { Initialize(0u); }
  // Closes the event, returns the ASPI buffer and unloads the library.
  void Terminate() override;
  // Asks every usable host adapter to rescan its bus, under the wait cursor.
  void RescanBus() override;
  // Selects a device by name; -4501 for a name of another form.
  void Open(const char* name) override;
  void Close() override {}
  // Answers the previous time-out.
  int32_t SetTimeout(int32_t milliseconds) override;
  // Starts the device list: keeps the current SCSI id (restored at its
  // end) and makes the device simulated until the first IterateNext.
  void IterateBegin() override;
  // The next device that answers an inquiry; false at the end. On the first
  // call with Shift and Ctrl held: "None", "Simulated Connection".
  bool IterateNext(std::string& id, std::string& name) override;
  // Whether the inquiry data match the pattern (two hexadecimal digits a
  // byte) at the bytes whose mask character is '1'; a new inquiry of
  // `length` bytes runs when fewer are held.
  bool Match(const char* pattern, const char* mask, int32_t length) override;
  // READ(6) of at most the maximum transfer: answers the count asked for.
  uint32_t ReadData(void* buffer, uint32_t length) override;
  // SEND(6) of the whole length.
  void SendData(const void* buffer, uint32_t length) override;
  // The ASPI version: major in the high 16 bits, minor in the low 16.
  int32_t QueryValue() override { return static_cast<int32_t>(m_dwAspiVersion); }
  void StoreScsiId() override;
  void RestoreScsiId() override;

  // The outcome of a command: a non-zero error is thrown unchanged; without
  // a status the answer is 0; otherwise the status is read and answers 0 or
  // throws its error. Here the status is the ASPI request block (a
  // SRB_ExecSCSICmd): request status 1 with host adapter and target status
  // 0 answers 0; target status 8 throws -4437, 0x18 -4579, any other -4561;
  // request status 0 throws -4556, 2 -4557, 0x80 -4558, 0x81 -4559, 0x82
  // -4560, any other -4561. The still-image pass-through reads its status
  // word instead, and sends SCSI commands here when the device is a SCSI one.
  using SDKDevC::CheckStatus;
  virtual int32_t CheckStatus(int32_t error, const void* status);

  // --- Own operations --------------------------------------------------------------
  // Asks the ASPI buffer service for one transfer buffer of `wanted` bytes
  // (512 KiB when not between 1 and 0x7FFFF), at most the maximum transfer,
  // 8 KiB less after each refusal.
  virtual bool AllocateTransferBuffer(int32_t wanted);
  // Sends one command block (length 0: from the opcode group) with an
  // optional data phase (SDK_CDB_DATA_IN or SDK_CDB_DATA_OUT) and waits for
  // it; answers 0 or throws the status's error. A command that does not
  // complete within the time-out and 10 seconds asks the user whether to
  // wait longer; when the user gives up, the command is aborted and -4410
  // is thrown (-4556 while the device list probes).
  int32_t ExecCommand(const void* command, uint32_t commandLength, void* data, uint32_t size, uint8_t direction);
  // ExecCommand with the length from the opcode and the size cut to the
  // maximum transfer.
  int32_t ExecCommandAuto(const void* command, void* data, uint32_t size, uint8_t direction);
  // An inquiry of `length` bytes (at most the 111 the buffer holds) into
  // the inquiry buffer.
  void Inquiry(uint8_t length);
  uint8_t* InquiryBuffer();
  uint32_t SetSenseLength(uint32_t length) { return m_dwSenseLength = length; }
  uint32_t GetSenseLength() const { return m_dwSenseLength; }

  // --- Logged helpers: trace the command and its data, send it ---------------------
  // Reads into the message's data (length 0: the message's length).
  void ReadDeviceData(const CMD& command, SDKMsgDataBaseC& message, uint32_t length);
  void ReadData(const CMD& command, void* buffer, uint32_t length);
  // Writes the data command's packed bytes (length 0: the block's size).
  void WriteCmd(const CMD& command, const CMD& data, uint32_t length);
  void WriteData(const CMD& command, const void* bytes, uint32_t length);
  // Copies the sense bytes of the last command into the reply (at most 32
  // and at most the reply's size).
  void GetSenseData(CMD& reply);

  // The current SCSI id, the inquiry bytes held and the maximum transfer.
  uint8_t GetHostAdapter() const { return m_ucHostAdapter; }
  uint8_t GetTarget() const { return m_ucTarget; }
  uint8_t GetLun() const { return m_ucLun; }
  int32_t GetInquiryLength() const { return m_lInquiryLength; }
  uint32_t GetMaxTransfer() const { return m_dwMaxTransfer; }
  uint16_t GetAlignment() const { return m_wAlignment; }
  bool IsAspiMissing() const { return m_bAspiMissing; }
  uint8_t* GetTransferBuffer() const { return m_pTransferBuffer; }
  uint32_t GetTransferBufferSize() const { return m_dwTransferBufferSize; }

 protected:
  uint8_t* m_pTransferBuffer = nullptr;
  uint32_t m_dwTransferBufferSize = 0;
  uint32_t m_dwOptions = 0;
  uint32_t m_dwTimeout = 5000;
  uint32_t m_dwTimeoutSent = 0;
  // Bytes of sense data a command asks for.
  uint32_t m_dwSenseLength = 14;
  uint16_t m_wAlignment = 1;
  // The device list or Match runs an inquiry: the executor uses this
  // class's status check.
  bool m_bProbing = false;
  bool m_bAdapterPresent[8] = {};
  uint8_t m_ucAdapterCount = 0;
  uint8_t m_ucHostAdapter = 0;
  uint8_t m_ucTarget = 0;
  uint8_t m_ucLun = 0;
  // The 111 inquiry bytes start at the first multiple of the alignment
  // (at most 257) in this area.
  uint8_t m_InquiryArea[111 + 256] = {};
  int32_t m_lInquiryLength = 0;
  // The request block of every host adapter inquiry and command. It is
  // replaced (with the completion event) only when a hung command could
  // not be aborted: ASPI may still write into the old one.
  SRB_ExecSCSICmd* m_pRequest;
  SendASPI32CommandProc m_pSendASPI32Command = nullptr;
  GetASPI32SupportInfoProc m_pGetASPI32SupportInfo = nullptr;
  GetASPI32BufferProc m_pGetASPI32Buffer = nullptr;
  FreeASPI32BufferProc m_pFreeASPI32Buffer = nullptr;
  ASPI32BUFF m_Buffer = {};
  HANDLE m_hCompletionEvent = nullptr;
  HMODULE m_hAspi = nullptr;
  // The library's file version is 4.5 or later.
  bool m_bNewAspi = false;
  uint32_t m_dwMaxTransfer = 0xFFFFFFFF;
  bool m_bAspiMissing = false;
  bool m_bFirstIteration = false;
  uint32_t m_dwStoredId = 0;
  uint32_t m_dwAspiVersion = 0;

 private:
  DWORD SendHostAdapterInquiry(uint8_t adapter);
  void RaiseAlignment(const SRB_HAInquiry& inquiry);
  bool CompareInquiry(const char* pattern, const char* mask, int32_t length);
  // Sends an abort request for the hung command and waits, bounded, for
  // it to end; past the bound the request block and event are left to
  // ASPI and fresh ones are made.
  void AbortHungCommand();
};

// The status block of a pass-through command: the status word (1 = the
// command succeeded) and the sense bytes of the last failed command; the
// still-image driver writes it.
using SDKStatusBlock = StiStatusBlock;

// Directions of a pass-through command (the flags of ExecuteCdb).
inline constexpr uint32_t SDK_CDB_DATA_IN = 0x08;
inline constexpr uint32_t SDK_CDB_DATA_OUT = 0x10;

// A still-image device as the device list names it.
struct StiDeviceNameStruct {
  char name[128];              // the device description (ANSI)
  char16_t internalName[128];  // the device's internal name
  uint8_t flag;
};

// The access object of the still-image devices: it loads "STI.DLL", lists
// its devices, selects one by internal name, opens it, locks it and sends it
// command records through its driver's escape call. Without the library the
// object stays usable: its list is empty, opening and sending do nothing and
// the lock succeeds.
//
// When the process runs under WOW64 (SDKIsWow64), every call into the
// library is made on one worker thread of the object, which pumps its
// window messages between calls: the operations marked "handed over" pass
// their call to it, one calling thread at a time, and a call made inside a
// handed-over call runs directly. An integer thrown inside a handed-over
// call comes back as its result. Command records then go to the driver in
// the packed form without pointers (PackStiCommand64).
class ScsiIoTypeSTI {
 public:
  explicit ScsiIoTypeSTI(int32_t packingType = 0);
  ~ScsiIoTypeSTI();
  ScsiIoTypeSTI(const ScsiIoTypeSTI&) = delete;
  ScsiIoTypeSTI& operator=(const ScsiIoTypeSTI&) = delete;

  virtual int32_t GetPackingType() const { return m_nPackingType; }

  // Resets the object and loads the still-image library; 0 (handed over).
  int32_t LoadSti();
  // Rebuilds the device list (the name vector) from the library; with
  // launch information only the device that launched the application.
  void GetDeviceList();
  // Records the fixed scan name "Test Scanner"; 1.
  int32_t GetSupportScanNames();
  // Chooses a device by its internal name; a different name than before
  // makes the next OpenDevice reopen.
  void SelectDevice(const char16_t* internalName);
  void SetLockTimeout(uint32_t milliseconds) { m_dwLockTimeout = milliseconds; }
  uint32_t GetLockTimeout() const { return m_dwLockTimeout; }
  // Creates the selected device (once for an unchanged name); 0 (handed
  // over). The open mark tells whether a device object exists.
  int32_t OpenDevice();
  int32_t CloseDevice();
  // Closes the device, frees the device list and releases the library.
  int32_t ReleaseAll();
  // True without a library or an open device, or when the device is
  // locked already; otherwise whether the device's lock was granted within
  // the time-out (handed over).
  bool LockDevice(uint32_t milliseconds);
  int32_t UnlockDevice();
  // Sends a command record; its outcome is in the record's status block.
  // 0, also when nothing could be sent (handed over).
  int32_t SendCustom(StiCommandRecord* record);
  // Whether the device answers escape 2 with 1 (it wants 10-byte command
  // blocks); asked once per open device (handed over).
  bool AnswersEscape2();

  const char16_t* GetSelectedName() const { return m_SelectedName; }
  bool IsDeviceSelected() const { return m_bDeviceSelected; }
  bool IsLocked() const { return m_bLocked; }
  bool IsWow64Mode() const { return m_b64BitMode; }
  const char* GetScanName() const { return m_ScanName; }

  // Read and set by the device users: a device object has been made (the
  // XML device also sets it after its own interface open).
  bool m_bOpen = false;
  // One entry per usable device, in the library's order.
  std::vector<std::shared_ptr<StiDeviceNameStruct>> m_DeviceNames;

 protected:
  // An operation the worker can run for another thread.
  typedef int32_t (ScsiIoTypeSTI::*Operation)(intptr_t argument);
  // In 64-bit mode on another thread than the worker (and outside a
  // handed-over call): runs the operation on the worker, answers true and
  // its result. Otherwise false: the caller runs it itself.
  bool HandOver(Operation operation, intptr_t argument, int32_t* result);
  void StartWorker();
  void StopWorker();
  static DWORD WorkerThread(void* self);

 private:
  // The operations as the worker runs them.
  int32_t DoLoadSti(intptr_t);
  int32_t DoOpenDevice(intptr_t);
  int32_t DoCloseDevice(intptr_t);
  int32_t DoReleaseAll(intptr_t);
  int32_t DoLockDevice(intptr_t milliseconds);
  int32_t DoUnlockDevice(intptr_t);
  int32_t DoSendCustom(intptr_t record);
  int32_t DoAnswersEscape2(intptr_t);
  int32_t Run(Operation operation, intptr_t argument);

  bool m_bDeviceSelected = false;
  int32_t m_nPackingType;
  bool m_bLocked = false;
  IStillImageW* m_pStillImage = nullptr;
  // The block of GetDeviceList (LocalFree), the entry of the device that
  // launched the application, the count of entries and the last entry
  // looked at.
  STI_DEVICE_INFORMATIONW* m_pDeviceInfo = nullptr;
  STI_DEVICE_INFORMATIONW* m_pFoundByLaunch = nullptr;
  uint32_t m_dwDeviceCount = 0;
  STI_DEVICE_INFORMATIONW* m_pCurrent = nullptr;
  IStiDevice* m_pDevice = nullptr;
  HMODULE m_hLibrary = nullptr;
  char16_t m_SelectedName[128] = {};
  // The name the open device was created with.
  char16_t m_OpenedName[128] = {};
  bool m_bNameChanged = false;
  bool m_bEscape2 = false;
  bool m_bEscape2Known = false;
  uint32_t m_dwLockTimeout = 5000;
  char m_ScanName[32] = {};
  // The worker of the 64-bit mode: the thread and its gate, ready, done,
  // request and quit events, the call being handed over, and the worker's
  // thread id (-1 until it runs).
  HANDLE m_hWorker = nullptr;
  HANDLE m_hGate = nullptr;
  HANDLE m_hReady = nullptr;
  HANDLE m_hDone = nullptr;
  HANDLE m_hRequest = nullptr;
  HANDLE m_hQuit = nullptr;
  bool m_bMarshalOn = false;
  Operation m_pCall = nullptr;
  intptr_t m_CallArgument = 0;
  int32_t m_lCallResult = 0;
  bool m_b64BitMode = false;
  std::atomic<DWORD> m_dwWorkerId{static_cast<DWORD>(-1)};
};

// Sends a command record to a device in the packed form (packing type 0):
// the header with the data of a data-out command, back the status block
// with the data of a data-in command. A reply of another length leaves the
// record's status block and data as they were. 0.
int32_t PackStiCommand64(int32_t packingType, IStiDevice* device, StiCommandRecord* record);

// The pass-through device: SCSI command blocks reach a still-image device
// ("STI - " and the last four characters of its internal name) through the
// access object, or a SCSI device ("SCSI ...") through the SCSI part. Open
// chooses the path for every later operation.
class SDKSTIPassthroughC : public virtual SDKScsiC {
 public:
  SDKSTIPassthroughC() = default;
  ~SDKSTIPassthroughC() override = default;

  // --- The pass-through interface ------------------------------------------------
  // ExecuteCdb with the command length from the opcode (the SCSI part's
  // ExecCommandAuto on the ASPI path).
  virtual void ExecuteCdbAuto(const void* command, void* data, uint32_t dataLength, uint32_t flags);
  // One command block (length 0: from the opcode group; at most 10 bytes on
  // the still-image path) with an optional data phase (SDK_CDB_DATA_IN or
  // SDK_CDB_DATA_OUT), under the device lock. A command whose status is not
  // 1 fetches the sense data (REQUEST SENSE of the sense length, at most 64
  // bytes) and ends in -4561; the status check of the most derived device
  // decides.
  virtual void ExecuteCdb(const void* command, uint32_t commandLength, void* data, uint32_t dataLength,
                          uint32_t flags);

  // The check of a command's outcome: on the ASPI path the SCSI part's (the
  // status is its request block); otherwise a non-zero error is thrown
  // unchanged, without a status word the answer is 0, the status words 1,
  // 3, 0xE0, 0xE4 and 0xE6 answer 0; 0 throws -4556, 2 -4557, 0x80 -4558,
  // 0x81 -4559, 0x82 -4560 and any other word -4561. (No remote-session
  // channel exists to forward it to.)
  using SDKDevC::CheckStatus;
  int32_t CheckStatus(int32_t error, const void* status) override;
  // The SCSI part's on the ASPI path; false otherwise.
  bool AllocateTransferBuffer(int32_t wanted) override;

  // --- Device operations -----------------------------------------------------------
  // Destroys the access object and initialises the SCSI part (whose errors
  // are not passed on); the access object is made again on first need.
  using SDKScsiC::Initialize;
  HANDLE Initialize(uint32_t options) override;
  void Terminate() override;
  // "None" (any case): the simulated device. "STI - " and four characters:
  // the still-image device whose internal name ends in them (any case),
  // -4501 when there is none, -4437 when it cannot be created. Any other
  // name: a SCSI device of the SCSI part.
  void Open(const char* name) override;
  // The still-image device stays created until another one is opened.
  void Close() override {}
  // SetTimeout is the SCSI part's (set once, the previous time-out
  // answered): the still-image driver keeps its own time-out.
  // The device list: the usable still-image devices ("STI - ..."; each is
  // opened, locked and asked its inquiry data first unless the owner is
  // filling its device list), and only when there is none, the SCSI buses.
  // On the first call with Shift and Ctrl held: "None", "Simulated
  // Connection". The name comes from a process-wide buffer of 1024 bytes.
  void IterateBegin() override;
  bool IterateNext(std::string& id, std::string& name) override;
  // A simulated device and a selected still-image device match; otherwise
  // the SCSI part's inquiry match.
  bool Match(const char* pattern, const char* mask, int32_t length) override;
  // The device's data moves through the helpers below: as device
  // operations these move nothing.
  uint32_t ReadData(void* buffer, uint32_t length) override {
    (void)buffer, (void)length;
    return 0;
  }
  void SendData(const void* buffer, uint32_t length) override { (void)buffer, (void)length; }
  // The device lock's reservation: the still-image device is locked within
  // the lock time-out, or -4630 is thrown ("Lock failed!  Returning
  // error.").
  void LockDevice() override;
  void UnlockDevice() override;

  // --- Logged helpers: the SCSI part's on the ASPI path, otherwise traced as
  // they are there and sent through ExecuteCdb (of the most derived device) --
  // Reads into the message's data (length 0: the message's length).
  void SDKReadDeviceData(const CMD& command, SDKMsgDataBaseC& message, uint32_t length);
  using SDKDevC::ReadData;
  using SDKDevC::SendData;
  void ReadData(const CMD& command, void* buffer, uint32_t length);
  // Writes the data command's packed bytes (length 0: the block's size).
  void WriteCmd(const CMD& command, const CMD& data, uint32_t length);
  void WriteData(const CMD& command, const void* bytes, uint32_t length);
  // Copies the sense bytes of the last failed command into the reply (at
  // most 64 bytes and at most the reply's size; 32 on the ASPI path).
  void GetSenseData(CMD& reply);

  // The sense length of the SCSI part; a still-image device is also told a
  // length other than 14 (a special record with the length in its first
  // two command bytes).
  void SetSenseLength(uint32_t length);
  // An inquiry of `length` bytes (at most 112) of the still-image device.
  void Inquiry(uint8_t length);
  const uint8_t* GetStiInquiry() const { return m_StiInquiry; }
  int32_t GetStiInquiryLength() const { return m_lStiInquiryLength; }

  // The device lock: true on the ASPI path or without an access object,
  // otherwise the access object's lock within the time-out.
  bool TryLock(uint32_t milliseconds);
  void ReleaseLock();

  // The command record (reused for every command) and the status block.
  StiCommandRecord& GetCommandArea() { return m_CommandArea; }
  SDKStatusBlock& GetStatusBlock() { return m_StatusBlock; }

  // The path the opened device takes (ASPI or still image), the access
  // object (made on first need) and the lock time-out it is given.
  bool UsesAspi() const { return m_bUseAspi; }
  void SetUseAspi(bool aspi) { m_bUseAspi = aspi; }
  ScsiIoTypeSTI* GetStiIo() { return m_pStiIo.get(); }
  ScsiIoTypeSTI& MakeStiIo();
  uint32_t GetLockTimeout() const { return m_dwLockTimeout; }
  // With the option on, a device that answers escape 2 with 1 gets every
  // command block as 10 bytes.
  void SetFixedLength(bool on) { m_bFixedLength = on; }

 protected:
  int32_t m_nPackingType = 0;
  uint32_t m_dwStiOptions = 0;
  uint8_t m_StiInquiry[112] = {};
  int32_t m_lStiInquiryLength = 0;
  bool m_bStiFirstIteration = false;
  bool m_bStiDeviceFound = false;
  bool m_bTerminating = false;
  bool m_bInitialisingScsi = false;
  std::unique_ptr<ScsiIoTypeSTI> m_pStiIo;
  StiCommandRecord m_CommandArea = {};
  SDKStatusBlock m_StatusBlock = {};
  bool m_bUseAspi = false;
  uint32_t m_dwStiCount = 0;
  uint32_t m_dwStiIndex = 0;
  bool m_bScsiListStarted = false;
  bool m_bScsiListEnded = false;
  // The time-out written into the command records: 0, the still-image
  // driver's own.
  uint32_t m_dwStiTimeout = 0;
  bool m_bFixedLength = false;
  uint32_t m_dwLockTimeout = 1000;

 private:
  // Whether the driver object that owns this device is filling its device
  // list (then the still-image devices are not probed).
  bool OwnerListsDevices() const;
  // The command record's direction and length for a command; -4501 for a
  // command block the record cannot hold.
  void FillRecord(const void* command, uint32_t commandLength, void* data, uint32_t dataLength, uint32_t flags);
};

class CSDKSocketBase;
class CSDKWindowsSocket;
class CSDKCitrixSocket;
class CSocketPacketData;
class SDKDriverBaseC;

// The address of a network scanner (the text after "Network - "), in one of
// two forms:
//   "<IPv4 address>:<port>\<scanner>"  (what comes before the first ':' only
//                                        digits and dots);
//   "\\<host>\<scanner>"               a share of the serving computer, whose
//                                        port is "Port Number" of "Options" in
//                                        the INI file that "VyxNetINILoc" of
//                                        "Settings" names in the share's
//                                        "vyxnets.ini".
// address receives inet_addr's answer (INADDR_NONE, all ones, for no
// address; 0 when the host lookup of the share form fails), port the port
// (0 when none), scanner the scanner name, host (when asked for) the host
// of the share form. A text of 1024 characters or more counts as empty.
// With noLookup the share form reads no file and looks no host up. Answers
// 0, or -1 when the share's "vyxnets.ini" has no "VyxNetINILoc".
int32_t SDKParseNetworkAddress(const char* text, uint32_t* address, uint32_t* port, char* scanner,
                               int32_t scannerSize, char* host, int32_t hostSize, bool noLookup);

// The network layer of the device classes. As a network client it reaches
// a scanner of another process: "Network - <address>" over TCP, or "Citrix"
// over the remote-session channel; the greeting handshake opens the
// connection and every command, sense request and device lock becomes a
// packet exchange (sdklib/sockets.h). As a network server it adopts a
// connection handed to it (Connect, message 1641) and runs the request loop
// (RunServer, message 1640) on its own device. It also lists the configured
// network scanners and the remote-session scanner for the device list.
//
// The driver's tags are read by number (a missing tag counts as 0 or
// empty): 5748 NetworkConnectionInfo, 5790 NetworkSocketHandle, 5791
// NetworkSocketTimeout, 5824 NetworkYieldProc and 5825 its parameter (the
// application's callback of the request loop), 5834
// NetworkDisableNetworking, 5923 SupportsCitrix.
class SDKNetworkDevC : public virtual SDKSTIPassthroughC {
 public:
  // The application's callback of the request loop: a non-zero answer ends
  // the loop with that code.
  typedef int32_t (*NetworkYieldProc)(intptr_t parameter);

  // Starts Windows Sockets 2.2 and makes the two sockets and the stored
  // sense.
  SDKNetworkDevC();
  ~SDKNetworkDevC() override;

  // The device belongs to another process: commands go there.
  bool IsRemote() const { return m_bNetworkClient; }
  bool IsNetworkClient() const { return m_bNetworkClient; }
  bool IsNetworkServer() const { return m_bNetworkServer; }
  int32_t GetSocketType() const { return m_lSocketType; }
  // The device list yielded the remote-session scanner ("Citrix").
  bool IsRemoteSessionReported() const { return m_bRemoteSessionReported; }
  static bool IsNetworkName(const char* name);

  // --- Own operations --------------------------------------------------------------
  // Keeps a copy of the sense record for a remote client's later request.
  virtual void StoreSense(const CMD& sense);
  // The Exec exchange: the command (and the data of a write) goes to the
  // server; a read's data comes back (-4644 when its length is not the
  // one asked for); the status the server answers is checked as the
  // pass-through's.
  virtual void ExecuteRemote(const void* command, uint32_t commandLength, void* data, uint32_t dataLength,
                             uint32_t flags);
  // The server's stored sense, into the record.
  virtual void GetSenseRemote(CMD& sense);
  // The channel socket when the socket type is 1, else the TCP socket.
  virtual CSDKSocketBase* GetSocket();

  // --- Device operations ---------------------------------------------------------
  // "Network - <address>": -4651 while NetworkDisableNetworking is set;
  // the user name of the network list entry "<module> on <name>" (empty
  // without one); -4646 for an address without port, scanner or a usable
  // IPv4 address; then connect and greet. "Citrix": -4651 while
  // networking is disabled or SupportsCitrix is not set; the channel, then
  // the greeting as "Citrix", "Citrix Client". Any other name: a device of
  // this computer, through the pass-through. A failure leaves the device no
  // network client.
  void Open(const char* name) override;
  // A network client tells the server it is done (Shutdown), waiting at
  // most a second for the answer; then the socket and the pass-through
  // close.
  void Close() override;
  // The device list: the remote-session scanner alone ("Citrix", once) in
  // a remote session where SupportsCitrix is set; otherwise the
  // pass-through's devices, then (unless NetworkDisableNetworking) the
  // "Network - " part of each entry of the network list. The name lives in
  // one process-wide buffer of 1024 bytes until the next call. IterateBegin
  // throws -4433 when the driver module has no file name.
  void IterateBegin() override;
  bool IterateNext(std::string& id, std::string& name) override;
  // True for a network client, else the pass-through's match.
  bool Match(const char* pattern, const char* mask, int32_t length) override;
  // The server's request loop (message 1640): 0 after a Shutdown request
  // or an error that is no code, else the code that ended it (-4649 when
  // no request came within NetworkSocketTimeout seconds, -4641 when the
  // peer closed, -4643 for a Data or Connection request or an Exec whose
  // lengths do not hold, the yield callback's answer).
  int32_t RunServer() override;
  // The server's side of a connection (message 1641): "Citrix" in
  // NetworkConnectionInfo serves the channel (the driver's ConnectDevice),
  // any other text adopts the socket of NetworkSocketHandle and opens the
  // device the text names. 0, -4650 for a parameter error of the open,
  // -4646 for any other.
  int32_t Connect() override;
  // The network sheet of the driver (its NetworkManagerDialog); 0.
  int32_t RunSharingServer(intptr_t window, uint32_t flags) override;
  // A network client asks the server to lock (non-zero) or unlock its
  // device; the server's error is thrown. Nothing otherwise.
  int32_t SendLockControl(int32_t lock) override;
  void LockDevice() override {
    if (!m_bNetworkClient) SDKSTIPassthroughC::LockDevice();
  }
  void UnlockDevice() override {
    if (!m_bNetworkClient) SDKSTIPassthroughC::UnlockDevice();
  }

  // --- The pass-through interface ----------------------------------------------
  // A network client's commands go to the server (ExecuteRemote).
  void ExecuteCdb(const void* command, uint32_t commandLength, void* data, uint32_t dataLength,
                  uint32_t flags) override;
  // Whether a command a network peer sent may run on this device. The
  // request loop asks it before running each Exec; a refused command
  // answers status 4 without running. Every command may run here; a device
  // that answers commands of its own (the XML device's local commands)
  // narrows it.
  virtual bool AcceptsPeerCommand(const void* command, uint32_t commandLength, const void* data,
                                  uint32_t dataLength, uint32_t flags);

  // The sense data of the last failed command: a network client asks the
  // server; a device of this computer reads its status block and keeps a
  // copy for a remote client (StoreSense).
  void ReadSense(CMD& sense);
  // The sense length of the SCSI part and of the pass-through.
  void SetSenseLength(uint32_t length) { SDKSTIPassthroughC::SetSenseLength(length); }
  // The stored sense bytes (null until stored, and again once sent).
  const uint8_t* GetStoredSense(uint32_t* size) const;

 protected:
  // The driver object that owns this device (null for a bare device).
  SDKDriverBaseC* OwnerDriver() const;
  // The driver's tags by number: 0, empty or null without the tag.
  int32_t NetworkTagLong(uint16_t tag) const;
  std::string NetworkTagText(uint16_t tag) const;
  intptr_t NetworkTagAddress(uint16_t tag) const;

  bool m_bNetworkClient = false;
  // This object serves its device to a network client (Connect).
  bool m_bNetworkServer = false;
  // 1: the remote-session channel socket; anything else the TCP socket.
  int32_t m_lSocketType = 0;
  std::unique_ptr<CSDKCitrixSocket> m_pCitrixSocket;
  std::unique_ptr<CSDKWindowsSocket> m_pWindowsSocket;
  std::unique_ptr<CSocketPacketData> m_pStoredSense;
  bool m_bSenseStored = false;
  // The device list: the next network list entry, the module base name
  // (the list's settings section), the local devices done, "Citrix"
  // yielded.
  int32_t m_lNextEntry = 1;
  char m_ModuleBaseName[260] = {};
  bool m_bLocalDevicesDone = false;
  bool m_bRemoteSessionReported = false;
  // The server side initialised the device layer (once per object).
  bool m_bServerInitialized = false;
};
