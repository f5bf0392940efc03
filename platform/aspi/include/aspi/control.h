// The test interface of the ASPI stand-in, for tests in other folders: holds
// the module loaded (so that the bus keeps its state between the driver's
// loads and unloads) and sends it settings lines and commands (README.md).
#pragma once

#include <string>

#include "win32/module.h"

namespace aspi {

class Control {
 public:
  // Starts from the bus without settings; the destructor leaves it so.
  Control() : m_hModule(LoadLibraryA("wnaspi32.dll")) {
    if (m_hModule) m_pControl = reinterpret_cast<Proc>(GetProcAddress(m_hModule, "VyxAspiControl"));
    Send("reset");
  }
  ~Control() {
    Send("reset");
    if (m_hModule) FreeLibrary(m_hModule);
  }
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  bool Loaded() const { return m_pControl != nullptr; }
  // "ok", the answer asked for, or the reason the line was refused.
  std::string Send(const std::string& line) {
    return m_pControl ? std::string(m_pControl(line.c_str())) : std::string("no wnaspi32 module");
  }
  // The requests since the last call, one a line.
  std::string Log() { return Send("log"); }

 private:
  typedef const char* (*Proc)(const char*);
  HMODULE m_hModule;
  Proc m_pControl = nullptr;
};

}  // namespace aspi
