// Driver base services: the resource modules searched for dialog resources
// and images, and the custom-control classes registered while dialogs exist.
#include <cstring>

#include "sdklib/debug.h"
#include "sdklib/driverbase.h"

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
// Taken from the array itself, so both loops below follow the table when entries are added.
constexpr int32_t kControlClassCount = static_cast<int32_t>(sizeof kControlClasses / sizeof kControlClasses[0]);
// Counts entries, not distinct names: SDKRuler is in there twice. Adding or removing a class means
// changing 35 as well, or the build stops here.
static_assert(kControlClassCount == 35);

SDKControlClassHook controlClassHook = SDKRegisterControlClass;

}  // namespace

// --- Resource modules ------------------------------------------------------------------

int32_t SDKDriverBaseC::BuildResourceModuleList(bool rebuild) {
  // Without rebuild the entries already listed stay, and the new ones go in behind them.
  if (rebuild) FreeResourceModuleList();
  if (m_hGlyphLib) {
    auto* glyphs = new SDKResourceModuleC;
    glyphs->module = m_hGlyphLib;
    // Three characters and the terminator. It must come from new[], because FreeResourceModuleList
    // releases the prefix with delete[].
    glyphs->prefix = new char[4];
    std::memcpy(glyphs->prefix, "ZQ_", 4);
    AddResourceModule(glyphs);
  }
  // Added after the glyph library, so a walk from the head of the list meets the glyph library
  // first.
  auto* own = new SDKResourceModuleC;
  own->module = GetResourceInstance();
  AddResourceModule(own);
  return 0;
}

// Takes ownership of entry and puts it last. Walking the links rather than the nodes lets an empty
// list need no special case.
void SDKDriverBaseC::AddResourceModule(SDKResourceModuleC* entry) {
  if (!entry) return;
  entry->next = nullptr;
  SDKResourceModuleC** at = &m_pResourceModules;
  while (*at) at = &(*at)->next;
  *at = entry;
}

// Moves the head on before deleting, so the list is empty afterwards and a second call does
// nothing. The module handles themselves are not released.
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

// Runs backwards through the same table, so SDKRuler gets two false calls for its two true ones.
// The hook is read anew here; a null one skips the whole pass.
SDKControlClassesC::~SDKControlClassesC() {
  if (SDKControlClassHook hook = controlClassHook)
    for (int32_t i = kControlClassCount - 1; i >= 0; --i) hook(kControlClasses[i], false);
}
