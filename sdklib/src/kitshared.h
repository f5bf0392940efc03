// Small helpers and numbers used by several of the kit's own sources (not
// part of its interface). A source brings what it uses into its file-local
// namespace with a using-declaration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <strings.h>

#include "qorb/tagnames.h"
#include "qorb/vyx.h"
#include "sdklib/choice.h"
#include "sdklib/settings.h"
#include "sdklib/tag.h"
#include "win32/module.h"
#include "win32/ui/user.h"

namespace sdkkit {

// Tags the kit reads or sends by number.
inline constexpr uint16_t kTagScannerID = 1290;
inline constexpr uint16_t kTagWindow = 1690;
inline constexpr uint16_t kTagUseOldAffects = 5374;
inline constexpr uint16_t kTagZoom = 5780;
inline constexpr uint16_t kTagNetworkConnectionInfo = 5748;
inline constexpr uint16_t kTagSupportsCitrix = 5923;
inline constexpr uint16_t kTagBlankPage = 5925;

// Buffers of the preset and profile files and their names.
inline constexpr size_t kTextSize = 1024;
inline constexpr const char* kDefaultName = "[Default]";
// The error of a preset or profile file that cannot be imported.
inline constexpr int32_t kErrImport = -4683;

// Bits of the help settings' developer mode: OK/Cancel and Yes/No/Cancel
// message boxes get a Help button.
inline constexpr int32_t kDevOkCancel = 0x1, kDevYesNoCancel = 0x2;

// The longest status text a panel shows.
inline constexpr size_t kStatusLimit = 127;

// A fresh choice set of a tag, deleted at the end of the scope. A tag
// without choices throws -4501 when one is needed.
inline ChoiceSetOwner Choice(SDKTagBaseC* tag) {
  ChoiceSetOwner choice(tag->GetChoice());
  if (!choice) throw VYX_ERR_PARAM;
  return choice;
}

// The same for a tag the caller has just found to apply (or with the rules
// bypassed): its choices without asking IsApplicable again.
inline ChoiceSetOwner ApplicableChoice(SDKTagBaseC* tag) {
  ChoiceSetOwner choice(tag->GetApplicableChoice());
  if (!choice) throw VYX_ERR_PARAM;
  return choice;
}

// The tag's first long value, or fallback without the tag.
inline int32_t LongOf(SDKTagBaseC* tag, int32_t fallback = 0) { return tag ? tag->GetLong(0) : fallback; }

// a / b rounded up, for b > 0.
inline int32_t CeilDiv(int64_t a, int64_t b) { return static_cast<int32_t>(a >= 0 ? (a + b - 1) / b : a / b); }

// The driver module's settings section (empty when the module has no name).
inline void ModuleSection(char* section, int32_t size) {
  try {
    SDKGetModuleBaseName(section, size);
  } catch (int) {
    section[0] = 0;
  }
}

// Whether a window is of the class, compared without regard to case.
inline bool ClassIs(HWND window, const char* name) {
  char cls[64] = {};
  GetClassNameA(window, cls, sizeof cls);
  return strcasecmp(cls, name) == 0;
}

// The module the kit is linked into (its resources: dialog templates, strings).
inline HMODULE KitModule() { return win32::moduleFromAddress(reinterpret_cast<const void*>(&KitModule)); }

inline bool Digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace sdkkit
