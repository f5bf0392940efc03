// Driver base services: the resource modules searched for dialog resources
// and images, the custom-control classes registered while dialogs exist,
// and the help file.
#include <cstring>
#include <string>

#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "win32/file.h"
#include "win32/folders.h"
#include "win32/system.h"

namespace {

// The kit's custom-control classes in registration order. SDKRuler comes
// twice: the update group registers it again, which is harmless.
constexpr const char* kControlClasses[] = {
    "SDKCheckBox",       "SDKComboBox",     "SDKEdit",          "SDKEditSlider",      "SDKHScroll",
    "SDKPreview",        "SDKRuler",        "SDKPrevImg",       "SDKUpdate",          "SDKRuler",
    "SDKUpdateImg",      "SDKPushButton",   "SDKPushDlg",       "SDKPushProperties",  "SDKPushFunc",
    "SDKRadio",          "SDKStatic",       "SDKVScroll",       "SDKTimer",           "SDKPreviewButton",
    "SDKIcon",           "SDKAnimate",      "SDKHSlider",       "SDKListBox",         "SDKHotLink",
    "SDKCheckList",      "SDKOwnerDraw",    "SDKOwnerDrawListBox", "SDKImageList",    "SDKDialogPanel",
    "SDKPanelBar",       "SDKStaticPushFunc", "SDKCustomColor", "SDKDateTimePicker",  "SDKMultiListBox"};
constexpr int32_t kControlClassCount = static_cast<int32_t>(sizeof kControlClasses / sizeof kControlClasses[0]);
static_assert(kControlClassCount == 35);

SDKControlClassHook controlClassHook = SDKRegisterControlClass;

// US English has no language suffix in help file names.
constexpr uint16_t kUsEnglish = 0x409;

}  // namespace

// --- Resource modules ------------------------------------------------------------------

int32_t SDKDriverBaseC::BuildResourceModuleList(bool rebuild) {
  if (rebuild) FreeResourceModuleList();
  if (m_hGlyphLib) {
    auto* glyphs = new SDKResourceModuleC;
    glyphs->module = m_hGlyphLib;
    glyphs->prefix = new char[4];
    std::memcpy(glyphs->prefix, "ZQ_", 4);
    AddResourceModule(glyphs);
  }
  auto* own = new SDKResourceModuleC;
  own->module = GetResourceInstance();
  AddResourceModule(own);
  return 0;
}

void SDKDriverBaseC::AddResourceModule(SDKResourceModuleC* entry) {
  if (!entry) return;
  entry->next = nullptr;
  SDKResourceModuleC** at = &m_pResourceModules;
  while (*at) at = &(*at)->next;
  *at = entry;
}

int32_t SDKDriverBaseC::FreeResourceModuleList() {
  while (SDKResourceModuleC* entry = m_pResourceModules) {
    m_pResourceModules = entry->next;
    delete[] entry->prefix;
    delete entry;
  }
  return 0;
}

// --- Control classes -------------------------------------------------------------------

void SDKSetControlClassHook(SDKControlClassHook hook) { controlClassHook = hook; }

const char* const* SDKControlClassesC::Names(int32_t& count) {
  count = kControlClassCount;
  return kControlClasses;
}

SDKControlClassesC::SDKControlClassesC() {
  if (SDKControlClassHook hook = controlClassHook)
    for (const char* name : kControlClasses) hook(name, true);
}

SDKControlClassesC::~SDKControlClassesC() {
  if (SDKControlClassHook hook = controlClassHook)
    for (int32_t i = kControlClassCount - 1; i >= 0; --i) hook(kControlClasses[i], false);
}

// --- Help ------------------------------------------------------------------------------

void SDKHelpC::LocateHelpFile(const char* moduleName, const char* helpFile) {
  char windows[260] = {};
  GetWindowsDirectoryA(windows, sizeof windows);
  std::string path = std::string(windows) + "\\vyxhome\\help\\";
  std::string stem, extension = ".chm";
  if (helpFile && helpFile[0]) {
    stem = helpFile;
    const size_t dot = stem.rfind('.');
    if (dot != std::string::npos) {
      extension = stem.substr(dot);
      stem.resize(dot);
    }
  } else {
    for (const char* p = moduleName ? moduleName : ""; *p; ++p)
      stem.push_back(*p >= 'a' && *p <= 'z' ? static_cast<char>(*p - 'a' + 'A') : *p);
  }
  const uint16_t language = GetUserDefaultLangID();
  if (language != kUsEnglish) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%x", static_cast<unsigned>(language));
    stem += suffix;
  }
  m_HelpFile = path + stem + extension;
  const DWORD attributes = GetFileAttributesA(m_HelpFile.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    m_dwFlags |= SDK_HELP_HTML;
  else
    m_dwFlags &= ~SDK_HELP_HTML;
}
