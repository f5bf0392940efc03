// drvbase's pass-through: every command block runs on the XML device, and a
// failure becomes standard-looking sense data that the status check reads.
#include <cstring>

#include "drvbase/driver.h"

void SDK_DRIVERC::ExecuteCdb(const void* command, uint32_t commandLength, void* data, uint32_t dataLength,
                             uint32_t flags) {
  if (IsNetworkClient()) {
    SDKNetworkDevC::ExecuteCdb(command, commandLength, data, dataLength, flags);
    return;
  }
  std::memset(m_StatusBlock.sense, 0, sizeof m_StatusBlock.sense);
  const int32_t result = static_cast<int32_t>(ExecuteOnDevice(command, data, dataLength, flags));
  if (result != 0) {
    m_StatusBlock.status = static_cast<uint32_t>(result);
    SenseData sense;
    sense.Set_ErrorCode(0x70);  // current error, fixed format
    sense.Set_Valid(1);
    sense.Set_SenseKey(4);  // hardware error
    sense.Set_dwCommandSpecificInformationBytes(static_cast<uint32_t>(result));
    std::memcpy(m_StatusBlock.sense, sense.GetBuffer(), sense.GetSize());
  } else {
    m_StatusBlock = SDKStatusBlock{};
    m_StatusBlock.status = 1;
  }
  CheckStatus(result, &m_StatusBlock.status);
}

int32_t SDK_DRIVERC::CheckStatus(int32_t error, const void* status) {
  try {
    return SDKSTIPassthroughC::CheckStatus(error, status);
  } catch (int32_t code) {
    if (code != -4561) throw;
    ReadSense(m_LastSense);
    throw VYX_ERR_SYSTEM;
  }
}
