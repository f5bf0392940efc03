// The still-image access object: loading STI, the device list, opening,
// locking and the command records of the escape call, with the worker
// thread that carries every call under WOW64 and the packed command form.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "sdklib/debug.h"
#include "sdklib/settings.h"
#include "sdklib/transports.h"
#include "win32/format.h"
#include "win32/handle.h"
#include "win32/memory.h"
#include "win32/module.h"
#include "win32/sync.h"
#include "win32/system.h"
#include "win32/ui/user.h"
#include "win32/utf.h"

namespace {

// A UTF-16 text as a narrow one of at most `size` - 1 bytes, cut at a
// character's start.
void Narrow(const char16_t* text, char* to, size_t size) {
  // Size must be at least 1. With size 4, the five bytes of "ab€" are cut at 3, which is inside
  // the euro sign; the loop steps back to 2 and leaves "ab".
  std::string narrow = win32::toUtf8(win32::wideView(text));
  if (narrow.size() >= size) {
    size_t cut = size - 1;
    while (cut > 0 && (static_cast<unsigned char>(narrow[cut]) & 0xC0) == 0x80) --cut;
    narrow.resize(cut);
  }
  std::memcpy(to, narrow.c_str(), narrow.size() + 1);
}

std::string SystemText(HRESULT result) {
  char* text = nullptr;
  // The system allocates the text, so it has to go back through LocalFree. Inserts are ignored
  // because no arguments are passed for them. A code without a text gives an empty string.
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, static_cast<DWORD>(result), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                 reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string answer = text ? text : "";
  if (text) LocalFree(text);
  return answer;
}

// A buffer of the packed form: zero-filled, then marked with 0x62 at its
// first and last byte and every 512 bytes from offset 256.
std::unique_ptr<uint8_t[]> MarkedBuffer(size_t size) {
  // The size must be at least 1, since the last byte is written. For 1024 bytes the marks fall at
  // 0, 256, 768 and 1023.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]());
  buffer[0] = 0x62;
  buffer[size - 1] = 0x62;
  for (size_t at = 256; at < size; at += 512) buffer[at] = 0x62;
  return buffer;
}

}  // namespace

ScsiIoTypeSTI::ScsiIoTypeSTI(int32_t packingType) : m_nPackingType(packingType), m_b64BitMode(SDKIsWow64()) {
  // The worker must exist before LoadSti, so that under WOW64 the library is loaded and the STI
  // object created on the thread that later uses them.
  if (m_b64BitMode) StartWorker();
  LoadSti();
}

ScsiIoTypeSTI::~ScsiIoTypeSTI() {
  // Released while the worker still runs, so the device and the STI object are let go on the
  // thread that made them.
  ReleaseAll();
  if (m_b64BitMode) StopWorker();
}

// --- The hand-over to the worker -------------------------------------------------------

bool ScsiIoTypeSTI::HandOver(Operation operation, intptr_t argument, int32_t* result) {
  // False tells Run to make the call on the current thread. That is also the way out when the
  // worker thread could not be created.
  if (!m_b64BitMode || !m_hWorker) return false;
  // The worker's own calls, and those inside a handed-over call, run
  // directly.
  if (GetCurrentThreadId() == m_dwWorkerId) return false;
  // Callers pass one at a time.
  WaitForSingleObject(m_hGate, INFINITE);
  // Tested only after passing the gate, because the flag changes while a call is under way. The
  // gate must be opened again before leaving, or the next caller would wait forever.
  if (!m_bMarshalOn) {
    SetEvent(m_hGate);
    return false;
  }
  // The worker sets this event when it begins a new round, so the call slot is not overwritten
  // while a previous call still reads it.
  WaitForSingleObject(m_hReady, INFINITE);
  m_pCall = operation;
  m_CallArgument = argument;
  m_lCallResult = 0;
  m_bMarshalOn = false;
  // Clears a signal left over from before, which would otherwise end the wait below too early. The
  // slot must be complete before the request event is set.
  ResetEvent(m_hDone);
  SetEvent(m_hRequest);
  while (WaitForSingleObject(m_hDone, 100) == WAIT_TIMEOUT) Sleep(100);
  *result = m_lCallResult;
  // The result has been copied out by now; once the gate opens, the next caller may overwrite
  // m_lCallResult.
  m_bMarshalOn = true;
  SetEvent(m_hGate);
  return true;
}

int32_t ScsiIoTypeSTI::Run(Operation operation, intptr_t argument) {
  // Set only when HandOver returns true. The caller is blocked until then, so an argument pointing
  // to its own data, as in SendCustom, stays valid for the worker.
  int32_t result;
  if (HandOver(operation, argument, &result)) return result;
  return (this->*operation)(argument);
}

DWORD ScsiIoTypeSTI::WorkerThread(void* self) {
  auto* sti = static_cast<ScsiIoTypeSTI*>(self);
  // StartWorker waits for this value, and HandOver compares against it to recognise calls made
  // from the worker itself.
  sti->m_dwWorkerId = GetCurrentThreadId();
  const HANDLE events[2] = {sti->m_hRequest, sti->m_hQuit};
  for (bool running = true; running;) {
    // Once per round: the previous call is finished and the slot is free for the next.
    SetEvent(sti->m_hReady);
    for (;;) {
      // When both events are set, the lower index wins, so a pending request is carried out before
      // the thread quits. A timeout only serves the message loop.
      const DWORD waited = WaitForMultipleObjects(2, events, FALSE, 500);
      // The thread's window messages, between the slices.
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
      if (waited == WAIT_OBJECT_0) {
        // An exception must not leave the thread function. A thrown code becomes the call's
        // result, so a handed-over call returns it where a direct call would throw; other
        // exceptions give 0.
        try {
          sti->m_lCallResult = (sti->*(sti->m_pCall))(sti->m_CallArgument);
        } catch (int32_t code) {
          sti->m_lCallResult = code;
        } catch (...) {
          sti->m_lCallResult = 0;
        }
        // Only after the result is stored, since this wakes the caller that reads it.
        SetEvent(sti->m_hDone);
        break;
      }
      if (waited == WAIT_OBJECT_0 + 1) {
        running = false;
        break;
      }
    }
  }
  // Releases a caller that might still be waiting when the thread ends.
  SetEvent(sti->m_hDone);
  return 0;
}

void ScsiIoTypeSTI::StartWorker() {
  // The gate is the only event that starts signalled. Like the others it resets itself when a wait
  // succeeds, so it lets one caller through and acts as a lock.
  m_hGate = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  m_hReady = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  m_hDone = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  m_hRequest = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  m_hQuit = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  m_bMarshalOn = true;
  // An id no thread has reported yet. It must be set before CreateThread, or it could overwrite
  // the id the new thread writes.
  m_dwWorkerId = static_cast<DWORD>(-1);
  m_hWorker = CreateThread(nullptr, 0, &ScsiIoTypeSTI::WorkerThread, this, 0, nullptr);
  if (!m_hWorker) return;
  while (m_dwWorkerId == static_cast<DWORD>(-1)) Sleep(100);
}

void ScsiIoTypeSTI::StopWorker() {
  if (m_hQuit) SetEvent(m_hQuit);
  if (m_hWorker) {
    // Waits at most five seconds. The events are closed after that because the thread waits on
    // them.
    WaitForSingleObject(m_hWorker, 5000);
    CloseHandle(m_hWorker);
  }
  m_hWorker = nullptr;
  for (HANDLE* event : {&m_hGate, &m_hReady, &m_hDone, &m_hRequest, &m_hQuit}) {
    if (*event) CloseHandle(*event);
    *event = nullptr;
  }
}

// --- Loading and the device list -----------------------------------------------------------

int32_t ScsiIoTypeSTI::LoadSti() { return Run(&ScsiIoTypeSTI::DoLoadSti, 0); }

int32_t ScsiIoTypeSTI::DoLoadSti(intptr_t) {
  // The members are overwritten without releasing what they held, so this belongs to a new object
  // or one emptied by ReleaseAll. The result is 0 on every path; a usable STI shows in
  // m_pStillImage.
  m_SelectedName[0] = 0;
  m_OpenedName[0] = 0;
  m_bDeviceSelected = false;
  m_bNameChanged = false;
  m_bLocked = false;
  m_bOpen = false;
  m_dwLockTimeout = 5000;
  m_bEscape2 = m_bEscape2Known = false;
  m_pStillImage = nullptr;
  m_pDeviceInfo = nullptr;
  m_pFoundByLaunch = nullptr;
  m_pCurrent = nullptr;
  m_pDevice = nullptr;
  m_dwDeviceCount = 0;
  m_hLibrary = nullptr;

  SDKDebugTrace("STI: Checking platform");
  OSVERSIONINFOA version = {};
  // The size of the ANSI structure: five 4-byte numbers and a text of 128 bytes.
  version.dwOSVersionInfoSize = 148;
  if (!GetVersionExA(&version)) return 0;
  SDKDebugTrace("Id: %x  Major: %x  Minor: %x", version.dwPlatformId, version.dwMajorVersion,
                version.dwMinorVersion);
  // Refuses Win32s, NT up to 4 and Windows 95. Windows 98 (platform 1, version 4.10) and Windows
  // 2000 (platform 2, version 5.0) pass.
  if (version.dwPlatformId == 0) return 0;
  if (version.dwPlatformId == 2 && version.dwMajorVersion <= 4) return 0;
  if (version.dwPlatformId == 1 && version.dwMajorVersion == 4 && version.dwMinorVersion == 0) return 0;

  SDKDebugTrace("STI: Load STI");
  m_hLibrary = LoadLibraryA("STI.DLL");
  if (!m_hLibrary) return 0;
  auto create = reinterpret_cast<StiCreateInstanceWProc>(GetProcAddress(m_hLibrary, "StiCreateInstanceW"));
  SDKDebugTrace("STI: CreateInstance");
  // The library stays loaded after a failure and is freed by ReleaseAll. The null pointer makes
  // the later device calls return early.
  if (!create || FAILED(create(GetModuleHandleA(nullptr), STI_VERSION, &m_pStillImage, nullptr))) {
    m_pStillImage = nullptr;
    return 0;
  }
  GetDeviceList();
  return 0;
}

int32_t ScsiIoTypeSTI::GetSupportScanNames() {
  std::strcpy(m_ScanName, "Test Scanner");
  return 1;
}

void ScsiIoTypeSTI::GetDeviceList() {
  SDKDebugTrace("STI: GetDeviceList");
  // m_pFoundByLaunch and m_pCurrent point into this block, so they are cleared along with it.
  if (m_pDeviceInfo) LocalFree(m_pDeviceInfo);
  m_pDeviceInfo = nullptr;
  m_pFoundByLaunch = nullptr;
  m_pCurrent = nullptr;
  m_dwDeviceCount = 0;
  if (!m_pStillImage) return;
  DWORD count = 0;
  void* information = nullptr;
  const HRESULT result = m_pStillImage->GetDeviceList(0, 0, &count, &information);
  if (FAILED(result)) {
    // The result as the 32-bit "%p" of the original writes it: eight
    // hexadecimal digits.
    SDKDebugTrace("STI: GetDeviceList FAILED!!! (0x%08X): %s", static_cast<unsigned>(result),
                  SystemText(result).c_str());
    return;
  }
  m_pDeviceInfo = static_cast<STI_DEVICE_INFORMATIONW*>(information);
  m_dwDeviceCount = count;
  SDKDebugTrace("STI: GetDeviceList says %d devices", static_cast<int>(count));

  WCHAR launched[128] = {};
  WCHAR eventName[128] = {};
  DWORD eventCode = 0;
  // Succeeds when a device event started the program and then names that device. A failure is no
  // error: the full list is offered instead.
  if (SUCCEEDED(m_pStillImage->GetSTILaunchInformation(launched, &eventCode, eventName))) {
    for (uint32_t i = 0; i < m_dwDeviceCount; ++i) {
      if (std::u16string_view(m_pDeviceInfo[i].szDeviceInternalName) == std::u16string_view(launched)) {
        m_pFoundByLaunch = &m_pDeviceInfo[i];
        SDKDebugTrace("STI: found");
        break;
      }
    }
  }
  SDKDebugTrace("STI: before dwEnableAuto check");

  // Copies both names out of the information block, so the entries stay usable after the block is
  // freed.
  auto entry = [](const STI_DEVICE_INFORMATIONW& info) {
    auto name = std::make_shared<StiDeviceNameStruct>();
    Narrow(info.pszDeviceDescription, name->name, sizeof name->name);
    std::copy(std::begin(info.szDeviceInternalName), std::end(info.szDeviceInternalName), name->internalName);
    name->internalName[127] = 0;
    name->flag = 0;
    return name;
  };
  m_DeviceNames.clear();
  // A launch by a device limits the list to that one device, and the others are not offered.
  if (m_pFoundByLaunch) {
    SDKDebugTrace("STI: found by event!");
    m_pCurrent = m_pFoundByLaunch;
    m_DeviceNames.push_back(entry(*m_pFoundByLaunch));
    char internal[256];
    Narrow(m_pFoundByLaunch->szDeviceInternalName, internal, sizeof internal);
    SDKDebugTrace("STI:   Name         = %s", m_DeviceNames.back()->name);
    SDKDebugTrace("STI:   InternalName = %s", internal);
    return;
  }
  SDKDebugTrace("STI: before GetSupportScanNames");
  const int32_t supported = GetSupportScanNames();
  SDKDebugTrace("STI: after GetSupportScanNames (%d)", static_cast<int>(supported));
  for (uint32_t i = 0; i < m_dwDeviceCount; ++i) {
    m_pCurrent = &m_pDeviceInfo[i];
    m_DeviceNames.push_back(entry(*m_pCurrent));
    char internal[256], port[256];
    Narrow(m_pCurrent->szDeviceInternalName, internal, sizeof internal);
    Narrow(m_pCurrent->pszPortName, port, sizeof port);
    SDKDebugTrace("STI: Device[%d]", static_cast<int>(i));
    SDKDebugTrace("STI:   Name         = %s", m_DeviceNames.back()->name);
    SDKDebugTrace("STI:   InternalName = %s", internal);
    SDKDebugTrace("STI:   PortName = %s", port);
  }
}

// The name has changed when it is not the one the open device was created
// with (a name selected twice before the open is still a change).
void ScsiIoTypeSTI::SelectDevice(const char16_t* internalName) {
  std::u16string name = internalName ? internalName : u"";
  // Room for 127 units and the terminator. The cut comes before the comparison, because
  // m_OpenedName holds the name in its cut form.
  if (name.size() > 127) name.resize(127);
  m_bNameChanged = name != m_OpenedName;
  std::copy(name.begin(), name.end(), m_SelectedName);
  m_SelectedName[name.size()] = 0;
  m_bDeviceSelected = true;
}

// --- The device -------------------------------------------------------------------------------

int32_t ScsiIoTypeSTI::OpenDevice() { return Run(&ScsiIoTypeSTI::DoOpenDevice, 0); }

int32_t ScsiIoTypeSTI::DoOpenDevice(intptr_t) {
  // Comes before the early returns, so each open call makes AnswersEscape2 ask the device anew.
  m_bEscape2 = m_bEscape2Known = false;
  if (!m_pStillImage || !m_hLibrary) return 0;
  if (m_pDevice) {
    // The open device is kept when its own name is selected. With A open, selecting B and then A
    // again changes nothing, while B alone closes A and creates B.
    if (!m_bNameChanged) return 0;
    CloseDevice();
  }
  m_bNameChanged = false;
  SDKDebugTrace("STI: calling CreateDevice in open");
  if (!m_SelectedName[0]) return 0;
  IStiDevice* device = nullptr;
  // A failure is traced and leaves m_pDevice null. The function returns 0 either way, so success
  // shows in m_bOpen.
  const HRESULT result = m_pStillImage->CreateDevice(m_SelectedName, STI_DEVICE_CREATE_BOTH, &device, nullptr);
  if (FAILED(result) || !device) {
    SDKDebugTrace("STI: CreateDevice() failed. hResult==0x%08x", static_cast<unsigned>(result));
    SDKDebugTrace("Error means: %s", SystemText(result).c_str());
    return 0;
  }
  m_pDevice = device;
  m_bOpen = true;
  std::copy(std::begin(m_SelectedName), std::end(m_SelectedName), m_OpenedName);
  SDKDebugTrace("STI: done with open");
  return 0;
}

int32_t ScsiIoTypeSTI::CloseDevice() { return Run(&ScsiIoTypeSTI::DoCloseDevice, 0); }

int32_t ScsiIoTypeSTI::DoCloseDevice(intptr_t) {
  if (!m_pStillImage || !m_hLibrary || !m_pDevice) return 0;
  m_pDevice->Release();
  m_pDevice = nullptr;
  // With the name emptied, selecting the same device again counts as a change.
  m_OpenedName[0] = 0;
  m_bOpen = false;
  // Releasing the device ends its lock: the next device is locked anew.
  m_bLocked = false;
  return 0;
}

int32_t ScsiIoTypeSTI::ReleaseAll() { return Run(&ScsiIoTypeSTI::DoReleaseAll, 0); }

int32_t ScsiIoTypeSTI::DoReleaseAll(intptr_t) {
  // Must come first: DoCloseDevice returns without releasing the device once the STI object or the
  // library is gone. The library goes last, as it holds the code behind the interfaces.
  CloseDevice();
  if (m_pDeviceInfo) LocalFree(m_pDeviceInfo);
  m_pDeviceInfo = nullptr;
  m_pFoundByLaunch = nullptr;
  m_pCurrent = nullptr;
  m_dwDeviceCount = 0;
  if (m_pStillImage) m_pStillImage->Release();
  m_pStillImage = nullptr;
  if (m_hLibrary) FreeLibrary(m_hLibrary);
  m_hLibrary = nullptr;
  return 0;
}

bool ScsiIoTypeSTI::LockDevice(uint32_t milliseconds) {
  return Run(&ScsiIoTypeSTI::DoLockDevice, static_cast<intptr_t>(milliseconds)) != 0;
}

int32_t ScsiIoTypeSTI::DoLockDevice(intptr_t milliseconds) {
  // With nothing to lock, or a lock already held, the answer is 1, so true from LockDevice does
  // not prove that a device is locked. Only a refusal by the device gives false.
  if (!m_pStillImage || !m_hLibrary || !m_pDevice || m_bLocked) return 1;
  m_bLocked = SUCCEEDED(m_pDevice->LockDevice(static_cast<DWORD>(milliseconds)));
  return m_bLocked ? 1 : 0;
}

int32_t ScsiIoTypeSTI::UnlockDevice() { return Run(&ScsiIoTypeSTI::DoUnlockDevice, 0); }

int32_t ScsiIoTypeSTI::DoUnlockDevice(intptr_t) {
  if (m_pDevice && m_bLocked) {
    m_pDevice->UnLockDevice();
    m_bLocked = false;
  }
  return 0;
}

bool ScsiIoTypeSTI::AnswersEscape2() { return Run(&ScsiIoTypeSTI::DoAnswersEscape2, 0) != 0; }

int32_t ScsiIoTypeSTI::DoAnswersEscape2(intptr_t) {
  // Asked once per open. Without a device the answer no is remembered as well, until DoOpenDevice
  // clears it.
  if (m_bEscape2Known) return m_bEscape2 ? 1 : 0;
  uint32_t answer = 0;
  if (m_pDevice) {
    // In 64-bit mode the answer comes back in the output buffer. Otherwise the device is handed
    // the variable as its input buffer and writes there. Untouched, it stays 0 and counts as no.
    if (m_b64BitMode) {
      DWORD actual = 0;
      m_pDevice->Escape(STI_ESCAPE_FIXED_LENGTH, nullptr, 0, &answer, sizeof answer, &actual);
    } else {
      m_pDevice->Escape(STI_ESCAPE_FIXED_LENGTH, &answer, sizeof answer, nullptr, 0, nullptr);
    }
  }
  m_bEscape2 = answer == 1;
  m_bEscape2Known = true;
  return m_bEscape2 ? 1 : 0;
}

int32_t ScsiIoTypeSTI::SendCustom(StiCommandRecord* record) {
  return Run(&ScsiIoTypeSTI::DoSendCustom, reinterpret_cast<intptr_t>(record));
}

int32_t ScsiIoTypeSTI::DoSendCustom(intptr_t argument) {
  auto* record = reinterpret_cast<StiCommandRecord*>(argument);
  // Exceptions end here and the result is 0 in each case, so the caller has to judge the outcome
  // by the status and data of its record.
  try {
    if (!m_bOpen || !m_pDevice) {
      SDKDebugPrint(SDKDBG_IOCMD_64, "64BIT Custom - NOT OPEN 523\n");
      return 0;
    }
    if (m_b64BitMode) {
      PackStiCommand64(m_nPackingType, m_pDevice, record);
    } else {
      SDKDebugPrint(SDKDBG_IOCMD_64, "64BIT Custom - NOT 64BIT 545\n");
      // The record itself is passed, with its pointers to data and status; the packed form instead
      // carries the data inside its buffers.
      m_pDevice->Escape(STI_ESCAPE_COMMAND, record, sizeof *record, nullptr, 0, nullptr);
    }
  } catch (...) {
    SDKDebugPrint(SDKDBG_IOCMD_64, "64BIT Custom - 555\n");
  }
  return 0;
}

int32_t PackStiCommand64(int32_t packingType, IStiDevice* device, StiCommandRecord* record) {
  // Packing type 0 is the only one handled; with another one nothing is sent and the record stays
  // as it was.
  if (packingType != 0 || !device || !record) return 0;
  StiPackedHeader header{};
  header.direction = record->direction;
  std::memcpy(header.command, record->command, sizeof header.command);
  header.commandLength = record->commandLength;
  header.timeout = record->timeout;
  header.dataLength = record->dataLength;
  const size_t dataLength = record->dataLength;
  DWORD actual = 0;
  // Both buffers' lengths travel as 32-bit values.
  if (dataLength > UINT32_MAX - sizeof(StiStatusBlock)) return 0;
  if (record->direction == STI_DIRECTION_IN) {
    // The reply is the status block followed directly by the data, so 100 bytes of data need 100
    // more than the block's size.
    const size_t replySize = dataLength + sizeof(StiStatusBlock);
    std::unique_ptr<uint8_t[]> request = MarkedBuffer(STI_PACKED_IN_REQUEST);
    std::unique_ptr<uint8_t[]> reply = MarkedBuffer(replySize);
    std::memcpy(request.get(), &header, sizeof header);
    device->Escape(STI_ESCAPE_COMMAND, request.get(), STI_PACKED_IN_REQUEST, reply.get(),
                   static_cast<DWORD>(replySize), &actual);
    // A reply of another length is dropped whole, leaving status and data as the caller set them.
    // Either pointer may be null.
    if (actual == replySize) {
      if (record->status) std::memcpy(record->status, reply.get(), sizeof(StiStatusBlock));
      if (record->data && dataLength)
        std::memcpy(record->data, reply.get() + sizeof(StiStatusBlock), dataLength);
    }
  } else {
    // For sending, the data follows the header in the request, and the reply has a fixed size and
    // yields only the status.
    const size_t requestSize = dataLength + sizeof header;
    std::unique_ptr<uint8_t[]> request = MarkedBuffer(requestSize);
    std::unique_ptr<uint8_t[]> reply = MarkedBuffer(STI_PACKED_OUT_REPLY);
    std::memcpy(request.get(), &header, sizeof header);
    if (record->data && dataLength) std::memcpy(request.get() + sizeof header, record->data, dataLength);
    device->Escape(STI_ESCAPE_COMMAND, request.get(), static_cast<DWORD>(requestSize), reply.get(),
                   STI_PACKED_OUT_REPLY, &actual);
    if (actual == STI_PACKED_OUT_REPLY && record->status)
      std::memcpy(record->status, reply.get(), sizeof(StiStatusBlock));
  }
  return 0;
}
