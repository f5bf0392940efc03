// Fuzzes the readers of the drivers' shared XML code: any text as a scanner
// reply through the status, model and interfaceopen report handlers over an
// XML device, and as the driver's "configsettings.xml" through its reader.
// Names and texts read stay whole strings; the switches read are 0 or 1.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzzfiles.h"
#include "sdkxml/configsettings.h"
#include "sdkxml/wmqhandlers.h"
#include "sdkxml/xmldevice.h"
#include "win32/module.h"

namespace {

std::string gSettings;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The handlers look names up in the keyword dictionary of the modules
  // folder. It stays loaded for the whole run: libFuzzer's counters of a
  // module must stay mapped between inputs, and each XML device would
  // otherwise unload it.
  setenv("VYX_MODULE_DIR", VYX_FUZZ_MODULE_DIR, 0);
  if (!LoadLibraryA("keydict")) std::abort();
  const std::string root = fuzzfiles::scratchFolder("sdkxml-fuzz");
  setenv("VYX_ROOT", root.c_str(), 1);
  gSettings = root + "/configsettings.xml";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (gSettings.empty()) LLVMFuzzerInitialize(nullptr, nullptr);
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    SDKXmlDeviceC device;
    CWmqStatusHandler status(&device);
    status.ParseString(text.c_str());
    (void)status.IsSuccess();
    CWmqGetModelHandler model(&device);
    model.ParseString(text.c_str());
    (void)std::strlen(model.GetModel().c_str());
    CWmqInterfaceOpenReportHandler open(&device);
    open.ParseString(text.c_str());
    if (const char* event = device.GetEventName()) (void)std::strlen(event);
  }
  fuzzfiles::writeFile(gSettings, data, size);
  ConfigSettings settings;
  ResetConfigSettingsForRead(settings);
  ConfigSettingsReader().Read(settings, gSettings.c_str());
  if (strnlen(settings.driver, sizeof settings.driver) == sizeof settings.driver) std::abort();
  for (uint8_t flag : {settings.showlog, settings.logging, settings.presets, settings.rollup, settings.setmanyblock,
                       settings.driverevents, settings.fullreport, settings.logimagefromscanner,
                       settings.logimagetoapp, settings.poweroff, settings.basic, settings.usedem})
    if (flag > 1) std::abort();
  if (settings.pages > 7) std::abort();
  return 0;
}
