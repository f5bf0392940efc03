// The test interface of a pass-through stand-in (this folder's, or the
// still-image one of platform/sti), for tests in other folders: holds the
// module loaded, so that its devices keep their state while the code under
// test loads and unloads it, and sends it settings lines and commands. It
// starts from a module without settings ("reset") and leaves it so.
#pragma once

#include <string>

#include "win32/module.h"

namespace loopback {

class ModuleControl {
 public:
  ModuleControl(const char* module, const char* entry) : m_Module(module), m_hModule(LoadLibraryA(module)) {
    if (m_hModule) m_pControl = reinterpret_cast<Proc>(GetProcAddress(m_hModule, entry));
    Send("reset");
  }
  ~ModuleControl() {
    Send("reset");
    if (m_hModule) FreeLibrary(m_hModule);
  }
  ModuleControl(const ModuleControl&) = delete;
  ModuleControl& operator=(const ModuleControl&) = delete;

  bool Loaded() const { return m_pControl != nullptr; }
  // "ok", the answer asked for, or the reason the line was refused.
  std::string Send(const std::string& line) {
    return m_pControl ? std::string(m_pControl(line.c_str())) : "no " + m_Module + " module";
  }
  // What the module was asked since the last call, one a line.
  std::string Log() { return Send("log"); }

 private:
  typedef const char* (*Proc)(const char*);
  std::string m_Module;
  HMODULE m_hModule;
  Proc m_pControl = nullptr;
};

}  // namespace loopback
