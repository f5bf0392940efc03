// The driver base object: the life of a driver from the open to the close
// message, the message handler with its dispatch table and module chain.
//
// Each concrete driver derives its driver class (SDK_DRIVERC) from this one
// and overrides the hooks it serves. The hooks of subsystems that are built
// elsewhere (tags, page messages, dialogs, gamma tables, network sharing,
// presets, counters) have base forms that throw VYX_ERR_NOFUNCTION until
// those subsystems fill them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qorb/vyx.h"
#include "sdklib/capabilities.h"
#include "sdklib/device.h"
#include "sdklib/filtermanager.h"
#include "sdklib/fixup.h"
#include "sdklib/handleblock.h"
#include "sdklib/help.h"
#include "sdklib/previewpages.h"
#include "sdklib/queue.h"
#include "sdklib/stdtaghost.h"
#include "sdklib/taghost.h"
#include "sdklib/tagfile.h"
#include "sdklib/tagvalues.h"
#include "sdklib/thresholder.h"
#include "win32/msgbox.h"
#include "win32/resource.h"

// The paint callback of VYX_DRV_SET_PAINT_CALLBACK: called with (1, 0, value)
// when attached and (2, 0, value) when detached.
typedef int32_t (*SDKPaintCallback)(int32_t reason, intptr_t zero, intptr_t value);

// The trace name of a message code ("%04x" for an unknown code).
const char* SDKMessageName(uint32_t code);

class SDKTagBaseC;
class CIPManager;
class IZQFilterHandler;
class CGammaManager;
class SDKControlClassesC;
class SDKCustCtrlC;
class SDKDlgParamsC;
class SDKModelessDlgParamsC;
class SDKLocaleScopeC;
struct SDKModelessRecordC;
struct SDKPropertyPairC;

// The links of a live custom control in its driver's control list.
struct SDKControlLinkC {
  SDKControlLinkC* older = nullptr;
  SDKControlLinkC* newer = nullptr;
};

// The driver's list of live custom controls: a ring through its head, whose
// older link is the newest control; walks run from the newest control to
// the oldest. The head also carries the tag-display flag, under which the
// controls show tag identities instead of their captions.
struct SDKControlListC : SDKControlLinkC {
  SDKControlListC() { older = newer = this; }
  SDKControlListC(const SDKControlListC&) = delete;
  SDKControlListC& operator=(const SDKControlListC&) = delete;
  // Links a control in at the newest end / out of the ring.
  void Append(SDKControlLinkC* control);
  static void Remove(SDKControlLinkC* control);
  bool IsEmpty() const { return older == this; }
  uint8_t m_bTagDisplay = 0;
};

// One module in which the dialogs and controls look up resources by name,
// with the prefix put before the name in that module (or none).
struct SDKResourceModuleC {
  HMODULE module = nullptr;
  char* prefix = nullptr;  // owned
  SDKResourceModuleC* next = nullptr;
};

// The colours of the preview windows: two flag bytes, then red, green, blue.
// They are the preview's haze settings: flag1 the haze on, flag2 the inner
// haze on, red the outer alpha, green the inner alpha, blue its step.
struct SDKPreviewColorsC {
  uint8_t flag1 = 1;
  uint8_t flag2 = 1;
  int32_t red = 128;
  int32_t green = 144;
  int32_t blue = 16;
};

// The value of the preview marker while no preview runs.
inline constexpr int32_t SDK_PREVIEW_UNSET = 654321;

// One entry of the tag table: the tag and its number (0 until the start
// message fixes the numbers up).
struct SDKTagEntryC {
  SDKTagBaseC* tag;
  uint16_t id;
};

class SDKDriverBaseC : public virtual SDKDevC,
                       public SDKCapabilityRecordC,
                       public SDKStdTagHostC,
                       public SDKTagHostC {
 public:
  SDKDriverBaseC();
  ~SDKDriverBaseC() override;

  // The message handler; the concrete driver overrides it for its own
  // messages and hands every other message to this one.
  virtual int32_t HandleMessage(VyxHandleBlock* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2);

  // Life cycle (open, start and close messages). The concrete driver
  // overrides them and calls these forms inside its own. Failures are thrown
  // as plain negative codes.
  virtual void NewDriver();
  // Finds the configured scanner among the driver's model strings and opens
  // it; shows the configure dialog once when there is none.
  virtual void ConnectDevice();
  virtual void StartDriver();
  virtual void EndDriver();

  // --- Start-up hooks ---------------------------------------------------------
  // The driver's built-in settings table (the kit's form: an empty one).
  virtual const SDKPropertyPairC* GetSettingsTable();
  // Reads the capability record from the model's section of the settings
  // table, then builds the page-size list.
  virtual void DecodeCapabilities();
  // Whether the feeder word offers a feeder (bit 2). A driver that answers
  // false for a word with bit 2 set drops the feeder bits 2 to 16.
  virtual bool SupportsFeeder(uint32_t flags) { return (flags & 4) != 0; }
  // The standard-mode test: a palette marker above 1, or one sample of 1, 4
  // or 8 bits, or three samples of 8 bits.
  static bool IsStandardMode(int32_t mode);
  // Builds the page-size list and reads the scan-area limits from the
  // model's section of the settings table.
  virtual void BuildPageSizeList();

  // --- Scan-area geometry ------------------------------------------------------
  // Axes: 1 the image width (X), 0 the image length (Y). The orientation
  // tags count through their parity, a missing one as 1.
  SDKRatC* GetMinimumWidth(SDKRatC* width);
  SDKRatC* GetMinimumLength(SDKRatC* length);
  // Whether the selected page may be fed turned: its length is at most 105
  // percent of the scanner's widest window.
  virtual bool IsLongPage();
  virtual bool IsGeometryEnabled() { return true; }
  // The alignment of window offsets and sizes across (kind 0) or along (1)
  // the feed, in pixels; a step given in bytes counts the pixels of the
  // current depth, at least 1. A step of 0 counts as 1.
  virtual int32_t GetOffsetStep(int32_t kind);
  virtual int32_t GetSizeStep(int32_t kind);
  // The smallest and largest window along the axis, in inches.
  virtual void GetSizeLimits(int32_t axis, SDKRatC* minimum, SDKRatC* maximum);
  // The limits and steps along the axis in pixels at the current resolution;
  // null pointers are not written.
  virtual void GetImageGeometry(int32_t axis, int32_t* minimum, int32_t* maximum, int32_t* sizeStep,
                                int32_t* offsetStep);
  // The window's offset (size false) or extent in image pixels, and in the
  // scanner's frame.
  virtual int32_t GetWindowPixels(int32_t axis, bool size);
  virtual int32_t GetDeviceWindowPixels(int32_t axis, bool size);
  // BitsPerSample with 3 counted as 4, 5 to 8 as 8 and more as 16.
  int32_t GetRoundedBitsPerSample();
  int32_t GetBytesPerLine();
  // The values of the orientation tags (1 when the driver has none).
  int32_t GetScanOrientation();
  int32_t GetDataOrientation();

  // --- What the standard tags read (from the capability record) ----------------
  uint32_t GetFeederFlags() override { return m_dwFeederFlags; }
  uint32_t GetPaletteCaps() override { return static_cast<uint32_t>(m_lPaletteFlags); }
  bool GetFeedOrientationCap() override { return m_lAxisMode != 0; }
  int32_t GetDefaultBrightness() override { return m_lBrightnessNormal; }
  int32_t GetDefaultContrast() override { return m_lContrastMax; }
  // Image filters: the scanner has them (bit 0 of the filter word), they
  // work on the current image class (bit 1, or a bitonal image), and the
  // filter-configuration module is loaded.
  bool HasImageFilters() override;
  // Patch codes: bit 0 of the patch word, on the current image class.
  bool HasPatchcodeFilter() override;
  bool HasManualFeed() override { return (m_dwFeederFlags & 0x11000) == 0x11000; }
  bool SupportsGroup3() override { return m_bG3OneD || m_bG3TwoD; }
  // The dialog states the format and mode choices follow: a dialog runs
  // with flag 0x1 (black and white only) or 0x10 (standard modes only);
  // every mode the scanner offers may be chosen (no ModeLimit hides one,
  // and no dialog runs or its flags have 0x40).
  bool DialogHasOption01() const { return m_bDialogActive && (m_lDialogFlags & 0x1); }
  bool DialogHasOption10() const { return m_bDialogActive && (m_lDialogFlags & 0x10); }
  bool DialogAllowsAllModes();
  int32_t GetManualFeedTimeoutDefault() override { return m_lManualTimeoutDefault; }
  // Called once the help object is set up.
  virtual void OnHelpReady() {}
  // Whether the scanner answering inquiry is a model of this driver.
  virtual bool IsSupportedModel(const char* inquiry) { (void)inquiry; return true; }
  // Drops the pages the scan thread scanned ahead (filled by the page
  // messages).
  virtual void DiscardScanAhead();
  virtual CGammaManager* GetGammaManager() { return m_pGammaManager; }
  CIPManager* GetIPManager() { return m_pIPManager; }
  // Sets the four inch geometry tags to their defaults, so that they take
  // their values again from the pixel geometry.
  void UpdateInchGeometry();
  // The next imprinter code of text: "#" when a '#' comes before any '%',
  // else the text from the first '%' to the next one, both included. Answers
  // the position after the code, or null when there is none (or a '%' is not
  // closed). A code longer than the buffer is given as an empty code.
  virtual const char* GetNextCode(const char* text, char* code, int32_t size);
  // An example of the imprinter text; needs the tags 1411, 5878 and 5879.
  virtual void GetImprinterExampleString(char* buffer, int32_t size);
  // Replaces the first occurrence of code in the text (a buffer of size
  // bytes) by replacement; answers the replacement's length, 0 when the code
  // is absent or the result would not fit (the text is then unchanged).
  static int32_t ReplaceCode(char* text, int32_t size, const char* code, const char* replacement);

  // --- Resources and localisation ---------------------------------------------
  // Builds the list of resource modules: the glyph library (prefix "ZQ_")
  // when loaded, then the driver module. Answers 0.
  virtual int32_t BuildResourceModuleList(bool rebuild);
  virtual int32_t FreeResourceModuleList();
  // Appends an entry (allocated with new, its prefix with new[]); the list
  // owns it from then on.
  virtual void AddResourceModule(SDKResourceModuleC* entry);
  SDKResourceModuleC* GetResourceModules() const { return m_pResourceModules; }

  // Module chain.
  void SetNext(const VyxModuleEntry* descriptor);
  void GetNext(VyxModuleEntry* descriptor) const;
  int32_t NewStackPageZone(VyxHandleBlock* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2);
  // Ends the current nesting level: the message goes to the module of the
  // current level, whose entry is then emptied, and the level drops by one.
  virtual int32_t EndStackPageZone(VyxHandleBlock* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2);

  // Error texts.
  void GetString(int32_t code, char* buffer, int32_t size);
  int32_t GetExtendedErrorText(int32_t code, char* buffer);
  virtual int32_t GetExtendedErrorLength() { return 8192; }
  virtual int32_t GetExtendedError(int32_t number, char* buffer);

  // The driver module's own string resource (0 when absent).
  virtual int32_t LoadString(uint32_t number, char* buffer, int32_t size);
  virtual HMODULE GetResourceInstance();

  // Model names. The model of the connected scanner: the ScannerID tag's
  // text, kept for the process once it is not empty.
  virtual const char* GetModelName();
  // The models the driver module names in its strings 150, 151 and on (131
  // when 150 is missing): texts each with its zero, then one more zero.
  virtual const char* GetModelList();
  // Whether candidate is not empty and names model, ignoring case.
  virtual bool MatchModelName(const char* candidate, const char* model);
  // A driver slot that no caller uses; drivers answer 0.
  virtual int32_t SpareDriverSlot() { return 0; }

  // --- Hooks of other subsystems ------------------------------------------
  // Tag and choice messages (the tag table). Tag numbers arrive in the low
  // 16 bits of lParam1.
  virtual int32_t TagMessage(uint32_t code, intptr_t lParam1, intptr_t lParam2);
  // Tag settings files: TagSaveFile, TagRestoreFile, TagSaveFileEx, TagRestoreFileEx.
  virtual int32_t TagFileMessage(uint32_t code, intptr_t lParam1, intptr_t lParam2);
  // A long tag by number: false when the driver has no such tag.
  virtual bool GetTagLong(uint16_t tag, int32_t& value);
  virtual bool SetTagLong(uint16_t tag, int32_t value);
  // Dialogs (the parent window and the dialog flags, or the application's
  // record of a modeless dialog, SDKModelessRecordC).
  // The settings dialog: GetDialogName's kind 0 with the flags, 0x4 added;
  // with flag 0x800 the presets folder can be put back on Cancel, and OK
  // saves the settings under the displayed preset name. Answers the
  // dialog's result when the flags hold 0x4, else 0.
  virtual int32_t SetDialog(intptr_t parent, intptr_t flags);
  virtual int32_t AboutDialog(intptr_t parent);
  // The device-selection dialog; the Config_1 list is made anew for it.
  virtual int32_t ConfigureDialog(intptr_t parent);
  virtual int32_t MoreDialog(intptr_t parent);
  virtual int32_t AreaDialog(intptr_t parent, intptr_t flags);
  virtual int32_t ExtendedDialog(intptr_t parent, intptr_t record);
  virtual int32_t WiaDialog(intptr_t parent, intptr_t record);
  // The name of the dialog of a kind (0 settings, 1 more settings, 2
  // extended), bounded by size (empty when it does not fit); *sheet tells
  // whether it is a page list; *flags may gain the flags it needs.
  virtual int32_t GetDialogName(int32_t kind, char* buffer, int32_t size, uint8_t* sheet, uint32_t* flags);
  // A page's activate handler calls it to disable the sheet's Default button.
  virtual void DisableDefaultButton() { m_bDefaultEnabled = 0; }
  // Page messages.
  virtual int32_t NewData(VyxHandleBlock* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2);
  virtual int32_t PutData(void* buffer, uint16_t count, uint16_t high);
  virtual void Forward(intptr_t lParam1);
  virtual int32_t PageLoaded(intptr_t lParam1);
  virtual int32_t ScanAheadClear();
  virtual void StartPage(bool first);
  // --- Scan road: page messages and the scan thread ---------------------------
  // Hooks of the scan loop, called on the scan thread with the scan flags
  // (0x2000 started by a start-page message, 0x1000 by a page-loaded query).
  // Failures are thrown codes.
  virtual void SetScanCancel();
  virtual void SetScanStop();
  virtual void ScanPages(int32_t pages, uint32_t flags);
  // Returning true ends ScanPages at once without error.
  virtual bool ChoosePaperSource(uint32_t flags, bool& tryFlatbed);
  virtual void ScanWindowDone(uint32_t flags);
  virtual void ScanBatchStart(uint32_t flags) { (void)flags; }
  virtual void ScanBatchFinish(uint32_t flags) { (void)flags; }
  // A replacement for the error that ends ScanPages, or 0.
  virtual int32_t TranslateScanError(int32_t error) { (void)error; return 0; }
  virtual bool ScanPageLoaded(uint32_t flags) { (void)flags; return true; }
  virtual void ScanPageStart(uint32_t flags) { (void)flags; }
  virtual void ScanPageFinish(uint32_t flags) { (void)flags; }
  virtual void ScanPageCleanup(uint32_t flags) { (void)flags; }
  virtual void ScanNotifyError(int32_t error) { (void)error; }
  // Produce the page's next message into *message (null on entry); throw
  // -4522 at the end of the page, -4464 at a separator sheet.
  virtual void ScanReadData(SDKMsgC** message, uint32_t flags) { (void)message; (void)flags; }
  virtual void ScanReadFirstData(SDKMsgC** message, uint32_t flags) { ScanReadData(message, flags); }
  // True when the started page's data is at hand (an image file or memory),
  // so that reading it waits for no device: the scan thread then hands the
  // page's data to the filter thread as one burst. A device that delivers
  // its data as it scans answers false (the kit's answer), so that each
  // piece goes on as it comes.
  virtual bool ScanDataAtHand() { return false; }
  virtual void ScanCancel(uint32_t flags) { (void)flags; }
  virtual void ScanStop(uint32_t flags) { (void)flags; }
  virtual void ScanForwardTags(uint32_t flags);
  virtual void HandleBatchSep();
  virtual void GetNextPageAction();
  virtual void StartNextWindow();
  // Called on the application's thread before the scan thread starts.
  virtual void PrepareScan() {}
  virtual void OnScanThreadStart();
  virtual void OnScanThreadEnd() {}
  virtual void OnStackEnd();
  // Filter threads and the filter chain of a scan.
  // The main filter thread's body (a thread of its own, or CMainFilter
  // inside the filter manager): COM for the thread while image processing is
  // enabled, then FilterPages. Nothing thrown leaves it, and the filter-done
  // event is set on every way out.
  virtual void RunFilterPages();
  // Every page from the main input queue through page memory and the bridge
  // "BRIDGEFROM" into the end filter, which writes the main output queue.
  void FilterPages();
  // Sends a page-memory page through the bridge into the queue, followed by
  // window done, next page and scan done; -4401 without a page.
  virtual int32_t ForwardPageMemoryPage(int32_t page, SDKQueueC* queue);
  // Hands the selected bar-code types (the elements of BarCodeType, 1692,
  // other than 0 and 8) to the image-processing manager, when the driver
  // has that tag.
  void ReloadBarcodeTypes();
  // Adds the main filter as the manager's last filter (CMainFilter) with its
  // queues and the scan-started and filter-done events.
  virtual void CreateMainFilter();
  // The extra and post threads pass the scan's messages on unchanged; after
  // a message out of order they pass an SDK_MSG_ERROR -4433 on and end.
  virtual void CustomFilterPages();
  virtual void PostFilterPages();
  // The driver's own filters (from its filter list file; none in the kit).
  // Reads the filter list file of the filter-configuration module (its
  // folder asked through GetModuleRecord) and adds its filters.
  virtual void AddCustomFilters();
  // Parses one filter list file, handing each entry to the handler; a file
  // that cannot be read or parsed is traced. Answers 0.
  static int32_t ParseFilterFile(SDKDriverBaseC* driver, const char* path, IZQFilterHandler* handler);
  // The filter chain the page needs: empty without image processing or
  // rotation.
  virtual void GetFilterChain(char* chain, int32_t size);
  // Whether any image-processing setting is on: FilterEnabled,
  // BarcodeEnabled, PatchcodeEnabled, BlackBorderRemoval or Deskew exists
  // and reads non-zero.
  bool IsImageProcessingEnabled();
  // Page-message services.
  void ScanPagesThread();
  void StopScanThreads();
  void ScanAheadClearInternal();
  void ScanAheadClearInternal(SDKQueueC* queue);
  void ApplyTagLongMessage(SDKMsgTagLongC* message, bool forward);
  void ApplyTagAsciiMessage(SDKMsgTagAsciiC* message, bool forward);
  void ApplyTagRatMessage(SDKMsgTagRatC* message, bool forward);
  // Image classes: 0 bitonal, 1 grey, 2 colour.
  int32_t GetImageClass();
  bool IsImageClass(int32_t imageClass);
  int32_t GetRelativeOrientation();
  bool HasPaletteOutput();
  // A long tag of the driver, or fallback when it has none.
  int32_t ScanTagLong(uint16_t tag, int32_t fallback);
  bool HasScanTag(uint16_t tag);
  // The tag messages the concrete driver left for after the sheet are
  // applied and passed on.
  void ReplayEndOfPage();
  // The address of the driver's software-thresholder interface (0: none).
  intptr_t ThresholderAddress();

  // --- Dialog controls -----------------------------------------------------------
  // Refreshes every live control, newest first, with the forced-refresh
  // flag set to force meanwhile; an error of one control ends the walk,
  // clears the flag and is thrown on.
  void UpdateControls(int32_t force);
  // Sets to their defaults the tags of the controls placed in window (the
  // control window or its dialog is window); refreshing is left to the caller.
  void UpdateDialogControls(HWND window);
  // The newest control that is the preview host; null when none is, or when
  // a control throws.
  virtual SDKCustCtrlC* FindPreviewControl();
  // With a preview control in a dialog: the control begins picking a
  // colour (StartPreview) or leaves it, keeping the colour picked when
  // position is not 0 (StartPreviewAt); the preview flag is raised and the
  // controls refreshed (1). Without one nothing changes. Both answer 0.
  virtual int32_t StartPreview(intptr_t unused);
  virtual int32_t StartPreviewAt(intptr_t position);
  // Sends the settings of a quick overview scan up the chain, in this order:
  // ScanAhead 0, Compression 1, XResolution its first choice, XPosition and
  // YPosition 0, ImageWidth and ImageLength their last choices. The answers
  // are not used.
  virtual void PreparePreviewScan();
  // Scans a preview with every tag saved around it (PreparePreviewScan, then
  // LoadPreviewPages, the scan thread held after every window) and hands the application's paint callback the page of
  // the window UIPreviewWindow names (0 counts as 1). When the scan fails the
  // pages are freed and the paint callback cleared. Answers what the scan
  // answered. The preview button runs it when the application gave no
  // preview callback.
  virtual int32_t UpdatePreviewWindow();
  SDKControlListC m_Controls;
  uint8_t m_bForcedRefresh = 0;
  // Set while the timer control refreshes the controls.
  uint8_t m_bTimerRefresh = 0;
  // Raised by the timer control before PrepareScan, which clears it when it
  // refreshed what it needed itself; still set, the timer refreshes the
  // controls.
  uint8_t m_bRefreshRequest = 0;

  // --- Dialogs ------------------------------------------------------------------------
  // Shows the dialog template name (the model's "<name>_<n>" when the
  // module has it) with SDKDialogFunc, around it the tag transaction
  // (unless flags hold 0x20). Answers 0 after OK; after Cancel -4526 when
  // flags hold 0x4, else 0; any other dialog result as it is, after a
  // "Dialog Error" box.
  virtual int32_t DoModalDialog(HWND parent, const char* name, uint32_t flags);
  // Creates the modeless dialog name (a page list with flag 0x80) owned by
  // parent; its window goes into the record. Answers 0.
  int32_t DoModelessDialog(HWND parent, const char* name, SDKModelessRecordC* record, uint32_t flags);
  // Calls "<name>_exitcancel" (or its decorated form) with no window.
  void CallExitCancel(const char* name);
  // The click of a custom control of dialog: the first control of the list
  // placed in dialog whose id is the whole command word runs its OnClick.
  void ForwardCommandToControl(WPARAM command, HWND dialog);
  // The custom control of dialog with that id (null when none); answers its
  // IsPushControl.
  uint8_t FindDialogControl(int32_t id, HWND dialog, SDKCustCtrlC** control);
  // Whether the dialogs are shown right to left (the kit's answer: no).
  virtual bool UsePatchedTemplates() { return false; }
  // Help on a topic (a dialog or page name) for a window or none: the kit's
  // form opens the topic "<file>::/<topic>.htm" of the HTML help file, owned
  // by the window's grandparent (the desktop when there is none). Answers 0.
  virtual int32_t ShowHelp(HWND window, const char* topic);
  // A tooltip asks for a control's text (TTN_GETDISPINFOA): the kit answers
  // the driver's string whose id is the control's id (for the inner combo
  // box of a custom control, its parent's id), localised.
  virtual int32_t OnToolTipText(struct tagNMHDR* notice);
  // Docked panels of the next sheet, registered in the process's panel
  // registry (nothing, answer 0, before the driver is started): the record
  // as given; a name, kind and caption with the texts "Open Panel" and
  // "Close Panel" (through SendPanelRequest); a text "<control text>,<side
  // word>,<name>[,<caption>]" (throws -4433 without a side word or a name).
  // Each answers the panel id.
  virtual int32_t SendPanelRequest(struct SDKPanelRecordC* record);
  virtual int32_t AddPanelButton(const char* name, int32_t kind, const char* caption);
  virtual int32_t AddPanel(const char* text);
  // Makes the right-to-left copy of the template name that the runners show
  // instead of the resource: 0, -1 without such a template, -2 when it
  // cannot be read. The name is the runner's own buffer: a driver may
  // rewrite it in place to name another template.
  virtual int32_t PatchDialogTemplate(char* name);
  // --- Property sheets -------------------------------------------------------------
  // Shows the templates of a page list ("A|B|C") as a property sheet with
  // a caption ("%1": the device, "%s": the scanner model). Modal: 0 after
  // OK; after Cancel or a failure 0, or -4526 with flag 0x4. Modeless: 0 at
  // once, the sheet window in the record.
  virtual int32_t DoPropertySheet(HWND parent, const char* caption, const char* pages, uint32_t flags,
                                  bool modeless, SDKModelessRecordC* record);
  // The sheet's buttons: Default sets every tag to its default (twice) and
  // refreshes the controls; Copy does nothing in the kit.
  virtual int32_t ResetToDefaults(HWND page, const char* pageName);
  virtual int32_t OnCopyButton(HWND page, const char* pageName);
  virtual int32_t OnPropertyPageActivate(HWND page, const char* pageName);
  virtual int32_t OnPropertyPageKillActive(HWND page, const char* pageName);
  // The ids of the sheet's bottom buttons in their order, those before
  // 8466 from the left edge, those after it from the right; ended by 0.
  virtual const int32_t* GetPageList();
  virtual int32_t OnPropertySheetDestroy() { return 0; }
  // Undoes what a modeless dialog changed: its pending "Window" and
  // "SubWindow" saves, its pending tag save (restored when restore is set,
  // else dropped); then the controls and the dialog's exit-cancel handler.
  static void AbortDialog(SDKDriverBaseC* driver, SDKDlgParamsC* params, bool restore);

  // The first dialog of the driver opens / the last one closes: the
  // driver becomes current, the control classes live meanwhile.
  void EnterDialog();
  void LeaveDialog();
  // The dialogs open now (each modeless one counts as one).
  int32_t m_lDialogCount = 0;
  // The parameters of the modeless dialogs (made on first use, reused) and
  // the localisation scope a modeless dialog keeps while it lives.
  SDKModelessDlgParamsC* m_pModelessParams = nullptr;
  SDKLocaleScopeC* m_pModelessScope = nullptr;
  // Cleared by a page's activate handler that wants no Default button.
  uint8_t m_bDefaultEnabled = 1;

  // --- Preview pages -----------------------------------------------------------
  // Sends a message upward through the runtime: it enters the chain at the
  // driver itself (VYX_ERR_SOFTWARE when the driver was not opened by the
  // runtime and has no send callback).
  int32_t SendUpward(uint32_t message, intptr_t lParam1, intptr_t lParam2);
  // The page-memory page kept for a window number (the last one in list
  // order when several are), 0 when none.
  int32_t GetWindowVyxmPage(int32_t window) const;
  // Scans the pages of a preview into list, one page-memory page per window,
  // through the page-memory bridge module; answers 0 or the first error.
  int32_t LoadPreviewPages(WindowVyxmPageListC& list);
  // The preview pages of the last preview.
  WindowVyxmPageListC m_WindowPages;

 protected:
  // Page-message steps.
  void SetUpScan(bool start);
  SDKMsgC* ReadAppQueue();
  // A failed read clears the scan road before the error goes on.
  SDKMsgC* ReadAppQueueOrClear();
  // Applies a tag message of any kind; false (nothing done) for other kinds.
  bool ApplyTagMessage(SDKMsgC* message, bool forward);
  // Bar-code and endorser notices go to the next module; false for other kinds.
  bool PassNotice(SDKMsgC* message, const char* trace);
  [[noreturn]] void EndWithError(SDKMsgC* message, const char* trace);

 public:
  // Gamma and dither tables (sdklib/src/gammafile.cpp). The messages name a
  // table or pattern tag by number (lParam1) and an owner window (lParam2);
  // a number the driver has no tag of answers -4502 without a dialog.
  // Sending does nothing here: 0.
  virtual int32_t SendGamma(intptr_t lParam1);
  virtual int32_t SendDither(intptr_t lParam1);
  virtual int32_t SendGammaTable(SDKTagBaseC* table);
  virtual int32_t SendDitherTable(SDKTagBaseC* pattern);
  virtual int32_t ReadGammaFile(intptr_t lParam1, intptr_t lParam2);
  virtual int32_t ReadDitherFile(intptr_t lParam1, intptr_t lParam2);
  // A gamma table file (".yqg") chosen in the open dialog, into the table tag
  // and its length tag (either may be missing): 0, -4526 when cancelled;
  // thrown: -4515 (no file), -4501 (a count the length tag does not offer, a
  // count above 65536, an entry line without a digit), a read error.
  virtual int32_t LoadGammaFile(SDKTagBaseC* table, SDKTagBaseC* length, HWND owner);
  // A dither pattern file (".yqh") into the pattern tag and its size tags
  // (each may be missing): 0; thrown: -4526 when cancelled, -4515, -4501 (a
  // size the tags do not offer, a square pattern required without both size
  // tags, more than 1024 values), -4500, a read error.
  virtual int32_t LoadDitherFile(SDKTagBaseC* pattern, SDKTagBaseC* height, SDKTagBaseC* width, HWND owner);
  // Throws -4501 unless the tag's choices hold the value; no tag passes.
  virtual void VerifyTagChoice(SDKTagBaseC* tag, int32_t value);
  // The window procedures of the gamma graphs (sdklib/controls/gammawnd.cpp):
  // id is the gamma manager's control of the window (0 the curve that is
  // edited, 1 the display-only curve, 2 the histogram). The curve's keys and
  // mouse edit the grabbers of the selected channel; every edit sets the
  // gamma-edited flag.
  virtual LRESULT GammaCurveWindowProc(int32_t id, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual LRESULT HistogramWindowProc(int32_t id, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // Posts OK (command 1) to the window's parent: 0.
  virtual int32_t CloseDialogOK(HWND window);
  virtual void SetGammaEdited(uint8_t value) { m_bGammaEdited = value; }
  uint8_t m_bGammaEdited = 0;
  // The gamma library's dialogs (sdklib/controls/gammadlg.cpp); each answers
  // 0. GammaLoadDialog ("GAMMA_LOAD", with GammaSelection only) loads the
  // table GammaList names into the curves and keeps only the end grabbers of
  // the selected channel; GammaSaveDialog ("GAMMA_SAVE") saves the curves
  // under NewGammaName and selects it in GammaList; DeleteGamma deletes the
  // table GammaList names (a name that is not a plain file name deletes
  // nothing); GammaLoadDialogStart refreshes GammaList and unlinks the
  // curves; ResetGammaTags sets the custom-gamma tags to their defaults.
  virtual int32_t GammaLoadDialog(HWND owner);
  virtual int32_t GammaSaveDialog(HWND owner);
  virtual int32_t DeleteGamma(HWND owner);
  virtual int32_t GammaLoadDialogStart(HWND window);
  virtual int32_t ResetGammaTags();
  // Counter tags.
  virtual void GetCounterTags(intptr_t lParam1, char* text);
  virtual void SetCounterTags(const char* text);
  // Network devices and sharing.
  virtual int32_t NetworkRespond(intptr_t lParam1, intptr_t lParam2);
  virtual int32_t NetworkOpen(intptr_t lParam1, intptr_t lParam2);
  virtual int32_t NetworkOpenDialog(intptr_t lParam1, intptr_t lParam2);
  // The network manager (sdklib/network.h), on the network manager tags; an
  // operation that needs a tag the driver does not have answers -4502 and
  // changes nothing. Flag bit 0 marks an interactive call: problems are
  // shown in boxes titled "Network Scanner" instead of being answered -4646.
  // The sheet of the pages GetNetworkPages names (with the title ",Zazude
  // Zedodov for %s" when the list has none) through DoModalDialog with the
  // flags and 0xA0; -4433 without pages.
  virtual int32_t NetworkManagerDialog(HWND parent, uint32_t flags);
  virtual const char* GetNetworkPages();
  virtual int32_t NetworkShareScanner(intptr_t lParam2);
  virtual int32_t NetworkStopSharingScanner(intptr_t lParam1, intptr_t lParam2);
  // Adds the network scanner the add dialog's tags describe, at the first
  // free index: 0; the same entry twice: -4526 after a box, or -4646;
  // incomplete tags: NetworkConfigError.
  virtual int32_t NetworkAddConfig(intptr_t lParam2);
  // Empties the configuration NetworkNetworkConfig selects: 0.
  virtual int32_t NetworkDeleteConfig(intptr_t lParam2);
  // Incomplete connection data: -4526 after a box, or -4646.
  virtual int32_t NetworkConfigError(uint32_t flags);
  // --- Tag settings files ------------------------------------------------------
  // Every saved tag (IsSaved) written to one section of an INI file, one key
  // per combination of its index tags, and read back. The plain pair works on
  // a whole section (the caller's, or GetSettingsSectionName's in the user
  // settings file when null) through the section collector and reader; the
  // Ex pair calls the caller's per-key functions, whose context is then the
  // default section name. Failures are thrown codes; the bypass flag is
  // raised while the tags are walked.
  // Appends key=value to the section collector (a null value is left out).
  virtual int32_t PutSectionValue(const char* key, const char* value, const char* file);
  virtual void TagSaveFile(const char* section, const char* file);
  virtual void TagRestoreFile(const char* section, const char* file);
  virtual void TagSaveFileEx(SDKTagWriteProc write, const char* file);
  // The value of a key in the section reader (without regard to case), or
  // the fallback: at most size - 1 characters and a terminator; answers the
  // number of characters copied.
  virtual int32_t GetSectionValue(const char* key, const char* fallback, char* buffer, int32_t size,
                                  const char* file);
  virtual void TagRestoreFileEx(SDKTagReadProc read, const char* file);
  // The default section: the module's base name, "-" and the text of the
  // tag 1290 (the model), at most 127 characters.
  void GetSettingsSectionName(char* buffer, int32_t size);

  virtual int32_t EndorserPrintString(intptr_t lParam2) { (void)lParam2; return 0; }

  // --- Presets ------------------------------------------------------------------
  // A preset is "<name>.QRP" in the presets folder: the section "Preset"
  // written by TagSaveFile, with "Preset Description" and "Preset Driver".
  // Results are 0 or a negative code unless said otherwise.
  // The presets folder: the common application data, "QORB Drivers",
  // "Presets", the module's base name, then the ScannerID text (or
  // "Model %ld" of the model string number); empty when it does not fit.
  virtual int32_t GetPresetFolder(char* buffer, int32_t size);
  // The preset file of a name: folder, "\", the cleaned name cut so that the
  // path before ".QRP" holds at most 255 characters. Empty when it cannot be
  // built (a buffer of 255 characters or less, an empty name).
  virtual int32_t GetPresetFile(const char* name, char* buffer, int32_t size);
  // CleanPresetName, then trailing blanks removed (leading ones stay).
  virtual int32_t MakePresetName(const char* source, char* destination, int32_t size);
  // Trailing blanks removed in place, then *name moved past leading blanks.
  virtual int32_t TrimPresetName(char** name);
  // A copy with the 22 characters that cannot stand in a preset name
  // replaced by '_'; empty when the source does not fit.
  virtual int32_t CleanPresetName(const char* source, char* destination, int32_t size);
  virtual int32_t TrimTrailingSpaces(char* text);
  virtual int32_t SkipLeadingSpaces(char** text);
  // Whether a key of A's section "Preset" that matters differs in B.
  virtual bool CompareProfileINIFiles(const char* fileA, const char* fileB);
  // The comparison itself, its three trace lines with that log code (a
  // category mask and a level, as SDKDebugPrint takes them).
  bool CompareProfileSections(const char* fileA, const char* fileB, uint32_t traceCode);
  // Writes "[Default]" from the tags' default values; keep puts the current
  // values back afterwards.
  virtual int32_t SaveDefaultProfile(bool keep);
  // "[Default]" and the presets found, at most maximum entries.
  virtual int32_t BuildProfileList(SDKAsciiChoiceItemC* list, int32_t* count, int32_t maximum);
  // Writes the preset named by ProfileNewName: mask bit 1 the settings, bit
  // 4 the description, bit 2 the driver name; 0 means all.
  virtual int32_t ProfileSave(uint32_t mask);
  // Saves under the selection's displayed name (a new unique name for
  // settings changed since the preset was selected) and selects it; 0
  // without ProfileNewName or ProfileNameSelect.
  virtual int32_t ProfileSaveAs(uint32_t mask);
  virtual bool ProfileExists(const char* name);
  // A name no preset uses: the name itself, or with "[2]" to "[1000]" in
  // place of a bracketed number it ends in.
  virtual int32_t MakeUniqueProfileName(const char* source, char* buffer, int32_t size);
  // "Preset Description" with carriage returns and line feeds as 0x01 and 0x02.
  virtual int32_t WriteProfileDescription(const char* text, const char* file);
  // Restores the selected preset's values and description.
  virtual int32_t LoadSelectedProfile(intptr_t unused);
  virtual int32_t ProfileDelete(const char* name);
  virtual int32_t DeleteSelectedProfile();
  // Whether a key whose values differ makes two presets different (valueB is
  // null when file B lacks the key). The kit answers true.
  virtual bool SDKProfileEntryIsDirty(const char* key, const char* valueA, const char* valueB);
  // Copies a preset file into the presets folder under its own name,
  // never over an existing one.
  virtual int32_t ProfileImport(const char* path);
  // The preset dialog and buttons (0 or a negative code; thrown codes as said).
  // The new-preset dialog "PROFILE_NEW": OK selects the name it saved.
  virtual int32_t ProfileNewDialog(HWND parent);
  // Asks, then deletes the selected preset and moves the focus on.
  virtual int32_t ProfileDeleteConfirm(HWND window);
  // Imports the preset files chosen in an open-file dialog.
  virtual int32_t ProfileImportDialog(HWND window);
  // The new-preset dialog's start and OK handlers ("PROFILE_NEW_start",
  // "PROFILE_NEW_exit"): -4526 from the OK handler keeps the dialog open.
  virtual int32_t ProfileNewStart(HWND window);
  virtual int32_t ProfileNewExit(HWND window);

  // The snapshot of the presets folder that the Cancel of a settings dialog
  // commits back: a GUID folder in "VYXPRETMP" of the temporary folder.
  int32_t CreatePresetTempFolder();
  int32_t CommitPresetTempFolder();
  int32_t RemovePresetTempFolder();
  // Deletes every file of the folder (not folders, not names beginning with
  // '.'); a failure is traced and the next file follows.
  int32_t DeleteFolderFiles(const char* folder);
  // The tag-number fix-up that follows StartDriver.
  virtual void FixupTagIds();

  // --- Tag table ------------------------------------------------------------
  // Appends {tag, 0}; a tag that cannot be added stays unregistered.
  void RegisterTag(SDKTagBaseC* tag) override;
  // The first tag of that number (low 16 bits); -4502 when none.
  SDKTagBaseC* GetTag(uint32_t number);
  // The first tag whose name equals name without regard to case; -4502 when none.
  SDKTagBaseC* GetTagByName(const char* name) override;
  SDKTagBaseC* FindTag(uint32_t number);
  SDKTagBaseC* FindTagByName(const char* name) override;
  // GetLong (element) of the tag, or fallback when the driver has no such tag.
  int32_t TagGetLongNE(uint32_t number, uint16_t element, int32_t fallback);
  int32_t GetTagCount() const { return static_cast<int32_t>(m_Tags.size()); }
  const SDKTagEntryC& GetTagEntry(int32_t i) const { return m_Tags[static_cast<size_t>(i)]; }
  // The value cache of the guarded long reads on the driver thread.
  void BeginValueCache() override;
  void EndValueCache() override;
  bool IsValueCacheOn() override { return m_bValueCache != 0; }
  // The written values' count, with the bypass flag and the dialog state
  // and options beside it: the tags' rules and choices read them, and they
  // are set directly (scopes that raise and put back the flag, a running
  // dialog).
  uint32_t ValueGeneration() override {
    const uint32_t key = SDKTagHostC::ValueGeneration() * 4u + (m_bBypassRules ? 1u : 0u) + (m_bDialogActive ? 2u : 0u);
    return key ^ (static_cast<uint32_t>(m_lDialogFlags) * 0x9E3779B1u);
  }
  // Whether the calling thread is the driver thread (the scan thread).
  bool IsDriverThread() const override;
  // The rest of what the tags ask (SDKTagHostC), from the fields below.
  bool GetBypassRules() override { return m_bBypassRules != 0; }
  void SetBypassRules(bool on) override { m_bBypassRules = on ? 1 : 0; }
  SDKTagBaseC* GetWindowTag() override { return m_pWindowTag; }
  bool IsScanning() override { return m_bScanning; }
  // The record of the module the driver loaded itself (all zero when none).
  virtual VyxModuleStruct* GetModuleRecord() { return &m_ModuleRecord; }

  // The driver operations behind the tag and choice messages.
  int32_t TagGetLong(uint16_t number, uint16_t element);
  SDKRatC TagGetRational(uint16_t number, uint16_t element);
  void TagGetAscii(uint16_t number, uint16_t length, char* buffer);
  int32_t TagGetLength(uint16_t number);
  uint32_t TagGetTwainInfo(uint16_t number);
  void TagSetAscii(uint16_t number, const char* text);
  void TagSetLong(uint16_t number, uint16_t element, intptr_t value);
  void TagSetRational(uint16_t number, uint16_t element, int32_t num, int32_t den);
  void TagSetLength(uint16_t number, int32_t length);
  int32_t TagGetLongDefault(uint16_t number, uint16_t element);
  SDKRatC TagGetRationalDefault(uint16_t number, uint16_t element);
  void TagGetAsciiDefault(uint16_t number, uint16_t length, char* buffer);
  int32_t TagGetLengthDefault(uint16_t number);
  virtual void TagSetDefault(uint16_t number);
  uint16_t TagGetType(uint16_t number);
  void TagSaveValue(uint16_t number);
  void TagRestoreValue(uint16_t number);
  void TagFlushValue(uint16_t number);
  uint16_t TagGetAffectCount(uint16_t number);
  uint16_t TagGetAffect(uint16_t number, uint16_t index);
  uint16_t GetChoiceCount(uint16_t number);
  uint32_t GetChoiceFlags(uint16_t number);
  int32_t GetChoiceLong(uint16_t number, uint16_t position);
  SDKRatC GetChoiceRational(uint16_t number, uint16_t position);
  const char* GetChoiceAscii(uint16_t number, uint16_t position);
  uint16_t GetChoiceAsciiLen(uint16_t number, uint16_t position);
  void ModifyChoiceLong(uint16_t number, uint16_t flag, int32_t value);
  void ModifyChoiceRational(uint16_t number, uint16_t flag, int32_t num, int32_t den);
  void ModifyChoiceAscii(uint16_t number, uint16_t flag, const char* text);

  // Tag model state.
  std::vector<SDKTagEntryC> m_Tags;
  // The tags by name for FindTagByName (tagtable.cpp), made with the first
  // registration and brought up to date by the first look-up after one.
  std::shared_ptr<struct SDKTagNameIndexC> m_pTagNames;
  // Tag settings files: the section being written or read (empty while
  // none), the file-operation flag of the plain pair, the collector and the
  // reader.
  std::string m_CurrentSection;
  uint8_t m_bFileOperation = 0;
  SDKSectionCollectorC m_SectionCollector;
  SDKProfileSectionC m_SectionReader;
  // Presets: the snapshot of the presets folder while a dialog may undo
  // preset changes (the path is empty when there is none).
  uint8_t m_bSnapshotActive = 0;
  char m_szSnapshotPath[1024] = {};
  uint8_t m_bBypassRules = 0;
  uint8_t m_bValueCache = 0;
  // The tags kept at hand (cachedtags.def; null until NewDriver or
  // StartDriver finds them). m_pWindowTag is the "Window" tag.
#define SDK_CACHED_TAG(member, name, number, phase, required) SDKTagBaseC* member = nullptr;
#include "sdklib/cachedtags.def"
#undef SDK_CACHED_TAG
  // The thread that scans for this driver (0 while none); every thread asks
  // whether it is that thread while the scan thread sets and clears it.
  std::atomic<uint32_t> m_dwDriverThreadId{0};
  VyxModuleStruct m_ModuleRecord = {};

  // Fields used by the entry and the message handler.
  VyxHandleBlock* m_pHandleBlock = nullptr;
  uint8_t m_bDeviceReleasePending = 0;
  HWND m_hDialogOwner = nullptr;
  VyxModuleEntry m_Modules[4] = {};
  int32_t m_iLevel = 0;
  uint16_t m_wErrorBase = 0;
  uint32_t m_dwMessageTime = 0;
  SDKPaintCallback m_pPaintCallback = nullptr;
  intptr_t m_lPaintValue = 0;
  // Set by the preview windows after a change of view; the hosting control
  // reads and clears it.
  int32_t m_lPreviewChanged = 0;
  bool m_bStarted = false;
  bool m_bScanBusy = false;
  int32_t m_iScanState = 0;

  // Start-up state.
  SDKControlClassesC* m_pControlClasses = nullptr;
  // The string resource number of the matched model (150 and up, or 131),
  // also the section of the settings table that describes that model.
  int32_t m_lModelSection = 150;
  HMODULE m_hGlyphLib = nullptr;
  SDKResourceModuleC* m_pResourceModules = nullptr;
  SDKHelpC m_Help;
  // The device has been initialised and given its time-out.
  uint8_t m_bDeviceReady = 0;
  // Set while the device-selection list enumerates the devices.
  uint8_t m_bListingDevices = 0;
  // While the device list asks Match about a device: the model the device
  // would be listed under (null otherwise).
  const char* m_pListedModel = nullptr;
  // When the page status was last asked of the device (ms tick).
  uint32_t m_dwProbeTime = 0;
  // The dialog-running flag (raised around the settings, more-settings and
  // scan-area dialogs) and the flags of the running dialog (the newest one
  // opened).
  int32_t m_bDialogActive = 0;
  int32_t m_lDialogFlags = 0;
  CIPManager* m_pIPManager = nullptr;
  CGammaManager* m_pGammaManager = nullptr;
  // The Window tag offers more than one window.
  uint8_t m_bSeveralWindows = 0;
  SDKThresholderC m_Thresholder;
  SDKPreviewColorsC* m_pPreviewColors = nullptr;
  // Stores the haze settings; an alpha or step outside 0 to 255 takes its
  // initial value (128, 144, 16).
  void SetHazeSettings(uint8_t enabled, uint8_t inner, int32_t outerAlpha, int32_t innerAlpha, int32_t step);
  // The value of the preview's colour-pick call: the kit has none and
  // answers -4401 without writing.
  virtual int32_t GetPreviewPickValue(int32_t* value) {
    (void)value;
    return -4401;
  }
  int32_t m_lPreviewMarker = SDK_PREVIEW_UNSET;
  // Nesting count of the localisation scopes of this driver.
  int32_t m_lLocaleCount = 0;
  // The module's base name in capitals: names its localisation and help files.
  char m_szModuleName[256] = {};

  // Queues of the scan road: the scan queue with its fix-up levels, the filter threads' queues
  // (driverQ, extraQ, postQ), the page-memory input queue, the tag messages
  // replayed after each sheet, and the queue the page handlers read.
  SDKFixJPEGQueueC m_ScanQ;
  SDKMaxByteQueueC m_DriverQ;
  SDKMaxByteQueueC m_ExtraQ;
  SDKMaxByteQueueC m_PostQ;
  SDKMaxByteQueueC m_PageMemQ;
  SDKQueueC m_EndOfPageQ;
  SDKQueueC* m_pAppQ = nullptr;
  SDKQueueC* m_pMainGetQ = nullptr;
  SDKQueueC* m_pMainPutQ = nullptr;
  SDKQueueC* m_pExtraGetQ = nullptr;
  SDKQueueC* m_pExtraPutQ = nullptr;
  SDKQueueC* m_pPostGetQ = nullptr;
  SDKQueueC* m_pPostPutQ = nullptr;
  // The message being delivered by the data handler and its bytes copied.
  SDKMsgC* m_pCurrentMsg = nullptr;
  int32_t m_lCurrentOffset = 0;
  int32_t dwPagesToScan = 1;
  uint32_t m_dwScanFlags = 0;
  uint32_t m_dwLastNopageTick = 0;
  bool m_bHaveNopageTick = false;
  int32_t m_lWindowsDiscarded = 0;
  // The flags below that other threads read or set while the scan runs
  // (the scan thread, the filter threads, the application's thread) are
  // atomic: each one is the only thing another thread waits on.
  std::atomic<bool> m_bScanning{false};
  // Set while a control shows an error box of its own (the preview button).
  uint8_t m_bModalBox = 0;
  // Raised when a preview has been scanned.
  uint8_t m_bPreviewDone = 0;
  bool m_bBlankPageSeen = false;
  bool m_bNoPageAfterBlankPage = false;
  bool m_bScanAhead = true;
  bool m_bAdditionalFilter = false;
  bool m_bPostFilter = false;
  std::atomic<bool> m_bMainRunning{false};
  std::atomic<bool> m_bExtraRunning{false};
  std::atomic<bool> m_bPostRunning{false};
  bool m_bPassThrough = false;
  bool m_bPageMemReplay = false;
  CFilterManager m_FilterManager;
  CLockManager m_LockManager;
  bool m_bMainFilterAdded = false;
  HANDLE m_hScanThread = nullptr;
  HANDLE m_hMainFilterThread = nullptr;
  HANDLE m_hExtraFilterThread = nullptr;
  HANDLE m_hPostFilterThread = nullptr;
  HANDLE m_hScanStarted = nullptr;
  HANDLE m_hIPFinished = nullptr;
  SDKYieldProc m_pYield = nullptr;
  // The last values of the counter tags 1763, 1770, 1771, 1772.
  int32_t m_lCounterValues[4] = {};
  // Scan loop state.
  int32_t m_iNumberOfPages = 0;
  bool bFront = true;
  bool bDuplex = false;
  int32_t m_lCurrentWindow = 0;
  bool m_bBatchContinues = false;
  bool m_bPageHasData = false;
  bool m_bSeparatorFound = false;
  bool m_bSameWindowAgain = false;
  bool m_bSimulateNopage = false;
  std::atomic<bool> m_bScanCancel{false};
  std::atomic<bool> m_bScanStop{false};
  int32_t m_lJobSepMode = 0;
  // Palette output (bit 0 of the palette flags of the capability record).
  uint8_t m_bPaletteOutput = 0;

 protected:
  int32_t Dispatch(VyxHandleBlock* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2);
  int32_t PassOn(uint32_t message, intptr_t lParam1, intptr_t lParam2);
  int32_t DialogBracket(int32_t (*run)(SDKDriverBaseC*, intptr_t, intptr_t), intptr_t lParam1, intptr_t lParam2,
                        bool clearPaint);
  void SetPaintCallback(intptr_t callback, intptr_t value);
  void Configure(intptr_t parent);
  int32_t PageStatus(VyxHandleBlock* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2);
  // The device-selection text tag (1537) answers its device list to these
  // messages: its any-text answer is switched off here.
  virtual void PrepareConfigTag(SDKTagBaseC* tag);
  // Runs one set operation on a tag, then again for window -1 when the
  // application selected window 1 (the window mirror).
  template <class F>
  void SetWithMirror(SDKTagBaseC* tag, F set);
};

// Raises the driver's bypass flag for the length of a scope and puts back
// the value it had (Restore does it early).
class SDKBypassScopeC {
 public:
  explicit SDKBypassScopeC(SDKDriverBaseC* driver) : m_pDriver(driver) {
    if (m_pDriver) {
      m_bOld = m_pDriver->m_bBypassRules;
      m_pDriver->m_bBypassRules = 1;
    }
  }
  ~SDKBypassScopeC() { Restore(); }
  void Restore() {
    if (m_pDriver) m_pDriver->m_bBypassRules = m_bOld;
  }
  SDKBypassScopeC(const SDKBypassScopeC&) = delete;
  SDKBypassScopeC& operator=(const SDKBypassScopeC&) = delete;

 private:
  SDKDriverBaseC* m_pDriver;
  uint8_t m_bOld = 0;
};

// The localisation scope of a driver: while one exists, the runtime's text
// lookups use the driver module's localisation.
// Scopes nest; only the outermost one of a driver switches. A scope without
// a driver does nothing.
class SDKLocaleScopeC {
 public:
  explicit SDKLocaleScopeC(SDKDriverBaseC* driver);
  ~SDKLocaleScopeC();
  SDKLocaleScopeC(const SDKLocaleScopeC&) = delete;
  SDKLocaleScopeC& operator=(const SDKLocaleScopeC&) = delete;

 private:
  SDKDriverBaseC* m_pDriver;
};

// The extent of a window along one axis in pixels, from its position and
// size in pixels and the axis' limits and steps (GetImageGeometry): the
// part of the position that aligning it down to offsetStep drops is added
// to the size, which is raised to minimum and rounded up to sizeStep; when
// the far edge then passes limit, the extent is the largest sizeStep
// multiple that fits between the aligned offset and maximum. limit is
// maximum itself, or maximum plus an allowance past the scanner's edge.
// Steps below 1 count as 1.
int32_t SDKWindowPixelsWithin(int32_t position, int32_t size, int32_t minimum, int32_t maximum, int32_t sizeStep,
                              int32_t offsetStep, int64_t limit);

// The registered custom-control window classes, while dialogs exist: the
// constructor registers the kit's classes in their order, the destructor
// unregisters them in reverse.
class SDKControlClassesC {
 public:
  SDKControlClassesC();
  ~SDKControlClassesC();
  SDKControlClassesC(const SDKControlClassesC&) = delete;
  SDKControlClassesC& operator=(const SDKControlClassesC&) = delete;

  // The class names in registration order (SDKRuler appears twice).
  static const char* const* Names(int32_t& count);
};

// The registration of one custom-control class (registering true) or its
// removal; set by the custom controls. Null: nothing is registered.
typedef void (*SDKControlClassHook)(const char* name, bool registering);
void SDKSetControlClassHook(SDKControlClassHook hook);
// The kit's hook, set from the start: registers (or unregisters) a class
// from the custom controls' table of class records for the driver module's
// instance; a name without a record registers nothing.
void SDKRegisterControlClass(const char* name, bool registering);
