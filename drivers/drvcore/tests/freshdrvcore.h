// The drvcore module loaded as at its first load in a fresh process: an
// earlier test's load leaves the module in the process (with the trace it set
// up and the settings files it found in that test's folder), so the module
// forgets them after the load and again before the free, leaving nothing to a
// later test. A test that opens the module through the runtime holds one for
// as long as it uses the module.
#pragma once

#include "win32/module.h"

class FreshDrvcore {
 public:
  FreshDrvcore() : module_(LoadLibraryA("DRVCORE")) {
    if (module_) forget_ = reinterpret_cast<void (*)()>(GetProcAddress(module_, "DrvcoreTestForgetModuleState"));
    if (forget_) forget_();
  }
  ~FreshDrvcore() {
    if (forget_) forget_();
    if (module_) FreeLibrary(module_);
  }
  FreshDrvcore(const FreshDrvcore&) = delete;
  FreshDrvcore& operator=(const FreshDrvcore&) = delete;
  HMODULE get() const { return forget_ ? module_ : nullptr; }

 private:
  HMODULE module_;
  void (*forget_)() = nullptr;
};
