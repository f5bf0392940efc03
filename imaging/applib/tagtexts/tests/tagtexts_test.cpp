// The tagtexts module as applications use it: its exports by name and
// ordinal, its descriptions against the documented tag list and value lists,
// and the answers of the reader for known, unknown and repeated tags.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tagtexts/tagtexts.h"
#include "win32/module.h"
#include "win32/resource.h"

namespace {

// The documented tags in order: "number NAME", ranges as
// "first to last FIRST_NAME to LAST_NAME" (the names count up in one digit).
const char* const kDocumentedTags =
    "262 TAG_PHOTOMETRICINTERPRETATION; 266 TAG_FILLORDER; 274 TAG_ORIENTATION; 286 TAG_XPOSITION; "
    "287 TAG_YPOSITION; 1280 TAG_DITHER; 1281 TAG_CONTRAST; 1282 TAG_BRIGHTNESS; 1300 TAG_SCANTYPE; "
    "1488 TAG_REDCONTRAST; 1489 TAG_GREENCONTRAST; 1490 TAG_BLUECONTRAST; 1491 TAG_REDBRIGHTNESS; "
    "1492 TAG_GREENBRIGHTNESS; 1493 TAG_BLUEBRIGHTNESS; 1505 TAG_VIEWASGRAY; 1507 TAG_INVERT; "
    "1691 TAG_BARCODE; 4096 TAG_SCALE_X; 4097 TAG_SCALE_Y; 4098 TAG_SCALING; 4099 TAG_OVERSCAN; "
    "4128 TAG_THRESH_X; 4129 TAG_THRESH_Y; 4148 TAG_OVERSCAN_COLOR; 4920 TAG_HFLIP; 4922 TAG_ROTATION; "
    "5120 TAG_INTERP_MOUSESTATE; 5121 TAG_INTERP_BOOL; 28672 TAG_OPEN_PACK; 28673 TAG_OPEN_DIR; "
    "28674 TAG_OPEN_FILENAMES; 28675 TAG_OPEN_ROOT; 28676 TAG_OPEN_SCHEMA; 28677 TAG_OPEN_EXT; "
    "28679 TAG_OPEN_DETECTSCHEMA; 28688 TAG_WINDOW_PARENT; 28689 TAG_WINDOW_CURPAGE; "
    "28690 TAG_WINDOW_MSGBASE; 28691 TAG_WINDOW_STYLE; 28692 TAG_WINDOW_MENU; 28693 TAG_BORDER_COLOR_BG; "
    "28694 TAG_BORDER_COLOR_ENVFOCUS; 28695 TAG_BORDER_COLOR_WINFOCUS; 28697 TAG_PAGE_IMAGESIZE; "
    "28704 TAG_SCAN_HDRIVER; 28705 TAG_SCAN_NAME; 28706 TAG_SCAN_PAGETAGS; 28707 TAG_SCAN_SAVEMODE; "
    "28708 TAG_SCAN_CONTROLCALLBACK; 28709 TAG_SCAN_LEVELCALLBACK; 28710 TAG_SCAN_TAGCALLBACK; "
    "28711 TAG_SCAN_CANCEL; 28712 TAG_SCAN_LEVEL; 28713 TAG_SCAN_YIELDCALLBACK; 28714 TAG_SCAN_CURPAGE; "
    "28715 TAG_SCAN_VYXMPAGE; 28716 TAG_SCAN_DISPLAYPAGE; 28717 TAG_SCAN_BEFORESCANCALLBACK; "
    "28718 TAG_SCAN_AFTERSCANCALLBACK; 28719 TAG_SCAN_DUPLEX; 28720 VYXEZ_SELECT; 28724 TAG_PAGE_IMAGEWIDTH; "
    "28725 TAG_PAGE_IMAGELENGTH; 28726 TAG_WINDOW_CANGETFOCUS; 28736 TAG_SETTINGS_MODE; "
    "28737 TAG_SETTINGS_DIALOG; 28738 TAG_SETTINGS_DIALOG_XPOS; 28739 TAG_SETTINGS_DIALOG_YPOS; "
    "28740 TAG_SETTINGS_CLOSE_CALLBACK; 28741 TAG_SETTINGS_DIALOG_TITLE; 28752 TAG_DOC_HANDLE; "
    "28755 TAG_DOC_TREEHANDLE; 28756 TAG_DOC_IOFNS; 28757 TAG_DOC_IOTYPE; 28758 TAG_DOC_OPENATTRIBUTE; "
    "28766 TAG_DOC_FILENAMES; 28768 TAG_REGION_COUNT; 28774 TAG_REGION_MODE; 28775 TAG_REGION_CALLBACK; "
    "28784 TAG_ONE_ACTION_DEFINEREG; 28785 TAG_ONE_ACTION_ZOOMINREG; 28786 TAG_ONE_ACTION_ZOOMOUTREG; "
    "28787 TAG_ONE_ACTION_ZOOMINREGASPECT; 28788 TAG_ONE_ACTION_ZOOMOUTREGASPECT; "
    "28789 TAG_ONE_ACTION_ZOOMINMOUSE; 28790 TAG_ONE_ACTION_ZOOMOUTMOUSE; 28791 TAG_ONE_ACTION_ZOOMINCENTER; "
    "28792 TAG_ONE_ACTION_ZOOMOUTCENTER; 28793 TAG_ONE_ACTION_ZOOMINCORNER; "
    "28794 TAG_ONE_ACTION_ZOOMOUTCORNER; 28795 TAG_ONE_ACTION_MAGNIFY; 28796 TAG_ONE_ACTION_PAN; "
    "28797 TAG_ONE_ACTION_SWITCHTOTREE; 28798 TAG_ONE_ACTION_DEFINEREGASPECT; "
    "28799 TAG_ONE_ACTION_CLOCKWISE; 28800 TAG_ONE_ACTION_CTRCLOCKWISE; 28801 TAG_ONE_ACTION_CONTEXTMENU; "
    "28802 TAG_ONE_ACTION_ANNOTATIONMODEACTION; 28803 TAG_ONE_ACTION_ANNOTATIONMODEACTIONASP; "
    "28804 TAG_ONE_ACTION_ANNOTATIONITEMTRIGGER; 28807 TAG_ONE_RGBLOCK; 28809 TAG_ONE_MOUSEOPTION; "
    "28810 TAG_ONE_ACCELMODE; 28811 TAG_ONE_SCALEPERCENT; 28812 TAG_ONE_SCROLLBARS; "
    "28813 TAG_ONE_SETTINGS_RANGE; 28814 TAG_ONE_CHANGE_CALLBACK; 28815 TAG_ONE_MOUSE_CALLBACK; "
    "28816 TAG_PAN_SCALING; 28817 TAG_PAN_SHOW; 28818 TAG_PAN_XPOS; 28819 TAG_PAN_YPOS; 28820 TAG_PAN_WIDTH; "
    "28821 TAG_PAN_HEIGHT; 28822 TAG_PAN_CLOSE_CALLBACK; 28823 TAG_PAN_TITLE; 28832 TAG_SCAN_DIR; "
    "28833 TAG_SCAN_ROOT; 28834 TAG_SCAN_MODE; 28835 TAG_SCAN_WARNOVERWRITE; 28836 TAG_SCAN_MULTIPAGE; "
    "28837 TAG_SCAN_USESCHEMA; 28838 TAG_SCAN_CURRENTORIEN; 28839 TAG_SCAN_SCANROT; 28841 TAG_SCAN_PACK; "
    "28842 TAG_SCAN_COLORFORMAT; 28843 TAG_SCAN_COMPRESSION; 28844 TAG_SCAN_SCHEMA; "
    "28855 TAG_SCAN_ORIENTATION; 28857 TAG_SCAN_EXT; 28858 TAG_SCAN_PRECEDENCE; 28859 TAG_SCAN_SAVEFLAG; "
    "28860 TAG_SCAN_STARTPAGE; 28861 TAG_SCAN_FILENAME; 28862 TAG_SCAN_USELONGNAMES; 28864 TAG_SAVE_DIR; "
    "28865 TAG_SAVE_ROOT; 28866 TAG_SAVE_MODE; 28867 TAG_SAVE_WARNOVERWRITE; 28868 TAG_SAVE_MULTIPAGE; "
    "28869 TAG_SAVE_USESCHEMA; 28870 TAG_SAVE_CURRENTORIEN; 28871 TAG_SAVE_SCANROT; 28873 TAG_SAVE_PACK; "
    "28874 TAG_SAVE_COLORFORMAT; 28875 TAG_SAVE_COMPRESSION; 28876 TAG_SAVE_SCHEMA; 28879 TAG_SAVE_RANGE; "
    "28880 TAG_SAVE_RANGESTR; 28881 TAG_SAVESET_HANDLE; 28884 TAG_SAVE_BITSPERSAMPLE; "
    "28885 TAG_SAVE_SAMPLESPERPIXEL; 28886 TAG_SAVE_PHOTOMETRIC; 28887 TAG_SAVE_ORIENTATION; "
    "28889 TAG_SAVE_EXT; 28890 TAG_SAVE_PRECEDENCE; 28891 TAG_SAVE_SAVEFLAG; 28892 TAG_SAVE_STARTPAGE; "
    "28893 TAG_SAVE_FILENAME; 28894 TAG_SAVE_USELONGNAMES; 28898 TAG_TREE_cxTHUMBSPACING; "
    "28899 TAG_TREE_cyTHUMBSPACING; 28901 TAG_TREE_LEFTCURSOR; 28912 TAG_TREE_THUMBSTYLE; "
    "28913 TAG_TREE_NODEFONT; 28914 TAG_TREE_THUMBFONT; 28915 TAG_TREE_COLOR_BG; 28916 TAG_TREE_COLOR_BGSEL; "
    "28917 TAG_TREE_COLOR_NODETEXT; 28918 TAG_TREE_COLOR_NODESELTEXT; 28919 TAG_TREE_COLOR_THUMBTEXT; "
    "28920 TAG_TREE_COLOR_THUMBSELTEXT; 28921 TAG_TREE_DEFBITMAP; "
    "28922 to 28928 TAG_TREE_BITMAP1 to TAG_TREE_BITMAP7; 28929 TAG_TREE_cyNODELINE; "
    "28930 TAG_TREE_cyTHUMBLINE; 28931 TAG_TREE_cxICON; 28932 TAG_TREE_cyICON; 28933 TAG_TREE_cxTHUMBCELL; "
    "28934 TAG_TREE_cxTHUMBNAIL; 28935 TAG_TREE_cyTHUMBNAIL; 28936 TAG_TREE_CURSOR; "
    "28937 to 28944 TAG_TREE_VISIBLE_LEVEL_0 to TAG_TREE_VISIBLE_LEVEL_7; 28945 TAG_TREE_TEXTTHUMB; "
    "28946 TAG_TREE_COLOR_LINE; 28947 TAG_TREE_ACTIVATEPROC; 28948 TAG_TREE_KEEPVISIBLE; "
    "28949 TAG_TREE_PAINTTHUMBPROC; 28950 TAG_TREE_THUMBKEY; 28951 TAG_TREE_THUMBMARKKEY; "
    "28952 TAG_TREE_PAINTTHUMBCELLPROC; 28953 TAG_TREE_SHOWDETAILS; 28954 TAG_TREE_DETAILSFORMAT; "
    "28955 TAG_TREE_DETAILSCOLUMNWIDTH; 28956 TAG_TREE_UIFLAGS; 28957 TAG_TREE_SETCURSORPROC; "
    "28960 TAG_ERR_MODE; 28961 TAG_ERR_CODE; 28962 TAG_ERR_STRING; 28963 TAG_ERR_TYPE; "
    "28964 TAG_ERR_BUTTONS; 28965 TAG_ERR_CALLBACK; 28976 TAG_PATCH_TYPE; 28977 TAG_PATCH_MODE; "
    "28978 TAG_PATCH_CODE; 28992 TAG_SCAN_AFTERSAVECALLBACK; 28993 TAG_SCAN_ALLOW_TURNOVER; "
    "28994 TAG_SCAN_INDEXINGCALLBACK; 28995 TAG_SCAN_ABSOLUTEPAGE; 28996 TAG_SCAN_DONELEVEL; "
    "28997 TAG_SCAN_DOLOCKING; 28998 TAG_SCAN_SCANMODE; 28999 TAG_SCAN_IMPORTFILES; "
    "29008 to 29015 TAG_LEVEL_EVENT0 to TAG_LEVEL_EVENT7; "
    "29024 to 29031 TAG_LEVEL_EVENT0_PARAM to TAG_LEVEL_EVENT7_PARAM; "
    "29040 to 29047 TAG_LEVEL_EVENT0_ACTION to TAG_LEVEL_EVENT7_ACTION; "
    "29056 to 29063 TAG_LEVEL_EVENT0_DISCARD to TAG_LEVEL_EVENT7_DISCARD; "
    "29072 to 29079 TAG_LEVEL_EVENT0_STOP to TAG_LEVEL_EVENT7_STOP; "
    "29088 to 29095 TAG_STRING_SHORT_LEVEL_0 to TAG_STRING_SHORT_LEVEL_7; "
    "29096 to 29103 TAG_STRING_LONG_LEVEL_0 to TAG_STRING_LONG_LEVEL_7; 29120 TAG_ENV_IACLIENT; "
    "29125 TAG_ENV_ANNOTATIONVERSION; 29128 TAG_ENV_TIFFJPEGCOMPRESSION; 29130 TAG_ENV_PDFRENDERING; "
    "29139 TAG_SAVE_PROGRESSMODE; 29151 TAG_SAVE_ABSOLUTEPAGE; 29184 TAG_XFER_OUTDRIVER; "
    "29185 TAG_XFER_INDRIVER; 29186 TAG_XFER_OPENMODE; 29216 TAG_PRINT_SCALE; 29217 TAG_PRINT_THUMBCOUNT; "
    "29218 TAG_PRINT_THUMBFLAGS; 29219 TAG_PRINT_RANGEMODE; 29220 TAG_PRINT_COLLATE; 29221 TAG_PRINT_COPIES; "
    "29222 TAG_PRINT_REGION; 29223 TAG_PRINT_YIELDPROC; 29224 TAG_PRINT_CANCELPROC; "
    "29225 TAG_PRINT_CANCELDLG; 29226 TAG_PRINT_BANDPROC; 29227 TAG_PRINT_DEVNAME1; "
    "29228 TAG_PRINT_DEVNAME2; 29229 TAG_PRINT_DEVICENO; 29230 TAG_PRINT_SHOWDLG; 29232 TAG_PRINT_TITLE; "
    "29248 TAG_PROGRESS_FILENAME; 29249 TAG_PROGRESS_RANGECT; 29250 TAG_PROGRESS_CURSTEPPOS; "
    "29251 TAG_PROGRESS_TOTSTEPPOS; 29264 TAG_SCAN_LISTINSTANCE; 29265 TAG_SCAN_LISTLEVEL; "
    "29266 TAG_SCAN_LISTTYPE; 29269 TAG_SCAN_MAXPAGES; 29270 TAG_SCAN_INSERTMODE; "
    "29271 TAG_SCAN_CTLUPDATECALLBACK; 29272 TAG_SCAN_BEFOREDLG_CALLBACK; 29273 TAG_SCAN_LOADED; "
    "29274 TAG_SCAN_SCANNING; 29275 TAG_SCAN_AUTOCOLORFORMAT; 29312 TAG_SAVE_LISTINSTANCE; "
    "29313 TAG_SAVE_LISTLEVEL; 29314 TAG_SAVE_LISTTYPE; 29316 TAG_SAVE_IOTYPE; "
    "29320 TAG_SAVE_BEFOREDLG_CALLBACK; 29321 TAG_SAVE_MERGEANNOTATIONS; 29360 TAG_DOC_EXT; "
    "29361 TAG_DOC_ROOT; 29362 TAG_DOC_SCHEMA; 29363 TAG_DOC_DIR; 29365 TAG_DOC_BATCHINDEX; "
    "29392 TAG_PAGE_BITSPERSAMPLE; 29393 TAG_PAGE_SAMPLESPERPIXEL; 29395 TAG_PAGE_COLORFORMAT; "
    "29396 TAG_PAGE_PHOTOMETRIC; 29397 TAG_PAGE_XRESOLUTION; 29398 TAG_PAGE_YRESOLUTION; "
    "29447 TAG_SCAN_STATE"
    ;

// One tag of the list after ranges are expanded. The test of the descriptions also uses it for
// what the module answers, so both sides compare field by field.
struct DocumentedTag {
  int32_t number;
  std::string name;
};

// Turns the list into one entry per tag, in the order written. An item of two words is a single
// tag; an item of six is a range such as "28922 to 28928 TAG_TREE_BITMAP1 to TAG_TREE_BITMAP7",
// which gives seven entries.
std::vector<DocumentedTag> ExpandDocumentedTags() {
  std::vector<DocumentedTag> tags;
  std::stringstream all(kDocumentedTags);
  std::string item;
  while (std::getline(all, item, ';')) {
    std::stringstream words(item);
    std::vector<std::string> w;
    // Extraction by >> drops the space that follows each semicolon, so the first word is the bare
    // number.
    for (std::string x; words >> x;) w.push_back(x);
    if (w.size() == 2) {
      tags.push_back({std::stoi(w[0]), w[1]});
      continue;
    }
    // The function returns a value, where a fatal ASSERT cannot be used. A malformed item is
    // reported and then skipped, which keeps the indexes below within the six words.
    EXPECT_EQ(w.size(), 6u) << item;
    if (w.size() != 6) continue;
    // Words 1 and 4 are the two "to"; the numbers are words 0 and 2, the names words 3 and 5.
    const int32_t first = std::stoi(w[0]), last = std::stoi(w[2]);
    const std::string& a = w[3];
    // The first place where the two names differ is the digit that counts. For
    // TAG_LEVEL_EVENT0_PARAM and TAG_LEVEL_EVENT7_PARAM that is index 15, in the middle of the
    // name, so the ending has to be kept.
    size_t digit = 0;
    while (digit < a.size() && a[digit] == w[5][digit]) ++digit;
    // Both ends belong to the range.
    for (int32_t n = first; n <= last; ++n) {
      std::string name = a;
      // Works on one character, so a range must stay within a single digit: tag 28928 is six past
      // 28922, and '1' + 6 gives '7'.
      name[digit] = static_cast<char>(a[digit] + (n - first));
      tags.push_back({n, name});
    }
    // The last name built must be the last name written. This catches a range whose numbers and
    // names do not span the same distance.
    EXPECT_EQ(tags.back().name, w[5]) << item;
  }
  return tags;
}

// Null becomes "(none)", so a comparison tells it from an empty text and std::string is not built
// from a null pointer.
std::string Text(const char* s) { return s ? s : "(none)"; }

// The tests share one loaded module, and with it one parse state and one load counter. A test can
// therefore not assume that nothing was read before it, and counts loads as differences.
class TagTextsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    module_ = LoadLibraryA("tagtexts");
    ASSERT_NE(module_, nullptr);
  }
  static void TearDownTestSuite() {
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
  }
  // The values and names of a tag's pairs as "v=name;v=name".
  static std::string Pairs(int32_t tag) {
    std::string pairs;
    // The count is asked again on each pass. The tag stays the same, so the repeated calls load
    // nothing and the texts do not move.
    for (int32_t i = 0; i < TagInfoCount(tag); ++i) {
      if (i) pairs += ';';
      pairs += std::to_string(TagInfoCookieOfIndex(tag, i)) + "=" + Text(TagInfoNameOfIndex(tag, i));
    }
    return pairs;
  }
  static HMODULE module_;
};
HMODULE TagTextsTest::module_ = nullptr;

// Callers may bind by name or by number, so the ordinals are part of the interface and must not
// shift when exports are added.
TEST_F(TagTextsTest, TheExportsHaveTheirOrdinals) {
  const char* const names[] = {"TagInfoConstName",   "TagInfoCookieOfIndex", "TagInfoCount",
                               "TagInfoInterp",      "TagInfoName",          "TagInfoNameOfCookie",
                               "TagInfoNameOfIndex", "TagInfoType"};
  // Ordinals start at 1 and the array at 0; the names must stay in ordinal order for the pairing
  // to hold.
  for (int ordinal = 1; ordinal <= 8; ++ordinal) {
    SCOPED_TRACE(names[ordinal - 1]);
    const FARPROC byName = GetProcAddress(module_, names[ordinal - 1]);
    ASSERT_NE(byName, nullptr);
    // MAKEINTRESOURCEA passes the number in place of a name pointer. Equal addresses show that
    // both lookups lead to the same function.
    EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)), byName);
  }
  // The test hook is exported by name but is not in the ordinal table, so the numbers end at 8.
  EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(9)), nullptr);
}

TEST_F(TagTextsTest, TheDescriptionsAreTheDocumentedTagsInOrder) {
  const std::vector<DocumentedTag> documented = ExpandDocumentedTags();
  // Checks the expansion itself before it is used as the measure; a change to the list has to
  // change this number too.
  EXPECT_EQ(documented.size(), 340u);
  std::vector<DocumentedTag> described;
  // Walks every 16-bit number except 0, so an undocumented description is found as well as a
  // missing one. Rising numbers also give the order that the list is compared in.
  for (int32_t tag = 1; tag <= 65535; ++tag) {
    // The name is copied into a string, as the module reuses its buffers for the tags that follow.
    // An undescribed tag answers "" and is left out.
    const std::string name = Text(TagInfoConstName(tag));
    if (!name.empty()) described.push_back({tag, name});
  }
  // Fatal, because the loop below indexes both lists with one counter.
  ASSERT_EQ(described.size(), documented.size());
  for (size_t i = 0; i < documented.size(); ++i) {
    EXPECT_EQ(described[i].number, documented[i].number) << i;
    EXPECT_EQ(described[i].name, documented[i].name) << i;
  }
  // Each text fits a buffer: at most 2047 characters.
  std::vector<char> text(8192);
  for (const DocumentedTag& t : documented) {
    // Reads the string table directly with a buffer four times the module's. A text that is too
    // long shows its real length here, where the module itself would cut it silently.
    const int length = LoadStringA(module_, t.number, text.data(), static_cast<int>(text.size()));
    EXPECT_GT(length, 0) << t.number;
    EXPECT_LE(length, 2047) << t.number;
  }
}

TEST_F(TagTextsTest, TheDocumentedValueLists) {
  // The pairs are compared as one string, so their order counts as well: the mouse states begin
  // with 64 and the brightness names with -3, as the text lists them and not sorted by value.
  struct List {
    int32_t tag;
    const char* display;
    uint16_t interp;
    const char* pairs;
  };
  // Page orientation and save orientation are separate descriptions that must offer the same eight
  // values, so both rows use this string.
  const char* const orientations =
      "1=Portrait;2=Landscape;3=180 Degrees;4=270 Degrees;5=PortraitMirror;6=LandscapeMirror;7=180Mirror;8=270Mirror";
  // Shared by the overall brightness and the three colour channels. These tags have interpretation
  // 0 and still carry names: the pairs mark special values of a number, not the full choice.
  const char* const brightness = "-3=Auto;-2=Darken;-1=Normal;0=Lighten";
  const List lists[] = {
      {262, "PhotometricInterpretation", 1, "0=White1;1=White0;2=RGB;3=Palette;120=BGR"},
      {266, "FillOrder", 1, "1=MSBLeft;2=MSBRight"},
      {274, "Orientation", 1, orientations},
      {28887, "SaveOrientation", 1, orientations},
      {1281, "Contrast", 0, "0=Auto"},
      {1488, "ContrastRed", 0, "0=Auto"},
      {1489, "ContrastGreen", 0, "0=Auto"},
      {1490, "ContrastBlue", 0, "0=Auto"},
      {1282, "Brightness", 0, brightness},
      {1491, "BrightnessRed", 0, brightness},
      {1492, "BrightnessGreen", 0, brightness},
      {1493, "BrightnessBlue", 0, brightness},
      {1300, "ScanType", 1, "0=Auto;1=Transparency;2=Flatbed;3=FrontOnly;4=FrontBack;5=BackFront;6=BackOnly"},
      {4096, "ScaleX", 1, "-1=Percent;0=Fit To Width;1=Fit To Window;3=Fit To Height"},
      {4098, "Scaling", 1, "1=Binary;4=16-level Gray"},
      {28816, "PanScaling", 1, "1=Binary;4=16-level Gray"},
      {4099, "OverScan", 1, "0=Black;1=White"},
      {4922, "Rotation", 1,
       "-2=Rotate Counterclockwise;-1=Rotate Clockwise;1=Portrait;2=Landscape;3=180 Degrees;4=270 Degrees"},
      {5120, "InterpMouseState", 1,
       "64=None;0=Left Click;1=Shift Left Click;2=Control Left Click;3=Shift Control Left Click;32=Right Click;"
       "33=Shift Right Click;34=Control Right Click;35=Shift Control Right Click;12=Left Dblclk;13=Shift Left "
       "Dblclk;14=Control Left Dblclk;15=Shift Control Left Dblclk;44=Right Dblclk;45=Shift Right Dblclk;"
       "46=Control Right Dblclk;47=Shift Control Right Dblclk"},
      {5121, "InterpBool", 1, "0=Off;1=On"},
      {28691, "WindowStyle", 1, "0=Page;1=Tree"},
      {28707, "ScanSaveMode", 1, "0=Level Then Image;1=Level Image;2=Level Only"},
      {28736, "SettingsMode", 1, "0=One;1=Many"},
      {28774, "RegionMultiselect", 1, "0=Single;1=Multi"},
      {28810, "HardwareAccelMode", 1, "0=Auto;1=Off;2=On"},
      {28812, "ScrollBars", 1, "0=Off;1=On;2=Auto"},
      {28813, "SettingsRange", 1, "0=Current Page;1=All Pages"},
      {28834, "ScanMode", 1, "0=Scan;1=Save"},
      {28866, "SaveMode", 1, "0=Scan;1=Save"},
      {28855, "ScanOrientation", 1, "1=Portrait;2=Landscape;3=180 Degrees;4=270 Degrees"},
      {28858, "ScanPrecedence", 1, "0=Colorformat;1=Packaging"},
      {28890, "SavePrecedence", 1, "0=Color Format;1=Packaging"},
      {28859, "ScanSaveMode", 1, "0=Create;1=Insert;2=Overwrite"},
      {28891, "SaveMode", 1, "0=Create;1=Insert;2=Overwrite"},
      {28879, "SaveRange", 1, "0=All;1=Selected;2=Range;3=Current Page"},
      {28976, "PatchType", 1, "0=Varnu"},
      {28977, "PatchMode", 1, "0=Pixel;1=Varnu"},
      {28998, "ScanScanMode", 1, "0=Scanner;1=Import"},
      {29128, "TIFFJPEGCompression", 1, "6=Compression 6;7=Compression 7"},
      {29139, "SaveProgressMode", 1, "0=Default;1=None;2=User"},
      {29216, "PrintScale", 1, "0=Fit Page;1=Actual Size;2=Actual Pixels"},
      {29219, "PrintRangeMode", 1, "0=All Pages;1=Selected Pages;2=Current Page"},
      {29269, "ScanMaxPages", 0, "-1=All"},
      {29270, "ScanInsertMode", 1, "1=Insert;2=Overwrite"},
      {29275, "ScanAutoColorformat", 1, "0=Off;1=PreserveScannerSettings;2=PreserveScanSaveSettings"},
      {29316, "SaveIOType", 1, "0=File;1=User;2=ODBC;3=Ram"},
  };
  // Each pass asks for the tag through several exports in turn; the first one reads it and the
  // others answer from the kept state.
  for (const List& l : lists) {
    SCOPED_TRACE(l.tag);
    EXPECT_EQ(Text(TagInfoName(l.tag)), l.display);
    // Every tag in this table is a LONG, whatever its interpretation, so the rows need no type
    // column.
    EXPECT_EQ(TagInfoType(l.tag), kTagInfoTypeLong);
    EXPECT_EQ(TagInfoInterp(l.tag), l.interp);
    EXPECT_EQ(Pairs(l.tag), l.pairs);
  }
  // Display names shared with another tag, as documented.
  const std::pair<int32_t, const char*> shared[] = {
      {28677, "OpenDir"}, {28857, "ScanDir"}, {28889, "SaveDir"}, {29360, "DocDir"}};
  for (const auto& [tag, display] : shared) EXPECT_EQ(Text(TagInfoName(tag)), display) << tag;
  // The display name "OpenDir" does not identify this tag, so code that has to tell tags apart
  // needs the constant name or the number.
  EXPECT_EQ(Text(TagInfoConstName(28677)), "TAG_OPEN_EXT");
}

TEST_F(TagTextsTest, TheDocumentedAnswers) {
  // These are the literal codes, where later lines use the header's constants; a wrong constant in
  // the header would not pass unnoticed for LONG and ENUM.
  EXPECT_EQ(TagInfoType(1300), 4);
  EXPECT_EQ(TagInfoInterp(1300), 1);
  EXPECT_EQ(TagInfoCount(1300), 7);
  // The lookup goes by value and not by index. In this list the two agree, since its values run
  // from 0 to 6.
  EXPECT_EQ(Text(TagInfoNameOfCookie(1300, 4)), "FrontBack");
  // A switch takes the value names of the switch interpretation.
  EXPECT_EQ(TagInfoInterp(1280), kTagInfoInterpBool);
  // The text read for these names is that of tag 5121.
  EXPECT_EQ(Pairs(1280), "0=Off;1=On");
  // The mouse actions take the 17 mouse states.
  EXPECT_EQ(TagInfoInterp(28784), kTagInfoInterpMouseState);
  // The count is that of the text of 5120, which the action's own description only refers to.
  EXPECT_EQ(TagInfoCount(28784), 17);
  EXPECT_EQ(Text(TagInfoNameOfCookie(28784, 64)), "None");
  // 47 is the last of the 17 pairs, so the search has to run to the end of the list. Its index is
  // 16, which shows that value and index are different things here.
  EXPECT_EQ(Text(TagInfoNameOfCookie(28784, 47)), "Shift Control Right Dblclk");
  // Numbers with names: interpretation 0, the pairs of the tag's own text.
  EXPECT_EQ(TagInfoInterp(1282), 0);
  EXPECT_EQ(TagInfoCount(1282), 4);
  // Index 0 is the first pair as written, "-3=Auto"; negative values come back with their sign.
  EXPECT_EQ(TagInfoCookieOfIndex(1282, 0), -3);
  // Out of range.
  EXPECT_EQ(TagInfoNameOfIndex(262, 5), nullptr);
  // Tag 262 has five pairs, so 4 is the last valid index and 5 the first beyond it.
  EXPECT_EQ(Text(TagInfoNameOfIndex(262, 4)), "BGR");
  // The 0 for a bad index looks the same as a real value: index 0 of this tag also answers 0, for
  // White1. A caller has to compare with TagInfoCount, or ask for the name, which is null out of
  // range.
  EXPECT_EQ(TagInfoCookieOfIndex(262, -1), 0);
  EXPECT_EQ(TagInfoCookieOfIndex(262, 5), 0);
  EXPECT_EQ(TagInfoNameOfIndex(262, -1), nullptr);
  // A callback's type word is no type.
  EXPECT_EQ(TagInfoType(28708), 0);
  EXPECT_EQ(Text(TagInfoConstName(28708)), "TAG_SCAN_CONTROLCALLBACK");
  // A text field type.
  EXPECT_EQ(TagInfoType(28861), kTagInfoTypeAscii);
}

TEST_F(TagTextsTest, AnUnknownTagHasEmptyNamesAndNoPairs) {
  // One number below the first described tag, one in the gap between 262 and 266, and the highest
  // 16-bit number.
  for (int32_t tag : {1, 263, 65535}) {
    SCOPED_TRACE(tag);
    // Text would give "(none)" for null, so this also proves that the module answers an empty
    // string and not a null pointer.
    EXPECT_EQ(Text(TagInfoConstName(tag)), "");
    EXPECT_EQ(Text(TagInfoName(tag)), "");
    EXPECT_EQ(TagInfoType(tag), 0);
    EXPECT_EQ(TagInfoInterp(tag), 0);
    EXPECT_EQ(TagInfoCount(tag), 0);
    // Index 0 is already out of range when the count is 0.
    EXPECT_EQ(TagInfoNameOfIndex(tag, 0), nullptr);
    // The value 0 must not match a pair left from the tag read before. The search stops at the
    // count, whatever the array beyond it still holds.
    EXPECT_EQ(TagInfoNameOfCookie(tag, 0), nullptr);
  }
}

TEST_F(TagTextsTest, TheTagIsItsLow16BitsAndIsReadOnce) {
  // 66836 is one full 16-bit turn above 1300.
  EXPECT_EQ(Text(TagInfoConstName(65536 + 1300)), "TAG_SCANTYPE");
  // -64236 is negative, yet its low 16 bits are 1300 as well, since the conversion to an unsigned
  // 16-bit number works modulo 65536.
  EXPECT_EQ(Text(TagInfoConstName(-65536 + 1300)), "TAG_SCANTYPE");
  // Taken while 1300 is the last tag read, so the calls that follow should add nothing to it.
  const int32_t loads = TagInfoTestLoadCount();
  // The same tag again, by any of its numbers: nothing is loaded.
  EXPECT_EQ(TagInfoCount(1300), 7);
  // 132372, two turns above 1300: the comparison with the last tag uses the shortened number, not
  // the one passed in.
  EXPECT_EQ(Text(TagInfoName(131072 + 1300)), "ScanType");
  // The search fails in the pairs already held; a miss does not cause another load.
  EXPECT_EQ(TagInfoNameOfCookie(1300, 99), nullptr) << "no pair has the value";
  EXPECT_EQ(TagInfoTestLoadCount(), loads);
  // Another tag loads its text; a switch loads the switch's text too.
  TagInfoCount(262);
  // 262 is an ENUM and carries its own pairs, so one load is enough.
  EXPECT_EQ(TagInfoTestLoadCount(), loads + 1);
  TagInfoCount(1280);
  // Counted from the same base: one load for 262, then two for 1280, its own text and that of
  // 5121.
  EXPECT_EQ(TagInfoTestLoadCount(), loads + 3);
  // A text answered stays valid while the same tag is asked again.
  const char* name = TagInfoNameOfIndex(1280, 1);
  // The same tag returns before either buffer is touched, so the pointer taken above still leads
  // to its text.
  TagInfoCount(1280);
  EXPECT_EQ(Text(name), "On");
}

// Run in a process of its own (ctest runs each test alone): the module's
// first call.
TEST(TagTextsFirstCall, ForTagZeroReadsNothing) {
  HMODULE module = LoadLibraryA("tagtexts");
  ASSERT_NE(module, nullptr);
  // The counter belongs to the module and not to the test, so its value shows whether descriptions
  // were read earlier in this process.
  const int32_t loads = TagInfoTestLoadCount();
  // After such a read the names are no longer null and the last tag may not be 0, so the checks
  // below would not hold.
  if (loads != 0) GTEST_SKIP() << "another test of this process read descriptions first";
  // The state starts with last tag 0. Tag 0 therefore counts as already read, and the answer is
  // the initial null instead of the "" of a tag without a text.
  EXPECT_EQ(TagInfoConstName(0), nullptr);
  EXPECT_EQ(TagInfoName(0), nullptr);
  EXPECT_EQ(TagInfoCount(0), 0);
  EXPECT_EQ(TagInfoType(0), 0);
  // None of the four calls may have reached the string table, though they go through four
  // different exports.
  EXPECT_EQ(TagInfoTestLoadCount(), loads);
  FreeLibrary(module);
}

}  // namespace
