// The driver object's pass-through, the device status check (status
// keywords to error codes) and the small driver commands: device online,
// device name, stamp graphics, the identification check.
#include <cctype>
#include <cstring>
#include <mutex>

#include "drvcore/devicestatus.h"
#include "drvcore/driver.h"
#include "qorb/vyx.h"
#include "sdklib/debug.h"
#include "win32/file.h"

namespace {

constexpr uint32_t kStatusSuccess = 446;
constexpr uint32_t kStatusNotAvailable = 394;
constexpr int32_t kErrNotAvailable = -4778;

// A status keyword (dictionary index) and the error it stands for.
struct DeviceStatusError {
  const char* keyword;
  uint32_t index;
  int32_t error;
};

// "notavailable" is no image yet while the batch merges images or the
// colour learning runs (DeviceStatusError picks); "success" is no error.
const DeviceStatusError DeviceStatusErrorTable[] = {
    {"cancel", 148, VYX_ERR_CANCEL},
    {"multifeed", 192, -4765},
    {"busy", 256, -4539},
    {"coveropen", 264, -4429},
    {"disconnected", 273, -4405},
    {"endofoutput", 276, VYX_ERR_NOPAGE},
    {"fail", 278, VYX_ERR_COMMANDFAILED},
    {"invalidstate", 373, -4770},
    {"lampswarming", 378, -4806},
    {"noimageready", 389, VYX_ERR_NOIMAGE},
    {"noprintheadfound", 392, -4817},
    {"notavailable", kStatusNotAvailable, kErrNotAvailable},
    {"notenoughcolor", 396, -4812},
    {"notenoughpages", 397, -4813},
    {"paperjam", 403, -4426},
    {"endofsheet", 760, -4816},
    {"nomedia", 761, VYX_ERR_NOPAGE},
    {"success", kStatusSuccess, 0},
};

// Keywords of the stamp graphic setting.
constexpr int32_t kKeyStampGraphic = 1108;
constexpr int32_t kKeyOn = 400;
constexpr uint32_t kFileNameSize = 1024;

// The driver's command record and status block are one per driver, while
// its threads (the scan thread, the window's) each run their own commands:
// a command's status is written, judged and its sense read under this lock,
// so that no thread judges another's status.
std::recursive_mutex& StatusLock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace

int32_t SDK_DRIVERC::DeviceStatusError(uint32_t keyword) const {
  if (keyword == kStatusNotAvailable && (m_bMergesImages || m_bColorLearning)) return VYX_ERR_NOIMAGE;
  for (const auto& row : DeviceStatusErrorTable)
    if (row.index == keyword) return row.error;
  return VYX_ERR_SYSTEM;
}

void SDK_DRIVERC::ExecuteCdb(const void* command, uint32_t commandLength, void* data, uint32_t dataLength,
                             uint32_t flags) {
  (void)commandLength;
  // No network path exists yet, so the device is never remote: every block
  // runs on this computer's XML device.
  const uint32_t result = Execute(command, data, dataLength, flags);
  std::lock_guard<std::recursive_mutex> held(StatusLock());
  m_CommandArea = StiCommandRecord{};
  if (result == 0) {
    m_StatusBlock = SDKStatusBlock{};
    m_StatusBlock.status = 1;
  } else {
    m_StatusBlock.status = result;
    SenseData sense;
    sense.Set_ErrorCode(0x70);  // current error, fixed format
    sense.Set_Valid(1);
    sense.Set_SenseKey(4);  // hardware error
    sense.Set_dwCommandSpecificInformationBytes(result);
    std::memcpy(m_StatusBlock.sense, sense.GetBuffer(), sense.GetSize());
  }
  ThrowDeviceStatusError(result != 0, reinterpret_cast<const uint8_t*>(&m_StatusBlock));
}

void SDK_DRIVERC::ThrowDeviceStatusError(bool failed, const uint8_t* status) {
  if (!failed) {
    if (!status) return;
    uint32_t word;
    std::memcpy(&word, status, sizeof word);
    if (word == 1) return;
  }
  SenseDataStatus sense;
  ReadSense(sense);
  const uint32_t keyword = sense.Get_dwCommandSpecificInformationBytes();
  if (keyword == kStatusSuccess) {
    SDKDebugPrint(SDKDBG_IO_CMD, "Command returned: success");
    return;
  }
  sense.Dump(1);
  throw DeviceStatusError(keyword);
}

bool SDK_DRIVERC::IsDeviceOnline() {
  if (!IsOnline()) return false;
  CmdDeviceOnline command;
  command.Set_e_opcode(8);
  uint8_t answer[4] = {1, 0, 0, 0};
  SDKSTIPassthroughC::ReadData(command, answer, sizeof answer);
  return answer[0] == 1 && answer[1] == 0 && answer[2] == 0 && answer[3] == 0;
}

void SDK_DRIVERC::GetDeviceName(char* buffer, uint32_t size) {
  if (IsNetworkClient()) {
    CmdGetDeviceName command;
    command.Set_e_opcode(6);
    SDKSTIPassthroughC::ReadData(command, buffer, size);
    return;
  }
  // A bounded copy: a name longer than the buffer is cut.
  if (!buffer || !size) return;
  std::strncpy(buffer, SDKXmlDeviceC::GetDeviceName(), size - 1);
  buffer[size - 1] = 0;
}

namespace {

// Sends a stamp graphic command for the file, with the stamp graphic setting
// on; then runs the follow-up (the delete's removal of the file). 0, or -1
// when the scanner refused any of it.
template <typename Command, typename Then>
int32_t SendStampGraphic(SDK_DRIVERC& driver, const char* fileName, Then then) {
  try {
    Command command;
    unsigned char* place = command.Place_cdata_stampgraphicfilename();
    std::memset(place, 0, kFileNameSize);
    if (fileName) std::strncpy(reinterpret_cast<char*>(place), fileName, kFileNameSize - 1);
    driver.SetValue(kKeyStampGraphic, kKeyOn, 0);
    driver.Send(command, 0);
    then();
  } catch (int32_t) {
    return -1;
  }
  return 0;
}

}  // namespace

int32_t SDK_DRIVERC::AddStampGraphic(const char* fileName) {
  return SendStampGraphic<CmdStampGraphicAdd>(*this, fileName, [] {});
}

int32_t SDK_DRIVERC::DeleteStampGraphic(const char* fileName) {
  return SendStampGraphic<CmdStampGraphicDelete>(*this, fileName, [&] {
    if (fileName) DeleteFileA(fileName);
  });
}

void SDK_DRIVERC::HexTextToBytes(const char* text, std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  bytes.clear();
  if (!text) return;
  auto value = [](char c) -> uint32_t {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const char* at = lower ? std::strchr(kDigits, lower) : nullptr;
    return at ? static_cast<uint32_t>(at - kDigits) : 0xFFFFFFFFu;
  };
  const size_t length = std::strlen(text);
  for (size_t i = 0; i + 1 < length; i += 2)
    bytes.push_back(static_cast<uint8_t>((value(text[i]) << 4) | value(text[i + 1])));
}

bool SDK_DRIVERC::IsSupportedModel(const char* inquiry) {
  std::vector<uint8_t> bytes;
  HexTextToBytes(inquiry, bytes);
  const bool vendorVarnu = bytes.size() >= 13 && std::memcmp(&bytes[8], "VARNU", 5) == 0;
  if (!bytes.empty() && bytes[0] == 6 && !vendorVarnu) {
    char name[64] = {};
    GetDeviceName(name, sizeof name);
  }
  return false;
}

bool SDK_DRIVERC::SupportsImprinterFont(int32_t kind) const {
  static const uint32_t kMasks[] = {0xF00, 0x0F0, 0x00F};
  if (kind < 0 || kind > 2) return false;
  return (_capabilitydata[9] & kMasks[kind]) != 0;
}
