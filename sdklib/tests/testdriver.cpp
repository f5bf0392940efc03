// A minimal driver built from the kit, so that every message can be driven
// through VyxMain as the runtime would.
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>
#include <string>
#include <new>
#include <stdexcept>

#include "sdklib/choice.h"
#include "sdklib/custctrl.h"
#include "sdklib/debug.h"
#include "sdklib/dialogs.h"
#include "sdklib/gamma.h"
#include "sdklib/driverbase.h"
#include "sdklib/message.h"
#include "sdklib/settings.h"
#include "sdklib/panelregistry.h"
#include "sdklib/scantags.h"
#include "sdklib/sheetlayout.h"
#include "sdklib/stdtags.h"
#include "sdklib/tooltips.h"
#include "sdklib/tag.h"
#include "testdriver.h"
#include "testctrltags.h"
#include "testtags.h"

namespace {

SDKTestDriverControl control;

// A control that asks, as it is created, which driver its dialog belongs
// to (before the dialog's WM_INITDIALOG).
LRESULT CALLBACK ProbeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    control.probeCreated = true;
    control.probeDialogDriver = SDKDialogDriver(GetParent(hwnd));
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}
// Registered while the module is loaded and unregistered as it is unloaded:
// a class left behind would keep this copy's ProbeProc, so that a window of
// it made after the module is loaded again (at another address) would call
// into the unloaded code.
struct ProbeClass {
  ProbeClass() {
    WNDCLASSA wc{};
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = ProbeProc;
    wc.lpszClassName = "SDKTestProbe";
    registered = RegisterClassA(&wc) != 0;
  }
  ~ProbeClass() {
    if (registered) UnregisterClassA("SDKTestProbe", nullptr);
  }
  bool registered = false;
} g_probeClass;

class SDK_DRIVERC : public SDKDriverBaseC {
 public:
  SDK_DRIVERC() {
    ++control.liveDrivers;
    control.lastDriver = static_cast<SDKDriverBaseC*>(this);
  }
  ~SDK_DRIVERC() override {
    control.events.push_back("~driver");
    --control.liveDrivers;
  }

  void NewDriver() override { control.events.push_back("NewDriver"); }
  void StartDriver() override {
    control.events.push_back("StartDriver");
    // The kit's start connects a scanner and needs the standard tags; this
    // driver has neither and starts its own tags only.
    m_bStarted = true;
    SDKTestTagSetC::Start(this);
    m_pProfileNewNameTag = &profileNewName;
    m_pProfileNewDescriptionTag = &profileNewDescription;
    m_pProfileNameSelectTag = &profileNameSelect;
    m_pProfileDialogUpdateTag = &profileDialogUpdate;
    // The start takes the device lock and leaves its release to the entry.
    Lock();
    m_bDeviceReleasePending = 1;
  }
  void EndDriver() override { control.events.push_back("EndDriver"); }

  int32_t TagMessage(uint32_t code, intptr_t lParam1, intptr_t lParam2) override {
    const uint16_t tag = VyxLow16(lParam1);
    control.tagCalls.push_back({code, tag, VyxHigh16(lParam1), lParam2});
    if (tag == kTestTagThrowCode) throw control.throwCode;
    if (tag == kTestTagThrowBadAlloc) throw std::bad_alloc();
    if (tag == kTestTagThrowOther) throw std::runtime_error("not a code");
    return SDKDriverBaseC::TagMessage(code, lParam1, lParam2);
  }
  // Long tags a test gave the driver (control.tags) come before its own.
  bool GetTagLong(uint16_t tag, int32_t& value) override {
    auto found = control.tags.find(tag);
    if (found == control.tags.end()) return SDKDriverBaseC::GetTagLong(tag, value);
    value = found->second;
    return true;
  }
  bool SetTagLong(uint16_t tag, int32_t value) override {
    auto found = control.tags.find(tag);
    if (found == control.tags.end()) return SDKDriverBaseC::SetTagLong(tag, value);
    found->second = value;
    return true;
  }

  SDKTestTagSetC tags{this};
  // Tags a test adds to this driver (the counter tags).
  std::vector<std::unique_ptr<SDKTestLongTagC>> extraTags;
  // The tags of the push, link, colour, date and list controls' tests.
  std::vector<std::unique_ptr<SDKTagBaseC>> controlTags;
  // The kit's profile tags under their names (the update flag, which the
  // catalogue numbers, as 5652; like the kit's it is not saved).
  SDKNamedTagC<SDKTagProfileNewNameC> profileNewName{this, "ProfileNewName"};
  SDKNamedTagC<SDKTagProfileNewDescriptionC> profileNewDescription{this, "ProfileNewDescription"};
  SDKNamedTagC<SDKTagProfileNameSelectC> profileNameSelect{this, "ProfileNameSelect"};
  struct DialogUpdateC : SDKNamedTagC<SDKTagProfileDialogUpdateC> {
    using SDKNamedTagC::SDKNamedTagC;
    uint16_t GetTagId() override { return 5652; }
    bool IsSaved() override { return false; }
  } profileDialogUpdate{this, "ProfileDialogUpdate"};
  // The tags a preset test adds (SDKTestAddProfileTags).
  std::vector<std::unique_ptr<SDKTagBaseC>> profileTags;
  int32_t ConfigureDialog(intptr_t) override { return control.configureResult; }
  // The preview scan: recorded with the handlers, answering the answer set
  // for "UpdatePreviewWindow".
  int32_t UpdatePreviewWindow() override {
    control.handlers.push_back("UpdatePreviewWindow");
    return control.answers["UpdatePreviewWindow"];
  }
  int32_t LoadGammaFile(SDKTagBaseC* table, SDKTagBaseC* length, HWND owner) override {
    if (!control.recordLoads) return SDKDriverBaseC::LoadGammaFile(table, length, owner);
    control.handlers.push_back("LoadGammaFile " + Number(table) + " " + Number(length));
    control.callWindow = reinterpret_cast<uintptr_t>(owner);
    return 0;
  }
  int32_t LoadDitherFile(SDKTagBaseC* pattern, SDKTagBaseC* height, SDKTagBaseC* width, HWND owner) override {
    if (!control.recordLoads) return SDKDriverBaseC::LoadDitherFile(pattern, height, width, owner);
    control.handlers.push_back("LoadDitherFile " + Number(pattern) + " " + Number(height) + " " + Number(width));
    control.callWindow = reinterpret_cast<uintptr_t>(owner);
    return 0;
  }
  static std::string Number(SDKTagBaseC* tag) { return std::to_string(tag ? tag->GetTagId() : 0); }
  int32_t DoModalDialog(HWND parent, const char* name, uint32_t flags) override {
    if (!control.recordModal) return SDKDriverBaseC::DoModalDialog(parent, name, flags);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", flags);
    control.modalDialogs.push_back(std::string(name) + "|" + hex);
    control.modalParents.push_back(reinterpret_cast<uintptr_t>(parent));
    return control.modalAnswer;
  }
  bool UsePatchedTemplates() override { return control.rightToLeft; }
  int32_t PageLoaded(intptr_t) override { return control.pageStatus; }
  void Open(const char* name) override {
    control.device.push_back(std::string("Open:") + name);
    if (control.openThrows) throw control.openThrows;
  }
  void Close() override { control.device.push_back("Close"); }
  // The sheet operations record their calls with the handlers.
  int32_t OnPropertyPageActivate(HWND page, const char* name) override {
    control.handlers.push_back(std::string("Activate:") + name);
    return SDKDriverBaseC::OnPropertyPageActivate(page, name);
  }
  int32_t OnPropertyPageKillActive(HWND page, const char* name) override {
    control.handlers.push_back(std::string("KillActive:") + name);
    return SDKDriverBaseC::OnPropertyPageKillActive(page, name);
  }
  int32_t ResetToDefaults(HWND page, const char* name) override {
    control.handlers.push_back(std::string("ResetToDefaults:") + name);
    return SDKDriverBaseC::ResetToDefaults(page, name);
  }
  int32_t OnCopyButton(HWND page, const char* name) override {
    control.handlers.push_back(std::string("OnCopyButton:") + name);
    return SDKDriverBaseC::OnCopyButton(page, name);
  }
  int32_t ShowHelp(HWND, const char* topic) override {
    control.handlers.push_back(std::string("ShowHelp:") + topic);
    return 0;
  }
  // The timer control's call: recorded with the driver thread it sees; the
  // test's hook decides the rest (clearing the refresh request, throwing).
  void PrepareScan() override {
    control.prepareThreads.push_back(m_dwDriverThreadId);
    if (control.onPrepareScan) control.onPrepareScan(this);
  }
  void LockDevice() override { control.device.push_back("LockDevice"); }
  void UnlockDevice() override { control.device.push_back("UnlockDevice"); }
};

}  // namespace

SDKDriverBaseC* CreateDriverObject() {
  if (control.failCreate) throw VYX_ERR_NOMEMORY;
  return new SDK_DRIVERC;
}

VYX_EXPORT SDKTestDriverControl* SDKTestDriver() { return &control; }

// Test hooks for what the scan road provides for real: the driver thread, the
// scanning flag and the tags' scan-side snapshot.
VYX_EXPORT void SDKTestSetDriverThread(SDKDriverBaseC* driver, uint32_t threadId) {
  driver->m_dwDriverThreadId = threadId;
}
VYX_EXPORT void SDKTestSetScanning(SDKDriverBaseC* driver, bool scanning) {
  for (int32_t i = 0; i < driver->GetTagCount(); ++i) {
    SDKTagBaseC* tag = driver->GetTagEntry(i).tag;
    if (scanning)
      tag->SnapshotValues();
    else
      tag->ReleaseSnapshot();
  }
  driver->m_bScanning = scanning;
  driver->m_bScanBusy = scanning;
}

// The kit's error-text helpers as the driver module has them.
VYX_EXPORT int32_t SDKTestFormatErrorText(SDKDriverBaseC* driver, int32_t code, char* buffer, int32_t size) {
  return SDKFormatErrorText(driver, code, buffer, size);
}
VYX_EXPORT int32_t SDKTestShowErrorBox(SDKDriverBaseC* driver, int32_t code) { return SDKShowErrorBox(driver, code); }
VYX_EXPORT void SDKTestModuleBaseName(char* buffer, int32_t size) { SDKGetModuleBaseName(buffer, size); }
// The module's trace, which reads its settings once, and its settings cache
// forgotten: the next line traced reads the settings of the test's own root.
VYX_EXPORT void SDKTestForgetTrace() {
  SDKDebugShutdown();
  SDKResetSettingsCache();
}

// What the dialog runners do around the first and the last open dialog: the
// driver becomes current and the control classes are registered; then the
// set is destroyed and its classes unregistered.
VYX_EXPORT void SDKTestBeginDialogs(SDKDriverBaseC* driver) {
  SDKSetCurrentDriver(driver);
  if (!driver->m_pControlClasses) driver->m_pControlClasses = new SDKControlClassesC;
  if (!driver->GetResourceModules()) driver->BuildResourceModuleList(false);
}
VYX_EXPORT void SDKTestEndDialogs(SDKDriverBaseC* driver) {
  delete driver->m_pControlClasses;
  driver->m_pControlClasses = nullptr;
  driver->FreeResourceModuleList();
}

// Runs a dialog of the module as the driver's dialog messages do.
VYX_EXPORT int32_t SDKTestModalDialog(SDKDriverBaseC* driver, HWND parent, const char* name, uint32_t flags) {
  return driver->DoModalDialog(parent, name, flags);
}
VYX_EXPORT int32_t SDKTestCallDialogHandler(const char* base, const char* event, SDKDriverBaseC* driver, HWND window,
                                            bool underscore) {
  return SDKCallDialogHandler(base, event, driver, window, underscore);
}

// The dialog handlers of the test templates, exported by their plain names:
// each records its call and gives the answer the test set.
namespace {
int32_t RecordHandler(const char* name, HWND window) {
  control.handlers.push_back(std::string(name) + (window ? "" : "(none)"));
  if (auto action = control.onHandler.find(name); action != control.onHandler.end() && action->second)
    action->second(window);
  auto answer = control.answers.find(name);
  return answer == control.answers.end() ? 0 : answer->second;
}
}  // namespace
#define SDK_TEST_HANDLER(name) \
  VYX_EXPORT int32_t name(SDKDriverBaseC*, HWND window) { return RecordHandler(#name, window); }
SDK_TEST_HANDLER(TESTDIALOG_start)
SDK_TEST_HANDLER(TESTDIALOG_exit)
SDK_TEST_HANDLER(TESTDIALOG_OnCancel)
SDK_TEST_HANDLER(TESTDIALOG_exitcancel)
SDK_TEST_HANDLER(TESTMODEL_150_start)
SDK_TEST_HANDLER(TESTMODEL_exitcancel)
SDK_TEST_HANDLER(TESTMODEL_150_exitcancel)
SDK_TEST_HANDLER(SETDIALOG_exitcancel)
SDK_TEST_HANDLER(SETDIALOG_150_exitcancel)
SDK_TEST_HANDLER(ABOUTDIALOG_exitcancel)
SDK_TEST_HANDLER(EXTENDEDDIALOG_start)
SDK_TEST_HANDLER(EXTENDEDDIALOG_exitcancel)
SDK_TEST_HANDLER(WIADIALOG_start)
SDK_TEST_HANDLER(WIADIALOG_exitcancel)
#define SDK_TEST_PAGE(page)            \
  SDK_TEST_HANDLER(page##_start)       \
  SDK_TEST_HANDLER(page##_activate)    \
  SDK_TEST_HANDLER(page##_killactive)  \
  SDK_TEST_HANDLER(page##_exit)        \
  SDK_TEST_HANDLER(page##_exitcancel)
SDK_TEST_PAGE(PPG_GENERAL)
SDK_TEST_PAGE(PPG_LAYOUT)
SDK_TEST_PAGE(PPG_IMAGEPROCESSING_BIN)
SDK_TEST_PAGE(PPG_MODEL_150)
SDK_TEST_HANDLER(PANEL_TOP_150_start)
SDK_TEST_HANDLER(PANEL_SANS_start)
SDK_TEST_HANDLER(SUBDIALOG_start)
SDK_TEST_HANDLER(SUBDIALOG_exitcancel)
SDK_TEST_HANDLER(SUBDIALOG_150_exitcancel)
SDK_TEST_HANDLER(OnSDKDialogOpen)
SDK_TEST_HANDLER(OnSDKDialogClose)
SDK_TEST_HANDLER(OnSDKDialogCancel)
VYX_EXPORT int32_t SDKTestPropertySheet(SDKDriverBaseC* driver, HWND parent, const char* caption, const char* pages,
                                        uint32_t flags) {
  return driver->DoPropertySheet(parent, caption, pages, flags, false, nullptr);
}
VYX_EXPORT const int32_t* SDKTestPageList(SDKDriverBaseC* driver, uint32_t flags) {
  driver->m_lDialogFlags = static_cast<int32_t>(flags);
  return driver->GetPageList();
}
VYX_EXPORT void SDKTestSheetCaption(SDKDriverBaseC* driver, const char* format, char* out, int32_t size) {
  SDKCopyString(out, SDKSheetCaption(driver, format).c_str(), size);
}

// The counter tags of a test: bit 0 SupportsCounterTags (reading mode),
// bit 1 SequentialCounter, bit 2 the three image-address levels. The driver
// keeps them where its start finds them.
VYX_EXPORT void SDKTestAddCounterTags(SDKDriverBaseC* base, uint32_t present, int32_t mode) {
  auto* driver = static_cast<SDK_DRIVERC*>(base);
  auto add = [&](const char* name, uint16_t id) {
    driver->extraTags.push_back(std::make_unique<SDKTestLongTagC>(driver, name, id));
    driver->extraTags.back()->Initialize();
    return driver->extraTags.back().get();
  };
  if (present & 1) {
    driver->m_pSupportsCounterTagsTag = add("SupportsCounterTags", 5777);
    driver->m_pSupportsCounterTagsTag->SetLong(0, mode);
  }
  if (present & 2) driver->m_pSequentialCounterTag = add("SequentialCounter", 1412);
  if (present & 4) {
    driver->m_pIACounterLevel1Tag = add("IACounterLevel1", 1770);
    driver->m_pIACounterLevel2Tag = add("IACounterLevel2", 1771);
    driver->m_pIACounterLevel3Tag = add("IACounterLevel3", 1772);
  }
}
// The gamma table of gray (1387) and dither pattern A (1352), with, as
// `present` says, the length tag 1371 (bit 0) offering `lengths`, the width
// tag 1336 (bit 1) and the height tag 1304 (bit 2) offering `sizes`.
VYX_EXPORT void SDKTestAddGammaTags(SDKDriverBaseC* base, uint32_t present, const int32_t* lengths,
                                    int32_t lengthCount, const int32_t* sizes, int32_t sizeCount) {
  auto* driver = static_cast<SDK_DRIVERC*>(base);
  auto add = [&](const char* name, uint16_t id, std::vector<int32_t> offered) {
    SDKTestLongTagC::ChoiceFn choice;
    if (!offered.empty())
      choice = [offered](SDKTestTagC<SDKTagLongC>* t) {
        return new SDKChoiceListLongC(static_cast<int32_t>(offered.size()), offered.data(), offered[0],
                                      t->Restrictions());
      };
    driver->extraTags.push_back(std::make_unique<SDKTestLongTagC>(driver, name, id, choice));
    driver->extraTags.back()->Initialize();
    driver->RegisterTag(driver->extraTags.back().get());
  };
  add("GammaTableGray", 1387, {});
  add("DitherPatternA", 1352, {});
  if (present & 1) add("GammaLengthGray", 1371, std::vector<int32_t>(lengths, lengths + lengthCount));
  if (present & 2) add("DitherWidthA", 1336, std::vector<int32_t>(sizes, sizes + sizeCount));
  if (present & 4) add("DitherHeightA", 1304, std::vector<int32_t>(sizes, sizes + sizeCount));
  driver->FixupTagIds();
}
// Plain long tags of the given numbers (named "Tag<number>"), added to the
// driver as a driver's own tags.
VYX_EXPORT void SDKTestAddLongTags(SDKDriverBaseC* base, const uint16_t* numbers, int32_t count) {
  auto* driver = static_cast<SDK_DRIVERC*>(base);
  // The names outlive the tags (a deque keeps its texts in place).
  static std::deque<std::string> names;
  for (int32_t i = 0; i < count; ++i) {
    names.push_back("Tag" + std::to_string(numbers[i]));
    driver->extraTags.push_back(std::make_unique<SDKTestLongTagC>(driver, names.back().c_str(), numbers[i]));
    driver->extraTags.back()->Initialize();
    driver->RegisterTag(driver->extraTags.back().get());
  }
  driver->FixupTagIds();
}
// The custom-gamma page's tags and the gamma manager, as a driver's start
// makes them: the curves and grabbers of 256 levels (the curves the
// identity, no grabbers), the selected channel gray, custom gamma on, and
// the library's GammaList and NewGammaName; gray images of 8 bits.
VYX_EXPORT void SDKTestAddGammaPage(SDKDriverBaseC* base) {
  auto* driver = static_cast<SDK_DRIVERC*>(base);
  control.tags[277] = 1;
  control.tags[258] = 8;
  auto add = [driver](SDKTagBaseC* tag) -> SDKTagBaseC* {
    driver->controlTags.emplace_back(tag);
    tag->Initialize();
    tag->SetDefault();
    return tag;
  };
  auto one = [](int32_t fallback) {
    return [fallback](SDKTestTagC<SDKTagLongC>* t) { return new SDKChoiceAnyLongC(t, fallback, 1); };
  };
  auto levels = [](int32_t fallback) {
    return [fallback](SDKTestTagC<SDKTagLongC>* t) { return new SDKChoiceAnyLongC(t, fallback, 256); };
  };
  auto text = [](SDKTestTagC<SDKTagAsciiC>* t) { return new SDKChoiceAnyAsciiC(t, "", 1); };
  driver->m_pEnableCustomGammaTag = add(new SDKTestLongTagC(driver, "EnableCustomGamma", 6201, one(1)));
  driver->m_pGammaSelectionTag = add(new SDKTestLongTagC(driver, "GammaSelection", 6202, one(0)));
  driver->m_pActiveGrabberIndexTag = add(new SDKTestLongTagC(driver, "ActiveGrabberIndex", 6203, one(-1)));
  driver->m_pActiveGrabberValueTag = add(new SDKTestLongTagC(driver, "ActiveGrabberValue", 6204, one(-1)));
  driver->m_pLinkGammaCurvesTag = add(new SDKTestLongTagC(driver, "LinkGammaCurves", 6205, one(0)));
  SDKTagBaseC** grabbers[] = {&driver->m_pGammaGrabbersGrayTag, &driver->m_pGammaGrabbersRedTag,
                              &driver->m_pGammaGrabbersGreenTag, &driver->m_pGammaGrabbersBlueTag};
  SDKTagBaseC** curves[] = {&driver->m_pSoftwareGammaGrayTag, &driver->m_pSoftwareGammaRedTag,
                            &driver->m_pSoftwareGammaGreenTag, &driver->m_pSoftwareGammaBlueTag};
  static const char* const grabberNames[] = {"GammaGrabbersGray", "GammaGrabbersRed", "GammaGrabbersGreen",
                                             "GammaGrabbersBlue"};
  static const char* const curveNames[] = {"SoftwareGammaGray", "SoftwareGammaRed", "SoftwareGammaGreen",
                                           "SoftwareGammaBlue"};
  for (uint16_t c = 0; c < 4; ++c) {
    *grabbers[c] = add(new SDKTestLongTagC(driver, grabberNames[c], static_cast<uint16_t>(6210 + c), levels(-1)));
    *curves[c] = add(new SDKTestLongTagC(driver, curveNames[c], static_cast<uint16_t>(6220 + c), levels(0)));
    for (int32_t i = 0; i < 256; ++i) (*curves[c])->SetLong(i, i);
  }
  driver->m_pGammaListTag = add(new SDKTestAsciiTagC(driver, "GammaList", 6230, text));
  driver->m_pNewGammaNameTag = add(new SDKTestAsciiTagC(driver, "NewGammaName", 6231, text));
  driver->FixupTagIds();
  delete driver->m_pGammaManager;
  driver->m_pGammaManager = new CGammaManager(driver);
}
// A long tag message of a delivered page, applied as the page road applies it.
VYX_EXPORT void SDKTestApplyPageTag(SDKDriverBaseC* driver, uint16_t tag, int32_t value) {
  driver->ApplyTagLongMessage(new SDKMsgTagLongC(tag, value), false);
}

// The tags of the push, link, colour, date and list controls' tests, each
// initialised to its default; the tag numbers are fixed up as a driver's
// start does.
VYX_EXPORT void SDKTestAddControlTags(SDKDriverBaseC* base) {
  auto* driver = static_cast<SDK_DRIVERC*>(base);
  std::vector<std::string>* record = &control.interfaceCalls;
  auto add = [driver](SDKTagBaseC* tag) { driver->controlTags.emplace_back(tag); };
  add(new SDKTestLongListTagC(driver, "UseOldAffects", kTestUseOldAffects, {0, 1}));
  add(new SDKTestLongListTagC(driver, "Shown", kTestShown, {0, 1, 2}));
  add(new SDKTestTextListTagC(driver, "Support", kTestSupport, {"Scanner support", "Help desk"}));
  add(new SDKTestColorTagC(driver, "Swatch", kTestSwatch, record));
  add(new SDKTestDateTagC(driver, "PickDate", kTestPickDate, record));
  add(new SDKTestLongListTagC(driver, "ListResolution", kTestListDpi, {75, 100, 150, 200, 300, 400, 600, 1200}));
  add(new SDKTestTextListTagC(driver, "Papers", kTestPapers, {"Letter", "Legal", "A4"}));
  add(new SDKTestTextListTagC(driver, "Edges", kTestEdges, {"Long Edge", "Short Edge"}));
  add(new SDKNamedTagC<SDKTagPreviewCallbackC>(driver, "PreviewCallback"));
  add(new SDKTestDrawTagC(driver, "Graphics", kTestGraphics, {"logo.png", "seal.png", "stamp.png"}, record));
  add(new SDKTestBitsTagC(driver, "Sides", kTestSides, 0, {"Front", "Back", "Top"}));
  add(new SDKTestBitsTagC(driver, "Feeds", kTestFeeds, 1, {"Tray", "", "Belt"}));
  add(new SDKTestStepsTagC(driver, "Steps", kTestSteps, 0, 255));
  add(new SDKTestStepsTagC(driver, "Counter", kTestCounter, 0, 65535));
  add(new SDKTestStepsTagC(driver, "Percent", kTestPercent, 0, 100));
  add(new SDKTestLongListTagC(driver, "Hundreds", kTestHundreds,
                              {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500}));
  add(new SDKTestTextListTagC(driver, "Mode", kTestMode, {"Automatic", "Manual"}));
  add(new SDKTestLongListTagC(driver, "Images", kTestImages, {100, 200, 300}));
  // The check list's tag: its choices A to D name the switches TA to TD (TD
  // has one choice and cannot change).
  add(new SDKTestCheckListTagC(driver, "Patches", kTestPatches, {{"A", "TA"}, {"B", "TB"}, {"C", "TC"}, {"D", "TD"}}));
  add(new SDKTestLongListTagC(driver, "TA", kTestPatchA, {0, 1}));
  add(new SDKTestLongListTagC(driver, "TB", kTestPatchB, {0, 1}));
  add(new SDKTestLongListTagC(driver, "TC", kTestPatchC, {0, 1}));
  add(new SDKTestLongListTagC(driver, "TD", kTestPatchD, {1}));
  driver->m_bBypassRules = 1;
  for (auto& tag : driver->controlTags) {
    tag->Initialize();
    tag->SetDefault();
  }
  driver->m_bBypassRules = 0;
  driver->FixupTagIds();
}

// The functions that push-func buttons, static push funcs and list double
// clicks of the test templates name, exported by their plain names: each
// records its call with the driver and the window it was given.
namespace {
int32_t RecordCall(const char* name, SDKDriverBaseC* driver, HWND window) {
  control.handlers.push_back(name);
  control.callDriver = driver;
  control.callWindow = reinterpret_cast<uintptr_t>(window);
  auto answer = control.answers.find(name);
  return answer == control.answers.end() ? 0 : answer->second;
}
}  // namespace
#define SDK_TEST_FUNCTION(name) \
  VYX_EXPORT int32_t name(SDKDriverBaseC* driver, HWND window) { return RecordCall(#name, driver, window); }
SDK_TEST_FUNCTION(PopAboutDialog)
SDK_TEST_FUNCTION(Calibrate)
SDK_TEST_FUNCTION(ScanNow)
SDK_TEST_FUNCTION(SDKTestPushFunc)

// The owner-drawn area's function: every message is recorded as
// "PaintLogo <user value> <message in hex>" with the interface calls (the
// driver and window in drawDriver and drawWindow) and gets default
// processing.
VYX_EXPORT LRESULT PaintLogo(SDKDriverBaseC* driver, int32_t user, HWND window, UINT message, WPARAM wParam,
                             LPARAM lParam) {
  char text[64];
  std::snprintf(text, sizeof text, "PaintLogo %d %04X", user, message);
  control.interfaceCalls.push_back(text);
  control.drawDriver = driver;
  control.drawWindow = reinterpret_cast<uintptr_t>(window);
  return DefWindowProcA(window, message, wParam, lParam);
}

// The application's preview function of the "PreviewCallback" tag: records
// "Preview <number>" with the handlers and answers the answer set for
// "Preview".
VYX_EXPORT int32_t SDKTestPreview(VyxHandleBlock* instance, HWND window, int32_t number) {
  control.handlers.push_back("Preview " + std::to_string(number));
  control.callDriver = instance;
  control.callWindow = reinterpret_cast<uintptr_t>(window);
  return control.answers["Preview"];
}

// The preset tags beyond the four every test driver has: the list's update
// flag, the read-only copy, the enabler and the setup name.
VYX_EXPORT void SDKTestAddProfileTags(SDKDriverBaseC* base) {
  auto* driver = static_cast<SDK_DRIVERC*>(base);
  auto add = [&](SDKTagBaseC* tag) {
    driver->profileTags.emplace_back(tag);
    tag->Initialize();
    SDKBypassScopeC bypass(driver);
    tag->SetDefault();
    return tag;
  };
  driver->m_pProfileNameSelectUpdateTag =
      add(new SDKNamedTagC<SDKTagProfileNameSelectUpdateC>(driver, "ProfileNameSelectUpdate"));
  add(new SDKNamedTagC<SDKTagProfileReadOnlyNameC>(driver, "ProfileReadOnlyName"));
  add(new SDKNamedTagC<SDKTagProfileUnprotectedEnablerC>(driver, "ProfileUnprotectedEnabler"));
  driver->m_pProfileSetupNameTag = add(new SDKTestAsciiTagC(driver, "ProfileSetupName", 0));
}

// The network manager's tags, as a driver that offers the manager has them.
VYX_EXPORT void SDKTestAddNetworkTags(SDKDriverBaseC* base) {
  auto* driver = static_cast<SDK_DRIVERC*>(base);
  auto add = [&](SDKTagBaseC* tag) {
    driver->profileTags.emplace_back(tag);
    tag->Initialize();
    SDKBypassScopeC bypass(driver);
    tag->SetDefault();
    return tag;
  };
  driver->m_pNetworkAddServerTypeTag =
      add(new SDKNamedTagC<SDKTagNetworkAddServerTypeC>(driver, "NetworkAddServerType"));
  driver->m_pNetworkAddServerNameTag =
      add(new SDKNamedTagC<SDKTagNetworkAddServerNameC>(driver, "NetworkAddServerName"));
  driver->m_pNetworkAddServerIPTag = add(new SDKNamedTagC<SDKTagNetworkAddServerIPC>(driver, "NetworkAddServerIP"));
  driver->m_pNetworkAddServerPortTag =
      add(new SDKNamedTagC<SDKTagNetworkAddServerPortC>(driver, "NetworkAddServerPort"));
  driver->m_pNetworkAddShareNameTag = add(new SDKNamedTagC<SDKTagNetworkAddShareNameC>(driver, "NetworkAddShareName"));
  driver->m_pNetworkAddUserNameTag = add(new SDKNamedTagC<SDKTagNetworkAddUserNameC>(driver, "NetworkAddUserName"));
  driver->m_pNetworkAddTimeoutTag = add(new SDKNamedTagC<SDKTagNetworkAddTimeoutC>(driver, "NetworkAddTimeout"));
  driver->m_pNetworkNetworkConfigTag =
      add(new SDKNamedTagC<SDKTagNetworkNetworkConfigC>(driver, "NetworkNetworkConfig"));
  driver->m_pNetworkLocalConfigTag = add(new SDKNamedTagC<SDKTagNetworkLocalConfigC>(driver, "NetworkLocalConfig"));
  driver->m_pNetworkSharedConfigTag =
      add(new SDKNamedTagC<SDKTagNetworkSharedConfigC>(driver, "NetworkSharedConfig"));
  driver->m_pNetworkDisableNetworkingTag =
      add(new SDKNamedTagC<SDKTagNetworkDisableNetworkingC>(driver, "NetworkDisableNetworking"));
  add(new SDKNamedTagC<SDKTagNetworkLocalSelectedC>(driver, "NetworkLocalSelected"));
  add(new SDKNamedTagC<SDKTagNetworkNetworkSelectedC>(driver, "NetworkNetworkSelected"));
  add(new SDKNamedTagC<SDKTagNetworkSharedSelectedC>(driver, "NetworkSharedSelected"));
  add(new SDKNamedTagC<SDKTagNetworkYieldProcC>(driver, "NetworkYieldProc"));
  add(new SDKNamedTagC<SDKTagNetworkYieldProcParamC>(driver, "NetworkYieldProcParam"));
}
VYX_EXPORT int32_t SDKTestNetworkManagerDialog(SDKDriverBaseC* driver, HWND parent, uint32_t flags) {
  return driver->NetworkManagerDialog(parent, flags);
}

// The dialogs of the kit as the dialog messages run them.
VYX_EXPORT int32_t SDKTestModelessDialog(SDKDriverBaseC* driver, HWND parent, const char* name,
                                         SDKModelessRecordC* record, uint32_t flags) {
  return driver->DoModelessDialog(parent, name, record, flags);
}
VYX_EXPORT int32_t SDKTestKitConfigureDialog(SDKDriverBaseC* driver, HWND parent) {
  return driver->SDKDriverBaseC::ConfigureDialog(reinterpret_cast<intptr_t>(parent));
}
VYX_EXPORT int32_t SDKTestProfileSaveAs(SDKDriverBaseC* driver, uint32_t mask) { return driver->ProfileSaveAs(mask); }
VYX_EXPORT int32_t SDKTestSelectProfile(SDKDriverBaseC* driver, const char* name) {
  return static_cast<SDKTagProfileNameSelectC*>(driver->m_pProfileNameSelectTag)->Select(name);
}
VYX_EXPORT void SDKTestUpdateControls(SDKDriverBaseC* driver) { driver->UpdateControls(1); }

// A device-selection tag of the kit's class whose texts are recorded (the
// test driver's own "Config_1" is a plain text tag).
namespace {
struct RecordedConfigC : SDKTagConfig_1C {
  using SDKTagConfig_1C::SDKTagConfig_1C;
  SDKChoiceBaseC* GetChoice() override { return new SDKChoiceAnyAsciiC(this, "", 1); }
  void SetAscii(const char* text) override {
    control.handlers.push_back(std::string("Config_1:") + text);
    SDKTagAsciiC::SetAscii(text);
  }
};
}  // namespace
VYX_EXPORT SDKTagConfig_1C* SDKTestUseConfigTag(SDKDriverBaseC* driver, const char* text) {
  static RecordedConfigC tag(nullptr);
  tag.Initialize();
  tag.SDKTagAsciiC::SetAscii(text);
  driver->m_pConfig1Tag = &tag;
  return &tag;
}
// A device-selection tag of the kit's class whose device list is the given
// entries (a null-ended list of texts), built again whenever it is marked.
namespace {
struct ListedConfigC : SDKTagConfig_1C {
  using SDKTagConfig_1C::SDKTagConfig_1C;
  std::vector<std::string> devices;
  SDKChoiceBaseC* GetChoice() override {
    if (!m_bListBuilt) {
      m_lEntryCount = 0;
      for (const std::string& text : devices) AddEntry(text.c_str(), kScannerSection);
      if (m_lEntryCount == 0) AddEntry("No Devices Found", 0);
      m_bListBuilt = 1;
    }
    return new SDKChoiceListAsciiC(m_lEntryCount, m_Entries, m_Entries[0], Restrictions());
  }
};
}  // namespace
VYX_EXPORT void SDKTestListDevices(SDKDriverBaseC* driver, const char* const* texts) {
  static ListedConfigC tag(nullptr);
  tag.Initialize();
  tag.devices.clear();
  for (; texts && *texts; ++texts) tag.devices.emplace_back(*texts);
  tag.MarkForRebuild();
  driver->m_pConfig1Tag = &tag;
}
VYX_EXPORT const SDKTestTooltipApi* SDKTestTooltips() {
  static const SDKTestTooltipApi api = {&SDKInitCommonControls, &SDKTooltips::PushLevel, &SDKTooltips::CreateForDialog,
                                        &SDKTooltips::PopLevel,  &SDKTooltips::LevelCount, &SDKTooltips::TopLevel,
                                        &SDKTooltips::Terminate};
  return &api;
}
VYX_EXPORT void SDKTestResetSettingsCache() { SDKResetSettingsCache(); }
VYX_EXPORT SDKPanelRegistryC* SDKTestPanelRegistry() { return &SDKPanelRegistryC::Instance(); }
VYX_EXPORT CSheetLayout* SDKTestSheetLayout() { return &CSheetLayout::Instance(); }
