// The values drvcore keeps once per process (DrvcoreReadOnceC), each known
// to a list that the tests' reset walks.
#include "drvcore/readonce.h"

#include <vector>

#include "drvcore/testsupport.h"
#include "sdklib/debug.h"
#include "sdklib/dialogs.h"
#include "sdklib/settings.h"
#include "sdklib/testsupport.h"

namespace {

struct RegistryC {
  std::mutex lock;
  std::vector<DrvcoreReadOnceBaseC*> values;
};

// Built at the first value's construction, whichever file's static values
// the loader initialises first; never destroyed, as the values live as long.
RegistryC& Registry() {
  static RegistryC* registry = new RegistryC;
  return *registry;
}

}  // namespace

DrvcoreReadOnceBaseC::DrvcoreReadOnceBaseC() {
  RegistryC& r = Registry();
  std::lock_guard<std::mutex> hold(r.lock);
  r.values.push_back(this);
}

void DrvcoreTestForgetFirstReads() {
  RegistryC& r = Registry();
  std::lock_guard<std::mutex> hold(r.lock);
  for (DrvcoreReadOnceBaseC* value : r.values) value->Forget();
}

void DrvcoreTestForgetModuleState() {
  // The trace first: its closing line still goes to the file it has open.
  SDKDebugShutdown();
  SDKResetSettingsCache();
  SDKTestForgetModelNames();
  SDKTestForgetFirstLimits();
  DrvcoreTestForgetFirstReads();
  DrvcoreTestForgetEnergySaver();
  // The page a property sheet last closed on, which the next sheet opens.
  SDKSheetStartPage() = 0;
}
