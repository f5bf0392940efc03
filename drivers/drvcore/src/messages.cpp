// drvcore's message handler in front of the kit's: the hand-over of the
// device-selection driver, the raw pass-through command, the string and tag
// messages the driver treats itself; the driver's string loader and
// resource module; the image-header read monitor.
#include <algorithm>
#include <cstring>

#include "drvcore/devicestatus.h"
#include "drvcore/driver.h"
#include "drvcore/readmonitor.h"
#include "sdklib/debug.h"
#include <strings.h>
#include "win32/time.h"

HMODULE SDK_DRIVERC::s_hInstance = nullptr;

namespace {

// The tick of the last state string logged (for the whole process).
bool g_bStateLogged = false;
uint32_t g_dwLastStateTick = 0xFFFFFFFFu;

constexpr uint32_t kScanAheadIndex0 = 0x050D;  // tag ScanAhead (1293), index 0
constexpr uint32_t kStringErrorForm = 0xFF6A0000u;
constexpr uint32_t kStringOther = 0x00810000u;

// Whether the text is a state string: "_StateVer=" at its start, any case.
bool IsStateVersionText(const char* text) { return text && strncasecmp(text, "_StateVer=", 10) == 0; }

}  // namespace

// --- CReadImageHeaderMonitor -------------------------------------------------------

std::atomic<uint16_t> CReadImageHeaderMonitor::m_wState{0};

CReadImageHeaderMonitor::CReadImageHeaderMonitor() {
  m_wState = 1;
  SDKDebugTrace("CReadImageHeaderMonitor::ctor.m_wState(0x%04x)", m_wState.load());
}

CReadImageHeaderMonitor::~CReadImageHeaderMonitor() {
  m_wState = 0;
  SDKDebugTrace("CReadImageHeaderMonitor::dtor.m_wState(0x%04x)", m_wState.load());
}

bool CReadImageHeaderMonitor::InProgress() {
  const uint16_t state = m_wState.load();
  SDKDebugTrace("CReadImageHeaderMonitor::InProgress.m_wState(0x%04x)", state);
  return (state & 1) != 0;
}

void CReadImageHeaderMonitor::RequestStop() {
  const uint16_t state = m_wState.fetch_or(2) | 2;
  SDKDebugTrace("CReadImageHeaderMonitor::RequestStop.m_wState(0x%04x)", state);
}

bool CReadImageHeaderMonitor::StopRequested() {
  const uint16_t state = m_wState.load();
  SDKDebugTrace("CReadImageHeaderMonitor::StopRequested.m_wState(0x%04x)", state);
  return (state & 2) != 0;
}

// --- Hand-over texts -----------------------------------------------------------------

void SDK_DRIVERC::KeepSectionName(char (&field)[65], const char* text) {
  if (field[0] || !text) return;
  const size_t n = strnlen(text, 64);
  std::memcpy(field, text, n);
  field[n] = 0;
}

// --- The message handler ------------------------------------------------------------

int32_t SDK_DRIVERC::HandleMessage(VyxHandleBlock* instance, uint32_t message, intptr_t lParam1,
                                   intptr_t lParam2) {
  const uint32_t code = VyxMessageCode(message);
  // The driver's own steps before the kit; their errors answer the message
  // as the kit's own errors would.
  try {
    switch (code) {
      case VYX_DRV_RAW_COMMAND:
        return ExecutePassThroughCommand(reinterpret_cast<VyxRawCommandStruct*>(lParam2));
      case VYX_DRV_CORE_MSG:
        switch (lParam1) {
          case CORE_MSG_DEVICE:
            // The whole pointer-sized value: the sender's device object.
            SetStartDriverKey(static_cast<uintptr_t>(lParam2));
            break;
          case CORE_MSG_DEVICEXML:
            CoInitializeOnce();
            SDKDebugPrint(SDKDBG_XML_STRM, "<qorbxml>");
            ParseConnectionStream(reinterpret_cast<const char*>(lParam2));
            break;
          case CORE_MSG_SECTION:
            KeepSectionName(m_szSenderSection, reinterpret_cast<const char*>(lParam2));
            // The sender's section names the XML device's work folder too
            // (under "QORB Drivers"), the first one given as for the name.
            if (!GetFolderName()[0] && m_szSenderSection[0]) SetFolderName(m_szSenderSection);
            break;
          case CORE_MSG_SECTION2:
            KeepSectionName(m_szSecondSection, reinterpret_cast<const char*>(lParam2));
            break;
          case CORE_MSG_CITRIX:
            if (lParam2 != 0) {
              try {
                SDKNetworkDevC::Open("Citrix");
              } catch (int32_t thrown) {
                SDKDebugTrace("CORE_MSG_CITRIX throws in tycore(thrown %d)", thrown);
              }
              SDKDebugTrace("CORE_MSG_CITRIX(m_bNetworkClient=%d,m_lSocketType=%d) in tycore.",
                            m_bNetworkClient ? 1 : 0, m_lSocketType);
            }
            break;
          case CORE_MSG_CONNECTION:
            SetConnectionString(reinterpret_cast<const char*>(lParam2));
            break;
          case CORE_MSG_NETWORKCLIENT:
            if (lParam2 != 0) {
              try {
                SDKNetworkDevC::Open("Citrix");
              } catch (int32_t thrown) {
                SDKDebugTrace("CORE_MSG_NETWORKCLIENT throws in tycore(thrown %d)", thrown);
              }
              SDKDebugTrace("CORE_MSG_NETWORKCLIENT(m_bNetworkServer %d, m_bNetworkClient=%d,m_lSocketType=%d) in tycore.",
                            m_bNetworkServer ? 1 : 0, m_bNetworkClient ? 1 : 0, m_lSocketType);
            }
            break;
          default:
            break;
        }
        break;
      case VYX_TAG_SET_LONG:
        if (static_cast<uint32_t>(lParam1) == kScanAheadIndex0 && lParam2 == 0 &&
            CReadImageHeaderMonitor::InProgress()) {
          SDKDebugTrace("ScanAhead set to OFF while reading image header. ");
          CReadImageHeaderMonitor::RequestStop();
        }
        break;
      case VYX_TAG_RESTORE_FILE:
      case VYX_TAG_RESTORE_FILEEX: {
        const char* text = reinterpret_cast<const char*>(lParam2);
        if (IsStateVersionText(text)) {
          const uint32_t now = GetTickCount();
          if (!g_bStateLogged || now - g_dwLastStateTick > 1000) LogStateString(text);
          g_bStateLogged = true;
          g_dwLastStateTick = now;
        }
        break;
      }
      default:
        break;
    }
  } catch (int32_t error) {
    return VyxComposeError(error, m_wErrorBase);
  }

  if (code == VYX_TAG_SAVE_FILE || code == VYX_TAG_SAVE_FILEEX) {
    // A save never changes the imprinter level, whatever the kit wrote.
    int32_t level = 0;
    {
      SDKBypassScopeC bypass(this);
      level = m_ImprinterLevel.UserGetLong(0);
    }
    const int32_t answer = SDKBaseC::HandleMessage(instance, message, lParam1, lParam2);
    SDKBypassScopeC bypass(this);
    m_ImprinterLevel.SetLongAllElements(level);
    return answer;
  }

  const int32_t answer = SDKBaseC::HandleMessage(instance, message, lParam1, lParam2);
  if (code == VYX_DRV_GET_STRING) {
    // 32-bit codes travel sign-extended: compare the low 32 bits.
    const uint32_t which = static_cast<uint32_t>(lParam1);
    if ((which == kStringErrorForm || which == kStringOther) && lParam2)
      return static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(lParam2)));
  } else if (code == VYX_TAG_SET_DEFAULT && lParam1 == 0 && !m_bBootOnly) {
    // All tags back to their defaults: the user defaults apply again.
    try {
      if (LoadUserDefaults(0)) RestoreDefaultsIni();
    } catch (int32_t error) {
      return VyxComposeError(error, m_wErrorBase);
    }
  }
  return answer;
}

// --- The raw pass-through command ------------------------------------------------------

// The sense bytes copied back are the fewest of the record's sense length,
// the 18 bytes of sense data and the record's 36-byte buffer; none for a
// length of 0 or less. (A larger length would read past the sense data and
// write past the record's buffer.)
int32_t SDK_DRIVERC::ExecutePassThroughCommand(VyxRawCommandStruct* record) {
  if (!record) return VYX_ERR_SOFTWARE;
  const int32_t senseLength = record->senseLength;
  SDKNetworkDevC::SetSenseLength(static_cast<uint32_t>(std::max(senseLength, 0)));
  My6ByteCDB cdb6;
  My10ByteCDB cdb10;
  CMD& cdb = record->cdbLength == 6 ? static_cast<CMD&>(cdb6) : static_cast<CMD&>(cdb10);
  const uint32_t dataLength = static_cast<uint32_t>(std::max<int16_t>(record->dataLength, 0));
  try {
    if (record->direction == 0) {
      ExecuteNoData(record->cdb, cdb.GetSize());
    } else {
      std::memcpy(cdb.GetBuffer(), record->cdb, cdb.GetSize());
      if (record->direction == 1)
        WriteData(cdb, record->data, dataLength);
      else
        SDKSTIPassthroughC::ReadData(cdb, record->data, dataLength);
    }
  } catch (int32_t error) {
    SenseData sense;
    ReadSense(sense);
    const int32_t count = std::min<int32_t>(
        {senseLength, static_cast<int32_t>(sense.GetSize()), static_cast<int32_t>(sizeof record->sense)});
    if (count > 0) std::memcpy(record->sense, sense.GetBuffer(), static_cast<size_t>(count));
    SDKNetworkDevC::SetSenseLength(18);
    return error;
  }
  SDKNetworkDevC::SetSenseLength(18);
  return 0;
}

// --- Strings and resources ------------------------------------------------------------

const char* SDK_DRIVERC::GetDeviceListEntry(int32_t index) {
  if (index < 0 || index >= m_Config_1.GetEntryCount()) return nullptr;
  return m_Config_1.GetEntry(index).GetText();
}

int32_t SDK_DRIVERC::LoadString(uint32_t number, char* buffer, int32_t size) {
  if (number >= 150 && number <= 154 && buffer && size > 0) {
    const char* entry = GetDeviceListEntry(static_cast<int32_t>(number) - 150);
    const char* on = entry ? std::strstr(entry, " on ") : nullptr;
    if (on) {
      const size_t n = std::min(std::strlen(on), static_cast<size_t>(size - 1));
      std::memcpy(buffer, on, n);
      buffer[n] = 0;
      return static_cast<int32_t>(n);
    }
  }
  return SDKBaseC::LoadString(number, buffer, size);
}

// The image library holds only the dialogs' images (found under their
// "UJO_" names), not the driver's strings and dialogs: those stay the
// driver module's even when start-up loaded the image library.
HMODULE SDK_DRIVERC::GetResourceInstance() {
  return s_hInstance ? s_hInstance : SDKBaseC::GetResourceInstance();
}
