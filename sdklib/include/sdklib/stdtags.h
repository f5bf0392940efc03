// The kit's standard tag classes: the settings every driver of the kit has in
// common (image format, geometry, scan source and orientation, brightness
// and contrast, profiles, network and device selection, filters, bar-code
// data). A driver's generated tag class derives from one of them instead of
// the plain value class and may override any answer again.
//
// Each class fixes its number, its disabled value, its index tags and the
// rules under which it applies; choice sets and value conversions that the
// tag model gives elsewhere keep the value class's answers here.
#pragma once

#include <cstdint>
#include <string>

#include "qorb/tagnames.h"
#include "sdklib/config1.h"
#include "sdklib/formattags.h"
#include "sdklib/scantags.h"
#include "sdklib/stdtaghost.h"
#include "sdklib/tag.h"

// The host of a driver: the driver itself (a shared default object for no
// driver).
SDKStdTagHostC& SDKStdTagHost(SDKDriverBaseC* driver);
// The long value (element 0) of the driver's tag of that name, read through
// its gate; fallback when the driver has no such tag.
int32_t SDKStdTagLong(SDKDriverBaseC* driver, const char* name, int32_t fallback = 0);
// A display text localised by the runtime (the English text itself when
// there is no translation), in the next of the thread's rotating text
// buffers: it stays valid until three more texts were produced on the
// thread. With a driver, inside that driver's localisation scope. A
// translation longer than a buffer is cut to 1023 bytes at a UTF-8
// character boundary.
const char* SDKLocalisedText(const char* text, SDKDriverBaseC* driver = nullptr);
// A format string localised into the caller's buffer (size bytes), for the
// formatting that follows; answers buffer. A translation is used only when
// it fits whole and its conversions (argument positions, every '*', length
// modifiers and conversion letters, in order) equal the English format's;
// otherwise the English format is used, cut (before any conversion the cut
// would split) when it does not fit.
const char* SDKLocalisedFormat(const char* format, char* buffer, int32_t size, SDKDriverBaseC* driver = nullptr);
template <size_t N>
const char* SDKLocalisedFormat(const char* format, char (&buffer)[N], SDKDriverBaseC* driver = nullptr) {
  return SDKLocalisedFormat(format, buffer, static_cast<int32_t>(N), driver);
}

// A standard class that answers a fixed number and keeps every other answer
// of its value class.
#define SDK_STD_TAG(Class, Base, Id)                 \
  class Class : public Base {                        \
   public:                                           \
    using Base::Base;                                \
    uint16_t GetTagId() override { return Id; }      \
  }
// The same with a choice builder of its own (a fixed list, stdtags.cpp).
#define SDK_STD_TAG_CHOICE(Class, Base, Id)          \
  class Class : public Base {                        \
   public:                                           \
    using Base::Base;                                \
    uint16_t GetTagId() override { return Id; }      \
    SDKChoiceBaseC* GetChoice() override;            \
  }

// The same for a tag that is never written to the settings files.
#define SDK_STD_TAG_UNSAVED(Class, Base, Id)         \
  class Class : public Base {                        \
   public:                                           \
    using Base::Base;                                \
    uint16_t GetTagId() override { return Id; }      \
    bool IsSaved() override { return false; }        \
  }

// --- Number only --------------------------------------------------------------
SDK_STD_TAG(SDKTagBarDataTextC, SDKTagAsciiC, 1735);
SDK_STD_TAG(SDKTagBarDataTypeC, SDKTagLongC, 1730);
SDK_STD_TAG(SDKTagBarDataXPositionC, SDKTagLongC, 1731);
SDK_STD_TAG(SDKTagBarDataYPositionC, SDKTagLongC, 1732);
// The device-selection entry: one text, the localised "Select Device".
class SDKTagConfigurationsC : public SDKTagAsciiC {
 public:
  using SDKTagAsciiC::SDKTagAsciiC;
  uint16_t GetTagId() override { return 1536; }
  bool IsSaved() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
};
// The product notice, reached by name. Never saved. Its choice is one text:
// the notice variant of the user-interface language (the one with the
// letter in parentheses for 1041, 1042 and the Chinese languages, else the
// one with the sign), whose built-in year a four-character "CopyrightYear"
// tag of the driver replaces once per process.
class SDKTagCopyrightInfoC : public SDKTagAsciiC {
 public:
  using SDKTagAsciiC::SDKTagAsciiC;
  uint16_t GetTagId() override { return 0; }
  bool IsSaved() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
};
// The two notice variants and their built-in year.
inline constexpr char SDK_NOTICE_YEAR[] = "2025";
inline constexpr char SDK_NOTICE_SIGN[] = "Copyright \u00A9 2025 VARNU Imaging. All rights reserved.";
inline constexpr char SDK_NOTICE_SPELLED[] = "Copyright (C) 2025 VARNU Imaging. All rights reserved.";
// The notice's year of the filter-configuration driver: one text, the
// built-in year. Never saved.
class SDKTagCopyrightYearC : public SDKTagAsciiC {
 public:
  using SDKTagAsciiC::SDKTagAsciiC;
  uint16_t GetTagId() override { return 0; }
  bool IsSaved() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
};
SDK_STD_TAG(SDKTagFilterParametersC, SDKTagAsciiC, 5408);
SDK_STD_TAG(SDKTagJobSepDetectedC, SDKTagLongC, 1448);
SDK_STD_TAG_CHOICE(SDKTagProfileNameSelectUpdateC, SDKTagLongC, 0);
// The software features the scanner allows: 3 with software thresholding,
// else 1 for rotation with axis mode 1, else 0; OR 2 with the device's
// image filters (bit 0 of the filter flags). Never saved.
class SDKTagSoftwareFeaturesC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 5375; }
  bool IsSaved() override { return false; }
  SDKChoiceBaseC* GetChoice() override;

 private:
  int32_t m_lFeatures = 0;  // the value of the last choice list
};
SDK_STD_TAG_CHOICE(SDKTagSupportsCitrixC, SDKTagLongC, 5923);
SDK_STD_TAG_CHOICE(SDKTagSupportsCounterTagsC, SDKTagLongC, 5777);
// Resolution changes reset the window while it is not 0.
class SDKTagUseOldAffectsC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 5374; }
  bool IsSaved() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
};

// --- Device selection: the scanner identity and the network connection,
// handed to the device layer -----------------------------------------------------
SDK_STD_TAG_UNSAVED(SDKTagScannerIDC, SDKTagAsciiC, 1290);
SDK_STD_TAG_UNSAVED(SDKTagNetworkConnectionInfoC, SDKTagAsciiC, 5748);
SDK_STD_TAG_UNSAVED(SDKTagNetworkSocketHandleC, SDKTagLongC, 5790);
SDK_STD_TAG_UNSAVED(SDKTagNetworkSocketTimeoutC, SDKTagLongC, 5791);

// --- The network manager: the fields of its add and share dialogs, its three
// lists (sdklib/network.h) and what its pages show. None is saved: the lists
// are read from the settings and the shares, the fields are filled anew. -----
// 0: a computer name, 1: an address and a port.
class SDKTagNetworkAddServerTypeC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 5835; }
  bool IsSaved() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
};
SDK_STD_TAG_UNSAVED(SDKTagNetworkAddServerNameC, SDKTagAsciiC, 5836);
SDK_STD_TAG_UNSAVED(SDKTagNetworkAddServerIPC, SDKTagAsciiC, 5837);
SDK_STD_TAG_UNSAVED(SDKTagNetworkAddServerPortC, SDKTagLongC, 5838);
SDK_STD_TAG_UNSAVED(SDKTagNetworkAddShareNameC, SDKTagAsciiC, 5829);
SDK_STD_TAG_UNSAVED(SDKTagNetworkAddUserNameC, SDKTagAsciiC, 5830);
SDK_STD_TAG_UNSAVED(SDKTagNetworkAddTimeoutC, SDKTagLongC, 5831);
SDK_STD_TAG_UNSAVED(SDKTagNetworkDisableNetworkingC, SDKTagLongC, 5834);
// The configured network scanners: each present index with a connection, its
// text with the index as its value; else one empty entry of value 0.
class SDKTagNetworkNetworkConfigC : public SDKTagAsciiC {
 public:
  using SDKTagAsciiC::SDKTagAsciiC;
  uint16_t GetTagId() override { return 5826; }
  bool IsSaved() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
};
// The local scanners: the device-selection list (rebuilt first) without the
// network and remote-session entries; else the single entry "None".
class SDKTagNetworkLocalConfigC : public SDKTagAsciiC {
 public:
  using SDKTagAsciiC::SDKTagAsciiC;
  uint16_t GetTagId() override { return 5827; }
  bool IsSaved() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
};
// This computer's shared local scanners: each local scanner that a share of
// the share list describes, followed by " (shared as \\\\<computer>\\<share>)",
// with the share's index as its value; else the single entry "None".
class SDKTagNetworkSharedConfigC : public SDKTagAsciiC {
 public:
  using SDKTagAsciiC::SDKTagAsciiC;
  uint16_t GetTagId() override { return 5828; }
  bool IsSaved() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
};
// The selection tags of the pages: each applies while its list tag holds an
// entry (a text that is not empty, not "None" and, for the local list, not
// the device list's "No Devices Found"). No number.
class SDKTagNetworkSelectedC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 0; }
  bool IsSaved() override { return false; }
  bool IsApplicable() override;

 protected:
  virtual const char* ListTagName() const = 0;
};
#define SDK_NETWORK_SELECTED_TAG(Class, List)                         \
  class Class : public SDKTagNetworkSelectedC {                       \
   public:                                                            \
    using SDKTagNetworkSelectedC::SDKTagNetworkSelectedC;             \
                                                                      \
   protected:                                                         \
    const char* ListTagName() const override { return List; }         \
  }
SDK_NETWORK_SELECTED_TAG(SDKTagNetworkLocalSelectedC, "NetworkLocalConfig");
SDK_NETWORK_SELECTED_TAG(SDKTagNetworkNetworkSelectedC, "NetworkNetworkConfig");
SDK_NETWORK_SELECTED_TAG(SDKTagNetworkSharedSelectedC, "NetworkSharedConfig");
#undef SDK_NETWORK_SELECTED_TAG
// The application's yield callback for network waits and its parameter:
// addresses, never saved.
class SDKTagNetworkYieldProcC : public SDKTagAddressC {
 public:
  using SDKTagAddressC::SDKTagAddressC;
  uint16_t GetTagId() override { return 5824; }
  bool IsSaved() override { return false; }
};
class SDKTagNetworkYieldProcParamC : public SDKTagAddressC {
 public:
  using SDKTagAddressC::SDKTagAddressC;
  uint16_t GetTagId() override { return 5825; }
  bool IsSaved() override { return false; }
};

// --- Numbers with a capability gate -------------------------------------------
// The imprinter tags: numbered through the driver's FilterPrinterTagId and
// never disabled. ImpSide and ImpType take their choices from the driver's
// own class.
class SDKTagImpSideC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override;
  bool IsDisabled() override { return false; }
};
class SDKTagImpTypeC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override;
  bool IsDisabled() override { return false; }
};
class SDKTagImpVersionC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override;
  bool IsDisabled() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
};

// --- Windows and geometry -----------------------------------------------------

// A geometry tag kept per window and sub-window.
inline constexpr SDKIndexTagC kSDKWindowAreaIndex[] = {{1690, "Window"}, {1709, "SubWindow"}};
template <class Base, uint16_t Id, uint32_t HelpId = 0>
class SDKTagWindowAreaC : public Base {
 public:
  using Base::Base;
  uint16_t GetTagId() override { return Id; }
  uint32_t GetHelpId() override { return HelpId ? HelpId : Id; }
  const SDKIndexTagC* GetIndexTags(int32_t& count) override {
    count = 2;
    return kSDKWindowAreaIndex;
  }
};
// The window in pixels: computed from the paired inch tag through the
// driver's scan-area geometry (axis 1 the X position and width, 0 the Y
// position and length) and written back through it. Never stored or saved.
template <uint16_t Id, int32_t Axis, bool Size>
class SDKTagWindowPixelsC : public SDKTagWindowAreaC<SDKTagLongC, Id> {
 public:
  using SDKTagWindowAreaC<SDKTagLongC, Id>::SDKTagWindowAreaC;
  bool IsSaved() override { return false; }
  bool IsSticky() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
  int32_t GetLong(int32_t element) override;
  void SetLong(int32_t element, int32_t value) override;
  int32_t DriverGetLong(int32_t element) override;
  void SetDefault() override;
  void SaveValue() override;
  void RestoreValue() override;
  void FlushValue() override;
  // The paired inch tag.
  SDKTagBaseC* Inch();
};
// The window in inches: the values of the window.
template <uint32_t HelpId, int32_t Axis, bool Size>
class SDKTagWindowInchC : public SDKTagWindowAreaC<SDKTagRatC, 0, HelpId> {
 public:
  using SDKTagWindowAreaC<SDKTagRatC, 0, HelpId>::SDKTagWindowAreaC;
  bool IsSaved() override { return true; }
  bool IsSticky() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
  // In the unit of Units; with Units 0 the paired pixel tag's text.
  const char* GetValueText(int32_t element, uint32_t mask) override;
  // A length in the unit of Units unless the text names its own.
  void SetValueText(const char* text, uint32_t mask) override;
};
class SDKTagXPositionC : public SDKTagWindowPixelsC<TAG_XPOSITION, 1, false> {
 public:
  using SDKTagWindowPixelsC::SDKTagWindowPixelsC;
};
class SDKTagYPositionC : public SDKTagWindowPixelsC<TAG_YPOSITION, 0, false> {
 public:
  using SDKTagWindowPixelsC::SDKTagWindowPixelsC;
};
class SDKTagImageWidthC : public SDKTagWindowPixelsC<TAG_IMAGEWIDTH, 1, true> {
 public:
  using SDKTagWindowPixelsC::SDKTagWindowPixelsC;
};
class SDKTagImageLengthC : public SDKTagWindowPixelsC<TAG_IMAGELENGTH, 0, true> {
 public:
  using SDKTagWindowPixelsC::SDKTagWindowPixelsC;
};
class SDKTagXPositionInchC : public SDKTagWindowInchC<0x100011, 1, false> {
 public:
  using SDKTagWindowInchC::SDKTagWindowInchC;
};
class SDKTagYPositionInchC : public SDKTagWindowInchC<0x100012, 0, false> {
 public:
  using SDKTagWindowInchC::SDKTagWindowInchC;
};
class SDKTagImageWidthInchC : public SDKTagWindowInchC<0x100013, 1, true> {
 public:
  using SDKTagWindowInchC::SDKTagWindowInchC;
};
class SDKTagImageLengthInchC : public SDKTagWindowInchC<0x100014, 0, true> {
 public:
  using SDKTagWindowInchC::SDKTagWindowInchC;
};

// --- Resolutions -----------------------------------------------------------------
// The choices come from the resolution group of the current image class.
// Setting X sets Y to the same value; with UseOldAffects the window is reset.
class SDKTagXResolutionC : public SDKTagRatC {
 public:
  using SDKTagRatC::SDKTagRatC;
  uint16_t GetTagId() override { return TAG_XRESOLUTION; }
  SDKChoiceBaseC* GetChoice() override;
  void SetRational(int32_t element, int32_t num, int32_t den) override;

 protected:
  // Set while the value is being set (Y sets X again when it follows X).
  uint8_t m_bChanging = 0;
};
// A Y group of kind 2 follows X: its choices and its value are X's.
class SDKTagYResolutionC : public SDKTagRatC {
 public:
  using SDKTagRatC::SDKTagRatC;
  uint16_t GetTagId() override { return TAG_YRESOLUTION; }
  SDKChoiceBaseC* GetChoice() override;
  SDKRatC GetRational(int32_t element) override;
  void SetRational(int32_t element, int32_t num, int32_t den) override;
};

// --- Paper sizes ----------------------------------------------------------------------
// The default page size: the choices of the driver's page-size list for the
// selected scanner, with the stored "DefaultPageSize" as default.
class SDKTagDefaultPageSizeC : public SDKTagAsciiC {
 public:
  using SDKTagAsciiC::SDKTagAsciiC;
  uint16_t GetTagId() override { return 1538; }
  bool IsSaved() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
  void SetAscii(const char* text) override;
};

// --- Orientations -----------------------------------------------------------------
// Values 1 to 4: quarter turns of 0, 90, 180 and 270 degrees. A change of the
// scan or data orientation resets the window.
class SDKTagScanOrientationC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 275; }
  SDKChoiceBaseC* GetChoice() override;
  void SetLong(int32_t element, int32_t value) override;
  const char* GetChoiceText(int32_t position, uint32_t mask) override;
};
// Without the rotation flag the data orientation is the scan orientation.
class SDKTagDataOrientationC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 276; }
  SDKChoiceBaseC* GetChoice() override;
  int32_t GetLong(int32_t element) override;
  void SetLong(int32_t element, int32_t value) override;
  const char* GetChoiceText(int32_t position, uint32_t mask) override;
};
// Portrait or landscape: the data orientation under another name.
class SDKTagPageOrientationC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  bool IsSaved() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
  int32_t GetLong(int32_t element) override;
  void SetLong(int32_t element, int32_t value) override;
  void SetDefault() override;
  const char* GetChoiceText(int32_t position, uint32_t mask) override;
  void SaveValue() override;
  void RestoreValue() override;
  void FlushValue() override;
};
// Page and feed orientation in one value from 1 to 8.
class SDKTagTotalOrientationC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  bool IsSaved() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
  int32_t GetLong(int32_t element) override;
  void SetLong(int32_t element, int32_t value) override;
  void SetDefault() override;
  void SaveValue() override;
  void RestoreValue() override;
  void FlushValue() override;
};

// --- Classes with members of their own ------------------------------------------
// The member is set by Initialize: whether the driver module holds the dialog
// "EXTENDEDDIALOG" (language 1033).
class SDKTagExtendedDialogC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 1680; }
  bool IsSaved() override { return false; }
  void Initialize() override;
  // The single value of the member.
  SDKChoiceBaseC* GetChoice() override;
  bool HasDialog() const { return m_bHasDialog != 0; }

 protected:
  int32_t m_bHasDialog = 0;
};
// The member is set by Initialize: whether the driver names a more dialog
// (GetDialogName of kind 1).
class SDKTagMoreSettingsC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 1298; }
  bool IsSaved() override { return false; }
  void Initialize() override;
  // The single value of the member.
  SDKChoiceBaseC* GetChoice() override;

 protected:
  int32_t m_bHasMore = 0;
};
// Initialize builds the driver's page-size list and finds the position of
// the entry "Custom" in it (compared without regard to case), -1 when absent.
class SDKTagPageSizeC : public SDKTagAsciiC {
 public:
  using SDKTagAsciiC::SDKTagAsciiC;
  uint16_t GetTagId() override { return 1294; }
  void Initialize() override;
  SDKChoiceBaseC* GetChoice() override;
  // Stores the text and resets the window.
  void SetAscii(const char* text) override;
  virtual bool IsCustom();
  int32_t GetCustomPosition() const { return m_lCustom; }
  // The selected page's width and length, turned a quarter when the data
  // orientation (useData) or the scan orientation is 2 or 4. Either output
  // may be null.
  void GetDimensions(SDKRatC* width, SDKRatC* length, bool useData);

 protected:
  int32_t m_lCustom = -1;
};
// --- Presets (the profile tags) -------------------------------------------------
// The selected preset; its choices are the preset names. The selection
// displays the name under which OK would save the settings: the name itself,
// a new unique name ("N[2]") once the settings differ from the preset
// (CheckModified), or the name with " [Deleted]" when its file is gone.
// Selecting a preset loads it ("[Default]": the defaults first); a name
// without a preset is refused. Texts it answers live in process-wide buffers
// until the next call.
class SDKTagProfileNameSelectC : public SDKTagAsciiC {
 public:
  using SDKTagAsciiC::SDKTagAsciiC;
  uint16_t GetTagId() override { return 5651; }
  bool IsApplicable() override { return true; }
  const char* GetDisabledValue() override;
  // Dialogs do not refresh the profile name control on their own.
  bool AllowRefresh() override { return false; }
  const char* GetAscii() override;
  void SetAscii(const char* text) override;
  SDKChoiceBaseC* GetChoice() override;
  const char* GetChoiceText(int32_t position, uint32_t mask) override;
  const char* GetValueText(int32_t element, uint32_t mask) override;
  // The display-name text when it is not empty, else the displayed selection.
  virtual const char* GetDisplayName();
  // Raises the modified flag when the current settings differ from the
  // selected preset (the controls' refresh runs it first).
  virtual void CheckModified();
  virtual void SetModified(uint8_t modified) { m_bModified = modified; }
  // Selects text as SetAscii does: 0, or the sign of its comparison with
  // "[Default]" when there is no such preset (nothing changes then).
  int32_t Select(const char* text);
  void SetDisplayName(const char* text) { m_DisplayName = text ? text : ""; }
  uint8_t IsModified() const { return m_bModified; }

 protected:
  uint8_t m_bModified = 0;
  std::string m_DisplayName;
};
// The selection as a one-item list.
class SDKTagProfileReadOnlyNameC : public SDKTagAsciiC {
 public:
  using SDKTagAsciiC::SDKTagAsciiC;
  uint16_t GetTagId() override { return 0; }
  SDKChoiceBaseC* GetChoice() override;
  const char* GetValueText(int32_t element, uint32_t mask) override;

 protected:
  std::string m_Entry;
};
// Writing it writes the same value into ProfileNameSelectUpdate.
class SDKTagProfileDialogUpdateC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 0; }
  SDKChoiceBaseC* GetChoice() override;
  void SetLong(int32_t element, int32_t value) override;
};

// --- Classes with rules ---------------------------------------------------------
// The edge of the page that goes first: the turn between the scan and the
// data orientation.
class SDKTagFeedOrientationC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint32_t GetHelpId() override { return 0x100301; }
  bool IsApplicable() override;
  SDKChoiceBaseC* GetChoice() override;
  int32_t GetLong(int32_t element) override;
  void SetLong(int32_t element, int32_t value) override;
  void SetDefault() override;
  const char* GetChoiceText(int32_t position, uint32_t mask) override;
  void SaveValue() override;
  void RestoreValue() override;
  void FlushValue() override;
  int32_t GetDisabledValue() override { return 1; }
  bool IsSaved() override { return false; }

 protected:
  // The values of the last choice list.
  int32_t m_Feeds[4] = {1};
};
class SDKTagFilterConfigureDlgC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 5410; }
  bool IsSaved() override { return false; }
  bool IsApplicable() override;
  SDKChoiceBaseC* GetChoice() override;
  // A request for the filter configuration dialog: nothing is stored.
  void SetLong(int32_t, int32_t) override {}
  int32_t GetDisabledValue() override { return 0; }
  virtual int32_t HasConfigureDialog() { return 1; }
};
class SDKTagFilterEnabledC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 5409; }
  bool IsApplicable() override;
  int32_t GetDisabledValue() override { return 0; }
  SDKChoiceBaseC* GetChoice() override;
  // Switching the filters on while no filter list is configured (the
  // "FilterParameters" text of at most 54 characters) asks for the filter
  // configuration dialog instead (FilterConfigureDlg = 1), unless settings
  // are being loaded.
  void SetLong(int32_t element, int32_t value) override;
};
class SDKTagPatchcodeParametersC : public SDKTagAsciiC {
 public:
  using SDKTagAsciiC::SDKTagAsciiC;
  bool IsApplicable() override;
  const char* GetDisabledValue() override { return nullptr; }
};
// Applies while Units is not 0 (pixels).
class SDKTagSnapCoordsC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint32_t GetHelpId() override { return 0x100010; }
  bool IsSaved() override { return true; }
  bool IsApplicable() override;
  bool IsDisabled() override { return false; }
  int32_t GetDisabledValue() override { return 0; }
  SDKChoiceBaseC* GetChoice() override;
};
// Applies while the standard dialog is not in use.
class SDKTagUnitsC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return TAG_RESOLUTIONUNIT; }
  bool IsApplicable() override;
  bool IsDisabled() override { return false; }
  int32_t GetDisabledValue() override { return 0; }
  SDKChoiceBaseC* GetChoice() override;
};
// Setting 1 asks the device layer to look for scanners again and makes the
// Config_1 choices a fresh list; the value is not stored. Applies unless
// NotUsingCitrix reads 0.
class SDKTagRescanC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  bool IsApplicable() override;
  SDKChoiceBaseC* GetChoice() override;
  void SetLong(int32_t element, int32_t value) override;
  int32_t GetDisabledValue() override { return 0; }
};
// Applies while the selection is a writable preset other than "[Default]"
// (and while the bypass flag is raised).
class SDKTagProfileUnprotectedEnablerC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  bool IsApplicable() override;
  int32_t GetDisabledValue() override { return 0; }
  SDKChoiceBaseC* GetChoice() override;
};
// Applies unless the driver serves scanners of a remote session
// (SupportsCitrix is set) and the process runs in one. Reports 1 while it
// applies and 0 otherwise, and offers only that value.
class SDKTagNotUsingCitrixC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  bool IsApplicable() override;
  SDKChoiceBaseC* GetChoice() override;
  int32_t GetDisabledValue() override { return IsApplicable() ? 1 : 0; }
};
// The profile name and description report their own current text, read with
// the bypass flag raised.
// Choices: any text, the default "[Default]" and "Default settings."
// localised anew on every call.
class SDKTagProfileNewNameC : public SDKTagAsciiC {
 public:
  using SDKTagAsciiC::SDKTagAsciiC;
  uint16_t GetTagId() override { return 5647; }
  bool IsApplicable() override { return true; }
  SDKChoiceBaseC* GetChoice() override;
  const char* GetDisabledValue() override;
};
class SDKTagProfileNewDescriptionC : public SDKTagAsciiC {
 public:
  using SDKTagAsciiC::SDKTagAsciiC;
  uint16_t GetTagId() override { return 5649; }
  bool IsApplicable() override { return true; }
  SDKChoiceBaseC* GetChoice() override;
  const char* GetDisabledValue() override;
};

#undef SDK_STD_TAG
#undef SDK_STD_TAG_UNSAVED
