// The scanner's own set-up dialog: the tag register, the tag database reply
// and its setters on handcrafted replies, the window configuration, and the
// "uidialog" exchange with the simulated scanner S1.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "drvcore/tagdatabase.h"
#include "jobfixture.h"
#include "sdklib/choice.h"
#include "win32/folders.h"
#include "win32/msgbox.h"
#include "win32/resource.h"
#include "sdklib/tagcell.h"
#include "win32/ui/user.h"

namespace {

// A reply of the set-up dialog holding these items.
std::string DialogReply(const std::string& items) {
  // The items go in as raw XML, so a test can pass malformed or unexpected elements as well as
  // proper ones.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<task><reportstatus><status>success</status></reportstatus>"
         "<database>" +
         items + "</database></task>";
}

// Windows given by the test.
class FixedWindows : public IWindowIndex {
 public:
  explicit FixedWindows(std::map<int32_t, int32_t> windows) : windows_(std::move(windows)) {}
  // Each question is recorded before the lookup, so cameras without a window show up in the record
  // too. They get window 1, the same answer WindowConfigurationHandler gives for a camera it does
  // not know.
  int32_t GetWindow(int32_t camera) override {
    asked.push_back(camera);
    const auto found = windows_.find(camera);
    return found == windows_.end() ? 1 : found->second;
  }
  std::vector<int32_t> asked;

 private:
  std::map<int32_t, int32_t> windows_;
};

// Gives the tests two ways to drive the setters: a whole reply sent through the parser, or one
// setter called directly with an item that holds just its tag.
class SetupDialogTest : public ModuleJobTest {
 protected:
  // Parses a reply of these items with a database handler over the windows.
  void ApplyDatabase(SDK_DRIVERC& d, const std::string& items, IWindowIndex* windows) {
    // The handler lives for this one parse. An integer thrown by a setter passes through here to
    // the test, which AThrowingSetterEndsTheParseWithTheFlagsPutBack relies on.
    DatabaseHandler handler(&d, windows);
    handler.Parse(DialogReply(items).c_str());
  }
  // The scratch item of a setter called directly.
  static ElementData Item(SDKTagBaseC& tag) {
    // The item keeps a pointer to the tag, not a copy, so the setter writes straight into the
    // driver object. Key and setter stay as ElementData leaves them.
    ElementData item;
    item.tag = &tag;
    return item;
  }
};

// --- The tag register --------------------------------------------------------------------

TEST_F(SetupDialogTest, TheTagRegisterResourceHoldsItsRowsInOrder) {
  HRSRC resource = FindResourceA(module_, "TagRegister", "TAGREG");
  ASSERT_NE(resource, nullptr);
  // The length comes from the resource itself, so the text needs no terminating zero.
  const std::string text(static_cast<const char*>(LockResource(LoadResource(module_, resource))),
                         SizeofResource(module_, resource));
  std::vector<std::string> rows;
  size_t comments = 0;
  bool inComments = true;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "every line ends";
    // At least one character must stand before the LF, or the look at end - 1 would fall outside
    // this line.
    ASSERT_GT(end, start);
    EXPECT_EQ(text[end - 1], '\r') << "lines end CR LF";
    // Cuts off the CR as well as the LF: for "ab" CR LF at start 0, end is 3 and the length is 3 -
    // 1 - 0 = 2.
    const std::string line = text.substr(start, end - 1 - start);
    start = end + 1;
    // A line of CR LF alone would give an empty text, whose [0] is the terminating zero. It would
    // then count as a row and upset the total of 199.
    if (line[0] == ';') {
      EXPECT_TRUE(inComments) << "the comment block opens the resource";
      ++comments;
      continue;
    }
    inComments = false;
    rows.push_back(line);
  }
  EXPECT_GT(comments, 0u);
  ASSERT_EQ(rows.size(), 199u);
  EXPECT_EQ(rows[0], "addborder:AddBorder");
  EXPECT_EQ(rows[6], "imagedeskew:AutoDeskew");
  EXPECT_EQ(rows[30], "windowenabled:windowenabled");
  EXPECT_EQ(rows[188], "adftimeout:QorbADFTimeouteout");
  EXPECT_EQ(rows[197], "windowtag:windowtag");
  EXPECT_EQ(rows[198], "imageresolutionx:XResolution");
}

TEST_F(SetupDialogTest, FiftyFiveTermsBindNothingAndNineAreNoKeywords) {
  SDK_DRIVERC& d = Simulated();
  DatabaseHandler handler(&d, nullptr);
  // The register is loaded here by a direct call, since no reply is parsed in this test; Parse
  // loads it by itself.
  ASSERT_TRUE(handler.LoadTagRegister(&d));
  const auto& reg = handler.GetTagRegister();
  // The register is keyed by term, so 199 entries from 199 rows also mean that no term appears
  // twice in the resource.
  EXPECT_EQ(reg.size(), 199u);
  std::set<std::string> unbound;
  for (const auto& [term, tag] : reg)
    if (!tag) unbound.insert(term);
  std::set<std::string> expected = {
      "adftimeoutenabled", "adfunique", "background", "barcodeenhancement", "barcodesearchregionheight",
      "barcodesearchregionoffsetx", "barcodesearchregionoffsety", "barcodesearchregionwidth", "blankimagesize",
      "windowenabled", "coloroutputromm", "ecdoincludenondropped", "imageheight", "imageoffsetx", "imageoffsety",
      "iatemplateprevious", "iatemplatea", "iatemplateb", "iatemplatec", "iatemplated", "imageformat",
      "imageskewangle", "multifeedsoundenabled", "imageframelandscape", "patchenabled", "invertcolorgroup4",
      "printerimageaddresslevel", "printerindexincrement", "printerindexreset", "printerindexresetvalue",
      "printerwritesequence", "printerwritesequencestring", "sidesdifferent", "imagepreset", "thinthickenamount",
      "adftimeout", "multifeedusmxsensorcenter", "multifeedusmxsensorleft", "multifeedusmxsensorleftcenter",
      "multifeedusmxsensorright", "multifeedusmxsensorrightcenter", "multifeedusmxsensorzoneheight", "windowtag"};
  // Six messages for each of the two families add 12 terms to the 43 written out above, which
  // makes the 55 checked below.
  for (int i = 1; i <= 6; ++i) {
    expected.insert("printerwritesequencemessage" + std::to_string(i));
    expected.insert("stamptextmessage" + std::to_string(i));
  }
  ASSERT_EQ(expected.size(), 55u);
  // Three of the terms without a tag, windowtag, windowenabled and imageformat, are still used:
  // WindowConfigurationHandler reads them from the same reply to lay out the windows.
  EXPECT_EQ(unbound, expected);
  EXPECT_EQ(reg.at("edgefill"), &d.m_ImageEdgeFill);
  EXPECT_EQ(reg.at("adftimeout"), nullptr);
  EXPECT_EQ(reg.at("imageresolutionx"), &d.m_XResolution);

  std::set<std::string> noKeywords;
  for (const auto& [term, tag] : reg)
    if (handler.KeyOf(term.c_str()) == -1) noKeywords.insert(term);
  // Having a keyword and having a tag are separate matters. Seven of these nine terms have no tag
  // either, but iatemplate and snaptosizeenabled are bound to one although KeyOf answers -1 for
  // them.
  EXPECT_EQ(noKeywords, (std::set<std::string>{"barcodesearchregionheight", "barcodesearchregionoffsetx",
                                               "barcodesearchregionoffsety", "barcodesearchregionwidth",
                                               "coloroutputromm", "iatemplate", "iatemplateprevious",
                                               "printerwritesequence", "snaptosizeenabled"}));
}

// --- The tag database reply --------------------------------------------------------------

TEST_F(SetupDialogTest, CamerasAreAppliedInKeyOrderAndTheirItemIgnoresItsMainValue) {
  SDK_DRIVERC& d = Simulated();
  OfferEveryElevator(d);
  // A start value that neither the last camera applied (-2 for rc00, then -1 for rb00) nor the
  // fallback of 1 would leave behind, so the check at the end proves that Window is put back.
  d.m_Window = 2;
  FixedWindows windows({{kDbFrontBitonal, 1}, {kDbRearBitonal, -1}, {kDbFrontColor, 2}, {kDbRearColor, -2}});
  ApplyDatabase(d,
                "<d i=\"papersource\"><rc00>elevator750</rc00><m>elevator300</m><fb00>elevator100</fb00>"
                "<rb00>elevator250</rb00></d>"
                "<d i=\"imageresolutionx\"><rb00>200_dpi</rb00><fb00>300_dpi</fb00><m>400_dpi</m></d>",
                &windows);
  // The keys 5, 6 and 8 are fb00, rb00 and rc00. The first item names them as rc00, fb00, rb00 and
  // the second as rb00, fb00, yet the questions come in rising key order. The "m" values ask for
  // no window.
  EXPECT_EQ((windows.asked), (std::vector<int32_t>{5, 6, 8, 5, 6}));
  // MaxPages has no window: the last camera applied (rc00) wins.
  EXPECT_EQ(d.m_MaxPages.GetValue(), 750);
  // Each camera's text lands in its own window: 300 from fb00 in window 1, 200 from rb00 in window
  // -1. The 400 of "m" must appear in neither, because the item also names cameras.
  EXPECT_EQ(RatText(d.m_XResolution.Cell(1).GetRationalAt(0)), RatText(SDKRatC(300, 1)));
  EXPECT_EQ(RatText(d.m_XResolution.Cell(-1).GetRationalAt(0)), RatText(SDKRatC(200, 1)));
  EXPECT_EQ(d.m_Window.GetValue(), 2) << "Window ends as it began";
  EXPECT_EQ(d.m_bBypassRules, 0);
}

TEST_F(SetupDialogTest, ListsApplyTheEmptyTextAndASecondCameraElementWins) {
  SDK_DRIVERC& d = Simulated();
  OfferEveryElevator(d);
  FixedWindows windows({});
  d.m_Window = 1;
  // The start values are written inside a bypass scope, which is ended before the reply is
  // applied, so that the parse has to raise the flag itself.
  SDKBypassScopeC bypass(&d);
  d.m_Contrast = 40;
  d.m_JpegQuantization = 1;
  d.m_MaxPages = 5;
  bypass.Restore();
  ApplyDatabase(d,
                // The camera's own text does not count once it holds values.
                "<d i=\"contrast\"><fb00>7<v>x</v></fb00></d>"
                "<d i=\"compressionjpegquality\"><fb00><enum><v>best</v></enum></fb00></d>"
                "<d i=\"papersource\"><fb00>elevator100</fb00><fb00>elevator500</fb00></d>",
                &windows);
  // The 7 would show up here if the camera's own text counted. Instead the empty text is applied,
  // and SetLong_Generic turns that into 1, so 40 becomes 1.
  EXPECT_EQ(d.m_Contrast.Cell(1).GetLong(), 1) << "SetLong_Generic of the empty text";
  EXPECT_EQ(d.m_JpegQuantization.Cell(1).GetLong(), 0) << "a keyword setter's number of the empty text";
  // Both elements name fb00. The second replaces the first, so 500 is the result and 100 is lost.
  EXPECT_EQ(d.m_MaxPages.GetValue(), 500);
}

TEST_F(SetupDialogTest, AReplyWithoutItemsChangesNothingButRaisesTheBypassFlagMeanwhile) {
  SDK_DRIVERC& d = Simulated();
  const int32_t pages = d.m_MaxPages.GetValue();
  DatabaseHandler handler(&d, nullptr);
  // The only element inside the database is not a "d", so its "m" belongs to no item and
  // elevator100 must not reach MaxPages. A null window index is enough here, since no camera is
  // applied.
  handler.Parse(DialogReply("<other><m>elevator100</m></other>").c_str());
  EXPECT_EQ(handler.GetTagRegister().size(), 199u) << "the register is loaded";
  EXPECT_EQ(d.m_MaxPages.GetValue(), pages);
  EXPECT_EQ(d.m_bBypassRules, 0);
  // The flag from the document start to its end.
  d.m_bBypassRules = 0;
  // The two callbacks are called by hand because the flag is down again once Parse has returned;
  // only between them can it be seen raised.
  handler.OnStartDocument();
  EXPECT_EQ(d.m_bBypassRules, 1);
  handler.OnEndDocument();
  EXPECT_EQ(d.m_bBypassRules, 0);
}

// Decisions: elements before their item's "i", and a "v" outside a camera,
// are passed over.
TEST_F(SetupDialogTest, ElementsWithoutTheirItemArePassedOver) {
  SDK_DRIVERC& d = Simulated();
  OfferEveryElevator(d);
  d.m_Window = 1;
  SDKBypassScopeC bypass(&d);
  d.m_MaxPages = 300;
  d.m_Contrast = 40;
  bypass.Restore();
  FixedWindows windows({});
  // The first "d" has no "i", so none of its values may reach a tag, and MaxPages stays at 300. In
  // the second, the 9 stands in a "v" outside a camera and is dropped, while the 12 in "m" is
  // applied in the current window.
  ApplyDatabase(d,
                "<d><m>elevator100</m><fb00>elevator250</fb00><fb00><v>x</v></fb00></d>"
                "<d i=\"contrast\"><v>9</v><m>12</m></d>",
                &windows);
  EXPECT_EQ(d.m_MaxPages.GetValue(), 300);
  EXPECT_EQ(d.m_Contrast.GetValue(), 12);
  // No window is looked up even for the two fb00 elements, since their "d" names no item.
  EXPECT_TRUE(windows.asked.empty());
}

// Decision: a setter's thrown integer ends the parse, reaches the caller, and
// the bypass flag and Window are put back.
TEST_F(SetupDialogTest, AThrowingSetterEndsTheParseWithTheFlagsPutBack) {
  SDK_DRIVERC& d = Simulated();
  OfferEveryElevator(d);
  d.m_Window = 1;
  SDKBypassScopeC bypass(&d);
  d.m_MaxPages = 300;
  d.m_Window = -1;
  d.m_JpegQuantization.SetLength(0);  // no element 0 to write in window -1
  d.m_Window = 1;
  bypass.Restore();
  FixedWindows windows({{kDbRearBitonal, -1}});
  int32_t thrown = 0;
  try {
    // Three items in a row: the first sets 100, the second is steered to window -1, where the list
    // is empty and the write throws, and the third would set 750.
    ApplyDatabase(d,
                  "<d i=\"papersource\"><m>elevator100</m></d>"
                  "<d i=\"compressionjpegquality\"><rb00>best</rb00></d>"
                  "<d i=\"papersource\"><m>elevator750</m></d>",
                  &windows);
  } catch (int32_t e) {
    // The setter throws a plain int32_t, so only a handler for that type catches it. If nothing
    // were thrown, the 0 set above would fail the next check.
    thrown = e;
  }
  EXPECT_EQ(thrown, -4501);
  // The throw happens inside a camera's window and before the document's end, so both the flag and
  // Window have to be put back on the way out, not only in the normal course.
  EXPECT_EQ(d.m_bBypassRules, 0);
  EXPECT_EQ(d.m_Window.GetValue(), 1);
  // 750 would mean that the parse went on after the error; 300 would mean that items are held back
  // until the document ends instead of being applied one by one.
  EXPECT_EQ(d.m_MaxPages.GetValue(), 100) << "set before the error, and nothing after it";
}

// --- The setters ----------------------------------------------------------------------------

TEST_F(SetupDialogTest, TheSetterIsChosenByTheTagsTypeFirst) {
  SDK_DRIVERC& d = Simulated();
  DatabaseHandler h(&d, nullptr);
  struct Case {
    const char* term;
    SDKTagBaseC* tag;
    DatabaseSetter setter;
  } cases[] = {
      {"printerfont", &d.m_ImprinterFont, &DatabaseHandler::SetAscii_Generic},
      {"documenttype", &d.m_ColorTable, &DatabaseHandler::SetText_ColorTable},
      {"multifeedsound", &d.m_SoundFile, &DatabaseHandler::SetText_SoundFile},
      {"imageresolutionx", &d.m_XResolution, &DatabaseHandler::SetRational_Resolution},
      {"sheetheight", &d.m_LongestDocument, &DatabaseHandler::SetRational_Generic},
      {"papersource", &d.m_MaxPages, &DatabaseHandler::SetLong_MaxPages},
      {"adfhandling", &d.m_DocumentHandling, &DatabaseHandler::SetLong_DocumentHandling},
      {"contrast", &d.m_Contrast, &DatabaseHandler::SetLong_Generic},
      {"snaptosizeenabled", &d.m_SnapToSizeEnabled, &DatabaseHandler::SetLong_Generic},
  };
  // The kind of tag decides before the term does. printerfont gets SetAscii_Generic because its
  // tag holds text, although SetLong_ImprinterFont exists. Among number tags the term picks the
  // setter, and a term without its own falls to SetLong_Generic, as contrast does. For
  // snaptosizeenabled the key is -1, and the tag alone is enough.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    ElementData item;
    item.key = h.KeyOf(c.term);
    item.tag = c.tag;
    h.BindSetter(&item);
    EXPECT_EQ(item.setter, c.setter);
  }
  ElementData untagged;
  // Without a tag there is nothing to write to, so the setter stays null.
  h.BindSetter(&untagged);
  EXPECT_EQ(untagged.setter, nullptr);
}

// Every keyword of every keyword setter is a protocol keyword and gives its
// value; another text gives the setter's fallback.
TEST_F(SetupDialogTest, KeywordSettersWriteTheirValues) {
  SDK_DRIVERC& d = Simulated();
  DatabaseHandler h(&d, nullptr);
  SDKBypassScopeC bypass(&d);
  struct Entry {
    DatabaseSetter setter;
    const char* keyword;
    int32_t value;
  };
  // The list file is included twice with different macros defined: here each keyword row becomes
  // an Entry, further down the terms become plain names. A row added to the file is therefore
  // tested without a change here, apart from the count below.
  const Entry entries[] = {
#define DB_KEYWORD(setter, keyword, value) {&DatabaseHandler::setter, keyword, value},
#include "drvcore/tagdatabase.def"
  };
  ASSERT_EQ(std::size(entries), 174u);
  // A setter writes to the tag of its item, whichever that is, so one plain number tag can take
  // the results of all the keyword setters.
  ElementData item = Item(d.m_StampTextColor);
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.keyword);
    EXPECT_NE(h.KeyOf(e.keyword), -1);
    // The 77 is written anew before each call, so a setter that writes nothing leaves it behind
    // and fails instead of passing on the previous row's result.
    d.m_StampTextColor = 77;
    e.setter(&d, &h, &item, e.keyword);
    EXPECT_EQ(d.m_StampTextColor.GetValue(), e.value);
  }
  const char* const terms[] = {
#define DB_TEXT_TERM(term, setter) term,
#define DB_RATIONAL_TERM(term, setter) term,
#define DB_LONG_TERM(term, setter) term,
#include "drvcore/tagdatabase.def"
  };
  for (const char* term : terms) EXPECT_NE(h.KeyOf(term), -1) << term;

  // Rows read by hand from the tables, and the fallbacks.
  const std::tuple<DatabaseSetter, const char*, int32_t> rows[] = {
      {&DatabaseHandler::SetLong_Binarization, "qelvanting", -2},
      {&DatabaseHandler::SetLong_Binarization, "qelvantingbasic", -1},
      {&DatabaseHandler::SetLong_DFAction, "interactiveholdpaperatexit", 8},
      {&DatabaseHandler::SetLong_JpegQuantization, "superior", 3},
      {&DatabaseHandler::SetLong_DetectPageType, "high", -3},
      {&DatabaseHandler::SetLong_StampOrientation, "0_degrees", 1},
      {&DatabaseHandler::SetLong_TogglePatch, "bothsides", 3},
      {&DatabaseHandler::SetLong_Compression, "none", 1},
      {&DatabaseHandler::SetLong_Compression, "12abc", 12},
      {&DatabaseHandler::SetLong_Cropping, "  -3", -3},
      {&DatabaseHandler::SetLong_ScanType, "twosided", 4},
      {&DatabaseHandler::SetLong_ScanType, "onesidedrear", 6},
      {&DatabaseHandler::SetLong_ScanType, "flatbed", 0},
  };
  // Where no keyword matches, these setters read a leading number: "12abc" gives 12, and "  -3"
  // skips the blanks and gives -3. The same keyword may mean different numbers in different
  // setters, so the setter is part of each row.
  for (const auto& [setter, text, value] : rows) {
    SCOPED_TRACE(text);
    d.m_StampTextColor = 77;
    setter(&d, &h, &item, text);
    EXPECT_EQ(d.m_StampTextColor.GetValue(), value);
  }
  // The document handling falls back to the tag's default.
  d.SetCapability(SDKCap::kAdfHandlingStackingBest, true);
  d.SetCapability(SDKCap::kAdfHandlingSpecial, true);
  ElementData handling = Item(d.m_DocumentHandling);
  // Starts at a value other than the 3 expected, so that the write is seen. The two capabilities
  // above are switched on first, so that the special handling is on offer.
  d.m_DocumentHandling = 2;
  DatabaseHandler::SetLong_DocumentHandling(&d, &h, &handling, "special");
  EXPECT_EQ(d.m_DocumentHandling.GetValue(), 3);
  // Unlike the rows above, a number is not read from the text here: "7" is no keyword of this
  // setter, so the tag's default is written and not 7.
  DatabaseHandler::SetLong_DocumentHandling(&d, &h, &handling, "7");
  EXPECT_EQ(d.m_DocumentHandling.GetValue(), d.m_DocumentHandling.GetLongDefault(0));
}

TEST_F(SetupDialogTest, NumbersOnOffTextsColoursAndResolutions) {
  SDK_DRIVERC& d = Simulated();
  DatabaseHandler h(&d, nullptr);
  SDKBypassScopeC bypass(&d);
  ElementData item = Item(d.m_StampTextColor);
  // On, off, true and false count only as whole words: "e" and "ru" are parts of such words and
  // "onoffx" begins with one, yet all three give 0. Otherwise the leading number counts, so "-8x"
  // gives -8. The empty text gives 1, that is, on.
  const std::pair<const char*, int32_t> generic[] = {{"12", 12}, {"e", 0},  {"true", 1},  {"false", 0},
                                                     {"on", 1},  {"off", 0}, {"", 1},      {"-8x", -8},
                                                     {"x", 0},   {"ru", 0}, {"onoffx", 0}};
  for (const auto& [text, value] : generic) {
    SCOPED_TRACE(text);
    d.m_StampTextColor = 77;
    DatabaseHandler::SetLong_Generic(&d, &h, &item, text);
    EXPECT_EQ(d.m_StampTextColor.GetValue(), value);
  }
  ElementData colour = Item(d.m_StampBorderColor);
  // The three spellings must agree: the 0x in front is optional, leading blanks are skipped, both
  // cases of letters count, and reading stops at the first character that is no hex digit, here
  // "z".
  for (const char* text : {"FF8000", "0xFF8000", " ff8000zz"}) {
    SCOPED_TRACE(text);
    d.m_StampBorderColor = 0;
    DatabaseHandler::SetLong_StampColor(&d, &h, &colour, text);
    EXPECT_EQ(d.m_StampBorderColor.GetValue(), 0xFF8000);
  }
  // Resolutions are kept per window, so the window is fixed at 1 before the setter runs and
  // Cell(1) is read back afterwards.
  d.m_Window = 1;
  ElementData resolution = Item(d.m_XResolution);
  const std::pair<const char*, int32_t> dpi[] = {{"240_dpi", 240}, {"250_dpi", 250}, {"600_dpi", 600},
                                                 {"75_dpi", 75}};
  for (const auto& [text, value] : dpi) {
    SCOPED_TRACE(text);
    // The number ends at the underscore, so "240_dpi" is read as 240 and stored as the rational
    // 240/1.
    DatabaseHandler::SetRational_Resolution(&d, &h, &resolution, text);
    EXPECT_EQ(RatText(d.m_XResolution.Cell(1).GetRationalAt(0)), RatText(SDKRatC(value, 1)));
  }
  EXPECT_EQ(DatabaseHandler::DecimalNumber("  +42 dpi"), 42);
  // 99999999999 does not fit into 32 bits, and the result stops at the largest int32_t,
  // 2147483647, instead of wrapping round.
  EXPECT_EQ(DatabaseHandler::DecimalNumber("99999999999"), INT32_MAX);
  // A text without a single hex digit gives 0, which cannot be told from a real 0.
  EXPECT_EQ(DatabaseHandler::HexNumber("zz"), 0);
}

TEST_F(SetupDialogTest, PaperSourceFontsBarcodesAndCharacterSets) {
  SDK_DRIVERC& d = Simulated();
  DatabaseHandler h(&d, nullptr);
  SDKBypassScopeC bypass(&d);
  OfferAllScanTypes(d);
  OfferEveryElevator(d);
  ElementData pages = Item(d.m_MaxPages);
  // Starts at 4 so that a change can be seen: elevator250 must leave the scan type alone, while
  // elevator500flatbed sets both the pages and, with 0, the scan type. Both setups above must come
  // first so that these values are on offer.
  d.m_ScanType = 4;
  DatabaseHandler::SetLong_MaxPages(&d, &h, &pages, "elevator250");
  EXPECT_EQ(d.m_MaxPages.GetValue(), 250);
  EXPECT_EQ(d.m_ScanType.GetValue(), 4);
  DatabaseHandler::SetLong_MaxPages(&d, &h, &pages, "elevator500flatbed");
  EXPECT_EQ(d.m_MaxPages.GetValue(), 500);
  EXPECT_EQ(d.m_ScanType.GetValue(), 0);
  DatabaseHandler::SetLong_MaxPages(&d, &h, &pages, "adf");
  EXPECT_EQ(d.m_MaxPages.GetValue(), 0);

  // Called directly, the font setter writes the font and the orientation
  // (the scanner prints the normal and the extra-bold fonts).
  d._capabilitydata[9] |= 0x901;
  // Font and orientation both start away from the expected result, because the single keyword
  // largecomic180 has to change the two tags in one call.
  d.m_ImprinterFont = "Normal";
  d.m_ImprinterOrientation = 1;
  ElementData font = Item(d.m_ImprinterFont);
  DatabaseHandler::SetLong_ImprinterFont(&d, &h, &font, "largecomic180");
  EXPECT_STREQ(d.m_ImprinterFont.GetAscii(), "Bold");
  EXPECT_EQ(d.m_ImprinterOrientation.GetValue(), 4);
  DatabaseHandler::SetLong_ImprinterFont(&d, &h, &font, "hugecomic");
  EXPECT_STREQ(d.m_ImprinterFont.GetAscii(), "Bold") << "an unknown font changes nothing";

  // The bar-code list keeps its patch code; the named symbologies are on.
  // The reply is applied under the bypass flag: the on/off tags store their
  // values and leave the list, and read 1 while the flag is raised.
  d.m_BarCodeType.SetLength(5);
  const int32_t list[] = {15, 24, 3, 40, 1};
  // The patch code, 24, stands second among other codes, so the test shows that it is picked out
  // by its value and not by its place.
  for (int32_t i = 0; i < 5; ++i) d.m_BarCodeType.SetLong(i, list[i]);
  d.m_Barcode39 = 0;
  d.m_BarcodeQR = 0;
  d.m_Barcode128 = 0;
  // The scope is ended so that the parse runs with its own flag, and a new one is opened
  // afterwards for reading the tags back.
  bypass.Restore();
  ApplyDatabase(d, "<d i=\"barcodetype\"><fb00><v>code3of9</v><v>qrcode</v><v>mystery</v></fb00></d>", nullptr);
  SDKBypassScopeC again(&d);
  // The qualified call goes past the tag's own GetLong to the base class and so reads the stored
  // number. GetValue would not do: Barcode128 answers 1 through it while the flag is raised,
  // although 0 is stored.
  EXPECT_EQ(d.m_Barcode39.SDKTagLongC::GetLong(0), 1);
  EXPECT_EQ(d.m_BarcodeQR.SDKTagLongC::GetLong(0), 1);
  EXPECT_EQ(d.m_Barcode128.SDKTagLongC::GetLong(0), 0);
  EXPECT_EQ(d.m_Barcode128.GetValue(), 1);
  ASSERT_EQ(d.m_BarCodeType.GetLength(), 5);
  // The list {15, 24, 3, 40, 1} becomes {24, 0, 0, 0, 0}: the patch code moves to the front, the
  // other places are cleared, and the length stays 5. The unknown name mystery adds nothing.
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(d.m_BarCodeType.GetLong(i), i == 0 ? 24 : 0) << i;

  // Decision: the character sets of all cameras become CharacterSet's mask.
  // CharacterSet applies on a scanner with orientation character sets while
  // the image rotates automatically by an angle of 1 to 4.
  d._capabilitydata[SDKCap::kCharsetWord] |= SDKCap::kCharsetMask;
  d.SetCapability(SDKCap::kImageRotateOrthogonalAuto, true);
  d.m_AutoRotation = 1;
  d.m_AutoRotationAngle = 1;
  again.Restore();
  ApplyDatabase(d,
                "<d i=\"imagerotateorthogonalcharset\"><rb00><v>latin</v></rb00>"
                "<fb00><v>numbers</v><v>korean</v><v>greek</v></fb00></d>",
                nullptr);
  // 11 is 8 + 2 + 1, the bits collected from both cameras. If each camera replaced the value of
  // the one before, rb00, applied last, would leave only the bit of latin.
  EXPECT_EQ(d.m_CharacterSet.GetValue(), 11);
}

TEST_F(SetupDialogTest, TheDocumentTypeTakesTheTextOfItsChoice) {
  SDK_DRIVERC& d = Simulated();
  // The tag offers a document type only if the scanner has the capability for it, so all three are
  // switched on before the texts are tried.
  for (SDKCapBitC cap : {SDKCap::kDocumentTypeText, SDKCap::kDocumentTypeTextWithPhoto, SDKCap::kDocumentTypePhoto})
    d.SetCapability(cap, true);
  DatabaseHandler h(&d, nullptr);
  SDKBypassScopeC bypass(&d);
  ElementData item = Item(d.m_ColorTable);
  const std::pair<const char*, const char*> types[] = {{"text", "Text"},
                                                       {"textwithgraphics", "Text with Graphics"},
                                                       {"textwithphoto", "Text with Photographs"},
                                                       {"photo", "Photograph"}};
  for (const auto& [keyword, text] : types) {
    SCOPED_TRACE(keyword);
    d.m_ColorTable = "x";
    // The keyword is first turned into a number and the number into the text of the matching
    // choice, so the wording comes from the tag's own list of choices: "photo" ends as
    // "Photograph".
    DatabaseHandler::SetText_ColorTable(&d, &h, &item, keyword);
    EXPECT_STREQ(d.m_ColorTable.GetAscii(), text);
  }
  // Another text sets the empty text, as does a value without a choice.
  d.m_ColorTable = "";
  // The comparison is with what the tag answers after it was given the empty text, not with ""
  // itself, so the test holds even if the tag changes that text on the way in.
  const std::string empty = d.m_ColorTable.GetAscii();
  d.m_ColorTable = "Photograph";
  DatabaseHandler::SetText_ColorTable(&d, &h, &item, "drawing");
  EXPECT_EQ(d.m_ColorTable.GetAscii(), empty);
  // Taking the capability away removes choice 3 from the list. The keyword "photo" is still known,
  // but its number no longer has a text; ChoiceTextOfValue then answers false, while choice 2 is
  // still found.
  d.SetCapability(SDKCap::kDocumentTypePhoto, false);
  d.m_ColorTable = "Text";
  DatabaseHandler::SetText_ColorTable(&d, &h, &item, "photo");
  EXPECT_EQ(d.m_ColorTable.GetAscii(), empty);
  std::string text;
  EXPECT_FALSE(DatabaseHandler::ChoiceTextOfValue(&d.m_ColorTable, 3, text));
  EXPECT_TRUE(DatabaseHandler::ChoiceTextOfValue(&d.m_ColorTable, 2, text));
  EXPECT_EQ(text, "Text with Photographs");
}

// --- The window configuration ------------------------------------------------------------------

const char kWindowItems[] =
    "<d i=\"windowtag\"><m><v>frontbitonal_00</v><v>frontcolor_00</v><v>rearbitonal_00</v>"
    "<v>rearcolor_00</v><v>bw</v><v>frontcolor_00</v></m></d>"
    "<d i=\"imageformat\"><fb00>bw</fb00><fc00>rgb_24</fc00><rb00>gray_8</rb00><rc00>jpeg</rc00></d>"
    "<d i=\"windowenabled\"><fb00>true</fb00><fc00>false</fc00><rb00>false</rb00><rc00>false</rc00></d>";

TEST_F(SetupDialogTest, TheWindowListGivesEachCameraItsWindow) {
  SDK_DRIVERC& d = Simulated();
  WindowConfigurationHandler windows(&d);
  // Windows are handed out in the order of the list: front cameras count 1, 2 and rear cameras -1,
  // -2. So frontbitonal_00 gets 1, frontcolor_00 gets 2, rearbitonal_00 gets -1 and rearcolor_00
  // gets -2. The last entry is a front camera again and gets 2, not 3.
  windows.Parse(DialogReply(kWindowItems).c_str());
  EXPECT_EQ(windows.GetWindow(kDbFrontBitonal), 1);
  EXPECT_EQ(windows.GetWindow(kDbFrontColor), 2) << "the third front camera got 2 again";
  EXPECT_EQ(windows.GetWindow(kDbRearBitonal), -1);
  EXPECT_EQ(windows.GetWindow(kDbRearColor), -2);
  // A key that belongs to no listed camera answers window 1, so a caller always gets a usable
  // window number.
  EXPECT_EQ(windows.GetWindow(42), 1);
  // The list keeps all six entries in place, including "bw", which names no camera, and the
  // repeated frontcolor_00.
  EXPECT_EQ(windows.GetCameraList().size(), 6u);
  // Formats land in each camera's window, listed and enabled or not.
  const std::tuple<int32_t, int32_t, int32_t> formats[] = {{1, 1, 1}, {2, 3, 8}, {-1, 1, 8}, {-2, 1, 1}};
  // The formats come out as samples and bits: "bw" is 1 x 1, "rgb_24" is 3 x 8 and "gray_8" is 1 x
  // 8. For "jpeg" the window holds 1 x 1, the same as for "bw".
  for (const auto& [window, samples, bits] : formats) {
    SCOPED_TRACE(window);
    EXPECT_EQ(d.m_SamplesPerPixel.Cell(window).GetLong(), samples);
    EXPECT_EQ(d.m_BitsPerSample.Cell(window).GetLong(), bits);
  }
  EXPECT_EQ(d.m_WindowCountFront.GetValue(), 1) << "only the enabled front camera counts";
  EXPECT_EQ(d.m_WindowCountBack.GetValue(), 1) << "no enabled rear camera counts 1";
  // Unlike DatabaseHandler, this handler does not put Window back, so code that runs after it must
  // not count on the earlier value.
  EXPECT_EQ(d.m_Window.GetValue(), 2) << "the window of the last camera listed";
}

TEST_F(SetupDialogTest, EnabledCamerasCountPerSide) {
  SDK_DRIVERC& d = Simulated();
  WindowConfigurationHandler windows(&d);
  // The rear colour camera is named before the rear bitonal one and so takes -1. The place in the
  // list decides, not the kind of camera.
  windows.Parse(DialogReply("<d i=\"windowtag\"><m><v>rearcolor_00</v><v>rearbitonal_00</v><v>frontcolor_00</v>"
                            "</m></d><d i=\"windowenabled\"><rc00>true</rc00><rb00>true</rb00><fc00>true</fc00></d>")
                    .c_str());
  EXPECT_EQ(windows.GetWindow(kDbRearColor), -1);
  EXPECT_EQ(windows.GetWindow(kDbRearBitonal), -2);
  EXPECT_EQ(windows.GetWindow(kDbFrontColor), 1);
  EXPECT_EQ(d.m_WindowCountFront.GetValue(), 1);
  // Both rear cameras are enabled, so the count is 2; the lower limit of 1 plays no part here.
  EXPECT_EQ(d.m_WindowCountBack.GetValue(), 2);
}

// A camera the window list does not name takes its values in window 1.
TEST_F(SetupDialogTest, AnUnlistedCameraIsAppliedInWindowOne) {
  SDK_DRIVERC& d = Simulated();
  WindowConfigurationHandler windows(&d);
  const std::string reply = DialogReply(
      "<d i=\"windowtag\"><m><v>frontbitonal_00</v></m></d>"
      "<d i=\"imageresolutionx\"><fb00>300_dpi</fb00><rc00>150_dpi</rc00></d>");
  // The order matters: the first parse learns the windows, and the second asks this handler for
  // them while it applies the tags. Both read the same reply.
  windows.Parse(reply.c_str());
  DatabaseHandler database(&d, &windows);
  database.Parse(reply.c_str());
  // fb00 has window 1 by the list and rc00 gets it as the answer for an unknown camera. Since fb00
  // comes first in key order, its 300 is overwritten by 150.
  EXPECT_EQ(RatText(d.m_XResolution.Cell(1).GetRationalAt(0)), RatText(SDKRatC(150, 1))) << "rc00 applied in window 1 after fb00";
}

// --- RunScannerDialog ------------------------------------------------------------------------------

// The stored reply of the test switch, in the common application-data folder.
void WriteStoredReply(const std::string& text) {
  char path[1024] = {};
  // The TRUE asks for the folder to be created if it does not exist yet.
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_COMMON_APPDATA, TRUE));
  const std::filesystem::path folder = std::filesystem::path(path) / "QORB Drivers" / "drvbase" / "Logs";
  std::filesystem::create_directories(folder);
  // The stream is a temporary and is closed at the end of the statement, so the file is complete
  // before the dialog reads it. Binary mode keeps the line ends as given.
  std::ofstream(folder / "uidialog.xml", std::ios::binary) << text;
}

TEST_F(SetupDialogTest, TheTestSwitchReadsTheStoredReply) {
  SDK_DRIVERC& d = Simulated();
  // The reply enables one front camera, so the 2 must survive switch 2 and become 1 under switch
  // 3.
  d.m_WindowCountFront = 2;
  d.m_Window = 1;
  SDKBypassScopeC bypass(&d);
  d.m_XResolution = SDKRatC(200, 1);
  bypass.Restore();
  WriteStoredReply(DialogReply(std::string(kWindowItems) + "<d i=\"imageresolutionx\"><rb00>300_dpi</rb00></d>"));
  // Switch 2: only the tag database, every camera in window 1.
  SDKWriteSettingString("Simulate", SDK_DRIVERC::ModuleKey("uidialogtest"), "2");
  // Settings are answered from a cache, so a value just written counts only after the cache is
  // dropped.
  SDKResetSettingsCache();
  win32::resetMessageBoxes();
  TraceFile trace;
  EXPECT_EQ(d.RunScannerDialog(nullptr, 0), 0);
  EXPECT_EQ(d.m_WindowCountFront.GetValue(), 2) << "no window configuration";
  // The 300 belongs to rb00, a rear camera, but without a window configuration it ends up in
  // window 1 and replaces the 200 set above.
  EXPECT_EQ(RatText(d.m_XResolution.Cell(1).GetRationalAt(0)), RatText(SDKRatC(300, 1)));
  EXPECT_TRUE(Tasks(trace.text()).empty()) << "nothing is sent";
  EXPECT_TRUE(win32::messageBoxTranscript().empty());
  // Switch 3: both.
  SDKWriteSettingString("Simulate", SDK_DRIVERC::ModuleKey("uidialogtest"), "3");
  SDKResetSettingsCache();
  EXPECT_EQ(d.RunScannerDialog(nullptr, 0), 0);
  EXPECT_EQ(d.m_WindowCountFront.GetValue(), 1);
  // Now the window list has been read as well, so the same value goes to window -1.
  EXPECT_EQ(RatText(d.m_XResolution.Cell(-1).GetRationalAt(0)), RatText(SDKRatC(300, 1)));
  // Puts the switch back to 0 and drops the cache, so that a later read of the setting does not
  // find 3.
  SDKWriteSettingString("Simulate", SDK_DRIVERC::ModuleKey("uidialogtest"), "0");
  SDKResetSettingsCache();
}

TEST_F(SetupDialogTest, TheSimulatedDeviceOnlyShowsAMessageBox) {
  SDK_DRIVERC& d = Simulated();
  // Clears the boxes recorded so far, so that the count of one below covers this call alone.
  win32::resetMessageBoxes();
  TraceFile trace;
  const int32_t front = d.m_WindowCountFront.GetValue();
  // The call answers 0 although no dialog was shown, so the return value does not tell a caller
  // whether the user could change anything.
  EXPECT_EQ(d.RunScannerDialog(nullptr, 0), 0);
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Simulation Mode");
  EXPECT_EQ(boxes[0].text, "The Driver Extension Manager user interface cannot be displayed in simultation mode.");
  EXPECT_EQ(boxes[0].type, MB_OKCANCEL);
  EXPECT_TRUE(Tasks(trace.text()).empty());
  EXPECT_EQ(d.m_WindowCountFront.GetValue(), front);
}

TEST_F(SetupDialogTest, TheScannersReplySetsTheWindowsAndTags) {
  SDK_DRIVERC& d = Scanner();
  d.m_WindowCountFront = 2;
  d.m_WindowCountBack = 2;
  SDKBypassScopeC bypass(&d);
  // Both windows start with values the reply must change: 3 x 8 samples and bits become 1 x 1, and
  // compression 6 becomes 4. Values left alone by the exchange would fail the checks at the end.
  for (int32_t w : {1, -1}) {
    d.m_Window = w;
    d.m_Compression = 6;
    d.m_SamplesPerPixel = 3;
    d.m_BitsPerSample = 8;
  }
  // Starts at a window other than the -1 expected at the end, where the window configuration
  // leaves it.
  d.m_Window = 2;
  bypass.Restore();
  TraceFile trace;
  EXPECT_EQ(d.RunScannerDialog(nullptr, 0), 0);
  const std::string request = TaskText(trace.text(), "uidialog");
  ASSERT_FALSE(request.empty()) << trace.text();
  EXPECT_NE(request.find("<uimode>setupservice</uimode>"), std::string::npos) << request;
  EXPECT_NE(request.find("<modal>true</modal>"), std::string::npos) << request;
  // The null parent passed in is still sent, as sixteen zeros; the element is not dropped.
  EXPECT_NE(request.find("<parenthandle>0000000000000000</parenthandle>"), std::string::npos) << request;
  EXPECT_NE(request.find("<database"), std::string::npos) << request;
  // S1's T6100 lists its front and rear bitonal cameras, both enabled, "bw".
  EXPECT_EQ(d.m_WindowCountFront.GetValue(), 1);
  EXPECT_EQ(d.m_WindowCountBack.GetValue(), 1);
  // The tags are read back with the flag raised again, as the parse has lowered it by now.
  SDKBypassScopeC read(&d);
  for (int32_t w : {1, -1}) {
    SCOPED_TRACE(w);
    EXPECT_EQ(d.m_SamplesPerPixel.Cell(w).GetLong(), 1);
    EXPECT_EQ(d.m_BitsPerSample.Cell(w).GetLong(), 1);
    EXPECT_EQ(d.m_Compression.Cell(w).GetLong(), 4);
    EXPECT_EQ(RatText(d.m_XResolution.Cell(w).GetRationalAt(0)), RatText(SDKRatC(200, 1)));
  }
  EXPECT_EQ(d.m_Window.GetValue(), -1) << "the window of the last camera listed";
}

TEST_F(SetupDialogTest, TheParentHandleSetting) {
  SDK_DRIVERC& d = Scanner();
  // A real window is needed so that its handle is not null. It is created without WS_VISIBLE and
  // never appears.
  HWND caller = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(caller, nullptr);
  auto hex = [](HWND w) {
    char text[17];
    // Sixteen hex digits are written, but only from the low 32 bits of the handle, so the first
    // eight are zeros. The buffer has one more place for the terminating zero.
    std::snprintf(text, sizeof text, "%016x", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w)));
    return "<parenthandle>" + std::string(text) + "</parenthandle>";
  };
  // The setting chooses the parent sent to the scanner: 0 sends no element at all, 1 the caller's
  // window, 3 a null handle, and 5 and 7 the desktop window.
  const std::pair<const char*, std::string> cases[] = {
      {"0", ""}, {"1", hex(caller)}, {"3", hex(nullptr)}, {"5", hex(GetDesktopWindow())}, {"7", hex(GetDesktopWindow())}};
  for (const auto& [setting, expected] : cases) {
    SCOPED_TRACE(setting);
    SDKWriteSettingString("drvcore", "uidialog.parenthandle", setting);
    // The modal setting is written in each round as well, so that the request shows false here,
    // where the exchange in the test before shows true.
    SDKWriteSettingString("drvcore", "uidialog.modal", "0");
    SDKResetSettingsCache();
    TraceFile trace;
    d.RunScannerDialog(caller, 0);
    const std::string request = TaskText(trace.text(), "uidialog");
    ASSERT_FALSE(request.empty());
    EXPECT_NE(request.find("<modal>false</modal>"), std::string::npos) << request;
    // An empty expectation stands for a missing element, so the name itself must not occur.
    // Searching for the empty text would succeed in any request.
    if (expected.empty())
      EXPECT_EQ(request.find("parenthandle"), std::string::npos) << request;
    else
      EXPECT_NE(request.find(expected), std::string::npos) << request;
  }
  DestroyWindow(caller);
}

TEST_F(SetupDialogTest, AFailedExchangeAnswersZeroAndKeepsTheTags) {
  SDK_DRIVERC& d = Scanner();
  d.m_WindowCountFront = 2;
  ASSERT_EQ(Control("fault = fail uidialog 1"), "ok");
  TraceFile trace;
  // A failed exchange answers 0 just like a good one, so a caller cannot tell them apart by the
  // return value.
  EXPECT_EQ(d.RunScannerDialog(nullptr, 0), 0);
  // The request went out exactly once: the failure is not answered by another attempt.
  EXPECT_EQ(CountTasks(trace.text(), "uidialog"), 1u);
  EXPECT_EQ(d.m_WindowCountFront.GetValue(), 2);
}

}  // namespace
