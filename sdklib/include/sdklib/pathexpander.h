// Special folder names in paths: "[desktop]\trace.log" becomes the user's
// desktop folder followed by "\trace.log". One bracketed name is replaced per
// call; "[vyxhome]" is the Windows folder followed by "\vyxhome".
#pragma once

#include <map>
#include <memory>
#include <string>

#include "win32/folders.h"

class SDKPathExpanderC {
 public:
  SDKPathExpanderC();
  ~SDKPathExpanderC();
  SDKPathExpanderC(const SDKPathExpanderC&) = delete;
  SDKPathExpanderC& operator=(const SDKPathExpanderC&) = delete;

  void Reload();
  std::string Expand(const std::string& text) const;
  void DeleteTables();

  struct Tables {
    std::map<std::string, const GUID*> names;
  };

 private:
  std::unique_ptr<Tables> m_pTables;
};
