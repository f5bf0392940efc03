// A driver module of the kit that is its own network device, for the
// sharing service's tests: its device is a still-image device of the
// stand-in (described by the test's "sti.cfg"), and it has the tags the
// service sets.
#include "sdklib/driverbase.h"
#include "sdklib/stdtags.h"
#include "sdklib/tag.h"
#include "sdklib/transports.h"

namespace {

template <class T>
struct NamedTagC : SDKTagGateC<T> {
  NamedTagC(SDKDriverBaseC* driver, const char* name) : SDKTagGateC<T>(driver), m_Name(name) {}
  const char* GetName() override { return m_Name; }
  const char* m_Name;
};

class SDK_DRIVERC : public SDKDriverBaseC, public virtual SDKNetworkDevC {
 public:
  SDK_DRIVERC() {
    FixupTagIds();
    for (SDKTagBaseC* tag : {static_cast<SDKTagBaseC*>(&m_Info), static_cast<SDKTagBaseC*>(&m_Socket),
                             static_cast<SDKTagBaseC*>(&m_Timeout)}) {
      tag->Initialize();
      SDKBypassScopeC bypass(this);
      tag->SetDefault();
    }
  }
  void NewDriver() override {}
  // The kit's start connects a scanner and needs the standard tags; this
  // driver serves the device its connection names.
  void StartDriver() override { m_bStarted = true; }
  void EndDriver() override {}
  bool IsSupportedDevice(const char*) override { return true; }

  NamedTagC<SDKTagNetworkConnectionInfoC> m_Info{this, "NetworkConnectionInfo"};
  NamedTagC<SDKTagNetworkSocketHandleC> m_Socket{this, "NetworkSocketHandle"};
  NamedTagC<SDKTagNetworkSocketTimeoutC> m_Timeout{this, "NetworkSocketTimeout"};
};

}  // namespace

SDKDriverBaseC* CreateDriverObject() { return new SDK_DRIVERC; }
