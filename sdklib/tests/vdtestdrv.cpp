// A driver module of the kit that is also a remote-session virtual driver
// (its seven entry operations exported as drvcore exports them): its client
// thread serves the packet stream for an instance of this driver, whose
// network open and serving are recorded and answered as the test says.
#include <string>
#include <vector>

#include "qorb/vyx.h"
#include "sdklib/citrix.h"
#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "sdklib/sockets.h"
#include "vdtestdrv.h"

namespace {

VdTestControl control;

// What an instance does on the serving message: the server's side of the
// exchanges over the client end, until a shutdown.
int32_t Serve() {
  CSDKCitrixSocket socket;
  try {
    for (;;) {
      CSocketPacketHeader header;
      socket.RecvPacket(header, 0, 0);
      switch (header.GetType()) {
        case EPacketTypeExec: {
          CSocketPacketExec exec;
          socket.RecvPacket(exec, header.GetLevel(), 0);
          control.Add("Exec " + std::to_string(exec.GetCommandLength()) + " " + std::to_string(exec.GetDataLength()) +
                      " " + std::to_string(exec.GetFlags()));
          if (exec.GetFlags() == 0x08) {
            std::vector<uint8_t> data(exec.GetDataLength());
            for (size_t i = 0; i < data.size(); ++i) data[i] = VdTestReadByte(i, exec.Command().GetData()[0]);
            socket.SendData(data.data(), static_cast<uint32_t>(data.size()), EPacketTypeData, 0);
          }
          CSocketPacketExecResult result(1);
          socket.SendPacketWithHeader(&result, EPacketTypeData, 0);
          break;
        }
        case EPacketTypeShutdown: {
          control.Add("Shutdown");
          CSocketPacketResponse done(0);
          socket.SendPacketWithHeader(&done, EPacketTypeData, 0);
          return control.serveResult;
        }
        default:
          return -4643;
      }
    }
  } catch (int32_t code) {
    return code;
  }
}

class SDK_DRIVERC : public SDKDriverBaseC {
 public:
  ~SDK_DRIVERC() override { control.Add("~driver"); }
  void NewDriver() override { control.Add("NewDriver"); }
  void StartDriver() override { m_bStarted = true; }
  void EndDriver() override {}
  int32_t TagMessage(uint32_t code, intptr_t lParam1, intptr_t lParam2) override {
    if (code == VYX_TAG_SET_ASCII)
      control.Add("800:" + std::to_string(VyxLow16(lParam1)) + ":" + reinterpret_cast<const char*>(lParam2));
    return 0;
  }
  int32_t NetworkOpen(intptr_t, intptr_t) override {
    control.Add("1641");
    return control.openResult;
  }
  int32_t NetworkRespond(intptr_t, intptr_t) override {
    control.Add("1640");
    return Serve();
  }
};

}  // namespace

SDKDriverBaseC* CreateDriverObject() {
  if (control.failCreate) throw VYX_ERR_NOMEMORY;
  return new SDK_DRIVERC;
}

VYX_EXPORT VdTestControl* VdTestDriver() { return &control; }
VYX_EXPORT void VdTestTraceFile(const char* path) { SDKDebugSetFile(path); }

SDK_CITRIX_DRIVER_EXPORTS
