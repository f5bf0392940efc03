// The driver object of drvcore: the kit base, the 487 tags of the catalogue
// as members (built and registered in catalogue order, so that the tag table
// has that order), and the driver's own state.
//
// The tag classes are generated from catalogue.tags by tools/tagcat.py: for
// each tag, SDK_DRIVERC::<Tag>C carries the tag's own answers (number,
// disabled value, index tags, linked items, help id, colour) and
// SDK_DRIVERC::<Tag>SuperC names the tag and gates its value and choice
// access while it does not apply.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "drvcore/capnames.h"
#include "qorb/vyx.h"
#include "sdklib/controlifaces.h"  // the stamp tags take part in their controls
#include "sdklib/propertylist.h"
#include "sdklib/stdtags.h"
#include "sdklib/tag.h"
#include "sdklib/tagvalues.h"
#include "sdkxml/base.h"
#include "sdkxml/dictionary.h"
#include "sdkxml/memstream.h"

// The rule records of the sorting pages (drvcore/sortrules.h).
struct SizeRule;
struct PatchRule;

// The capability gates of tag numbers: a gated tag answers its number while
// its gate is open and 0 (known by name only) otherwise.
enum class SDKCatalogueGate {
  kBarcodes,
  kFlatbed,
  kFlatbedMudl,
  kGentleFeed,
  kImageAddress,
  kLowPower,
  kMultifeedSorting,
  kPatchSorting,
  kPatchToggle,
  kPowerOff,
  kPrint,
  kPrintOrStamp,
  kSeparation,
  kSizeSorting,
  kSleeveDocuments,
  kSleeveLocate,
  kSnapToSize,
  kSorting,
  kSplitDocuments,
  kStamp,
  kTextEnhancement,
};

// The capability names (SDKCapBitC, SDKCap::k...) are generated from
// capabilities.caps into drvcore/capnames.h.
namespace SDKCap {
// The word of the orientation charsets (word 54 bits 3 to 8).
inline constexpr uint32_t kCharsetWord = 54;
inline constexpr uint32_t kCharsetMask = 0x1F8;
}  // namespace SDKCap

class UtilkitLibrary;
class CWmqStatusHandler;
class CWmqReportRangeHandler;
class CWmqReportEnumHandler;
class QorbXmlXPathInterface;
class QorbTokenParserExInterface;
struct EndorserStringRequest;
struct ColorDropoutNode;

// A number written "0x" and hexadecimal digits (either case; any other
// character is skipped), or in decimal; 0 for a text without digits.
int32_t ParseHexOrDecimal(const char* text);

// The last word of a text of that length (the whole text when it holds no
// blank; empty when it ends in one), copied into out (size bytes, ended by
// a zero and cut to fit); answers the length copied.
size_t DriverVersionWord(const char* text, int32_t length, char* out, size_t size);

// The English display texts of an AutoRotationAngle and a BasicRotation
// value ("" and "unknown value" for a value without one).
const char* AutoRotationAngleText(int32_t value);
const char* BasicRotationText(int32_t value);

// COM for the module, once: CoInitialize while no call has succeeded yet
// (later calls answer 0 and do nothing); the uninitialisation undoes a
// successful one once, and a second call does nothing.
HRESULT CoInitializeOnce();
void CoUninitializeOnce();

class SDK_DRIVERC;
class CWmqTalvixReportImageHandler;

// Removes and dispatches up to n pending messages of the window, stopping
// early when none is pending; answers 0.
int32_t PumpMessages(HWND window, int32_t n);
// The "papersource" keyword of an elevator of that many pages ("elevator250",
// or "elevator250flatbed" for a feeder beside a flatbed); 0 for a count
// without an elevator.
uint32_t ElevatorSource(int32_t pages, bool flatbed);

// The format of the current image: a flag, the format (samples in the high
// byte, bits in the low byte) and the trailer.
struct ImageFormatInfo {
  uint16_t flag = 0;
  uint16_t format = 0x0101;
  uint32_t trailer = 0;
  void Reset();
};

// One digital-stamp graphic: a PNG file of the stamps folder (its name,
// without the folder) and the page-memory page that holds its picture once
// a preview needed it (0 until then, and again once it is freed). Shared by
// the manager's list and map and by whoever fetched it.
class StampGraphicObject {
 public:
  explicit StampGraphicObject(std::string fileName) : m_FileName(std::move(fileName)) {}
  const std::string& GetFileName() const { return m_FileName; }
  int32_t GetPage() const { return m_lPage; }
  void SetPage(int32_t page) { m_lPage = page; }

 private:
  std::string m_FileName;
  int32_t m_lPage = 0;
};
typedef std::shared_ptr<StampGraphicObject> StampGraphicPtr;
class VyxToolsResources;  // drvcore/stampgraphics.h

// Appends to names the file names that FindFirstFileA / FindNextFileA find
// for the pattern, in the order they come, leaving out the names that begin
// with '.'. The first match is always looked at; the later ones while limit
// is not 0 and names holds fewer than limit names.
void ListFolderFiles(const char* pattern, std::vector<std::string>& names, int32_t limit);

// The stamps folder of the user: the local application-data folder and
// "\wmq_varnu\wmq_t6100\profiles\stamps\" (ending with the separator); ""
// when the system has no local application-data folder.
std::string StampGraphicsFolder();

// The digital-stamp graphics of one folder: at most maximum PNG files, in
// the order the folder scan found them (the list), and by file name (the
// map; of two objects with the same name the map keeps the later, the list
// both). The driver makes one at start-up, empty; the graphic choice loads
// the stamps folder into it on first use.
class StampGraphicManager {
 public:
  explicit StampGraphicManager(int32_t maximum);
  int32_t GetMaximum() const { return m_lMaximum; }
  // The number of graphics it holds (the length of the list).
  int32_t GetCount() const { return static_cast<int32_t>(m_List.size()); }
  // Keeps folder (exactly as given: it ends with a path separator) and adds
  // the names of its "*.png" files (ListFolderFiles, at most maximum).
  void Load(const std::string& folder);
  // Forgets every graphic and loads the kept folder again.
  void Reload();
  // A new graphic of that name (no page yet), at the end of the list.
  void Add(const std::string& fileName);
  bool IsEmpty() const { return m_Map.empty(); }
  // The graphic at a list index; none for an index outside the list.
  StampGraphicPtr GetAt(int32_t index) const;
  // The graphic of that name; none when there is none.
  StampGraphicPtr Find(const std::string& fileName) const;
  // Whether the file of that name in the kept folder opens for reading.
  bool FileExists(const std::string& fileName) const;
  const std::string& GetFolder() const { return m_Folder; }

 private:
  int32_t m_lMaximum;
  std::string m_Folder;
  std::vector<StampGraphicPtr> m_List;
  std::map<std::string, StampGraphicPtr> m_Map;
};

// The page sizes the driver offers: the entries of the driver's master
// table (the kit's page-size list, "Scanner's Maximum" last) that fit the
// scanner's widest and longest page.
class PageSizeList {
 public:
  // Whether a page size, by its name, may be offered.
  typedef bool (*Predicate)(SDK_DRIVERC* driver, const char* name);

  // Copies the count entries of master (all of them offered).
  void Init(SDK_DRIVERC* driver, int32_t count, const SDKAsciiChoiceItemC* master);
  // width in 1/1200 inch.
  void SetMaxWidth(uint32_t width);
  SDKRatC GetMaxWidth() const { return m_ratMaxWidth; }
  // Offers the entries of master (of the count given to Init) no wider than
  // the maximum width and no longer than maxLength (inches) that the
  // predicate (when there is one) accepts; "Scanner's Maximum" always
  // qualifies and takes maxLength as its length. Answers the new count.
  int32_t Filter(SDKAsciiChoiceItemC* master, SDKRatC maxLength, Predicate predicate);
  const SDKAsciiChoiceItemC* GetItems() const { return m_pItems.get(); }
  int32_t GetCount() const { return m_lCount; }
  // The table, for choice sets that share it (SDKNewSharedAsciiList): Init
  // and Filter make a new table each time and never change one handed out.
  std::shared_ptr<const SDKAsciiChoiceItemC[]> Shared() const { return m_pItems; }

 private:
  int32_t m_lCount = 0;
  int32_t m_lMasterCount = 0;
  SDKRatC m_ratMaxWidth;
  std::shared_ptr<SDKAsciiChoiceItemC[]> m_pItems;
  SDK_DRIVERC* m_pOwner = nullptr;
};

// One paper size the scanner may snap a detected document to: its display
// name, its bit in SnapToSize's mask and its keyword in the scanner's
// protocol.
class SnapSizeItem {
 public:
  SnapSizeItem(const char* name, uint32_t keyword, uint32_t mask) : m_Name(name), m_dwMask(mask), m_dwKeyword(keyword) {}
  const char* GetName() const { return m_Name.c_str(); }
  uint32_t GetMask() const { return m_dwMask; }
  uint32_t GetKeyword() const { return m_dwKeyword; }

 private:
  std::string m_Name;
  uint32_t m_dwMask;
  uint32_t m_dwKeyword;
};

// The paper sizes of snap-to-size, by name (whose byte order is the order
// of their mask bits), with a cursor for walking them.
class SnapSizeList {
 public:
  // The 23 sizes, masks 0x1 (A3) to 0x400000 (Statement).
  SnapSizeList();
  // The item at a position of the name order, or null past the last.
  std::shared_ptr<SnapSizeItem> GetItem(int32_t position) const;
  int32_t GetCount() const { return static_cast<int32_t>(m_Items.size()); }
  // The selection a user starts with: Double Letter and Letter for US
  // English (the user's default language 1033), A3 and A4 otherwise.
  uint32_t GetDefaultMask() const;
  // The cursor: to the first item (false for an empty list); the item under
  // it, moving on (null at the end).
  bool ResetIterator();
  std::shared_ptr<SnapSizeItem> Next();

 private:
  std::map<std::string, std::shared_ptr<SnapSizeItem>> m_Items;
  std::map<std::string, std::shared_ptr<SnapSizeItem>>::const_iterator m_Cursor;
};

// Looks for the sound file name in the "media" folder of the Windows
// folder; when it exists its full path replaces the name in the 256-byte
// buffer and the answer is true.
bool FindSoundFile(char* name);

// A file of the "QORB Drivers" folder of the common application-data
// folder (name may hold a relative path), or empty when that folder cannot
// be had.
std::string QorbDriversFile(const char* name);

// A page size passes unless its name begins with "Passport" and the scanner
// has no passport flatbed (bit 5 of word 39).
bool IsPassportSizeAllowed(SDK_DRIVERC* driver, const char* name);

// A length in millimetres in thousandths of an inch, through single
// precision and truncated toward zero (25 mm: 984).
int32_t MillimetersToThousandths(int32_t millimetres);

struct SDKTooltipLevelC;

// The display texts of a long tag's choices (the catalogue's texts column):
// its values' English texts, and the text of any other value.
struct ChoiceTextMapC {
  struct EntryC {
    int32_t value;
    const char* text;  // null: no text
    bool raw = false;  // the text answered as it is, not localised
  };
  const EntryC* entries;
  int32_t count;
  const char* other;  // null: no text
  bool localiseOther;
  // The text of a value: its entry's text localised (inside the driver's
  // localisation scope) unless the entry is raw, null for an entry without
  // text; any other value
  // answers other, localised or as it is.
  const char* Text(int32_t value, SDKDriverBaseC* driver) const;
  // The text of the value at a position of the tag's current choice set
  // (asked through its gate, released before the text is made).
  const char* ChoiceText(SDKTagBaseC& tag, int32_t position) const;
};

// Centres a window on its monitor, never beyond the monitor's top left
// corner.
void CentreOnMonitor(HWND window);

// The exports of the settings dialog (dialogchoice.cpp, dialoghandlers.cpp):
// the configuration entries of SETDIALOG's buttons and its handlers, the
// main sheet's handlers, the buttons of its pages and the handlers of its
// panels and sub-dialogs. Each takes (driver, window).
VYX_EXPORT int32_t ConfigureImage(SDKDriverBaseC* driver, HWND callback);
VYX_EXPORT int32_t ConfigureSettings(SDKDriverBaseC* driver, HWND callback);
VYX_EXPORT int32_t ConfigureDevice(SDKDriverBaseC* driver, HWND callback);
VYX_EXPORT int32_t ConfigureDigitalStamp(SDKDriverBaseC* driver, HWND callback);
VYX_EXPORT int32_t ConfigureSorting(SDKDriverBaseC* driver, HWND callback);
VYX_EXPORT int32_t SETDIALOG_start(SDKDriverBaseC* driver, HWND dialog);
VYX_EXPORT int32_t SETDIALOG_exit(SDKDriverBaseC* driver, HWND dialog);
VYX_EXPORT int32_t OnSDKDialogOpen(SDKDriverBaseC* driver, HWND sheet);
VYX_EXPORT int32_t OnSDKDialogClose(SDKDriverBaseC* driver, HWND sheet);
VYX_EXPORT int32_t OnSDKDialogCancel(SDKDriverBaseC* driver, HWND sheet);
VYX_EXPORT int32_t DefaultFunc(SDKDriverBaseC* driver, HWND button);
VYX_EXPORT int32_t ThresholdDarken(SDKDriverBaseC* driver, HWND button);
VYX_EXPORT int32_t ThresholdLighten(SDKDriverBaseC* driver, HWND button);
VYX_EXPORT int32_t ThresholdNormal(SDKDriverBaseC* driver, HWND button);
VYX_EXPORT int32_t PopAboutDialog(SDKDriverBaseC* driver, HWND button);
VYX_EXPORT int32_t UjoLogFunc(SDKDriverBaseC* driver, HWND button);
VYX_EXPORT int32_t AREADIALOG_start(SDKDriverBaseC* driver, HWND dialog);
VYX_EXPORT int32_t AREADIALOG_exit(SDKDriverBaseC* driver, HWND dialog);
VYX_EXPORT int32_t AREADIALOG_exitcancel(SDKDriverBaseC* driver, HWND dialog);
VYX_EXPORT int32_t DLG_ACD_start(SDKDriverBaseC* driver, HWND dialog);
VYX_EXPORT int32_t DLG_ACD_exit(SDKDriverBaseC* driver, HWND dialog);
VYX_EXPORT int32_t DLG_ACD_exitcancel(SDKDriverBaseC* driver, HWND dialog);
VYX_EXPORT int32_t IDD_BASIC_PANEL_LEFT_start(SDKDriverBaseC* driver, HWND panel);
VYX_EXPORT int32_t IDD_BASIC_PANEL_LEFT_exit(SDKDriverBaseC* driver, HWND panel);
VYX_EXPORT int32_t IDD_BASIC_PANEL_LEFT_exitcancel(SDKDriverBaseC* driver, HWND panel);
VYX_EXPORT int32_t IDD_PANEL_LEFT_start(SDKDriverBaseC* driver, HWND panel);
VYX_EXPORT int32_t IDD_PANEL_TOP_start(SDKDriverBaseC* driver, HWND panel);

// The layout helpers of the pages (pagecallbacks.cpp), in dialog base units;
// controls the dialog lacks are passed over.
// Each listed control, keeping its left edge, gets its top gap vertical
// units (fractions too) below the anchor's bottom; one unit without a gap.
void PlaceBelow(HWND dialog, int anchor, double gap, const std::vector<int>& ids);
void PlaceBelow(HWND dialog, int anchor, const std::vector<int>& ids);
// Moves the listed controls as one group, keeping their places relative to
// the first of them: to the anchor's left edge and, with flags bit 1 (the
// value 1), the anchor's top, else gap units below the anchor's bottom.
// Answers the number of controls moved.
int PlaceGroupAt(HWND dialog, int anchor, uint32_t flags, double gap, const std::vector<int>& ids);
// The group box ends one vertical unit below the bottom of last.
void FitGroupBox(HWND dialog, int group, int last);
// Controls of a dialog with rectangles in its client coordinates, captured,
// moved together and applied at once.
class WindowCollectionC {
 public:
  struct ItemC {
    HWND window;
    RECT rect;
  };
  void Capture(HWND dialog, const std::vector<int>& ids);
  // Adds the items of another collection.
  void Take(const WindowCollectionC& other);
  void Offset(int dx, int dy);
  // Offsets by the distance from the control from to the control to.
  void Shift(int from, int to);
  void Apply() const;
  // Forgets the dialog and every item.
  void Clear();
  HWND Dialog() const { return m_hDialog; }
  const std::vector<ItemC>& Items() const { return m_Items; }

 private:
  HWND m_hDialog = nullptr;
  std::vector<ItemC> m_Items;
};

// The page callbacks (pagecallbacks.cpp).
VYX_EXPORT int32_t PPG_MAIN_activate(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_MAIN_killactive(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_FEEDER_start(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_FEEDER_activate(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_FEEDER_killactive(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_MULTIFEED_activate(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_MULTIFEED_killactive(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_MULTIFEED_USMX_activate(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_MULTIFEED_USMX_killactive(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_BLANKIMAGEDETECT_activate(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_BASIC_IMAGEPROCESSING_start(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_BASIC_IMAGEPROCESSING_exit(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_BASIC_IMAGEPROCESSING_killactive(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_COLORDROPOUT_start(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_COLORDROPOUT_activate(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_COLORDROPOUT_killactive(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_TRANSPORT_start(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_SIZE_start(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_SIZE_activate(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_SIZE_killactive(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_SIZE_exit(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_SIZE_exitcancel(SDKDriverBaseC* driver, HWND page);
// The sorting rule pages and their buttons (sortpages.cpp).
VYX_EXPORT int32_t PPG_SORTINGGENERAL_start(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_SORTINGGENERAL_killactive(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_SORTINGGENERAL_exit(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_SORTINGPATCH_start(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_SORTINGPATCH_killactive(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t AddGeneralRulesFunc(SDKDriverBaseC* driver, HWND button);
VYX_EXPORT int32_t EditGeneralRulesFunc(SDKDriverBaseC* driver, HWND button);
VYX_EXPORT int32_t DeleteGeneralRulesFunc(SDKDriverBaseC* driver, HWND button);
VYX_EXPORT int32_t AddPatchRulesFunc(SDKDriverBaseC* driver, HWND button);
VYX_EXPORT int32_t EditPatchRulesFunc(SDKDriverBaseC* driver, HWND button);
VYX_EXPORT int32_t DeletePatchRulesFunc(SDKDriverBaseC* driver, HWND button);
VYX_EXPORT int32_t PPG_SLEEVE_start(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_SLEEVE_killactive(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_SLEEVE_exit(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_SLEEVE_exitcancel(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_LAYOUT_activate(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_LAYOUT_killactive(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_LAYOUT_TREMSY_activate(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_LAYOUT_TREMSY_killactive(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_COLORBACKGROUND_activate(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_COLORBACKGROUND_killactive(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_COLORBACKGROUND_exit(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_COLORBACKGROUND_exitcancel(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_EDGEFILL_activate(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_EDGEFILL_killactive(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_IMPRINTER_start(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_IMPRINTER_activate(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_IMPRINTER_killactive(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_IMPRINTER_exit(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_IMPRINTER_exitcancel(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_IMGADDWITHINDEX_killactive(SDKDriverBaseC* driver, HWND page);
// The digital-stamp pages and the graphic page's buttons (stamppages.cpp).
VYX_EXPORT int32_t PPG_STAMP_TEXT_activate(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_STAMP_TEXT_killactive(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_STAMP_GRAPHIC_activate(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_STAMP_GRAPHIC_killactive(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_STAMP_LAYOUT_activate(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_STAMP_LAYOUT_killactive(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t StampGraphicAdd(SDKDriverBaseC* driver, HWND owner);
VYX_EXPORT int32_t StampGraphicDelete(SDKDriverBaseC* driver, HWND owner);
// Traces the calling thread's last Windows error with its system text.
void TraceLastError();
VYX_EXPORT int32_t PPG_IMGADDWITHINDEX_start(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_IMGADDWITHINDEX_activate(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_IMGADDWITHINDEX_exit(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_IMGADDWITHINDEX_exitcancel(SDKDriverBaseC* driver, HWND page);
// The snap-to-size list's buttons: its default, and every size.
VYX_EXPORT int32_t SnapToSizeReset(SDKDriverBaseC* driver, HWND button);
VYX_EXPORT int32_t SnapToSizeSelectAll(SDKDriverBaseC* driver, HWND button);

// The configure dialog's handlers (exported by the driver module).
VYX_EXPORT int32_t CONFIGUREDIALOG_start(SDKDriverBaseC* driver, HWND dialog);
VYX_EXPORT int32_t CONFIGUREDIALOG_exit(SDKDriverBaseC* driver, HWND dialog);
VYX_EXPORT int32_t CONFIGUREDIALOG_exitcancel(SDKDriverBaseC* driver, HWND dialog);

class SDK_DRIVERC : public SDKBaseC {
 public:
  SDK_DRIVERC();
  ~SDK_DRIVERC() override;

  // --- Messages and the hand-over (messages.cpp) ------------------------------
  // The driver's own messages in front of the kit's handler: the hand-over
  // sub-codes of VYX_DRV_CORE_MSG, the raw pass-through command, and a few
  // tag and string messages; every other message goes to the kit as it is.
  int32_t HandleMessage(VyxHandleBlock* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) override;
  // Runs one raw command block: 0, or the device's error with the sense
  // bytes in the record (never more than the sense data or the record's
  // buffer hold).
  int32_t ExecutePassThroughCommand(VyxRawCommandStruct* record);
  // Strings 150 to 154: the part from " on " of the device-list entry
  // number - 150; every other string, or an entry without " on ", is the
  // module's own.
  int32_t LoadString(uint32_t number, char* buffer, int32_t size) override;
  // The driver module (the image library holds only images).
  HMODULE GetResourceInstance() override;
  // The text of a device-list (Config_1) entry, null for none.
  const char* GetDeviceListEntry(int32_t index);
  void SetStartDriverKey(uintptr_t key) { m_StartDriverKey = key; }
  uintptr_t GetStartDriverKey() const { return m_StartDriverKey; }
  // A text of the hand-over that is kept once set: the first min(length,
  // 64) characters, only while the field is empty.
  static void KeepSectionName(char (&field)[65], const char* text);
  // The module's instance handle (set by the module entry; null when the
  // driver is built into another program).
  static HMODULE s_hInstance;

  // --- Host connection stream (hostconnection.cpp) -------------------------------
  // Reads the connection description that the device-selection driver hands
  // over: the host's section name, start-driver key, connection text,
  // scanner id number and simulation switch; the known devices with their
  // property overrides (applied to the settings table, devices 150 and up in
  // ascending order), the named resources (197 becomes the known-model list
  // while that is empty), the module texts, the features "simplifiedui" and
  // "sorting", the traits and the resolution list. What was read before a
  // parse error still applies.
  void ParseConnectionStream(const char* text);
  // One property override of a known device: a type (0x800 removes; 0x200 a
  // number, combined by the bits 0xF0000000; 0x400 a text), the property id
  // and the text of the value.
  struct _sdkdefdata {
    uint32_t type = 0;
    uint32_t id = 0;
    std::string text;
  };
  struct _knowndevicedata {
    std::string name;
    std::vector<_sdkdefdata> sdkdefs;
  };
  // Applies one override to a view of the settings table.
  static void ApplySdkdef(SDKPropertyListC& view, const _sdkdefdata& sdkdef);

  // --- Device list (devicelist.cpp) ------------------------------------------------
  // The iteration the Config_1 list walks: in simulation "None" once for
  // each entry of the device map; else the still-image devices of this
  // computer (a name whose last word is no device-map key ends the list),
  // "Network" for the scanner the model library serves (asked only while
  // the setting "IterateNetwork" of section "drvcore" is on, default 1),
  // network and remote-session scanners.
  void IterateBegin() override;
  bool IterateNext(std::string& id, std::string& name) override;
  // Whether the last device yielded is one of this computer.
  bool Match(const char* inquiry, const char* mask, int32_t length) override;
  // The XML device's device list (a multi-string, in a buffer of the
  // process).
  const char* GetModelName() override;
  // The model the XML device knows, or every known model; made once for
  // the process.
  const char* GetModelList() override;
  // When the device text is the first entry's device (string 150), whether
  // the model is a known model; otherwise whether the texts are equal,
  // ignoring case.
  bool MatchModelName(const char* device, const char* model) override;

  // --- Life cycle -------------------------------------------------------------
  // Clears the state, sets the settings-file defaults and the scanner
  // language, then the kit's open.
  void NewDriver() override;
  void ConnectDevice() override;
  // Does nothing until a device was handed over (the start-driver key);
  // then the whole start-up: the start-up mutex, the settings defaults, the
  // kit's start (which connects the device), the operator log, the session
  // begin, the widths, the start-up queries, the event thread, the default
  // preset and the preset synchronisation.
  void StartDriver() override;
  // Stops the event thread, waits up to 3000 ms for the batch to be idle
  // (else drains the pages scanned ahead), ends the session, trims the log
  // folder, the kit's close, closes the start-up mutex and ends COM.
  void EndDriver() override;
  void OnStackEnd() override;
  // Rebuilds "[Default].QRP" of the preset folder when it exists (the
  // setting "RebuildDefaultPreset" of the driver's section allows it);
  // a file problem is only logged.
  void RebuildDefaultPreset(bool keep);
  // The page-size width from the scanner's (or its flatbed's) maximum
  // width; a width above 9.2 inches sets setting 3102 to "12".
  void ApplyScanWidths();
  void InitWindowIds();
  // The stream windows: the resolution of each stream's window written back
  // (no stream configuration bytes are set yet).
  void ApplyStreamWindows();
  // At the end of a stack, after an image-address or indexing set-up: the
  // address the scanner would print next copied back into the starting
  // strings, counters and levels to follow (imageaddress.cpp). A device
  // error or a counter part that is no 32-bit number ends it quietly,
  // keeping what was set; the stack end goes on in every case.
  int32_t ReadImageAddressState(int32_t, int32_t);
  bool HasImprinter() const { return HasCapability(SDKCap::kImprinter); }
  bool SupportsPrintOnImage() const { return HasCapability(SDKCap::kPrintOnImage); }
  // Gives a dialog control a tooltip (its text asked of the driver when
  // shown) while the page that holds it is active, or while the preset
  // buttons are offered; answers 1.
  static int32_t ToolTipFilter(HWND control, SDK_DRIVERC* driver);
  // The kit's tool-adding hook over ToolTipFilter: the level's driver.
  static int32_t AddToolCallback(HWND child, SDKTooltipLevelC* level);
  // True when the path exists and is not a folder.
  static bool IsExistingFile(const char* path);
  // The pause of start-up and shut-down (tests replace it).
  static void (*s_pSleep)(uint32_t milliseconds);
  // The close's wait for the batch to be idle (tests replace it).
  static DWORD (*s_pWaitBatchIdle)(HANDLE event, DWORD milliseconds);
  const SDKPropertyPairC* GetSettingsTable() override;

  // --- Capability record and gates ---------------------------------------------
  bool HasCapability(SDKCapBitC cap) const { return (_capabilitydata[cap.word] >> cap.bit) & 1; }
  void SetCapability(SDKCapBitC cap, bool on);
  uint16_t GatedTagId(SDKCatalogueGate gate, uint16_t id);
  bool IsGateOpen(SDKCatalogueGate gate);
  uint16_t FilterImageAddressTagId(uint16_t id) { return SupportsImageAddress() ? id : 0; }
  uint16_t FilterPatchToggleTagId(uint16_t id) { return SupportsPatchToggle() ? id : 0; }
  uint16_t FilterPrinterTagId(uint16_t id) override { return CanPrint() || id == 5872 ? id : 0; }
  bool SupportsImageAddress() const { return HasCapability(SDKCap::kIndexingImageAddress); }
  bool SupportsPatchToggle() const {
    return HasCapability(SDKCap::kPatchToggleSameSide) || HasCapability(SDKCap::kPatchToggleBothSides);
  }
  bool SupportsBarcode() const { return HasCapability(SDKCap::kBarcodes); }
  bool SupportsOrientationCharset() const { return (_capabilitydata[SDKCap::kCharsetWord] & SDKCap::kCharsetMask) != 0; }
  bool SupportsSorting() const;
  bool CanPrint() const { return HasCapability(SDKCap::kImprinter) || HasCapability(SDKCap::kPrintOnImage); }
  bool CanPrintOrStamp() const { return CanPrint() || HasCapability(SDKCap::kStamp); }
  bool CanStamp() const { return HasCapability(SDKCap::kStamp); }
  bool HasRearCamera() const { return HasCapability(SDKCap::kCameraTypeRear); }
  // Whether the session begin has ended its start-up queries (the session
  // bit, clear until then).
  bool IsSessionStarted() const { return HasCapability(SDKCap::kSession); }
  // Whether ColorDropout offered four choices or more to the start-up
  // queries.
  bool HasColorDropoutChoices() const { return HasCapability(SDKCap::kColorDropoutChoices); }
  // Whether the scanner answered the start-up's staple-detection query
  // (StapleDetection applies and is shown by it).
  bool HasStapleDetection() const { return HasCapability(SDKCap::kStapleDetection); }
  // Whether TogglePatch applies: patch toggling supported, DetectPageType off
  // on both sides, ScanType not 2, one window on the current side
  // (WindowCountFront for Window 0 or above, WindowCountBack below) and
  // Cropping not 6; Window and that count are read first (rules.cpp).
  bool TogglePatchApplies();
  // Whether the colour-dropout entry that ColorDropout and BitsPerSample
  // select takes an aggressiveness (rules.cpp).
  bool IsPredominantDropout();
  // Whether the stamp-graphic manager holds a graphic (rules.cpp).
  bool HasStampGraphics() const;
  // The sorting pages' Add buttons (GeneralRuleAddButtonEnabled and
  // PatchRuleAddButtonEnabled apply by them): a size rule can be added while
  // SortingGeneralRulesEnabled applies and the size rule list holds fewer
  // than 2 rules, a patch rule while SortingPatchlRulesEnabled applies and
  // the patch rule list holds fewer than 8 (rules.cpp).
  bool CanAddSizeRule();
  bool CanAddPatchRule();
  // The rows of a rule list view; 0 without one (its page is not open).
  static int32_t RuleRowCount(HWND list);
  // Whether a bar-code symbology tag (Barcode128 to BarcodeUpcE) applies:
  // while BarcodeEnabled is not 0. The symbology is named by its barcodetype
  // value keyword (855 code128, 860 interleaved2of5, 856 code3of9, 854
  // codabar, 857 ean13, 858 ean8, 862 pdf417, 897 qrcode, 863 upca, 864
  // upce). A call for the same symbology of the same driver that arrives on
  // the same thread while its evaluation is under way (a nested call, as
  // during the read of BarcodeEnabled) answers true at once instead of
  // evaluating again. The guard is held per thread and per driver object:
  // the scan thread and other driver objects always evaluate BarcodeEnabled
  // (rules.cpp).
  bool SymbologyApplies(int32_t symbology);
  // The guard of one symbology of one driver on the calling thread, held
  // while the object lives unless this thread already held it (Nested()).
  // BarCodeType's list build holds it under the tag's number, 1692
  // (barcodes.cpp).
  class SymbologyGuardC {
   public:
    SymbologyGuardC(const SDK_DRIVERC* driver, int32_t symbology);
    ~SymbologyGuardC();
    SymbologyGuardC(const SymbologyGuardC&) = delete;
    SymbologyGuardC& operator=(const SymbologyGuardC&) = delete;
    bool Nested() const { return m_bNested; }

   private:
    // The nested read answers otherwise than a plain one: no value read
    // meanwhile is kept or served by the value cache.
    SDKTagContextC m_Context;
    const SDK_DRIVERC* m_pDriver;
    int32_t m_lSymbology;
    bool m_bNested;
  };
  // Whether the session start found the low-power time-out range (EnergySaver
  // is numbered, applies and is shown by it).
  bool HasLowPowerRange() const { return HasCapability(SDKCap::kLowPowerRange); }
  bool IsDialogActive() const { return m_bDialogActive != 0; }
  // Imprinter font kinds: 0 normal (word 9 bits 8 to 11), 1 large (bits 4 to
  // 7), 2 bold (bits 0 to 3); any other kind is never supported.
  bool SupportsImprinterFont(int32_t kind) const;
  // The ImprinterIndex value that selects a printer of the imprinter index
  // mask (0x1, 0x2, 0x4, 0x8, or 0x10 the stamp): the number of set mask
  // bits up to it, less 1; -1 when the scanner lacks it or the bit is none
  // of those (src/imprinterchoices.cpp, beside ImprinterIndexC::GetIndexMask,
  // its inverse).
  int32_t StampCountIndex(uint32_t bit) const;
  // The digits of an imprinter counter value, as ImprinterCounterDigits
  // counts them: 1 for any value below 10 (0 and negative values too), else
  // the number of its decimal digits (src/imprintertags.cpp).
  static int32_t CounterDigits(int32_t value);

  // --- Device commands and status ---------------------------------------------
  // The driver object's pass-through: runs the block on the XML device,
  // records the outcome in the status block (status word, then the sense
  // data of a failure) and checks it with ThrowDeviceStatusError.
  void ExecuteCdb(const void* command, uint32_t commandLength, void* data, uint32_t dataLength,
                  uint32_t flags) override;
  // Returns when there is nothing to report (failed false and the status
  // word absent or 1, or the sense keyword "success"); else throws the
  // error of the sense keyword (DeviceStatusErrorTable).
  void ThrowDeviceStatusError(bool failed, const uint8_t* status);
  // The error of a status keyword (a dictionary index).
  int32_t DeviceStatusError(uint32_t keyword) const;
  bool IsDeviceOnline();
  void GetDeviceName(char* buffer, uint32_t size);
  // 0, or -1 when the scanner refused (a refused delete keeps the file).
  int32_t AddStampGraphic(const char* fileName);
  int32_t DeleteStampGraphic(const char* fileName);
  // The kit's device search never matches a scanner for this driver: its
  // device arrives by hand-over. Asks a scanner device that is not VARNU's
  // for its name on the way (the answer is not used).
  bool IsSupportedModel(const char* inquiry) override;
  // Hexadecimal text (either case) to bytes, two characters a byte, the
  // first the high half; a character that is no digit counts as 0xF (high)
  // or makes the byte 0xFF (low); a trailing odd character is dropped.
  static void HexTextToBytes(const char* text, std::vector<uint8_t>& bytes);

  // --- Scanner replies ------------------------------------------------------------
  // Reads a colour-dropout reply into the colour-dropout list; only a reply
  // read in the language "en_usa" (275) adds entries.
  void ParseEcdoList(const char* text, uint32_t language);
  // Links the node behind the last one, or ORs its mask into the node of
  // the same id and frees it.
  void AddColorDropoutNode(ColorDropoutNode* node);
  void FreeColorDropoutList();

  // --- Device and settings file ------------------------------------------------
  // A device of the system's list is this driver's when a known model holds
  // its name.
  bool IsSupportedDevice(const char* device) override;
  // Brings one logging switch (3 logging, 9 images from the scanner, 10
  // images to the application) from its tag into "configsettings.xml":
  // the driver's element of it is updated, or the three logging switches
  // added to the driver's "settings"; a file that does not load is made
  // anew with them.
  void ConfigSettingsXml(int32_t which);

  // --- Session begin (session.cpp) ------------------------------------------------
  // Begins the scanner session and fills the capability record from the
  // session-begin and get replies (a simulated device: from the recorded
  // session file of the work folder), then the fixed corrections, the
  // "Simulate" switches and the scan-area limits. Throws the error of the
  // session begin and of the flatbed query.
  void LoadSimulationSession();
  // One capability query: 0, -4602 (not answered with success) or the
  // device's error.
  int32_t QueryByKey(int32_t key, CWmqStatusHandler& handler, QorbXmlXPathInterface* xpath);
  // One edge's range (the first sets edge fill to black, keeping its value
  // in saved; the last puts it back): 0, or -1.
  int32_t QueryEdgeFillRange(CWmqReportRangeHandler& handler, int32_t edge, int32_t& saved);
  int32_t QueryPrinterEnum(CWmqReportEnumHandler& handler);
  // The reply of a get, or null when the get failed.
  const char* GetKeyReply(int32_t key, bool log);
  // The four edges in order; an edge that fails gets the fixed range.
  void QueryEdgeRanges(CWmqReportRangeHandler& handler);
  // "<work folder>\<model key>.session.xml", or the "varnu_t4100" file.
  std::string SessionFileName();
  void ApplySimulateSwitches();
  void QueryTimeoutRange(int32_t key, int bit, int first);
  void SetCapBit(int word, int bit, bool on);
  bool TestCapBit(int word, int bit) const;

  // --- Start-up queries and session end (startup.cpp) -----------------------------
  // Reads the colour-dropout enumerations of the front windows, in the
  // scanner's language and in "en_usa", and marks (bit 26 of word 65)
  // whether the scanner offers more than the standard colour-dropout
  // choices. Never throws.
  void SendStartupQueries();
  // Ends a begun session; a refused end keeps the count. Never throws.
  void SendSessionEnd();
  // The display text of the first colour-dropout entry of that id offered
  // at that bit depth, or null.
  const char* FindColorDropoutText(int32_t id, int32_t bitsPerSample) const;
  // The largest number of that many decimal digits (10^n - 1); 0 for no
  // digits, the largest long from ten digits on.
  static int32_t MaxValueForDigits(int32_t digits);

  // --- Sorting rules ------------------------------------------------------------------
  // The size operations and patch types that rows of the sorting pages' rule
  // lists use (a rule open for editing leaves its own out); the rule
  // dialogs' choices of SortingSizeOperationUI and SortingPatchTypeUI leave
  // them out, so each operation and each type has one rule at most.
  std::set<int32_t> UsedSizeOperations;
  std::set<int32_t> UsedPatchTypes;
  bool IsSizeOperationUsed(int32_t operation) const { return UsedSizeOperations.count(operation) != 0; }
  bool IsPatchTypeUsed(int32_t type) const { return UsedPatchTypes.count(type) != 0; }
  // The first selected row of a rule list view (rows asked one by one), or
  // -1: none selected, or no list.
  static int32_t SelectedRuleRow(HWND list);
  // The lengths (1/1200 inch) of the size rule being edited, kept from
  // overlapping the other rule of the size rule list: the only row while
  // none is selected, else the first row of two that is not selected (its
  // record, drvcore/sortrules.h, is the row's item data). The first length
  // is raised to a less-than rule's length, lowered to a greater-than
  // rule's, and against a between rule lowered to its lower bound for a
  // less-than rule (SortingSizeOperationUI 1) or raised to its upper bound
  // for a greater-than rule (3); a between rule being edited keeps it at
  // most SortingSizeLength2UI. The second length is lowered to a
  // greater-than rule's length and kept at least SortingSizeLength1UI
  // (sorting.cpp).
  int32_t ClampSizeLength1(int32_t value);
  int32_t ClampSizeLength2(int32_t value);

  // --- Sorting-rule editing (ruleediting.cpp) -----------------------------------------
  // The buttons of the general and the patch sorting pages (page: the
  // page's window, the owner of the dialogs and the question); each answers
  // 0. Add runs the rule dialog ("DLG_SIZE", "DLG_PATCH") with the UI tags
  // as they stand and, confirmed, adds a row with a new rule: a size rule at
  // the end, a patch rule before the row of every patch ("All"). Edit runs
  // it over the selected row's rule and, confirmed, refreshes that row; a
  // patch rule turned into the rule of every patch moves to the end. Delete
  // asks ("Delete Rule") and, answered Yes, deletes the selected row and its
  // rule. Without a selected row Edit and Delete do nothing; a cancelled
  // dialog leaves the rows, the rules and the used sets as they were.
  int32_t AddSizeRule(HWND page);
  int32_t EditSizeRule(HWND page);
  int32_t DeleteSizeRule(HWND page);
  int32_t AddPatchRule(HWND page);
  int32_t EditPatchRule(HWND page);
  int32_t DeletePatchRule(HWND page);
  // The rule record of a row (its item data), or null.
  static void* RuleOfRow(HWND list, int32_t row);
  // Clears the selected state of the selected row; nothing when none is.
  static void ClearRuleSelection(HWND list);
  // Deletes every row of the list with its rule and empties the list's used
  // set and the driver's record list (the lists of a page that is filled
  // again, reset or closed).
  void ClearSizeRuleList();
  void ClearPatchRuleList();
  // The row's rule takes the UI tags' values and the row its texts (each
  // column at most 127 characters, else empty), the columns fit their
  // texts, and the rule's operation or type is used. A patch row is
  // selected; a size row keeps its selection. A row without a rule is left
  // alone.
  void UpdateSizeRuleRow(int32_t index);
  void UpdatePatchRuleRow(int32_t index);
  // A new row at index (a size rule's at the end) owning the rule, with the
  // rule's texts and its operation or type used; nothing is selected. The
  // row's index, or -1 when the list took none (the rule then deleted).
  int32_t AppendSizeRuleRow(SizeRule* rule);
  int32_t InsertPatchRuleRow(int32_t index, PatchRule* rule);
  // SortingSizeLength1UI and then SortingSizeLength2UI clamped.
  void ClampSizeLengths();
  // The question before a rule is deleted: true for Yes.
  bool AskDeleteRule(HWND page);

  // --- Profile comparison (profiles.cpp) -------------------------------------------
  bool CompareProfileINIFiles(const char* fileA, const char* fileB) override;
  // Whether a difference of this key's values counts (the driver's kinds).
  bool SDKProfileEntryIsDirty(const char* key, const char* valueA, const char* valueB) override;

  // --- Preset synchronisation (presetsync.cpp) --------------------------------------
  // Out-of-date presets of the preset folder take the settings of
  // "[Default].QRP" that they lack. Never throws.
  void SyncPresets();
  // "<message> errorcode(0x<code>): <system text>" in the trace.
  void ReportPresetError(const char* message, uint32_t code);
  int32_t GetPresetFolder(char* buffer, int32_t size) override;

  // --- Start-up tag limits (taglimits.cpp) ---------------------------------------
  // Applies the choice limits of "qorb.xml" (the common application data's
  // "QORB Drivers" folder) for any driver, this module and this scanner
  // model, with tag and value names from "vyxtags.xml". Never throws.
  void ProcessStartupXML();

  // --- User defaults (userdefaults.cpp) ---------------------------------------------
  // Translates the work folder's "userdefaults.xml" into "defaults.ini" of
  // the temporary folder: true when that file was written from a parse
  // without error; every caller passes 0 as tag.
  bool LoadUserDefaults(uint16_t tag);
  // Restores the tags from the temporary folder's "defaults.ini".
  void RestoreDefaultsIni();

  // --- Logs (logs.cpp) -----------------------------------------------------------
  // "<module base name>.<key>", in one buffer that the next call overwrites.
  static const char* ModuleKey(const char* key);
  // The pieces of a comma-separated text, one line each, under "STATESTR"
  // (only while that setting of "SDKDebugFilters" is on).
  void LogStateString(const char* text);
  // "<work folder>/Logs/<sender section>_<yyyyMMdd>_<HHmmss>.log", made once.
  const char* GetSessionLogFileName();
  // The modules of the process with their file versions, one trace line
  // each ("module: <file>, version <a.b.c.d or none>").
  void LogProcessModules();
  // Keeps the log folder under its size limit, sparing the log in use.
  void TrimLogFolder();
  // The scanner's log package, after the "SAVE_YVLOG" dialog: 0, -4526 on
  // Cancel, or the device's error.
  int32_t SaveLogPackage(HWND parent);

  // --- Identity, sound and help (identitytags.cpp) --------------------------------
  // The copyright notice shown, made once per process from the first text
  // that is not empty (the year before the maker's name made 2025); it
  // becomes CopyrightInfo's value and is answered. An empty or null text is
  // answered as it is.
  const char* UpdateCopyrightText(const char* text);
  // The open-file dialog over the multifeed page: a wave file chosen
  // becomes SoundFile and is played once; a cancel changes nothing.
  void ChooseSoundFile();
  // The help pages of the help buttons ("ImprinterFormat", "SETDIALOG" only
  // from a sheet that is not nested, "PPG_SORTINGPATCH",
  // "PPG_SORTINGGENERAL"); each answers true.
  bool ShowImprinterFormatHelp();
  bool ShowSetDialogHelp();
  bool ShowSortingPatchHelp();
  bool ShowSortingGeneralHelp();

  // --- Scan job (scanjob.cpp) ------------------------------------------------------
  // Ends the scan job once: waits (at most ten steps of 500 ms) for a
  // pending mapped image to be released, then sends "scanend" (a device
  // error is dropped). The job-ended flag is taken with an atomic exchange,
  // so that the scan thread and the application's thread together send
  // "scanend" once per job.
  void EndScanJob();
  // Ends the job, wakes a page start that waits for an image, throws -4526.
  void ScanCancel(uint32_t flags) override;
  void ScanStop(uint32_t flags) override;
  void SendScanRequestStop();
  // The page filters of a page start, in the manager emptied first:
  // inversion, the kit's blank-page deletion (blank detection on, or an
  // automatic duplex source), the driver-extension page image (while the
  // scanner library runs a driver-extension process); no main filter
  // (driverfilters.cpp).
  void AddCustomFilters() override;
  // The paper source of the elevator capacity (a "get", then a "set" of
  // "papersource"); nothing for a simulated device; a device error ends it.
  void SetPaperSource(int32_t capacity);
  // Fills list (length bytes) with the images of one sheet in delivery
  // order: 1 front bitonal, 3 front colour or grey, 2 back bitonal, 4 back
  // colour or grey, 0 unused; answers the number of images.
  int32_t ImageOrder(uint8_t* list, int32_t length, bool patches, bool force);
  void ScanPages(int32_t pages, uint32_t flags) override;
  void PrepareScan() override;
  void SetContentLearning(bool on);
  // The document features PrepareScan refreshes: the imprinter example and
  // the image-address example with its starting strings.
  void ExpandImprinterString() { UpdateImprinterExample(); }
  // Expands UIAFormat into ImageAddressExample and the starting strings A
  // to D, or with document indexing and no format writes the document and
  // sheet numbers into E and F (iaexample.cpp).
  void UpdateIAStartingStrings();

  // --- Imprinter and stamp texts (imprinter.cpp) ---------------------------------
  // The string of a token parser error code (524 for a code without one).
  static uint32_t TokenErrorStringId(uint32_t code);
  // Replaces every "%N" of the text; answers how many (0, and nothing
  // changed, when the replacement is "%N" itself).
  static int32_t ReplacePercentN(std::string& text, const std::string& replacement);
  // ImprinterEnable, PrintOnImageFront or PrintOnImageRear is not 0.
  bool IsPrintingEnabled();
  // A page's template (the imprinter's or the image address's) expanded by
  // the driver's token parser: 0, or, when it does not expand or its text
  // (line feeds not counted) is longer than 40 characters, the driver's
  // text of the error shown in a "Configuration Error" box, the dialog-state
  // flag set and -4526 (the page is not left).
  int32_t CheckPageTemplate(HWND page, const std::string& format);
  // The same check and box without the dialog-state flag (the stamp text
  // page's).
  int32_t ValidateTemplate(HWND page, const std::string& format);
  // Gives a page's example control the driver's example font (English or
  // no user interface language only).
  void SetExampleFont(HWND page, int control);
  // ImprinterExample: the template of ImprinterFormat expanded, or, when the
  // parser refuses it or its text is longer than 40 characters, the text, a
  // caret under the error and the error's description, with the example's
  // error mark set; the usage marks of the counter width, date format and
  // time format cleared unless the template uses them. Nothing while
  // printing is off or without a token parser.
  void UpdateImprinterExample();
  // The wait on the mapped image's released event (tests replace it).
  static uint32_t (*s_pWaitReleased)(HANDLE event, uint32_t milliseconds);

  // --- Learning (learning.cpp) -----------------------------------------------------
  // The record of the content-learning module (16 bytes, cleared when the
  // module starts): what the last page's tags told it.
  struct LearnRecordC {
    uint8_t status = 0;     // LastPageACDStatus (5795) not 0
    uint8_t amount = 0;     // LastPageACDAmount (5796)
    uint8_t threshold = 0;  // LastPageACDThreshold (5797)
    uint8_t reserved = 0;
    int32_t window = 0;   // Window (1690)
    int32_t content = 0;  // the page's blank-image content (30586)
    int32_t unused = 0;
  };
  // The entry of the content-learning module, which ContentLearnFunc opens
  // through the runtime as an in-process module linked behind the driver:
  // 1312 takes its record (parameter 2) and clears it, 801 keeps the values
  // of the record's tags, 545 answers the driver module's instance; every
  // message (801 too) then goes to the runtime's default processing.
  static int32_t LearnModuleEntry(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2);
  // The entry ContentLearnFunc opens (tests replace it).
  static VyxMainProc s_pLearnModuleEntry;
  // A runtime call's negative result in an error box captioned "QORB
  // Error" ("%s\n%s (%d)": the code's text, the text of the module whose
  // error base the result carries, the number; "%s (%d)" without a module
  // text); a report asked for while one is shown shows nothing.
  void ReportQorbError(int32_t result);

  // --- Geometry and value helpers (geometry.cpp) ------------------------------------
  void GetImageGeometry(int32_t axis, int32_t* minimum, int32_t* maximum, int32_t* sizeStep,
                        int32_t* offsetStep) override;
  bool IsLongPage() override;
  int32_t GetOffsetStep(int32_t kind) override;
  int32_t GetSizeStep(int32_t kind) override;
  // 32 across the scan line when the "XStep" legacy mask has the bit of the
  // current image class, else the kit's step; the other axis keeps it.
  int32_t ApplyLegacyXStep(int32_t kind, int32_t step);
  // The least multifeed length of the windows of the scan, in inches. It
  // walks the windows by setting Window and puts it back, under
  // m_MinDFLengthLock.
  SDKRatC* GetMinDFLength(SDKRatC* length);
  int32_t ApplyOverscanImageSize();
  // A typed length ("8.5 in", "1 1/2", "3/4cm", "11"): the value, and the
  // unit sets Units; throws -4501 when the text holds no number.
  SDKRatC* ParseLengthText(SDKRatC* out, const char* text);
  // A length of inches as a text in the user's unit (Units): "%ld pix" at
  // resolution dots per inch (truncated toward zero), "%.2f in" or "%g cm",
  // each format localised, into buffer (capacity bytes, the terminator
  // included; a text that does not fit leaves it empty). Throws -4501 for
  // another Units before anything is written. FormatUnits: at the whole
  // part of XResolution.
  char* FormatUnits(char* buffer, int32_t capacity, SDKRatC inches);
  char* FormatUnitsAt(char* buffer, int32_t capacity, SDKRatC inches, int32_t resolution);
  // A typed length (ParseLengthText: a unit word sets Units first) in the
  // user's unit, into inches (pixels at resolution dots per inch; inches
  // for any Units but 0 and 2); answers the length in whole dots of that
  // resolution, truncated toward zero. Parse errors pass on. ParseUnits: at
  // the whole part of XResolution.
  int32_t ParseUnits(const char* text, SDKRatC* inches);
  int32_t ParseUnitsAt(const char* text, SDKRatC* inches, int32_t resolution);
  // An offset of pixels (1/1200 inch) as a text in the user's unit with
  // three significant digits: "%g pix", "%0.3g in" or "%0.3g cm", each
  // format localised, into buffer (capacity bytes, the terminator included;
  // a text that does not fit leaves it empty). Under another Units the
  // buffer is left as it was. Answers the buffer.
  char* FormatOffsetText(char* buffer, int32_t capacity, int32_t pixels);
  // A typed offset (ParseLengthText: a unit word sets Units first, a text
  // without a number throws -4501 and changes nothing) into every element of
  // the offset in 1/1200 inch, through its gate; inches then holds what the
  // offset answers, over 1200. False, with nothing stored, under a Units
  // value other than 0, 1 or 2.
  bool ParseOffsetText(const char* text, SDKTagLongC& pixels, SDKRatC* inches);
  void RefreshWindowResolutions();
  HWND FindPageWindow(const char* page);
  void SetPageWindow(const char* page, HWND window);
  void RemovePageWindow(const char* page);
  // While a driver dialog runs: ScanType from the image streams that are
  // on, the flatbed (word 20) and UIPaperSource (src/streams.cpp); nothing
  // outside a dialog.
  void UpdateScanTypeFromStreams();
  // Raised while the dialog's own translations set the stream switches from
  // ScanType and the window counts (the opening, the Default button): the
  // switches are then stored without their couplings, which would derive
  // ScanType and the counts back from half-set streams and a paper source
  // the opening has not set yet.
  bool m_bStreamsFromScanType = false;
  class StreamsFromScanTypeC {
   public:
    explicit StreamsFromScanTypeC(SDK_DRIVERC& driver) : m_rDriver(driver), m_bWas(driver.m_bStreamsFromScanType) {
      driver.m_bStreamsFromScanType = true;
    }
    ~StreamsFromScanTypeC() { m_rDriver.m_bStreamsFromScanType = m_bWas; }
    StreamsFromScanTypeC(const StreamsFromScanTypeC&) = delete;
    StreamsFromScanTypeC& operator=(const StreamsFromScanTypeC&) = delete;

   private:
    SDK_DRIVERC& m_rDriver;
    bool m_bWas;
  };
  // Re-lay out the colour-background page ("ppg_colorbackground") for
  // BackgroundAdjustMode and ForegroundBoldnessMode; nothing while it is
  // closed.
  void ArrangeBackgroundAdjustControls();
  void ArrangeForegroundBoldnessControls();
  // Ends the edge-fill page's group below the rows the fill shows; page
  // null: the open edge-fill page ("ppg_edgefill"), nothing while it is
  // closed.
  void ArrangeEdgeFillControls(HWND page, int32_t fill);
  // The imprinter page's layout: without ImprinterEnable the image boxes
  // (1318, 1319) at the left edge of its box (1316); the date, time,
  // offset, counter and font rows where the template has them while
  // ImprinterLevel is shown, else moved up into the level row's place.
  // Nothing before the page was made (PPG_IMPRINTER_start) or after it was
  // destroyed.
  void ArrangeImprinterControls();
  // Stretches the size page's snap-to-size group (1618) down to the end of
  // the size list (1115) while snap-to-size is enabled, of its check box
  // (1614) while it is not, plus one vertical dialog unit; page null: the
  // open size page ("ppg_size"). Nothing without the page or its controls.
  void ArrangeSnapToSizeList(HWND page, bool enabled);
  // Offers the page sizes of the master table that the scanner takes
  // (PageSizeList::Filter: no wider than the width ApplyScanWidths gave the
  // list, no longer than maxLength inches, passports only with a passport
  // flatbed). Until the scanner has reported its width and length (either
  // 0) every size stays offered: filtering by a width of 0 would offer
  // "Scanner's Maximum" alone and lose the current page.
  void FilterPageSizes(SDKRatC maxLength);
  // Whether the scanner's model name holds "Max" (bit 0 of word 0).
  bool IsMaxModel() const;
  // The basic panel's window while the panel is open, else null.
  HWND m_hBasicPanel = nullptr;
  void SetAutoRotation(int32_t angle);
  void SetFixedOrientation(int32_t scan, int32_t data);
  bool HasAnyCapability(int32_t count) const { return count > 0; }

  // --- Transport and feeder settings (transport.cpp) --------------------------------
  // Device errors pass on, except where said.
  void SendSetConfig(bool learning);
  void SendSleeveConfig();
  void SendMultiDocLocateConfig(int32_t scanType);
  void SendSplitDocumentConfig();
  // largest: the largest region height (1/1200 inch), used when computed.
  // The sensor reset's error is dropped.
  void SendMultifeedConfig(int32_t largest, bool computed, int32_t cropping, bool learning);
  // False on a device error, or when the scanner has no power-off time-out.
  bool SendPowerOffTimeout();
  // Sends the value only when it differs from the last one of the process.
  bool SendEnergySaver(int32_t key, int32_t value);

  // --- The batch (batch.cpp) ----------------------------------------------------------
  // Automatic duplex: the feeder when paper is loaded, else the flatbed for
  // two pages (or -4401 when the flags forbid it); then the kit's choice.
  bool ChoosePaperSource(uint32_t flags, bool& tryFlatbed) override;
  // The ScanBatch mutex, the checks (-4405, -4401), the images per sheet,
  // the batch set-up in order and "scanbegin"; Window as it was on every
  // way out.
  void ScanBatchStart(uint32_t flags) override;
  // Ends the scan job of a started batch, the paper source, the next
  // endorser start value; sets the batch-idle event.
  void ScanBatchFinish(uint32_t flags) override;
  void ScanWindowDone(uint32_t flags) override;
  // The batch set-up: "sidesdifferent", the sheet height, the image order
  // with its window tags and the enabled windows, each window's data,
  // region and bar codes, the multifeed settings.
  // SideIndex and CarrierSheet are as they were on every way out.
  void ConfigureScanBatch(bool learning);
  // What the windows of one batch set-up share: the call's learning flag,
  // ImageMerge, CarrierSheet and the front's page-type detection as the
  // call began, the sheet height, the largest region height so far and
  // whether a region was computed from the page size.
  struct WindowJobC {
    bool learning;
    int32_t merge, carrier, d0;
    uint32_t sheetHeight;
    int32_t largest;
    bool computed;
  };
  // One window of the image order: its "windowdata", its cropping region
  // and its bar codes. The command structures serve every window of the
  // call, so a field not written keeps the previous window's value.
  void ConfigureWindow(WindowJobC& job, int32_t kind, class CmdWindowData& data, class CmdRegion& region,
                       class CmdSetRegion& setRegion);
  // The steps of ConfigureWindow, in its order. SelectWindowOfKind makes
  // the window of the kind current and answers its bits per pixel.
  int32_t SelectWindowOfKind(const WindowJobC& job, int32_t kind, CmdWindowData& data);
  void SetWindowMedia(CmdWindowData& data);
  void SetWindowBitonalProcessing(CmdWindowData& data);
  void SetWindowColourProcessing(CmdWindowData& data);
  void SetWindowColourBalance(CmdWindowData& data, int32_t bits);
  // The cropping region in 1/1200 inch; answers the cropping choice.
  int32_t SetWindowCroppingRegion(WindowJobC& job, CmdRegion& region);
  void SetWindowCroppingMode(CmdWindowData& data, int32_t cropping);
  void SetWindowRotation(CmdWindowData& data);
  void SetWindowCompression(CmdWindowData& data);
  void SetWindowColourDropout(CmdWindowData& data, int32_t bits);
  void SetWindowDocumentType(CmdWindowData& data);
  void SetWindowColourDetection(CmdWindowData& data, bool learning);
  void SetWindowBlankImage(CmdWindowData& data, int32_t bits);
  void SetWindowEdgeFill(CmdWindowData& data, bool learning);
  void SetWindowCleanup(CmdWindowData& data);
  // Sends the window's data, the rotation character sets, the cropping
  // region and the bar codes.
  void SendWindow(CmdWindowData& data, CmdRegion& region, CmdSetRegion& setRegion, bool learning);
  void SendBarcodes(CmdRegion& region, CmdSetRegion& setRegion);
  void FixFourWindowOrder(int32_t count, uint8_t* order);
  void SendWindowTagList(const uint8_t* order, int32_t count);
  // The character sets of the automatic orthogonal rotation (not with the
  // setting "charset.bypass" of section "drvcore").
  void SendRotationCharset(bool learning);
  // The edge-fill width of a side keyword (499 to 502), clamped to the
  // scanner's range.
  int32_t GetEdgeFillValue(int32_t side);
  bool SupportsDocumentIndexing() const;
  // Image address (IAEnable 4 with a format), document indexing (1 to 3)
  // or neither, told to the scanner at the batch start; sets
  // m_bImageAddressMode and m_bIndexingMode. Throws -4708 for a format
  // that does not parse and -4710 for an address longer than 27
  // positions, both before anything is sent (imageaddress.cpp).
  void SendImageAddressSetup(int32_t);
  // Empties the starting strings A to D and zeroes the field levels A to D
  // in every value cell, with its traces; the text is only traced.
  int32_t StoreIAFormatStr(const char* format);
  // The imprinter set-up of the batch start ("set_imprinter", sent as one
  // set-many): the full form from the imprinter tags and the printer write
  // sequence of ImprinterStringTag, or, with shortOnly, without a template
  // or when the only printer is the digital stamp and print on image is
  // off, the short form that switches printing off and passes the counter.
  // The imprinter counter becomes SequentialCounter. ImprinterIndex and
  // ImprinterLevel read as before on every way out; the Window tag is left
  // at 0. Throws -4814 ("Error in format string.") for a template the token
  // parser refuses or whose text is longer than 40 characters, before
  // anything is sent; send errors pass unchanged (imprinterconfig.cpp).
  void ScanImprinterConfigure(int32_t shortOnly);
  // Expands one level of a template (request.pTemplate) through the token
  // parser into request.sText and its 40-character slot of the output
  // buffer, and adds the template's messages to request.Messages and to the
  // message handler. Initialises COM on the calling thread (counted in
  // request.nComInits: the caller releases each); throws the parser's
  // qorb_token_parser_exception.
  void BuildEndorserString(EndorserStringRequest& request);
  // The enabled paper sizes of snap-to-size, or the switch alone while
  // SnapToSizeEnabled is 0, sent as one "setmany"; send errors pass
  // unchanged (snapsize.cpp).
  void SendSnapToSize(int32_t);
  // The digital-stamp set-up of the batch start ("set_stampconfig", sent as
  // one set-many): the stamp text from the imprinter tags of the stamp's
  // printer position (its template expanded without image-address fields),
  // the graphic, and the border, side, positions and orientation while the
  // text or the graphic is on. ImprinterIndex and Units read as before on
  // every way out. Throws -4814 ("Error in format string.") for a template
  // the token parser refuses or whose text is longer than 40 characters,
  // before anything is sent; a send answered with -4802 is passed over,
  // other send errors pass unchanged (stampconfig.cpp).
  void SendStampConfig();
  // A stamp position in inches as the scanner takes it: 1/1200 inch,
  // rounded up to a multiple of 12, from 0 (a negative offset) to 144000.
  static uint32_t InchesToStampUnits(const SDKRatC& inches);
  // A folder of the stamp graphics: the known folder `which` (0 the 32-bit
  // system folder, 1 the program data, 2 the roaming application data)
  // followed by the pattern, whose first '@' stands for the model folder
  // "wmq_t6100". Answers whether that folder exists; path is left alone
  // when the system has no such known folder (stamppages.cpp).
  static bool FindModelFolder(int32_t which, const char* pattern, std::string& path);
  // The sort manager's requests (sorting.cpp). Nothing goes to a simulated
  // device; an error of the send, of the reply's fetch or of its trace is
  // dropped, so the caller goes on as if the request had been taken.
  // The multifeed sorting: its switch ("true" or "false") and its
  // destination (0 "lowertray", 1 "uppertray", 2 "rearexit"; another code
  // sends the setting empty), each wrapped in a setting-changed inside a
  // send.
  void SendSortMultifeedEnable(int32_t on);
  void SendSortMultifeedDestination(int32_t destination);
  // The size rules (SortingSizeOperation and its neighbours at the index
  // values 0 and 1 of SortingSizeRulesCount) and the patch rules (at 0 to 7
  // of SortingPatchRulesIndex), each a set inside a send; the index tag
  // holds its value afterwards.
  void SendSizeSortingRules();
  void SendPatchSortingRules();
  // Asks the sort manager for its four configurations (bar code,
  // multifeed, patch, size); the answer is only traced.
  void SendSortManagerGet();
  // A rule length in inches as the sort manager takes it: 1/1200 inch,
  // truncated toward zero (1/7 inch: 171).
  static int32_t SortRuleLength(const SDKRatC& inches);

  // --- The scanner's own set-up dialog (setupdialog.cpp) ---------------------------
  // Asks the scanner for its set-up dialog ("uidialog") and applies the
  // reply: the windows the user enabled with their formats, then the tag
  // database. Answers 0; errors of the exchange end it silently. On the
  // simulated device it only says so in a message box; with the test switch
  // "<module>.uidialogtest" of "Simulate" a stored reply stands in.
  int32_t RunScannerDialog(HWND window, intptr_t unused);

  // --- The settings dialog (dialogchoice.cpp) -------------------------------------------
  // The sheet keeps the preset it opened with unless it ends with OK.
  int32_t DoPropertySheet(HWND parent, const char* caption, const char* pages, uint32_t flags, bool modeless,
                          SDKModelessRecordC* record) override;
  int32_t AboutDialog(intptr_t parent) override;
  // "STANDARD_DLG" while "UseStandardQorbUI" (section "Scanner") is set;
  // "SETDIALOG" for the settings dialog (kind 0) of the preset interface
  // (always before the start) unless the flags ask for a sheet; else the
  // advanced page list (BuildPageList) or the basic pages with their panel.
  int32_t GetDialogName(int32_t kind, char* buffer, int32_t size, uint8_t* sheet, uint32_t* flags) override;
  // The scanner's own dialog while a driver extension runs (or the test
  // switch "<module>.uidialogtest" of "Simulate" is on); else the kit's,
  // and after OK the paper source and, when the preset changed, the preset
  // selected again outside the dialog.
  int32_t SetDialog(intptr_t parent, intptr_t flags) override;
  // The Copy button: the window copy of the page's window (a window without
  // a partner, -4433, is no failure of the button).
  int32_t OnCopyButton(HWND page, const char* pageName) override;
  // The sheet's buttons: Copy (flag 0x200) left; OK, Cancel, Help (when help
  // is enabled) and Default right.
  const int32_t* GetPageList() override;
  // The kit's list, then the image library imgpack (prefix "UJO_").
  int32_t BuildResourceModuleList(bool rebuild) override;
  // The advanced page list ('|'-separated, in a static 1024-byte buffer):
  // full for the settings dialog, else the more dialog's (from
  // PPG_LAYOUT_TREMSY); the group, the pages mask or the full sequence, with
  // the left (and top) panels; the first page whatever its condition.
  const char* BuildPageList(bool full);
  bool IsPageIncluded(int32_t id);
  const char* BuildSortingPageList();
  int32_t GetSortingDialogName(int32_t kind, char* buffer, int32_t size, uint8_t* sheet, uint32_t* flags);
  // "PanelStatus" of the module's section emptied.
  void ResetPanelStatus();
  // After a stamp configuration: the stamp's orientation and top offset
  // become the paper imprinter's.
  void CarryStampToImprinter();
  // SETDIALOG's layout: "Settings..." in the place of "Image...", the
  // dialog narrowed by the "Sorting..." button without sorting, the
  // buttons in the basic/advanced row without the simplified interface.
  void ArrangeSetDialog(HWND dialog);
  // The group whose pages a preset sheet shows (0 image, 1 device, 2 stamp)
  // and the page each configuration was left on (image; device and stamp;
  // sorting).
  static int32_t s_lConfigGroup;
  static int32_t s_lLastPage[3];

  // --- The main dialog's handlers (dialoghandlers.cpp) -----------------------------------
  // The interface tags in the dialog's form (the sheet opens) and back (OK).
  void OpenDialogModel();
  void CloseDialogModel();
  // Samples per pixel times bits per sample of the selected window, as
  // stored (a checked read answers a format the scanner lacks as its
  // default).
  int32_t StoredProduct();
  // The selected window's image mode stored as the translation shows it.
  void ShowImageMode(int32_t mode);
  // The Default button: the kit's reset, then the user defaults with the
  // image modes and back streams that follow from them.
  int32_t ResetToDefaults(HWND page, const char* pageName) override;
  // The user defaults' settings file restored, with the back streams and
  // the image modes that follow from them.
  void RestoreUserDefaultModes();
  // The 16 basic settings of window from copied to window to, while
  // DetectPageType is set; Window as it was.
  void syncBasicProperties(int32_t from, int32_t to);
  // In basic mode (UseProperties 0): window 1 to 2, and with ScanType 4
  // also -1 to -2 and the back side's ColorTable from the front's.
  void SyncBasicWindows();
  // The scan-area geometry of the windows, when the sheet opens.
  void SyncWindowGeometry();
  // The dependent settings after the Default button reset the tags.
  void PostDefaultsHook();
  // The dialog-state record cleared as one: the area-dialog flag and the
  // four bytes beside it, the imprinter page flag (m_bIAPending[0]), the
  // image-address page flag, the log page flag (m_bLogPageActive) and the
  // flag a refused page template raises.
  void ClearDialogState();
  uint8_t m_bAreaDialogActive = 0;
  uint8_t m_bImageAddressPageActive = 0;
  uint8_t m_bDialogStateFlag = 0;
  // Window when the sheet opened, and when the basic panel opened.
  static int32_t s_lSavedWindow;
  static int32_t s_lPanelSavedWindow;

  // --- Window copying (windowcopy.cpp) ------------------------------------------------
  // Asks (a Yes/No box owned by owner) and copies the current window's
  // settings to the other side's window of the same depth; -4433 when there
  // is none.
  void CopyWindows(HWND owner);
  // Copies (flags 1) or exchanges (flags 2) the settings of the copy list
  // between two windows; every window keeps its scan area unless it
  // receives a copy. The bypass flag, the window-copy flag and Window are as
  // they were on every way out.
  void CopyWindowSettings(int32_t source, int32_t destination, uint16_t flags);
  // Exchanges back each window pair of the window order whose first window
  // has the mode 257.
  void SwapWindowPairs();
  // Raised with the bypass flag while CopyWindowSettings writes.
  uint8_t m_bCopyingWindowSettings = 0;

  // --- Page output and page tags (pageoutput.cpp, pagetags.cpp) ---------------------
  // Paper on the feeder (a flatbed always has it): asks the scanner's
  // "paperdetected"; -4405 when the scanner is gone.
  bool ScanPageLoaded(uint32_t flags) override;
  // Names the page's driver-extension file, then waits for the page and
  // keeps its output reply (a simulated device: keys held down inject
  // faults, then the kit's test page). Throws -4401 when no page is left.
  void ScanPageStart(uint32_t flags) override;
  // Maps the page's image, opens its driver-extension file.
  void ScanReadFirstData(SDKMsgC** message, uint32_t flags) override;
  // The next chunk of at most 262,144 bytes; -4522 after the last one.
  void ScanReadData(SDKMsgC** message, uint32_t flags) override;
  // A page's image is a file or a block of memory the scanner library made
  // before the page start returned (or the kit's simulated page); a client
  // of a network device reads it from its peer as it comes.
  bool ScanDataAtHand() override { return !IsRemote(); }
  // "imageend", the image released, the page's driver-extension file
  // handed on (a page that was no driver-extension TIFF page drops it).
  void ScanPageFinish(uint32_t flags) override;
  // Posts the page tags of the page's image report after the kit's.
  void ScanForwardTags(uint32_t flags) override;
  // The flatbed fallback's side that the flatbed does not produce.
  bool IsFlatbedFallbackPage() const { return m_bFlatbedFallback && m_iNumberOfPages == 1; }
  // The image-address tags of the page's report text and level keyword.
  void PostImageAddress(const std::string& address, int32_t level);
  // Closes the open driver-extension file, if any.
  void CloseDemRawFile();
  // Closes, deletes and unqueues the front driver-extension file.
  void DropDemFront();
  // Deletes the driver-extension files still queued (pages that never
  // came) and empties the queue.
  void DropDemFiles();

  // --- What the standard tag classes read (the rest from the kit's record) -------
  bool IsStandardUI() override { return m_bStandardUI != 0; }

  // A test hook: called at the start message between StartDriver and the tag
  // number fix-up (to set the capability record under test).
  static void (*s_pBeforeFixup)(SDK_DRIVERC* driver);

  // --- The tags ----------------------------------------------------------------
#include "catalogue_classes.inc"

#include "catalogue_members.inc"

  // --- The network manager's tags (sdklib/stdtags.h, and two labels) -------------
  // drvcore offers the network manager (its configure dialog's
  // "&Network..."), whose pages and callbacks (netdialogs.cpp) bind these
  // tags; they are the kit's classes with their numbers, registered after
  // the catalogue's (members register in declaration order). None is
  // written to settings or presets: they are dialog state, and 5824 holds
  // an address. NewDriver caches the kit's pointers to them by name.
  template <class T>
  class NetworkTagC : public SDKTagGateC<T> {
   public:
    NetworkTagC(SDKDriverBaseC* driver, const char* name) : SDKTagGateC<T>(driver), m_Name(name) {}
    const char* GetName() override { return m_Name; }

   private:
    const char* m_Name;
  };
  NetworkTagC<SDKTagNetworkNetworkConfigC> m_NetworkNetworkConfig{this, "NetworkNetworkConfig"};
  NetworkTagC<SDKTagNetworkLocalConfigC> m_NetworkLocalConfig{this, "NetworkLocalConfig"};
  NetworkTagC<SDKTagNetworkSharedConfigC> m_NetworkSharedConfig{this, "NetworkSharedConfig"};
  NetworkTagC<SDKTagNetworkAddServerTypeC> m_NetworkAddServerType{this, "NetworkAddServerType"};
  NetworkTagC<SDKTagNetworkAddServerNameC> m_NetworkAddServerName{this, "NetworkAddServerName"};
  NetworkTagC<SDKTagNetworkAddServerIPC> m_NetworkAddServerIP{this, "NetworkAddServerIP"};
  NetworkTagC<SDKTagNetworkAddServerPortC> m_NetworkAddServerPort{this, "NetworkAddServerPort"};
  NetworkTagC<SDKTagNetworkAddShareNameC> m_NetworkAddShareName{this, "NetworkAddShareName"};
  NetworkTagC<SDKTagNetworkAddUserNameC> m_NetworkAddUserName{this, "NetworkAddUserName"};
  NetworkTagC<SDKTagNetworkAddTimeoutC> m_NetworkAddTimeout{this, "NetworkAddTimeout"};
  NetworkTagC<SDKTagNetworkDisableNetworkingC> m_NetworkDisableNetworking{this, "NetworkDisableNetworking"};
  NetworkTagC<SDKTagNetworkLocalSelectedC> m_NetworkLocalSelected{this, "NetworkLocalSelected"};
  NetworkTagC<SDKTagNetworkNetworkSelectedC> m_NetworkNetworkSelected{this, "NetworkNetworkSelected"};
  NetworkTagC<SDKTagNetworkSharedSelectedC> m_NetworkSharedSelected{this, "NetworkSharedSelected"};
  NetworkTagC<SDKTagNetworkYieldProcC> m_NetworkYieldProc{this, "NetworkYieldProc"};
  NetworkTagC<SDKTagNetworkYieldProcParamC> m_NetworkYieldProcParam{this, "NetworkYieldProcParam"};
  // The labels of the add dialog's address and port fields, whose statics
  // show these tags' texts (a static naming no tag fails to be created, and
  // the dialog with it). The kit has no class for them: they are drvcore's,
  // fixed texts shown localised, with no number, never saved.
  // Decision: the texts are "IP Address:" and "Port Number:", in the style
  // of the dialog's other labels; they apply whatever the server type, as
  // the fields they name do.
  class NetworkLabelC : public NetworkTagC<SDKTagAsciiC> {
   public:
    NetworkLabelC(SDKDriverBaseC* driver, const char* name, const char* label)
        : NetworkTagC<SDKTagAsciiC>(driver, name), m_Label(label) {}
    const char* GetAscii() override;
    bool IsSaved() override { return false; }

   private:
    const char* m_Label;
  };
  NetworkLabelC m_NetworkIPText{this, "NetworkIPText", "IP Address:"};
  NetworkLabelC m_NetworkPortNumberText{this, "NetworkPortNumberText", "Port Number:"};

  // --- Driver state --------------------------------------------------------------
  // The state block, cleared by NewDriver.
  uint32_t _capabilitydata[68] = {};
  int32_t m_bMoreDialogPages = 0;
  // Set while the stamp text page is shown: the example then follows the
  // stamp's template (no image-address fields, the stamp's colour).
  uint8_t m_bStampTextPageActive = 0;
  // Set while the multifeed, log and layout pages are active (their
  // controls then get tooltips).
  uint8_t m_bMultifeedPageActive = 0;
  // Set while the carrier-sleeve page is open: the split setters then lay
  // out its length controls.
  uint8_t m_bSleevePageMark = 0;
  // The carrier-sleeve page's window while it lives, one for the module.
  static HWND s_hSleevePage;
  // The sleeve page's length controls for a length mode: the "and" (1298)
  // shown greyed for 0, hidden for 1 and 2, shown for 3; the upper length
  // (1119) right of the "and", or in the lower length's (1118) place for 1.
  // Nothing while the page is no window, nor for another mode
  // (splitdocs.cpp).
  void UpdateSleeveSplitControls(int32_t mode);
  // The multifeed page's window while it is the current page.
  HWND m_hMultifeedPage = nullptr;
  // The rule list views of the general (size rules) and the patch sorting
  // pages, set by the pages' handlers while they are open; null otherwise.
  HWND m_hSizeRuleList = nullptr;
  HWND m_hPatchRuleList = nullptr;
  // The bar-code rule list of its page (no handler of the driver fills it).
  HWND m_hBarcodeRuleList = nullptr;
  // The rule records the sorting pages' rows own, in row order as the pages
  // filled them, and whether the user changed each list; the Default button
  // empties them with the lists.
  std::vector<SizeRule*> m_SizeRules;
  std::vector<PatchRule*> m_PatchRules;
  uint8_t m_bSizeRulesChanged = 0;
  uint8_t m_bPatchRulesChanged = 0;
  // The three rule lists emptied: every row's record freed, the rows
  // deleted, the driver's record lists, their "changed" flags and the used
  // operations and patch types cleared (sortpages.cpp).
  void EmptySortingRuleLists();
  // The driver's record lists made again from the rows of the rule lists,
  // in row order (after a button has added, replaced or deleted a rule).
  void CollectSortingRules();
  // The sheet ends: the rows' records are freed while the lists still
  // exist, and the lists forgotten.
  int32_t OnPropertySheetDestroy() override;
  uint8_t m_bLogPageActive = 0;
  uint8_t m_bLayoutPageActive = 0;
  uint8_t m_bSimplifiedUI = 0;
  // The "sorting" trait of the connection description.
  uint8_t m_bSortingTrait = 0;
  SDKRatC m_ratSessionWidth;
  SDKRatC m_ratSessionLength;
  // The current batch merges images (written by the batch start), and the
  // colour learning runs: "notavailable" then means no image yet.
  uint8_t m_bMergesImages = 0;
  uint8_t m_bColorLearning = 0;
  // Trace logging on (1) or off (0): "SDKDebug" of section "scanner" at
  // NewDriver, then what TurnOnLogging was last set to. Kept apart from the
  // "logging" element of configsettings.xml, which the device's open reloads.
  uint8_t m_bTraceLogging = 0;
  // The keyword of the scanner's language (275 "en_usa" from NewDriver).
  int32_t m_lScannerLanguage = 275;
  // The colour-dropout entries the scanner lists (drvcore/replies.h).
  ColorDropoutNode* m_pColorDropoutList = nullptr;

  // The ultrasonic sensor mask: one bit per multifeed sensor.
  SDKBitFlagsC m_UltrasonicSensors;
  // The flags of the scan hooks (batch set-up, window done, forward tags).
  uint8_t m_ScanFlags[4] = {0, 1, 1, 0};
  // The operator-log base name.
  std::string m_LogBaseName;
  // Sessions begun and not ended; the session begin filled the record.
  int32_t m_lSessionCount = 0;
  uint8_t m_bCapabilitiesKnown = 0;
  // Scan-area limits of the session begin, in 1/1200 inch.
  uint32_t m_dwMaxScanWidth = 0;
  uint32_t m_dwMaxScanLength = 0;
  uint32_t m_dwFlatbedWidth = 0;
  // The sender section name of the hand-over (64 characters).
  char m_szSenderSection[65] = {};
  // The second section name of the hand-over (kept, read by nobody).
  char m_szSecondSection[65] = {};
  // The start-driver key: the address of the sending driver's device
  // object (0: nothing was handed over, and StartDriver does nothing).
  uintptr_t m_StartDriverKey = 0;
  // The driver's connection text from the host stream: "<model> on
  // <device>" or a model alone. (The XML device's connection string, the
  // model key of the library folder, is a field of its own.)
  char m_szConnection[64] = {};
  // The scanner id number of the host stream.
  int32_t m_lScannerIdNumber = 0;
  // The named resources of the host stream, by id.
  std::map<int32_t, std::string> m_Resources;
  // The known devices of the host stream, by device id.
  std::map<int32_t, std::shared_ptr<_knowndevicedata>> m_KnownDevices;
  // The host's modules as "<name>=<version>", its certified flag, the trait
  // word (0x10000 "digitalstamp_stampcount", 0x20000
  // "supported_qorbnetworking") and the resolutions it offers.
  std::string m_BaseModule;
  std::string m_CoreModule;
  uint8_t m_bCertified = 0;
  uint32_t m_dwTraits = 0;
  std::vector<int32_t> m_Resolutions;
  // The device iteration: a local device (or a simulated one) was yielded,
  // the network entries are done, the model library was asked and serves a
  // scanner; the position in the device map. (The network layer keeps whether the
  // remote-session scanner was reported.)
  uint8_t m_bLocalFound = 0;
  uint8_t m_bNetworkDone = 0;
  uint8_t m_bLibraryAsked = 0;
  uint8_t m_bLibraryServes = 0;
  uint8_t m_bIterationStarted = 0;
  int32_t m_lDevicePosition = 0;
  // The image resource library (null when it did not load).
  HMODULE m_hImageLibrary = nullptr;
  // Start-up state (the rest of the state block).
  HANDLE m_hStartMutex = nullptr;
  HANDLE m_hScanBatchMutex = nullptr;
  HANDLE m_hBatchIdle = nullptr;
  struct HGDIOBJ__* m_hFixedFont = nullptr;
  uint8_t m_bDriverStarted = 0;
  uint8_t m_bNotUsingCitrix = 0;
  uint8_t m_bLegacySaveCompression = 0;
  int32_t m_lLegacyXStep = 0;
  int32_t m_lUILanguage = 0;
  int32_t m_lWindowIds[4] = {};
  uint8_t m_StreamConfig[4] = {};
  uint8_t m_bIAPending[2] = {};
  std::string m_ModuleName;
  std::shared_ptr<StampGraphicManager> m_pStampGraphics;
  // The previews of the stamp graphics: made on first use, for the
  // driver's life.
  std::shared_ptr<VyxToolsResources> m_pToolsResources;
  VyxToolsResources& ToolsResources();
  PageSizeList m_PageSizes;
  // The paper sizes snap-to-size offers.
  SnapSizeList m_SnapSizes;
  // Raised while the size page (PPG_SIZE) is shown.
  uint8_t m_bSizePageOpen = 0;
  // The session log file, made on first use.
  std::string m_SessionLogFileName;
  // The tools library, bound by StartDriver for the driver's life.
  std::shared_ptr<UtilkitLibrary> m_pUtilkit;
  // The tools library's extended token parser, made at start-up and given
  // back to the library that made it (at the close, or with the driver).
  std::shared_ptr<QorbTokenParserExInterface> m_pTokenParser;
  // The user defaults apply at the start only ("bootonly" of
  // "userdefaults.xml"): the resets to defaults then leave them out.
  uint8_t m_bBootOnly = 0;

  // The scan job: the job-ended flag, the ScanType of the scan, the image
  // the page output maps ("" when none), the content-learning block and the
  // current image format. (The image-address strings are refreshed while
  // the image-address page is shown: m_bImageAddressPageActive.)
  std::atomic<uint8_t> m_bJobEnded{0};
  int32_t m_lScanTypeOfScan = 0;
  std::string ImageFileName;
  struct ContentLearningC {
    uint8_t m_bLearning = 0;
    uint8_t m_bFirst = 0;
    uint8_t m_bSecond = 0;
    int32_t m_lResult = 0;
  } m_ContentLearning;
  ImageFormatInfo m_ImageFormatInfo;
  // Set by GetMinDFLength when a window of the scan uses "Scanner's Maximum".
  uint8_t m_bScannerMaximum = 0;
  // Held while GetMinDFLength has Window set to one of the scan's windows,
  // and by DFMaxLenMM's read and choices around their reads of the
  // settings: two threads reading the multifeed limit at once would
  // otherwise read the page settings through each other's temporary window
  // (and save and restore it crosswise). Recursive, since the read and the
  // choices call GetMinDFLength.
  std::recursive_mutex m_MinDFLengthLock;
  // The open property pages by lower-case name.
  std::map<std::string, HWND> m_PageWindows;

  // The batch: the driver-extension files of the page output, the images
  // of a sheet and the sheet's output record, the "scanbegin" flags (2: end
  // of sheet reported), whether "scanbegin" went out, the flatbed fallback
  // of an automatic duplex scan, the last printer (endorser) index, the
  // image counter of the simulated page start and the driver-extension page.
  std::deque<std::string> DemFileQueue;
  int32_t m_lImagesPerSheet = 0;
  struct SheetOutputC {
    int32_t m_lImagesPerSheet = 0;
    int32_t m_lImageCount = 0;
    uint8_t m_bFlag1 = 0;
    uint8_t m_bFlag2 = 0;
  } m_SheetOutput;
  uint32_t m_dwScanBeginFlags = 0;
  uint8_t m_bBatchStarted = 0;
  uint8_t m_bFlatbedFallback = 0;
  int32_t m_lPrinterIndex = 0;
  int32_t m_lSimImageCount = 0;
  int32_t DemTiffPage = 0;
  // The page output: the last output reply (with its NUL), the image bytes
  // not read yet, the open driver-extension file (null or invalid: none).
  CMemoryStream OutputReplyStream{4096};
  // The image report of that reply as the page start read it, with the text
  // it read and the reader's answer: the page tags take it from here when
  // the kept reply is still that text, instead of reading it again.
  std::shared_ptr<CWmqTalvixReportImageHandler> m_pPageReport;
  std::string m_PageReportText;
  HRESULT m_hPageReportRead = 0;
  uint32_t ImageBytesRemaining = 0;
  HANDLE DemRawFile = nullptr;
  // Set by the image-address set-up of the batch: the image-address mode
  // (IAEnable 4) and the indexing mode (1 to 3); the page tags read them.
  uint8_t m_bImageAddressMode = 0;
  uint8_t m_bIndexingMode = 0;
  // Raised while IAPreset applies a preset (and while IAEnable's image
  // address mode fills in the default format): the format setters then
  // leave IAPreset alone (iatags.cpp).
  uint8_t m_bPresetApplyGuard = 0;

  // The kit's driver state that the rules read.
  // (The dialog-running flag and the dialog flags are the kit's.)
  int32_t m_bStandardUI = 0;

 private:
  void ClearStateBlock();
};
