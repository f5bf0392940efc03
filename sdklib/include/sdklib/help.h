// The driver's context help: its flags, whether it is on, and the help file
// found for the driver module.
#pragma once

#include <cstdint>
#include <string>

// Help flags: bit 0 switches help on; 0x20 marks that an HTML help file was
// found.
inline constexpr uint32_t SDK_HELP_ENABLED = 0x1;
inline constexpr uint32_t SDK_HELP_HTML = 0x20;

class SDKHelpC {
 public:
  void SetFlags(uint32_t flags) { m_dwFlags = flags; }
  uint32_t GetFlags() const { return m_dwFlags; }
  // Switches context help on or off; answers the previous state.
  bool Enable(bool on) {
    const bool before = m_bEnabled;
    m_bEnabled = on;
    return before;
  }
  bool IsEnabled() const { return m_bEnabled; }
  // Finds the driver's help file: the folder of the registry value
  // "HelpPath", else the Windows folder's "vyxhome\help"; the file named
  // after the module in capitals with ".chm" (or helpFile when given), with
  // "_<language in hex>" before the extension for languages other than US
  // English. Sets SDK_HELP_HTML when the file exists.
  void LocateHelpFile(const char* moduleName, const char* helpFile);
  const std::string& GetHelpFile() const { return m_HelpFile; }

 private:
  uint32_t m_dwFlags = 0;
  bool m_bEnabled = false;
  std::string m_HelpFile;
};
