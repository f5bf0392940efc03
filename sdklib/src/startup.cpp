// The driver base object's life: construction, the open message (NewDriver),
// the start message (ConnectDevice, StartDriver with the software
// thresholder) and the close message (EndDriver).
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>
#include <unordered_set>

#include "qorb/rtdispatch.h"
#include "sdklib/config1.h"
#include "sdklib/debug.h"
#include "sdklib/custctrl.h"
#include "sdklib/dialogs.h"
#include "sdklib/driverbase.h"
#include "sdklib/gamma.h"
#include "sdklib/handleblock.h"
#include "sdklib/ipmanager.h"
#include "sdklib/propertylist.h"
#include "sdklib/settings.h"
#include "sdklib/tag.h"
#include "win32/module.h"
#include "win32/time.h"
#include "win32/ui/user.h"
#include "kitshared.h"

namespace {

using sdkkit::kTagScannerID;

using SDKDebugCategory::DRIVER;
using SDKDebugCategory::QORB_MSG;
using SDKDebugCategory::SCAN_APP;

// The device-selection tags: NewDriver sets them up, StartDriver the rest.
// Compared exactly.
constexpr const char* kDeviceSelectionNames[] = {
    "ScannerID", "Configurations", "Rescan", "Config_1", "Config_2", "Config_3", "Config_4", "DefaultPageSize",
    "CopyrightYear", "CopyrightInfo", "SelectedDeviceText", "NetworkConnectionInfo", "NetworkYieldProc",
    "NetworkYieldProcParam", "NetworkSocketHandle", "NetworkSocketTimeout", "NetworkNetworkConfig",
    "NetworkLocalConfig", "NetworkSharedConfig", "NetworkLocalSelected", "NetworkSharedSelected",
    "NetworkNetworkSelected", "NetworkAddServerType", "NetworkAddServerName", "NetworkAddServerIP",
    "NetworkAddServerPort", "NetworkAddShareName", "NetworkAddUserName", "NetworkAddTimeout",
    "NetworkPortNumberText", "NetworkIPText", "NetworkDisableNetworking", "NetworkDisableNetworkingDialog",
    "ProfileUseAdvancedConfig", "SupportsCitrix", "NotUsingCitrix", "WiaHandle"};
// Two neighbouring literals without a comma between them would merge into one name; the fixed
// count of 37 turns such a slip into a compile error.
static_assert(sizeof kDeviceSelectionNames / sizeof kDeviceSelectionNames[0] == 37);

// Asked three times of each tag whenever a driver opens and starts: one hash
// look-up instead of a comparison with each name.
bool IsDeviceSelectionTag(SDKTagBaseC* tag) {
  // Built on the first call and kept. The views point into the literals above, which live as long
  // as the process, so no text is copied.
  static const std::unordered_set<std::string_view> names(std::begin(kDeviceSelectionNames),
                                                          std::end(kDeviceSelectionNames));
  const char* name = tag->GetName();
  return name && names.count(name) != 0;
}

// Tags whose defaults the start leaves alone: the scanner identity and the
// device-selection numbers.
bool KeepsValueAtStart(uint16_t id, SDKTagBaseC* tag) {
  // The stored id is passed in, so it must have been filled before the call. For example 1538
  // keeps its value, while 1541 falls through to the name test.
  if (id == 1290 || (id >= 1536 && id <= 1540) || id == 32767) return true;
  const char* name = tag->GetName();
  return name && std::strcmp(name, "Rescan") == 0;
}

// One row of cachedtags.def: the driver member that receives the tag, and how CacheTags finds it.
// A number of 0 means the look-up goes by name.
struct CachedTagC {
  SDKTagBaseC* SDKDriverBaseC::*member;
  const char* name;
  uint16_t number;
  char phase;
  bool required;
};

// The phase is written as a bare word in the .def file; #phase[0] turns it into text and takes the
// first character, which CacheTags compares with 'N' or 'S'.
const CachedTagC kCachedTags[] = {
#define SDK_CACHED_TAG(member, name, number, phase, required) \
  {&SDKDriverBaseC::member, name, number, #phase[0], required != 0},
#include "sdklib/cachedtags.def"
#undef SDK_CACHED_TAG
};

constexpr uint16_t kTagFilterScanner = 5981;
// Stands in the version text until StartThresholder opens a thresholder, and is put back by
// NewDriver.
constexpr const char* kNoThresholder = "Ruviriz Urazadur Thresholder Not Used";

// Copies text when it fits in size bytes with its terminator; empties the
// buffer otherwise.
void CopyIfFits(char* buffer, size_t size, const char* text) {
  // All or nothing, with no shortened names: in a 128-byte buffer 127 characters fit, while 128
  // leave the buffer empty, as a null text does.
  if (text && std::strlen(text) < size)
    std::strcpy(buffer, text);
  else
    buffer[0] = 0;
}

}  // namespace

// --- Construction ----------------------------------------------------------------

SDKDriverBaseC::SDKDriverBaseC() {
  SDKDebugPrintCategory(DRIVER, "SDKDriverBaseC init\n");
  // The driver object is its own device, and that device's owner: the
  // device layer reads the driver's state through it.
  SetOwner(this);
  m_lLocaleCount = 0;
  // The name look-up reports failure by throwing an int. Construction goes on with an empty name,
  // and the upper-casing loop below then does nothing.
  try {
    SDKGetModuleBaseName(m_szModuleName, sizeof m_szModuleName);
  } catch (int) {
    m_szModuleName[0] = 0;
  }
  // Folds only a to z, so the result does not depend on the process locale and other bytes stay as
  // they are.
  for (char* p = m_szModuleName; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  m_pPreviewColors = new SDKPreviewColorsC;
  m_lPreviewMarker = SDK_PREVIEW_UNSET;
  std::strcpy(m_Thresholder.version, kNoThresholder);
  // Mapped as data, for its resources: no code of the library runs. The handle is null when the
  // load fails, which is why the destructor tests it.
  m_hGlyphLib = LoadLibraryExA("glyphlib.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

SDKDriverBaseC::~SDKDriverBaseC() {
  // Controls created later must not find a driver that is gone.
  if (SDKGetCurrentDriver() == this) SDKSetCurrentDriver(nullptr);
  SDKFreeModelessState(this);
  delete m_pControlClasses;
  m_pControlClasses = nullptr;
  if (SDKSheetHooks().registerAnimateClass) SDKSheetHooks().registerAnimateClass(false);
  delete m_pPreviewColors;
  m_pPreviewColors = nullptr;
  FreeResourceModuleList();
  if (m_hGlyphLib) FreeLibrary(m_hGlyphLib);
  m_hGlyphLib = nullptr;
  // What a driver closed without EndDriver still holds.
  if (m_Thresholder.Loaded()) {
    // close and deInit are entry points inside the library, so both must run before Unload. The
    // handle test skips close when no thresholder was opened.
    if (m_Thresholder.record.handle) m_Thresholder.close(&m_Thresholder.record);
    m_Thresholder.deInit();
    m_Thresholder.Unload();
  }
  // EndDriver sets both managers to null after deleting them, so after a regular close these two
  // lines do nothing.
  delete m_pIPManager;
  delete m_pGammaManager;
  SDKDebugPrintCategory(DRIVER, "SDKDriverBaseC destroyed\n");
}

// --- Hooks with kit forms --------------------------------------------------------------

const SDKPropertyPairC* SDKDriverBaseC::GetSettingsTable() {
  // The table holds nothing but its end mark, so look-ups in it give the caller's fallback, for
  // example 25000 for property 12004 in StartDriver.
  static const SDKPropertyPairC empty[] = {{SDK_PROP_END, 0}};
  return empty;
}

void SDKDriverBaseC::UpdateInchGeometry() {
  for (const char* name : {"XPositionInch", "YPositionInch", "ImageWidthInch", "ImageLengthInch"})
    if (SDKTagBaseC* tag = FindTagByName(name)) tag->SetDefault();
}

// The help flags and help file of a section of the settings table: help is
// enabled by bit 0x1 of the flags, and the help file is looked for under the
// module's name as registry sub-key, named by the section's help base name
// (the module's name when empty).
static void SetUpHelp(SDKDriverBaseC* driver, int32_t section) {
  // Runs twice in a driver's life: NewDriver passes section 150 before the model is known,
  // StartDriver passes the section of the model that answered.
  SDKPropertyListC list(driver->GetSettingsTable(), section);
  const uint32_t flags = static_cast<uint32_t>(list.GetLong(14010, 0));
  const char* helpFile = list.GetString(14011, "");
  driver->m_Help.SetFlags(flags);
  if (flags & SDK_HELP_ENABLED) driver->m_Help.Enable(true);
  driver->m_Help.LocateHelpFile(driver->m_szModuleName, helpFile);
}

// Looks up the cached tags of one phase; a required one that is missing
// throws -4502.
static void CacheTags(SDKDriverBaseC* driver, char phase) {
  for (const CachedTagC& c : kCachedTags) {
    if (c.phase != phase) continue;
    SDKTagBaseC* tag = c.number ? driver->FindTag(c.number) : driver->FindTagByName(c.name);
    // Stored before the check, so an optional tag that does not exist leaves a null member behind;
    // users of such a member must test it.
    driver->*c.member = tag;
    if (!tag && c.required) {
      SDKDebugPrintCategory(DRIVER, "StartDriver: required tag %s (%u) is missing\n", c.name,
                            static_cast<unsigned>(c.number));
      throw VYX_ERR_BADTAG;
    }
  }
}

// --- Open --------------------------------------------------------------------------------

void SDKDriverBaseC::NewDriver() {
  SDKDebugPrintCategory(DRIVER, "NewDriver\n");
  m_Controls.m_bTagDisplay = 0;
  SDKLocaleScopeC scope(this);
  char name[260] = {};
  try {
    SDKGetModuleBaseName(name, sizeof name);
  } catch (int) {
    name[0] = 0;
  }
  // The four characters of ".loc" and the terminator must fit in 260 bytes: a name of 255
  // characters passes, one of 256 is emptied.
  if (std::strlen(name) + 4 < sizeof name)
    std::strcat(name, ".loc");
  else
    name[0] = 0;
  SDKOpenLocaleFile(name);

  SetUpHelp(this, 150);
  OnHelpReady();

  for (SDKTagEntryC& entry : m_Tags) {
    if (!IsDeviceSelectionTag(entry.tag)) continue;
    entry.tag->Initialize();
    // The number is read after Initialize and stored in the entry, before CacheTags looks tags up
    // for phase 'N'.
    entry.id = entry.tag->GetTagId();
    entry.tag->SetDefault();
  }
  CacheTags(this, 'N');
  SDKDebugPrintCategory(QORB_MSG, "Done w/NewDriver\n");

  // The object can be opened again after a close, so everything from here on returns the run state
  // to that of a driver not yet started.
  m_Thresholder.Unload();
  m_Thresholder.modeCount = 0;
  std::strcpy(m_Thresholder.version, kNoThresholder);

  m_bStarted = false;
  m_bDialogActive = 0;
  m_lDialogFlags = 0;
  delete m_pIPManager;
  m_pIPManager = nullptr;
  // A null entry marks that no filter module is loaded; EndDriver relies on this to decide whether
  // there is one to close.
  std::memset(&m_ModuleRecord, 0, sizeof m_ModuleRecord);
}

// --- Start -------------------------------------------------------------------------------

void SDKDriverBaseC::ConnectDevice() {
  // Dates the last probe one hour back, in milliseconds. The unsigned wrap shortly after system
  // start is harmless: at tick 1000 the stored value is 4291368296, and 1000 minus that is again
  // 3600000.
  m_dwProbeTime = GetTickCount() - 3600000u;
  char section[81] = {};
  try {
    SDKGetModuleBaseName(section, sizeof section);
  } catch (int) {
    section[0] = 0;
  }
  int32_t connectionError = 0;
  // At most two attempts: the first with the selection as stored, the second with what the user
  // chose in the configure dialog. A failure of the second leaves by throwing.
  for (int pass = 1;; ++pass) {
    char model[128] = {};
    char connection[64] = {};
    if (SDKTagBaseC* id = FindTag(kTagScannerID)) CopyIfFits(model, sizeof model, id->GetAscii());
    SDKTagBaseC* config = FindTagByName("Config_1");
    const char* configText = config ? config->GetAscii() : nullptr;
    // Config_1 reads as model, " on ", connection. "Alpha on Port1" gives model "Alpha" (n is 5)
    // and connection "Port1". The search starts at the second character, so the model part has at
    // least one.
    const char* on = configText && configText[0] ? std::strstr(configText + 1, " on ") : nullptr;
    if (on) {
      const size_t n = std::min<size_t>(static_cast<size_t>(on - configText), sizeof model - 1);
      std::memcpy(model, configText, n);
      model[n] = 0;
      // A connection of 64 characters or more becomes empty, which skips the attempt below and
      // leads to the dialog.
      CopyIfFits(connection, sizeof connection, on + 4);
    } else {
      // The first pass prefers the ScannerID text and asks the settings only when it is empty. The
      // second pass reads the settings in any case, so that a choice stored by the dialog is not
      // hidden by the old tag value.
      if (!model[0] || pass == 2) SDKGetSettingString(section, "Model", "", model, sizeof model);
      SDKGetSettingString(section, "Connection", "", connection, sizeof connection);
    }

    if (model[0] && connection[0]) {
      // The resource strings from 150 upwards are the model names. The number of the matching
      // string is also the model's section in the settings table, so a match on string 151 makes
      // 151 the section used from here on.
      m_lModelSection = 150;
      for (;;) {
        char text[128] = {};
        if (LoadString(static_cast<uint32_t>(m_lModelSection), text, sizeof text) <= 0) {
          // A gap ends the list: with strings 150 to 152 and no match, the search stops at 153.
          // Only a missing string 150 leads to the single-model string 131.
          if (m_lModelSection != 150) break;
          m_lModelSection = 131;
          continue;
        }
        if (!MatchModelName(text, model)) {
          // Without string 150, string 131 is the only model.
          if (m_lModelSection == 131) break;
          ++m_lModelSection;
          continue;
        }
        // Done once, even when the second pass comes here again. EndDriver uses the same flag to
        // know whether Terminate is due. The short probing timeout set here is replaced in
        // StartDriver.
        if (!m_bDeviceReady) {
          Initialize();
          SetTimeout(SDKPropertyListC(GetSettingsTable(), 150).GetLong(12003, 1000));
          m_bDeviceReady = 1;
        }
        try {
          Open(connection);
        } catch (int code) {
          const int32_t plain = VyxPlainError(code);
          // These two errors go straight to the caller, without the dialog. Other codes are kept,
          // and the last one is what a failed second pass throws.
          if (plain == VYX_ERR_BADNETSETUP || plain == VYX_ERR_HANDSHAKE) throw;
          connectionError = code;
          break;
        }
        SDKPropertyListC list(GetSettingsTable(), m_lModelSection);
        const int32_t length = list.GetLong(12000, 36);
        const char* inquiry = list.GetString(12001, "");
        const char* mask = list.GetString(12002, "");
        // An open connection is not enough: the device's identity must match the model's pattern,
        // compared over 36 bytes unless the table says otherwise. Simulation skips just the
        // supported-model test.
        if (Match(inquiry, mask, length) && (GetSimulate() || IsSupportedModel(inquiry))) {
          // The tag takes the spelling of the resource string, not the one typed or stored. The
          // connection stays open on return.
          if (FindTag(kTagScannerID)) TagSetAscii(kTagScannerID, text);
          return;
        }
        Close();
        break;
      }
    }

    auto* config1 = dynamic_cast<SDKTagConfig_1C*>(config);
    if (config1) config1->MarkForRebuild();
    if (pass == 2) throw connectionError ? connectionError : VYX_ERR_NODEVICE;

    SDKDebugPrintCategory(DRIVER, "Driver needs to be configured - preparing to display configure dialog.");
    HWND parent = GetActiveWindow();
    // The active window is known only for the calling thread, so a host that shows its window
    // elsewhere is searched for by window class and then by title. With no match the dialog gets a
    // null parent.
    if (!parent) {
      SDKDebugPrintCategory(DRIVER, "No parent window found, probably capture, trying to locate Capture dialog");
      parent = FindWindowA("FidreloMain", nullptr);
      SDKDebugPrintCategory(DRIVER, "FindWindow returned %04x",
                            static_cast<unsigned>(reinterpret_cast<uintptr_t>(parent)));
    }
    if (!parent) {
      SDKDebugPrintCategory(DRIVER, "No parent window found, probably exchange, trying to locate Exchange dialog");
      parent = FindWindowA(nullptr, "Acrobat Exchange");
      SDKDebugPrintCategory(DRIVER, "FindWindow returned %04x",
                            static_cast<unsigned>(reinterpret_cast<uintptr_t>(parent)));
    }
    // Holds the flag for the length of the dialog and clears it even when ConfigureDialog throws.
    // A null tag is accepted.
    struct NoModelFilter {
      SDKTagConfig_1C* tag;
      explicit NoModelFilter(SDKTagConfig_1C* t) : tag(t) {
        if (tag) tag->m_bNoModelFilter = 1;
      }
      ~NoModelFilter() {
        if (tag) tag->m_bNoModelFilter = 0;
      }
    } noFilter(config1);
    ConfigureDialog(reinterpret_cast<intptr_t>(parent));
  }
}

// Loads and opens the software thresholder; any failure leaves it unloaded
// and the start goes on without it.
static void StartThresholder(SDKThresholderC& thr) {
  thr.modeCount = 0;
  SDKDebugPrintCategory(DRIVER, "Software thresholding enabled.  trying to load THR.DLL");
  thr.library = LoadLibraryA(SDK_THR_LIBRARY);
  SDKDebugPrintCategory(DRIVER, "After LoadLibrary of THR.DLL");
  // Unload leaves library null, so a library lacking an entry point takes the same path as one
  // that could not be loaded.
  if (thr.library && !thr.Bind()) thr.Unload();
  if (!thr.library) {
    SDKDebugPrintCategory(DRIVER, "need thresholder, but not loaded");
    return;
  }
  // deInit may be asked for only once init has succeeded, and must come before Unload, because its
  // code lies in the library.
  auto fail = [&thr](const char* why, bool deInit) {
    if (why) SDKDebugPrintCategory(DRIVER, "%s", why);
    if (deInit) thr.deInit();
    thr.modeCount = 0;
    thr.Unload();
  };
  if (thr.init() != 0) return fail("need thresholder, but can't initialize thresholder", false);
  int32_t count = 0;
  if (thr.enumerate(&count) != 0) return fail("need thresholder, but can't get thresholder properties", true);
  SDKThrPropertyC property;
  // Walks from the last property to the first, so the list is reversed: adaptive at 0 and highest
  // speed at 1 give the modes 5, 3. Unknown kinds keep mode 0 and are left out.
  for (int32_t i = count - 1; i >= 0; --i) {
    if (thr.propNum(i, &property) != 0) return fail(nullptr, true);
    int32_t mode = 0;
    switch (property.kind) {
      case SDK_THR_KIND_ADAPTIVE: mode = 3; break;
      case SDK_THR_KIND_HIGHEST_SPEED: mode = 5; break;
      case SDK_THR_KIND_ADAPTIVE_FINE: mode = 4; break;
      default: break;
    }
    // The list holds ten modes; further ones are not offered.
    if (mode && thr.modeCount < 10) thr.modes[thr.modeCount++] = mode;
  }
  thr.current = SDK_THR_VARIANT_HIGHEST_SPEED;
  if (thr.open(&thr.record, SDK_THR_MODE_HIGHEST_SPEED) != 0)
    return fail("need thresholder, but can't open HIGHEST_SPEED thresholder", true);
  int32_t length = 0;
  thr.version[0] = 0;
  // The text is fetched only when it fits with its terminator. A failure here merely leaves the
  // version empty; the thresholder stays open.
  if (thr.verLen(&length) == 0 && length >= 0 && length < static_cast<int32_t>(sizeof thr.version)) {
    if (thr.verCopy(thr.version) != 0) thr.version[0] = 0;
    thr.version[sizeof thr.version - 1] = 0;
  }
}

void SDKDriverBaseC::StartDriver() {
  SDKDebugPrintCategory(QORB_MSG, "StartDriver\n");
  // Comes first because it sets m_lModelSection and throws when no device answers, before the
  // managers and tags are touched.
  ConnectDevice();
  delete m_pIPManager;
  m_pIPManager = new CIPManager(this);
  SetTimeout(SDKPropertyListC(GetSettingsTable(), 150).GetLong(12004, 25000));
  // Must precede the tag work below: choice lists such as that of SDKTagBrightnessAutoC take their
  // limits from the driver's capability record.
  DecodeCapabilities();
  if (m_dwImageFilterFlags || m_dwPatchFlags) {
    if (m_lFilterMode == 1) m_pIPManager->SetReducedEngine(true);
    if (m_dwPatchFlags) m_pIPManager->SetEngineGeneration(m_lPatchMode);
  }

  for (SDKTagEntryC& entry : m_Tags) {
    SDKDebugPrintCategory(DRIVER, "tagid = 0x%x, name = \"%s\"\n", static_cast<unsigned>(entry.tag->GetTagId()),
                          entry.tag->GetName());
    // Numbers are stored for all remaining tags before CacheTags and the loops below, since
    // KeepsValueAtStart decides by the stored number.
    if (!IsDeviceSelectionTag(entry.tag)) entry.id = entry.tag->GetTagId();
  }
  CacheTags(this, 'S');

  {
    // While the flag is set, tags skip rules meant for the user; SDKTagFilterEnabledC::SetLong,
    // for instance, does not ask for the filter dialog. The destructor clears it also when an
    // Initialize throws.
    struct Bypass {
      uint8_t& flag;
      explicit Bypass(uint8_t& f) : flag(f) { flag = 1; }
      ~Bypass() { flag = 0; }
    } bypass(m_bBypassRules);
    for (SDKTagEntryC& entry : m_Tags)
      if (!IsDeviceSelectionTag(entry.tag)) entry.tag->Initialize();
  }
  {
    // The defaults may touch the simulation mode; the destructor puts back the mode found here,
    // even after an exception.
    struct Simulation {
      SDKDriverBaseC* driver;
      bool kept;
      ~Simulation() { driver->SetSimulate(kept); }
    } simulation{this, GetSimulate()};
    for (SDKTagEntryC& entry : m_Tags)
      if (!KeepsValueAtStart(entry.id, entry.tag)) entry.tag->SetDefault();
  }
  {
    ChoiceSetOwner windows(m_pWindowTag->GetChoice());
    m_bSeveralWindows = windows && windows->GetCount() > 1 ? 1 : 0;
  }
  if (m_bSoftwareThreshold) StartThresholder(m_Thresholder);

  SetUpHelp(this, m_lModelSection);
  OnHelpReady();
  delete m_pGammaManager;
  m_pGammaManager = new CGammaManager(this);

  const bool filters = (m_dwImageFilterFlags & 1) != 0;
  SDKDebugPrintCategory(SCAN_APP, "Using IP filters: %s (%d)", filters ? "true" : "false", filters ? 1 : 0);
  if (filters) {
    VyxModuleStruct* record = GetModuleRecord();
    // A negative result means the filters could not be loaded. That is only logged, and the start
    // goes on.
    const int32_t loaded = VyxdLoadModule(nullptr, "drvfilters", record, 0);
    if (loaded >= 0) {
      VyxdStartModule(record, 0, 0);
      const char* scanner = "";
      if (SDKTagBaseC* id = FindTag(kTagScannerID)) scanner = id->GetAscii();
      if (record->entry) {
        // The module receives the scanner's name under 5981, and under the scanner's own number
        // the name of this driver module.
        record->entry(record->value, VYX_TAG_SET_ASCII, kTagFilterScanner, reinterpret_cast<intptr_t>(scanner));
        record->entry(record->value, VYX_TAG_SET_ASCII, kTagScannerID, reinterpret_cast<intptr_t>(m_szModuleName));
      }
    } else {
      char text[512] = {};
      SDKFormatErrorText(this, loaded, text, sizeof text);
      SDKDebugPrintLevel(SCAN_APP, 3, "Error loading drvfilters.yqn: %s", text);
    }
  }

  m_bStarted = true;
  m_bDeviceReleasePending = 1;
  try {
    Lock();
  } catch (...) {
    // An error from Unlock is swallowed so that the throw below passes on the one from Lock.
    try {
      Unlock();
    } catch (...) {
    }
    m_bDeviceReleasePending = 0;
    throw;
  }
}

// --- Close -------------------------------------------------------------------------------

void SDKDriverBaseC::EndDriver() {
  SDKDebugPrintCategory(DRIVER, "EndDriver\n");
  if (m_pPaintCallback) {
    // The member is cleared before the call, so a callback that leads back into EndDriver is not
    // called a second time. Its value is cleared afterwards because it is still an argument.
    SDKPaintCallback callback = m_pPaintCallback;
    m_pPaintCallback = nullptr;
    callback(2, 0, m_lPaintValue);
    m_lPaintValue = 0;
  }
  if (m_bDeviceReady) {
    DiscardScanAhead();
    Terminate();
  }
  // Each failure in StartThresholder unloads the library, so a loaded one has an open record that
  // can be closed without a further test.
  if (m_Thresholder.Loaded()) {
    m_Thresholder.close(&m_Thresholder.record);
    m_Thresholder.deInit();
    m_Thresholder.Unload();
  }
  delete m_pIPManager;
  m_pIPManager = nullptr;
  SDKDebugPrintCategory(DRIVER, "EndDriver 2\n");
  Close();
  SDKDebugPrintCategory(DRIVER, "EndDriver 3\n");
  delete m_pGammaManager;
  m_pGammaManager = nullptr;
  if (m_ModuleRecord.entry) VyxdCloseModule(&m_ModuleRecord);
}
