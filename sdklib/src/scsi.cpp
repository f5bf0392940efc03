// The SCSI transport through ASPI: loading and probing the library, the
// device names and list, the inquiry match, the executor with its hung-command
// prompt and status check, and the logged read and write helpers.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "qorb/rtdispatch.h"
#include "qorb/vyx.h"
#include "sdklib/command.h"
#include "sdklib/debug.h"
#include "sdklib/handleblock.h"
#include "sdklib/message.h"
#include "sdklib/transportcmds.h"
#include "sdklib/transports.h"
#include "transportshared.h"
#include "win32/handle.h"
#include "win32/msgbox.h"
#include "win32/resource.h"
#include "win32/sync.h"
#include "win32/time.h"
#include "win32/ui/user.h"

namespace {

// Errors of a command's status.
constexpr int32_t kErrBusy = -4437;
// These codes are thrown as int32_t, the type that IterateNext and Match catch while they probe
// for devices.
constexpr int32_t kErrPending = -4556;
constexpr int32_t kErrAborted = -4557;
constexpr int32_t kErrInvalidCommand = -4558;
constexpr int32_t kErrInvalidAdapter = -4559;
constexpr int32_t kErrNoDevice = -4560;
constexpr int32_t kErrFailed = -4561;
constexpr int32_t kErrReservation = -4579;

constexpr const char* kLibrary = "wnaspi32.dll";
// As the limit in std::min this leaves every 32-bit length unchanged, so no separate "has a limit"
// flag is needed.
constexpr uint32_t kNoLimit = 0xFFFFFFFF;
constexpr size_t kInquiryBytes = 111;
// The wait for a command beyond its time-out before the user is asked, and
// between two questions when the user answers Retry.
constexpr DWORD kHungGrace = 10000;
constexpr DWORD kRetryWait = 5000;
// After an abort request, how long the aborted command may take to end
// before its request block and event are left to ASPI.
constexpr DWORD kAbortWait = 5000;

// The device list's texts, shared by every device object of the process.
char g_DeviceName[56];
// Exactly filled by IterateNext: three digits, 28 bytes of inquiry text and the terminating zero
// make 32.
char g_DeviceDescription[32];

// Request blocks and events that ASPI may still complete into: a hung
// command that an abort did not end. They are kept (reachable, never reused)
// until their command has ended.
struct Abandoned {
  // The entry owns both the block and the event; ReleaseEndedRequests deletes the one and closes
  // the other.
  SRB_ExecSCSICmd* request;
  HANDLE event;
};
std::mutex g_AbandonedLock;
std::vector<Abandoned> g_Abandoned;

// The acquire load keeps later reads of the block from moving ahead of the status check. The
// const_cast is needed because atomic_ref takes a non-const object, though nothing is written
// here.
uint8_t RequestStatus(const SRB_ExecSCSICmd& request) {
  // ASPI completes a pending request on a thread of its own.
  return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(request.SRB_Status)).load(std::memory_order_acquire);
}

// Frees the abandoned blocks whose command has ended.
void ReleaseEndedRequests() {
  std::lock_guard<std::mutex> held(g_AbandonedLock);
  // The predicate frees what it removes. That works because remove_if applies it exactly once to
  // each element, and because the leftover tail, which may still hold freed pointers, is erased
  // under the same lock before anyone else can look at the list.
  auto ended = std::remove_if(g_Abandoned.begin(), g_Abandoned.end(), [](const Abandoned& a) {
    if (RequestStatus(*a.request) == SS_PENDING) return false;
    delete a.request;
    CloseHandle(a.event);
    return true;
  });
  g_Abandoned.erase(ended, g_Abandoned.end());
}



// The first byte is the lowest: 11 00 00 00 gives 17. Each byte is widened before the shift so
// that a top byte of 0x80 or more does not shift into the sign bit of an int.
uint32_t Little32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

SDKScsiC::SDKScsiC() : m_pRequest(new SRB_ExecSCSICmd{}) {}

SDKScsiC::~SDKScsiC() {
  // Terminate comes first because it still works with members of a live object. A request that
  // ASPI kept is no longer m_pRequest by now, since AbortHungCommand has put a new block in its
  // place, so the delete below does not touch it.
  SDKScsiC::Terminate();
  delete m_pRequest;
}

// --- Loading the library -----------------------------------------------------------------

HANDLE SDKScsiC::Initialize(uint32_t options) {
  // Releases what an earlier Initialize acquired, so that calling it again does not leak the
  // library, the event or the transfer buffer.
  Terminate();
  m_bProbing = false;
  m_dwOptions = options;
  m_dwTimeoutSent = 0;
  // With the last sent time-out set to 0 above, 5000 counts as changed, and the first ExecCommand
  // passes it on to ASPI.
  SetTimeout(5000);
  m_dwSenseLength = 14;
  m_ucAdapterCount = 0;
  std::fill(std::begin(m_bAdapterPresent), std::end(m_bAdapterPresent), false);

  m_hAspi = LoadLibraryA(kLibrary);
  m_bAspiMissing = m_hAspi == nullptr;
  // Drops the library together with every pointer into it. The later steps test m_hAspi and are
  // skipped, Match answers false through m_bAspiMissing, and ExecCommand refuses commands because
  // the send pointer is null.
  auto unload = [this] {
    FreeLibrary(m_hAspi);
    m_hAspi = nullptr;
    m_bAspiMissing = true;
    m_pSendASPI32Command = nullptr;
    m_pGetASPI32SupportInfo = nullptr;
    m_pGetASPI32Buffer = nullptr;
    m_pFreeASPI32Buffer = nullptr;
  };
  if (m_hAspi) {
    m_pSendASPI32Command = reinterpret_cast<SendASPI32CommandProc>(GetProcAddress(m_hAspi, "SendASPI32Command"));
    if (!m_pSendASPI32Command) unload();
  }
  if (m_hAspi) {
    m_pGetASPI32SupportInfo =
        reinterpret_cast<GetASPI32SupportInfoProc>(GetProcAddress(m_hAspi, "GetASPI32SupportInfo"));
    if (!m_pGetASPI32SupportInfo) unload();
  }
  if (m_hAspi) {
    // These two entry points are optional: without them the library stays loaded and
    // AllocateTransferBuffer returns false.
    m_pGetASPI32Buffer = reinterpret_cast<GetASPI32BufferProc>(GetProcAddress(m_hAspi, "GetASPI32Buffer"));
    m_pFreeASPI32Buffer = reinterpret_cast<FreeASPI32BufferProc>(GetProcAddress(m_hAspi, "FreeASPI32Buffer"));
    const DWORD support = m_pGetASPI32SupportInfo();
    // The second byte of the answer is a status and the lowest byte the number of adapters. With
    // SS_COMP being 1, 0x0102 means success with two adapters. More than 8 are cut to 8, which
    // bounds the indexes used with m_bAdapterPresent.
    if (((support >> 8) & 0xFF) == SS_COMP) {
      m_ucAdapterCount = static_cast<uint8_t>(std::min<DWORD>(support & 0xFF, 8));
    } else if (!SDKShiftAndCtrlDown()) {
      // With Shift and Ctrl held the library stays, without adapters.
      unload();
    }
  }

  if (m_hAspi) {
    m_bNewAspi = false;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(kLibrary, &handle);
    void* block = size ? VyxdAlloc(size, 0) : nullptr;
    if (block) {
      VS_FIXEDFILEINFO* fixed = nullptr;
      UINT length = 0;
      if (GetFileVersionInfoA(kLibrary, handle, size, block) &&
          VerQueryValueA(block, "\\", reinterpret_cast<void**>(&fixed), &length) && fixed &&
          length >= sizeof(VS_FIXEDFILEINFO)) {
        m_dwAspiVersion = fixed->dwFileVersionMS;
        const uint32_t major = m_dwAspiVersion >> 16, minor = m_dwAspiVersion & 0xFFFF;
        // True from version 4.5 on: 0x0004003C is 4.60 and passes, 0x00040001 is 4.1 and does not.
        // Open uses the flag to decide whether the adapter's transfer limit is read. fixed points
        // into block, so this has to happen before the block is freed.
        m_bNewAspi = major > 4 || (major == 4 && minor >= 5);
      }
      VyxdFree(block);
    }
    for (uint8_t adapter = 0; adapter < m_ucAdapterCount; ++adapter) {
      // Set before the inquiry, so an adapter whose inquiry fails stays marked as present, while
      // the loop ends and the ones after it stay unmarked. IterateNext and RescanBus skip unmarked
      // adapters.
      m_bAdapterPresent[adapter] = true;
      if (SendHostAdapterInquiry(adapter) != SS_COMP) break;
      const auto& inquiry = *reinterpret_cast<const SRB_HAInquiry*>(m_pRequest);
      if (inquiry.HA_SCSI_ID == 0xFF) {
        m_bAdapterPresent[adapter] = false;
        continue;
      }
      SDKDebugTrace("Alignment: HA_Unique[0] = 0x%x, HA_Unique[1] = 0x%x\n", inquiry.HA_Unique[0],
                    inquiry.HA_Unique[1]);
      RaiseAlignment(inquiry);
    }
    // When no adapter raised the alignment to 2 or more, 16 is used for the inquiry buffer.
    if (m_wAlignment < 2) m_wAlignment = 16;
  }

  // A manual-reset event, so it stays signalled until ExecCommand resets it before the next
  // command. It is created even when the library is missing.
  m_hCompletionEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!m_hCompletionEvent) throw VYX_ERR_NOMEMORY;
  // The object keeps ownership: Terminate closes this handle, and AbortHungCommand can replace it
  // with another, so a caller must not close it.
  return m_hCompletionEvent;
}

void SDKScsiC::Terminate() {
  // Each resource is cleared after its release, so a second call finds nothing left to free.
  if (m_hCompletionEvent) CloseHandle(m_hCompletionEvent);
  m_hCompletionEvent = nullptr;
  // The buffer belongs to ASPI and has to go back through the library's own function, so this must
  // come before FreeLibrary and before the pointers are cleared.
  if (m_Buffer.AB_BufPointer && m_pFreeASPI32Buffer) m_pFreeASPI32Buffer(&m_Buffer);
  m_Buffer = ASPI32BUFF{};
  m_pTransferBuffer = nullptr;
  m_dwTransferBufferSize = 0;
  if (m_hAspi) FreeLibrary(m_hAspi);
  m_hAspi = nullptr;
  m_pSendASPI32Command = nullptr;
  m_pGetASPI32SupportInfo = nullptr;
  m_pGetASPI32Buffer = nullptr;
  m_pFreeASPI32Buffer = nullptr;
  // Blocks whose command is still pending stay on the list, and a later Terminate of any device
  // object tries them again.
  ReleaseEndedRequests();
}

// Borrows the command request block for the inquiry, which wipes the result and sense data of the
// last command. Callers read the answer from m_pRequest before anything else is sent, and must
// have checked that the library is loaded, because the send pointer is not tested here.
DWORD SDKScsiC::SendHostAdapterInquiry(uint8_t adapter) {
  auto& inquiry = *reinterpret_cast<SRB_HAInquiry*>(m_pRequest);
  std::memset(m_pRequest, 0, sizeof *m_pRequest);
  inquiry.SRB_Cmd = SC_HA_INQUIRY;
  inquiry.SRB_Status = SS_ERR;
  inquiry.SRB_Flags = 8;
  inquiry.SRB_HaId = adapter;
  inquiry.SRB_Hdr_Rsvd = 0;
  return m_pSendASPI32Command(&inquiry);
}

// A non-zero mask not below the current alignment and at most 256 gives an
// alignment of mask + 1.
void SDKScsiC::RaiseAlignment(const SRB_HAInquiry& inquiry) {
  // The mask is stored low byte first: 0F 00 is 15 and raises an alignment of 2 to 16. The same
  // mask with an alignment of 16 already set changes nothing, since 15 is below 16.
  const uint16_t mask = static_cast<uint16_t>(inquiry.HA_Unique[0] | inquiry.HA_Unique[1] << 8);
  if (mask != 0 && mask >= m_wAlignment && mask <= 256) m_wAlignment = static_cast<uint16_t>(mask + 1);
}

void SDKScsiC::RescanBus() {
  if (!m_hAspi) return;
  HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  for (uint8_t adapter = 0; adapter < m_ucAdapterCount; ++adapter) {
    // Adapters that Initialize did not find present get no rescan request.
    if (!m_bAdapterPresent[adapter]) continue;
    SRB_RescanPort rescan{};
    rescan.SRB_Cmd = SC_RESCAN_SCSI_BUS;
    rescan.SRB_HaId = adapter;
    m_pSendASPI32Command(&rescan);
  }
  SetCursor(previous);
}

// --- Opening a device ---------------------------------------------------------------------

void SDKScsiC::Open(const char* name) {
  // A null name is treated as an empty one, which ends in VYX_ERR_PARAM below unless the simulated
  // connection takes it.
  if (!name) name = "";
  if (SDKOpenSimulated(*this, name)) return;
  // Parts that the name leaves out count as zero: "SCSI 4" means adapter 0, target 4, unit 0.
  m_ucHostAdapter = m_ucTarget = m_ucLun = 0;
  SDKDebugTrace("YRK: setting m_ucLun to zero");

  // "SCSI <n>[-<n>][:<n>]": each number is kept in 8 bits.
  auto number = [](const char*& p, uint8_t* value) {
    // At least one digit is required, so "SCSI " and "SCSI 1-" are refused. A number above 255
    // loses its upper bits: 300 becomes 44.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    uint32_t n = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) n = n * 10 + static_cast<uint32_t>(*p++ - '0');
    *value = static_cast<uint8_t>(n);
    return true;
  };
  const char* p = name;
  bool good = std::strncmp(p, "SCSI ", 5) == 0;
  uint8_t first = 0;
  if (good) {
    p += 5;
    good = number(p, &first);
  }
  if (good) {
    // The first number is the target until a '-' shows that it was the adapter: "SCSI 1-4:2" gives
    // adapter 1, target 4, unit 2. IterateNext builds its names in this same form.
    m_ucTarget = first;
    if (*p == '-') {
      ++p;
      m_ucHostAdapter = first;
      good = number(p, &m_ucTarget);
    }
  }
  if (good && *p == ':') {
    ++p;
    good = number(p, &m_ucLun);
    if (good) SDKDebugTrace("YRK: got m_ucLun of %d", m_ucLun);
  }
  // Text after the last number is refused as well. The address members have already been
  // overwritten when this throws.
  if (!good || *p) throw VYX_ERR_PARAM;

  // Forgets the inquiry data of the device addressed before, so that Match asks the new one.
  m_lInquiryLength = 0;
  // Without the library a well-formed name still opens; it is ExecCommand that refuses the
  // commands later.
  if (!m_hAspi) return;
  m_dwMaxTransfer = kNoLimit;
  // The result is not tested. The block was zeroed first, so fields the adapter does not fill read
  // as zero, and a zero alignment mask changes nothing.
  SendHostAdapterInquiry(m_ucHostAdapter);
  const auto& inquiry = *reinterpret_cast<const SRB_HAInquiry*>(m_pRequest);
  RaiseAlignment(inquiry);
  // The extra byte guarantees a terminator, since an identifier may fill its whole field.
  char identifier[sizeof inquiry.HA_Identifier + 1] = {};
  std::memcpy(identifier, inquiry.HA_Identifier, sizeof inquiry.HA_Identifier);
  SDKDebugTrace("Host Adapter ID is '%s'", identifier);
  for (char& c : identifier) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Adapters whose lower-cased identifier starts with one of these two names keep the unlimited
  // setting, as do all adapters under an older library.
  if (m_bNewAspi && std::strncmp(identifier, "adpu160m", 8) != 0 && std::strncmp(identifier, "kf650", 5) != 0) {
    // The adapter's transfer word; 0 wraps round to 0xFFFFF000, as the
    // 32-bit arithmetic always did.
    const uint32_t limit = Little32(inquiry.HA_Unique + 8) * 4096u - 4096u;
    // The word counts units of 4096 bytes, and one unit is held back: 17 gives 69632 - 4096 =
    // 65536. A word of 1 gives 0, which would forbid any transfer, so the unlimited setting stays.
    if (limit) m_dwMaxTransfer = limit;
  }
}

int32_t SDKScsiC::SetTimeout(int32_t milliseconds) {
  const uint32_t previous = m_dwTimeout;
  // Nothing is sent here; ExecCommand compares the value with the one last sent and passes on a
  // change before its next command.
  m_dwTimeout = static_cast<uint32_t>(milliseconds);
  return static_cast<int32_t>(previous);
}

void SDKScsiC::StoreScsiId() {
  // One byte for each part: adapter 1, target 4, unit 2 become 0x010402. RestoreScsiId takes them
  // apart again by shifting and truncating.
  m_dwStoredId = static_cast<uint32_t>(m_ucHostAdapter) << 16 | static_cast<uint32_t>(m_ucTarget) << 8 | m_ucLun;
  SDKDebugTrace("Storing SCSI ID %d-%d.%d (0x%06x)", m_ucHostAdapter, m_ucTarget, m_ucLun, m_dwStoredId);
}

void SDKScsiC::RestoreScsiId() {
  m_ucHostAdapter = static_cast<uint8_t>(m_dwStoredId >> 16);
  m_ucTarget = static_cast<uint8_t>(m_dwStoredId >> 8);
  m_ucLun = static_cast<uint8_t>(m_dwStoredId);
  SDKDebugTrace("Restoring SCSI ID to %d-%d.%d", m_ucHostAdapter, m_ucTarget, m_ucLun);
}

// --- The device list ------------------------------------------------------------------------

void SDKScsiC::IterateBegin() {
  // The scan steps through addresses in the same members that address the open device, so the
  // current one is saved. IterateNext puts it back when it runs out of adapters; a caller that
  // stops earlier keeps the address of the device found last.
  StoreScsiId();
  m_ucHostAdapter = m_ucTarget = m_ucLun = 0;
  SDKDebugTrace("YRK: setting m_ucLun to zero in IterateBegin");
  // One before the first: the first IterateNext steps to 0.
  if (m_dwOptions & 1)
    m_ucLun = 255;
  else
    m_ucTarget = 255;
  m_lInquiryLength = 0;
  m_bFirstIteration = true;
  // Simulation is on for the first step, so that Match accepts the simulated entry if IterateNext
  // offers it. Any step that goes on to real devices turns it off.
  SetSimulate(true);
  SDKDebugTrace("YRK: IterateBegin ends with %d-%d.%d", m_ucHostAdapter, m_ucTarget, m_ucLun);
}

// Advances to the next address that answers and returns it, with the Open name in name and the
// inquiry text in id. The address members and the inquiry buffer stay at that device, which lets
// Match test it directly.
bool SDKScsiC::IterateNext(std::string& id, std::string& name) {
  SDKDebugTrace("YRK: IterateNext starts with %d-%d.%d", m_ucHostAdapter, m_ucTarget, m_ucLun);
  if (m_bFirstIteration) {
    m_bFirstIteration = false;
    if (SDKShiftAndCtrlDown()) {
      name = "None";
      id = "Simulated Connection";
      SDKDebugTrace("YRK: IterateNext returns true here");
      return true;
    }
  }
  SetSimulate(false);
  SDKDebugTrace("YRK: IterateNext returns false here");
  if (!m_ucAdapterCount || !m_hAspi) return false;

  for (;;) {
    SDKDebugTrace("YRK: IterateNext starts (1) with %d-%d.%d", m_ucHostAdapter, m_ucTarget, m_ucLun);
    bool nextTarget = true;
    if (m_dwOptions & 1) {
      SDKDebugTrace("YRK: IterateNext use Lun is on (%d)", static_cast<int>(m_dwOptions));
      // With bit 0 of the options set, units 0 to 7 are walked before the target moves: after
      // 0-4.7 comes 0-5.0. The 255 from IterateBegin wraps to 0 here and leaves the target at 0.
      m_ucLun = static_cast<uint8_t>(m_ucLun + 1);
      if (m_ucLun > 7)
        m_ucLun = 0;
      else
        nextTarget = false;
    }
    if (nextTarget) {
      m_ucTarget = static_cast<uint8_t>(m_ucTarget + 1);
      if (m_ucTarget > 15) {
        m_ucTarget = 0;
        // Steps at least once, then passes over adapters marked absent. The count is tested first,
        // so the flag array is not read beyond the adapters counted.
        do {
          ++m_ucHostAdapter;
        } while (m_ucHostAdapter < m_ucAdapterCount && !m_bAdapterPresent[m_ucHostAdapter]);
        if (m_ucHostAdapter >= m_ucAdapterCount) {
          SDKDebugTrace("YRK: no more adapters.");
          RestoreScsiId();
          return false;
        }
      }
    }
    SDKDebugTrace("YRK: IterateNext trying %d-%d.%d", m_ucHostAdapter, m_ucTarget, m_ucLun);
    if (m_dwOptions & 1) {
      if (m_ucHostAdapter == 0)
        std::snprintf(g_DeviceName, sizeof g_DeviceName, "SCSI %d:%d", m_ucTarget, m_ucLun);
      else
        std::snprintf(g_DeviceName, sizeof g_DeviceName, "SCSI %d-%d:%d", m_ucHostAdapter, m_ucTarget, m_ucLun);
    } else if (m_ucHostAdapter == 0) {
      std::snprintf(g_DeviceName, sizeof g_DeviceName, "SCSI %d", m_ucTarget);
    } else {
      std::snprintf(g_DeviceName, sizeof g_DeviceName, "SCSI %d-%d", m_ucHostAdapter, m_ucTarget);
    }
    SDKDebugTrace("YRK: calling it [%s]", g_DeviceName);
    // Absent devices are expected during a scan. While this is set, ExecCommand uses this class's
    // own status check instead of an override, so a failure arrives here as a plain int32_t.
    m_bProbing = true;
    try {
      Inquiry(36);
      break;
    } catch (int32_t) {
      SDKDebugTrace("YRK: IterateNext inquiry failed");
      const uint8_t* data = InquiryBuffer();
      // Inquiry fills the buffer with 0xFF before it sends the command. If all 36 bytes are still
      // 0xFF, no data came back; a single changed byte counts as an answer, even though the
      // command reported an error.
      if (std::all_of(data, data + 36, [](uint8_t b) { return b == 0xFF; })) {
        // Nothing answered.
        m_bProbing = false;
        continue;
      }
      SDKDebugTrace(
          "YRK: we caught an error at inquiry (probably an overrun) but the data had been modified so we'll go "
          "ahead and test against it");
      break;
    }
  }
  m_bProbing = false;
  SDKDebugTrace("YRK: IterateNext setting **lplpsz... to [%s]", g_DeviceName);
  name = g_DeviceName;
  const uint8_t* data = InquiryBuffer();
  std::snprintf(g_DeviceDescription, sizeof g_DeviceDescription, "%03d", data[0]);
  // Bytes 8 to 35 of the inquiry data hold vendor, product and revision, the last 28 of the 36
  // bytes requested. After a type byte of 5 the text starts with "005".
  std::memcpy(g_DeviceDescription + 3, data + 8, 28);
  g_DeviceDescription[31] = 0;
  id = g_DeviceDescription;
  return true;
}

// --- Inquiry and match ----------------------------------------------------------------------

uint8_t* SDKScsiC::InquiryBuffer() {
  const uintptr_t start = reinterpret_cast<uintptr_t>(m_InquiryArea);
  const uintptr_t alignment = m_wAlignment ? m_wAlignment : 1;
  // Moves up to the next multiple of the alignment: a start 5 past a multiple of 16 moves 11
  // bytes, and the outer remainder turns a full 16 into 0. The result shifts when the alignment
  // grows, so data read earlier may no longer be found there; Open, which can raise it, also
  // resets the inquiry length.
  return m_InquiryArea + ((alignment - start % alignment) % alignment);
}

void SDKScsiC::Inquiry(uint8_t length) {
  // Stays 0 if the command throws, so that data from a failed inquiry is not counted as valid.
  m_lInquiryLength = 0;
  SDKDebugTrace("About to run Inquiry on %d-%d.%d", m_ucHostAdapter, m_ucTarget, m_ucLun);
  InquiryCDB command;
  InquiryData data;
  // The buffer holds the 111 bytes of the inquiry data: a longer inquiry
  // reads those.
  const uint8_t count = static_cast<uint8_t>(std::min<size_t>(length, kInquiryBytes));
  uint8_t* buffer = InquiryBuffer();
  std::memset(buffer, 0xFF, kInquiryBytes);
  command.Set_ucAllocationLength(count);
  SDKDebugTrace("YRK: Inquire here [%d]", m_ucLun);
  // The qualified name selects this class's ReadData, whatever a derived class overrides.
  SDKScsiC::ReadData(command, buffer, count);
  SDKDebugTrace("YRK: Inquire here2 [%d]", m_ucLun);
  m_lInquiryLength = count;
  SDKDebugTrace("YRK: Inquire here3 [%d]", m_ucLun);
}

// The pattern has two upper-case hex digits for each byte, the mask one character: '1' compares
// the byte, any other skips it, and the mask's end stops the comparison. Pattern "0580" with mask
// "10" asks for 0x05 in byte 0 and ignores byte 1. Bytes not yet read are not compared, so with no
// inquiry data the answer is true.
bool SDKScsiC::CompareInquiry(const char* pattern, const char* mask, int32_t length) {
  const uint8_t* data = InquiryBuffer();
  const size_t patternLength = std::strlen(pattern);
  for (int32_t i = 0; i < length && i < m_lInquiryLength && mask[i]; ++i) {
    if (mask[i] != '1') continue;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", data[i]);
    const size_t at = 2 * static_cast<size_t>(i);
    // A pattern too short for a byte the mask selects is a mismatch: byte 2 needs at least six
    // digits.
    if (at + 1 >= patternLength || pattern[at] != hex[0] || pattern[at + 1] != hex[1]) return false;
  }
  return true;
}

bool SDKScsiC::Match(const char* pattern, const char* mask, int32_t length) {
  SDKDebugTrace("YRK: Match called");
  if (GetSimulate()) return true;
  SDKDebugTrace("YRK: Match here 1");
  if (m_bAspiMissing) return false;
  SDKDebugTrace("YRK: Match here 2");
  if (!pattern) pattern = "";
  if (!mask) mask = "";
  // Tests the bytes already held first, which rejects most mismatches after a scan without another
  // command. A longer inquiry follows only if the match needs more bytes than were read.
  if (!CompareInquiry(pattern, mask, length)) return false;
  if (m_lInquiryLength >= length) return true;
  m_bProbing = true;
  try {
    // The clamp makes the length fit the 8-bit parameter; Inquiry then cuts it to 111, so longer
    // patterns are compared over those bytes at most.
    Inquiry(static_cast<uint8_t>(std::clamp<int32_t>(length, 0, 255)));
  } catch (int32_t) {
    m_bProbing = false;
    return false;
  }
  m_bProbing = false;
  return CompareInquiry(pattern, mask, length);
}

// --- Data ----------------------------------------------------------------------------------------

uint32_t SDKScsiC::ReadData(void* buffer, uint32_t length) {
  // One call makes one transfer: with a limit of 65536, a request for 100000 bytes reads 65536 and
  // returns that number. The caller has to ask again for the rest.
  const uint32_t count = std::min(length, m_dwMaxTransfer);
  ReadCDB command;
  command.Set_TransferLength(count);
  SDKScsiC::ReadData(command, buffer, count);
  return count;
}

void SDKScsiC::SendData(const void* buffer, uint32_t length) {
  SendCDB command;
  command.Set_TransferLength(length);
  // The data is not split: a length above m_dwMaxTransfer makes ExecCommand throw VYX_ERR_PARAM.
  SDKScsiC::WriteData(command, buffer, length);
}

bool SDKScsiC::AllocateTransferBuffer(int32_t wanted) {
  // Sizes outside 1 to 0x7FFFF, such as 0 or a negative number, ask for 512 KB, which the transfer
  // limit may then reduce.
  uint32_t size = wanted >= 1 && wanted <= 0x7FFFF ? static_cast<uint32_t>(wanted) : 0x80000u;
  size = std::min(size, m_dwMaxTransfer);
  if (!m_pGetASPI32Buffer || !m_pFreeASPI32Buffer) return false;
  // A buffer asked for again replaces the one held.
  if (m_Buffer.AB_BufPointer) m_pFreeASPI32Buffer(&m_Buffer);
  m_pTransferBuffer = nullptr;
  m_dwTransferBufferSize = 0;
  // Tries smaller sizes until ASPI grants one: 20000, 11808, 3616, then gives up. The signed
  // 64-bit counter can go below zero and end the loop, where an unsigned one would wrap round.
  for (int64_t n = size; n > 0; n -= 8192) {
    m_Buffer = ASPI32BUFF{};
    m_Buffer.AB_BufLen = static_cast<uint32_t>(n);
    m_Buffer.AB_ZeroFill = 0;
    if (m_pGetASPI32Buffer(&m_Buffer) == 1) {
      m_pTransferBuffer = m_Buffer.AB_BufPointer;
      m_dwTransferBufferSize = static_cast<uint32_t>(n);
      return true;
    }
  }
  // Clears what the last failed attempt left in the structure, because Terminate frees any buffer
  // pointer it finds there.
  m_Buffer = ASPI32BUFF{};
  return false;
}

// --- The executor ----------------------------------------------------------------------------------

int32_t SDKScsiC::ExecCommand(const void* command, uint32_t commandLength, void* data, uint32_t size,
                              uint8_t direction) {
  if (GetSimulate()) {
    // The simulated device answers zeros and takes everything.
    if ((direction & SDK_CDB_DATA_IN) && data) std::memset(data, 0, size);
    return 0;
  }
  // A read beyond the limit is shortened to this count; the return value does not tell the caller
  // so.
  const uint32_t count = std::min(size, m_dwMaxTransfer);
  const auto* bytes = static_cast<const uint8_t*>(command);
  // A refusal goes through the most derived status check, which throws it.
  auto refuse = [this](int32_t error) {
    CheckStatus(error, nullptr);
    // An override of CheckStatus might return instead of throwing; this keeps a refused command
    // from going on.
    throw error;
  };
  if (commandLength == 0) {
    // Length 0 asks for the length to be derived from the operation code, as ExecCommandAuto does.
    commandLength = SDKCommandLength(bytes[0]);
    if (commandLength == 0) {
      SDKDebugTrace("throwing VYX_ERR_PARAM.  Couldn't calculate CDB Length.  must specify");
      refuse(VYX_ERR_PARAM);
    }
  }
  // A command block longer than the request's command area, and a write
  // whose data would not fit one data phase (its command block announces
  // more bytes than would be sent), are refused; so is a command without
  // the library.
  if (commandLength > sizeof m_pRequest->CDBByte) {
    SDKDebugTrace("throwing VYX_ERR_PARAM.  CDB Length %u is more than 16", commandLength);
    refuse(VYX_ERR_PARAM);
  }
  if ((direction & SDK_CDB_DATA_OUT) && size > m_dwMaxTransfer) {
    SDKDebugTrace("throwing VYX_ERR_PARAM.  %u bytes to write, at most %u in one command", size, m_dwMaxTransfer);
    refuse(VYX_ERR_PARAM);
  }
  if (!m_pSendASPI32Command) {
    SDKDebugTrace("throwing -4437.  No ASPI library to send the command to");
    refuse(kErrBusy);
  }

  if (m_dwTimeout != m_dwTimeoutSent) {
    m_dwTimeoutSent = m_dwTimeout;
    // Rounds up to whole seconds: 1500 ms become 2, and 1 ms becomes 1 rather than 0. The sum is
    // made in 64 bits so that a time-out near the 32-bit maximum does not wrap.
    const uint32_t seconds = static_cast<uint32_t>((static_cast<uint64_t>(m_dwTimeout) + 999) / 1000);
    SRB_GetSetTimeouts timeouts{};
    timeouts.SRB_Cmd = SC_GETSET_TIMEOUTS;
    timeouts.SRB_Flags = SRB_DIR_OUT;
    timeouts.SRB_HaId = m_ucHostAdapter;
    timeouts.SRB_Target = m_ucTarget;
    timeouts.SRB_Lun = m_ucLun;
    timeouts.SRB_Timeout = seconds;
    SDKDebugPrint(SDKDBG_UNKNOWN | SDKDebugLevel(7),
                  "About to set new timeout to %dms or %d seconds (why not half-seconds?\?)\n",
                  static_cast<int>(m_dwTimeout), static_cast<int>(seconds));
    const DWORD answer = m_pSendASPI32Command(&timeouts);
    SDKDebugPrint(SDKDBG_UNKNOWN | SDKDebugLevel(7), "Timeout set; return code %d SRB_Status %d\n",
                  static_cast<int>(answer), timeouts.SRB_Status);
  }

  SRB_ExecSCSICmd& request = *m_pRequest;
  // This also erases the sense data of the previous command, so GetSenseData has to be called
  // before the next one is sent.
  std::memset(&request, 0, sizeof request);
  request.SRB_Cmd = SC_EXEC_SCSI_CMD;
  request.SRB_HaId = m_ucHostAdapter;
  request.SRB_Flags = static_cast<uint8_t>(direction | SRB_EVENT_NOTIFY);
  request.SRB_Target = m_ucTarget;
  request.SRB_Lun = m_ucLun;
  request.SRB_BufLen = count;
  request.SRB_BufPointer = static_cast<uint8_t*>(data);
  // The request's sense area is the bound of what ASPI may write.
  request.SRB_SenseLen = static_cast<uint8_t>(std::min<uint32_t>(m_dwSenseLength, sizeof request.SenseArea));
  request.SRB_CDBLen = static_cast<uint8_t>(commandLength);
  request.SRB_PostProc = m_hCompletionEvent;
  std::memcpy(request.CDBByte, bytes, commandLength);

  // Must come before the send: the event is still signalled from the last command, and a reset
  // after sending could wipe out a quick completion.
  ResetEvent(m_hCompletionEvent);
  // A 5000 ms time-out waits 15000 ms. The cap keeps a very large time-out from turning into
  // INFINITE.
  const DWORD wait = static_cast<DWORD>(std::min<uint64_t>(uint64_t{m_dwTimeout} + kHungGrace, INFINITE - 1));
  if (m_pSendASPI32Command(&request) == SS_PENDING && WaitForSingleObject(m_hCompletionEvent, wait) != WAIT_OBJECT_0) {
    SDKDebugTrace("timed out command; SHOULD NEVER HAPPEN.  about to abort\n");
    bool cancelled = false;
    // The status is tested again before each question, because the command may end while the
    // message box is open or during the sleep. The loop then ends without an abort.
    while (RequestStatus(request) == SS_PENDING) {
      SDKDebugTrace("Prompting user for abort/retry\n");
      char caption[64], text[256];
      SDKLocalise("SCSI Command Hung", caption, sizeof caption);
      SDKLocalise(
          "Retry means wait for command to abort, Cancel means exit loop.  Note that cancelling may cause "
          "unexpected results including crashing your computer",
          text, sizeof text);
      if (MessageBoxA(nullptr, text, caption, MB_RETRYCANCEL | MB_ICONEXCLAMATION) == IDRETRY) {
        SDKDebugTrace("User answered try again.\n");
        Sleep(kRetryWait);
        continue;
      }
      SDKDebugTrace("User answered cancel; this may not be safe.\n");
      cancelled = true;
      break;
    }
    // The outcome is the one the command had when the wait ended, before
    // any abort.
    SRB_ExecSCSICmd before = request;
    // Read again through the atomic load, since ASPI may have ended the command while the block
    // was being copied.
    before.SRB_Status = RequestStatus(request);
    if (cancelled) AbortHungCommand();
    // A probe is judged by its status alone, so a command that ended well after the wait still
    // succeeds, and a pending one throws kErrPending. Otherwise the time-out itself is reported,
    // even if the command has ended in the meantime.
    if (m_bProbing)
      SDKScsiC::CheckStatus(0, &before);
    else
      CheckStatus(VYX_ERR_TIMEOUT, &before);
  }
  // Taken from the member and not from the earlier reference, because AbortHungCommand may have
  // replaced the block.
  const SRB_ExecSCSICmd& done = *m_pRequest;
  SDKDebugTrace("Command done; status == 0x%x(srb), 0x%x(ha), 0x%x(targ)\n", RequestStatus(done), done.SRB_HaStat,
                done.SRB_TargStat);
  return m_bProbing ? SDKScsiC::CheckStatus(0, &done) : CheckStatus(0, &done);
}

void SDKScsiC::AbortHungCommand() {
  SRB_Abort abort{};
  abort.SRB_Cmd = SC_ABORT_SRB;
  abort.SRB_HaId = m_ucHostAdapter;
  abort.SRB_ToAbort = m_pRequest;
  SDKDebugTrace("Sending an abort request for the hung command\n");
  const DWORD answer = m_pSendASPI32Command(&abort);
  SDKDebugTrace("Abort sent; return code %d SRB_Status %d\n", static_cast<int>(answer), abort.SRB_Status);
  const DWORD started = GetTickCount();
  while (RequestStatus(*m_pRequest) == SS_PENDING) {
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
    // is 512 ms.
    const DWORD waited = GetTickCount() - started;
    if (waited >= kAbortWait) break;
    WaitForSingleObject(m_hCompletionEvent, kAbortWait - waited);
  }
  // The command has ended, so its block and event can be used again.
  if (RequestStatus(*m_pRequest) != SS_PENDING) return;
  // ASPI keeps the request: it and its event are left to it, and the next
  // command gets new ones.
  SDKDebugTrace("The hung command did not end: its request block is left to ASPI\n");
  // Created before anything is handed over: if it fails, the object still holds its old block and
  // event unchanged.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!event) throw VYX_ERR_NOMEMORY;
  {
    std::lock_guard<std::mutex> held(g_AbandonedLock);
    g_Abandoned.push_back({m_pRequest, m_hCompletionEvent});
  }
  m_pRequest = new SRB_ExecSCSICmd{};
  m_hCompletionEvent = event;
}

int32_t SDKScsiC::ExecCommandAuto(const void* command, void* data, uint32_t size, uint8_t direction) {
  return ExecCommand(command, 0, data, std::min(size, m_dwMaxTransfer), direction);
}

// Returns 0 for success and throws an int32_t for everything else. A non-zero error is thrown
// without looking at the status, and a null status with no error counts as success.
int32_t SDKScsiC::CheckStatus(int32_t error, const void* status) {
  if (error != 0) throw error;
  if (!status) return 0;
  const auto& request = *static_cast<const SRB_ExecSCSICmd*>(status);
  switch (request.SRB_Status) {
    case SS_PENDING:
      throw kErrPending;
    case SS_COMP:
      // The adapter's own status comes first: the target status is considered only if the adapter
      // reports no error.
      if (request.SRB_HaStat != HASTAT_OK) throw kErrFailed;
      switch (request.SRB_TargStat) {
        case STATUS_GOOD:
          return 0;
        // ExecCommand gives this same code when there is no library to send to.
        case STATUS_BUSY:
          throw kErrBusy;
        case STATUS_RESCONF:
          throw kErrReservation;
        // A check condition ends here as well; its sense data stays in the request block for
        // GetSenseData.
        default:
          throw kErrFailed;
      }
    case SS_ABORTED:
      throw kErrAborted;
    case SS_INVALID_CMD:
      throw kErrInvalidCommand;
    case SS_INVALID_HA:
      throw kErrInvalidAdapter;
    case SS_NO_DEVICE:
      throw kErrNoDevice;
    default:
      throw kErrFailed;
  }
}

// --- Logged helpers ------------------------------------------------------------------------------

void SDKScsiC::ReadDeviceData(const CMD& command, SDKMsgDataBaseC& message, uint32_t length) {
  // Length 0 means the message's own length. A caller that gives another one must make sure the
  // message's data area can hold it.
  if (length == 0) length = static_cast<uint32_t>(message.m_lLength);
  SDKLogReadCommand(command);
  SDKLogReadCount(length);
  unsigned char* data = message.GetData();
  SDKLoggedRead(data, length,
                [&] { ExecCommand(command.GetBuffer(), command.GetSize(), data, length, SDK_CDB_DATA_IN); });
}

void SDKScsiC::ReadData(const CMD& command, void* buffer, uint32_t length) {
  SDKDebugPrint(SDKDBG_IO_CMD, "YRK: ExecRead here [%d]", m_ucLun);
  SDKLogReadCommand(command);
  SDKDebugPrint(SDKDBG_IO_CMD, "YRK: ExecRead here1 [%d]", m_ucLun);
  SDKLoggedRead(buffer, length, [&] {
    ExecCommand(command.GetBuffer(), command.GetSize(), buffer, length, SDK_CDB_DATA_IN);
    SDKDebugPrint(SDKDBG_IO_CMD, "YRK: ExecRead here2 [%d]", m_ucLun);
  });
}

void SDKScsiC::WriteCmd(const CMD& command, const CMD& data, uint32_t length) {
  // Length 0 sends the whole data block; any other length must not exceed it.
  if (length == 0) length = data.GetSize();
  SDKLogWriteCommand(command, data, length);
  ExecCommand(command.GetBuffer(), command.GetSize(), data.GetBuffer(), length, SDK_CDB_DATA_OUT);
}

void SDKScsiC::WriteData(const CMD& command, const void* bytes, uint32_t length) {
  // Logged before the command runs, so the log shows the write even if ExecCommand throws.
  SDKLogWriteBytes(command, bytes, length);
  // ASPI takes a writable pointer for both directions; a write never
  // changes the data.
  ExecCommand(command.GetBuffer(), command.GetSize(), const_cast<void*>(bytes), length, SDK_CDB_DATA_OUT);
}

void SDKScsiC::GetSenseData(CMD& reply) {
  // Copies no more than the smaller of the two areas; bytes of a longer reply beyond that keep
  // their old content. The data is that of the last command, and is all zero if an abort replaced
  // the request block.
  const uint32_t count = std::min<uint32_t>(sizeof m_pRequest->SenseArea, reply.GetSize());
  if (reply.GetBuffer() && count) std::memcpy(reply.GetBuffer(), m_pRequest->SenseArea, count);
  SDKLogSenseData(reply);
}
