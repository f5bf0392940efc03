// A driver module of the kit that is also a remote-session virtual driver
// (its seven entry operations exported as drvcore exports them) and its own
// network device: its client thread opens an instance of this driver for the
// host's connection, whose network open (1641) and serving (1640) are the
// kit's Connect and request loop over a still-image device of the stand-in,
// recorded for the tests. A host driver of the module opens "Citrix" on
// the other end of the channel that the module's name names.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qorb/vyx.h"
#include "sdklib/citrix.h"
#include "sdklib/command.h"
#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "sdklib/stdtags.h"
#include "sdklib/tag.h"
#include "sdklib/transports.h"
#include "vdtestdrv.h"

namespace {

VdTestControl control;

template <class T>
struct NamedTagC : SDKTagGateC<T> {
  NamedTagC(SDKDriverBaseC* driver, const char* name) : SDKTagGateC<T>(driver), m_Name(name) {}
  const char* GetName() override { return m_Name; }
  const char* m_Name;
};

// A sense record of 18 bytes.
class SenseRecord : public CMD {
 public:
  SenseRecord() : CMD(m_Fields) { Init("sense"); }

 private:
  CMDField m_Fields[2] = {{nullptr, CMD_ARRAY, 18, 0, "bytes", 0}, {nullptr, CMD_END, 0, 0, nullptr, 0}};
};

class SDK_DRIVERC : public SDKDriverBaseC, public virtual SDKNetworkDevC {
 public:
  // A host driver has SupportsCitrix (whose one choice is 1) when asked;
  // an instance has it.
  explicit SDK_DRIVERC(bool host = false, bool citrix = true) : m_bHost(host) {
    std::vector<SDKTagBaseC*> tags = {&m_Info};
    if (citrix) {
      m_pCitrix = std::make_unique<NamedTagC<SDKTagSupportsCitrixC>>(this, "SupportsCitrix");
      tags.push_back(m_pCitrix.get());
    }
    FixupTagIds();
    for (SDKTagBaseC* tag : tags) {
      tag->Initialize();
      SDKBypassScopeC bypass(this);
      tag->SetDefault();
    }
  }
  ~SDK_DRIVERC() override {
    if (!m_bHost) control.Add("~driver");
  }
  void NewDriver() override { control.Add("NewDriver"); }
  // The kit's start connects a scanner and needs the standard tags; this
  // driver's device is connected by the network open.
  void StartDriver() override { m_bStarted = true; }
  void EndDriver() override {}
  bool IsSupportedDevice(const char*) override { return true; }

  int32_t TagMessage(uint32_t code, intptr_t lParam1, intptr_t lParam2) override {
    if (code == VYX_TAG_SET_ASCII)
      control.Add("800:" + std::to_string(VyxLow16(lParam1)) + ":" + reinterpret_cast<const char*>(lParam2));
    return SDKDriverBaseC::TagMessage(code, lParam1, lParam2);
  }
  int32_t NetworkOpen(intptr_t lParam1, intptr_t lParam2) override {
    control.Add("1641");
    if (control.openResult != 0) return control.openResult;
    return SDKDriverBaseC::NetworkOpen(lParam1, lParam2);
  }
  int32_t NetworkRespond(intptr_t lParam1, intptr_t lParam2) override {
    control.Add("1640");
    const int32_t served = SDKDriverBaseC::NetworkRespond(lParam1, lParam2);
    control.Add("Served " + std::to_string(served));
    return served == 0 ? control.serveResult : served;
  }
  // The remote-session open connects the driver's own device.
  void ConnectDevice() override {
    control.Add("ConnectDevice");
    if (!m_bInitialized) {
      m_bInitialized = true;
      Initialize();
    }
    Close();
    Open(control.device.c_str());
  }
  bool AcceptsPeerCommand(const void* command, uint32_t commandLength, const void* data, uint32_t dataLength,
                          uint32_t flags) override {
    control.Add("Exec " + std::to_string(commandLength) + " " + std::to_string(dataLength) + " " +
                std::to_string(flags));
    return SDKNetworkDevC::AcceptsPeerCommand(command, commandLength, data, dataLength, flags);
  }
  // As the scanner drivers do, a failed command's sense is read before the
  // error goes on: on the serving instance it is kept for the peer, on the
  // host it is asked of the peer.
  int32_t CheckStatus(int32_t error, const void* status) override {
    try {
      return SDKNetworkDevC::CheckStatus(error, status);
    } catch (int32_t code) {
      if (code == -4561) {
        SenseRecord sense;
        ReadSense(sense);
        if (m_bHost) control.hostSense.assign(sense.GetBuffer(), sense.GetBuffer() + sense.GetSize());
      }
      throw;
    }
  }

 private:
  bool m_bHost;
  bool m_bInitialized = false;
  NamedTagC<SDKTagNetworkConnectionInfoC> m_Info{this, "NetworkConnectionInfo"};
  std::unique_ptr<NamedTagC<SDKTagSupportsCitrixC>> m_pCitrix;
};

std::unique_ptr<SDK_DRIVERC> host;

template <class Run>
int32_t Thrown(Run run) {
  try {
    run();
  } catch (int32_t code) {
    return code;
  } catch (...) {
    return VYX_ERR_SOFTWARE;
  }
  return 0;
}

int32_t HostOpen(const char* name, int32_t supportsCitrix) {
  host = std::make_unique<SDK_DRIVERC>(true, supportsCitrix != 0);
  return Thrown([&] { host->Open(name); });
}

int32_t HostExec(const uint8_t* command, uint32_t commandLength, uint8_t* data, uint32_t dataLength, uint32_t flags) {
  return Thrown([&] { host->ExecuteCdb(command, commandLength, data, dataLength, flags); });
}

int32_t HostLock(int32_t lock) {
  return Thrown([&] { host->SendLockControl(lock); });
}

int32_t HostClose() {
  const int32_t code = Thrown([&] { host->Close(); });
  host.reset();
  return code;
}

struct HostOperations {
  HostOperations() {
    control.hostOpen = HostOpen;
    control.hostExec = HostExec;
    control.hostLock = HostLock;
    control.hostClose = HostClose;
  }
} hostOperations;

}  // namespace

SDKDriverBaseC* CreateDriverObject() {
  if (control.failCreate) throw VYX_ERR_NOMEMORY;
  return new SDK_DRIVERC;
}

VYX_EXPORT VdTestControl* VdTestDriver() { return &control; }
VYX_EXPORT void VdTestTraceFile(const char* path) { SDKDebugSetFile(path); }

SDK_CITRIX_DRIVER_EXPORTS
