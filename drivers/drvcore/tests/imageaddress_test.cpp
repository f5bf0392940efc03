// The image address and document indexing on S1 as a T6310: the set-up the
// batch start sends (read from the XML-stream trace), the reset of the
// per-field tags, the read-back at the end of a stack and the reply handler
// it uses.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "drvcore/replies.h"
#include "jobfixture.h"

namespace {

// Fixture for the tests on the installed scanner S1. The usual order is Ready, then Format, then
// RunSetup, then Sent: RunSetup stores the trace text in text_ and Sent parses whatever text_
// holds at that moment. A later RunSetup replaces the text, so the result of Sent has to be taken
// before the next run if both are to be compared.
class ImageAddressTest : public T6310JobTest {
 protected:
  // The checks are EXPECTs because an ASSERT returns without a value and so cannot stand in a
  // method that returns a reference. If a check fails the failure is recorded and the test goes on
  // with the driver.
  SDK_DRIVERC& Ready() {
    SDK_DRIVERC& d = T6310();
    EXPECT_TRUE(d.SupportsImageAddress()) << "S1's T6310 reports the image address";
    EXPECT_TRUE(d.SupportsDocumentIndexing());
    return d;
  }
  // The address format with the counters' widths and starting values
  // (levels 1, 2, 3), widths before values: a value's range follows its
  // width. The dialog's format is the same (the widths' largest values are
  // those of the preset it is).
  static void Format(SDK_DRIVERC& d, const char* format, std::vector<int32_t> widths, std::vector<int32_t> values) {
    // Mode 4 makes the set-up send an image address. The indexing tests further down use 1 to 3
    // for document indexing and 0 for neither.
    d.m_IAEnable = 4;
    d.m_UIAFormat = format;
    d.m_IAFormat = format;
    d.m_IACounterWidth1 = widths[0];
    d.m_IACounterWidth2 = widths[1];
    d.m_IACounterWidth3 = widths[2];
    d.m_IACounterLevel1 = values[0];
    d.m_IACounterLevel2 = values[1];
    d.m_IACounterLevel3 = values[2];
    // Reading the tags back shows that the driver took the values and did not adjust or refuse
    // them. A failed ASSERT leaves this helper but not the test that called it, so the test
    // continues with the failure recorded.
    ASSERT_STREQ(d.m_IAFormat.GetValue(), format);
    ASSERT_EQ(d.m_IACounterWidth1.GetValue(), widths[0]);
    ASSERT_EQ(d.m_IACounterWidth2.GetValue(), widths[1]);
    ASSERT_EQ(d.m_IACounterWidth3.GetValue(), widths[2]);
    // A level without width has no value of its own.
    if (widths[0]) {
      ASSERT_EQ(d.m_IACounterLevel1.GetValue(), values[0]);
    }
    if (widths[1]) {
      ASSERT_EQ(d.m_IACounterLevel2.GetValue(), values[1]);
    }
    // The third level is compared only when the second has a width too. With widths 4, 3, 6 the
    // value of level 3 must read back as given; with 5, 0, 0 it is not looked at.
    if (widths[1] && widths[2]) {
      ASSERT_EQ(d.m_IACounterLevel3.GetValue(), values[2]);
    }
  }
  // Runs the set-up: its error (0 for none); the trace's text in text_.
  int32_t RunSetup() {
    TraceFile trace;
    int32_t error = 0;
    // The set-up reports an error by throwing its number. It is caught here, not in the tests, so
    // that text_ is filled after a failure as well: the failure tests need to see what had gone
    // out before the error.
    try {
      driver_->SendImageAddressSetup(0);
    } catch (int32_t e) {
      error = e;
    }
    text_ = trace.text();
    return error;
  }
  Sets Sent() const { return SetsOf(text_); }
  std::string text_;
};

// --- The format text ------------------------------------------------------------------

TEST_F(ImageAddressTest, FormatsTurnIntoTemplatesAndAStartingAddress) {
  SDK_DRIVERC& d = Ready();
  // One format with its counters and the sets expected from it. Widths and values are listed level
  // 1 first, while the format text usually names the highest level first, so values 4, 5, 6 appear
  // in the starting address as 6.5.4.
  struct Case {
    const char* format;
    std::vector<int32_t> widths, values;  // levels 1, 2, 3
    int32_t error;
    const char *a, *b, *c, *dd, *starting;  // "-": not sent
  };
  // Field A gets one F for each fixed character, and the fields after it take the format's tokens
  // in order, with the level's digit repeated to the level's width. "Address" gives seven Fs, and
  // "%3L" with width 6 gives 333333. The third row has 9 fixed characters and 7 + 6 + 6 counter
  // positions, which is 28, one more than the 27 allowed, hence -4710. "ABC" has no token, so its
  // counters are left out although they have widths.
  const Case cases[] = {
      {"Address%3L%2L%1L", {6, 6, 6}, {1, 1, 1}, 0, "FFFFFFF", "333333", "222222", "111111", "Address.1.1.1"},
      // Eight fixed characters and 18 counter positions: 26 of 27.
      {"ABCDEFGH%3L%2L%1L", {6, 6, 6}, {4, 5, 6}, 0, "FFFFFFFF", "333333", "222222", "111111", "ABCDEFGH.6.5.4"},
      {"ABCDEFGHI%3L%2L%1L", {7, 6, 6}, {1, 1, 1}, -4710, "-", "-", "-", "-", "-"},
      // A counter alone: field A is one position.
      {"%1L", {5, 0, 0}, {7, 0, 0}, 0, "F", "11111", "-", "-", ".7"},
      {"ABC", {6, 6, 6}, {1, 1, 1}, 0, "FFF", "-", "-", "-", "ABC"},
      // Top level 2 with three tokens: levels 2 and 1, no field D.
      {"X%2L%1L%1L", {4, 3, 6}, {9, 8, 1}, 0, "F", "222", "1111", "-", "X.8.9"},
      // Level 3 needs two tokens; a digit after '%'; at most three tokens;
      // a level that does not fit 32 bits.
      {"X%3L", {6, 6, 6}, {1, 1, 1}, -4708, "-", "-", "-", "-", "-"},
      {"X%L3%2L", {6, 6, 6}, {1, 1, 1}, -4708, "-", "-", "-", "-", "-"},
      {"X%3L%2L%1L%1L", {6, 6, 6}, {1, 1, 1}, -4708, "-", "-", "-", "-", "-"},
      {"X%123456789012L%1L", {6, 6, 6}, {1, 1, 1}, -4708, "-", "-", "-", "-", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Format(d, c.format, c.widths, c.values);
    // Both bytes start at the opposite of what is expected, 0 and 1, so the checks after the run
    // can pass only if the set-up wrote them. Without this the second case would simply find the
    // values of the first.
    d.m_bImageAddressMode = 0;
    d.m_bIndexingMode = 1;
    EXPECT_EQ(RunSetup(), c.error);
    EXPECT_EQ(d.m_bImageAddressMode, 1) << "set also when the format fails";
    EXPECT_EQ(d.m_bIndexingMode, 0);
    if (c.error != 0) {
      EXPECT_TRUE(Tasks(text_).empty()) << "nothing is sent before a format error";
      continue;
    }
    const Sets sets = Sent();
    EXPECT_EQ(Value(sets, "iatemplate"), "none");
    EXPECT_EQ(Value(sets, "indexingformat"), "imageaddress");
    EXPECT_EQ(Value(sets, "iatemplatea"), c.a);
    EXPECT_EQ(Value(sets, "iatemplateb"), c.b);
    EXPECT_EQ(Value(sets, "iatemplatec"), c.c);
    EXPECT_EQ(Value(sets, "iatemplated"), c.dd);
    EXPECT_EQ(Value(sets, "iastarting"), c.starting);
    // Declared, never filled.
    EXPECT_EQ(Value(sets, "patchenabled"), "-");
    EXPECT_EQ(Value(sets, "patchtogglemode"), "-");
  }
}

TEST_F(ImageAddressTest, LevelsToFollowAndPadding) {
  SDK_DRIVERC& d = Ready();
  // The format uses all three levels, so that levels 1, 2 and 3 are all valid choices to follow. A
  // level that the format leaves out would read back as 1.
  Format(d, "A%3L%2L%1L", {2, 2, 2}, {1, 1, 1});
  for (const auto& [display, padding] : std::vector<std::pair<int32_t, std::string>>{
           {1, "displayleadingzeros"}, {2, "compressleadingzeros"}, {0, "suppressleadingzeros"}}) {
    d.m_IADisplayFormat = display;
    // Levels 1, 2 and 3 follow 2, 3 and 1. Since the three values differ and none is the level's
    // own number, two exchanged fields, or a field sent with its own level, would fail the checks.
    d.m_IALevelToFollow1 = 2;
    d.m_IALevelToFollow2 = 3;
    d.m_IALevelToFollow3 = 1;
    ASSERT_EQ(d.m_IALevelToFollow2.GetValue(), 3);
    ASSERT_EQ(RunSetup(), 0);
    const Sets sets = Sent();
    EXPECT_EQ(Value(sets, "iapadding"), padding);
    EXPECT_EQ(Value(sets, "ialeveltofollow1"), "level2");
    EXPECT_EQ(Value(sets, "ialeveltofollow2"), "level3");
    EXPECT_EQ(Value(sets, "ialeveltofollow3"), "level1");
  }
}

// --- Check digit, batch coding, patches ------------------------------------------------

TEST_F(ImageAddressTest, CheckDigitOnlyWithItsFeatureBit) {
  SDK_DRIVERC& d = Ready();
  Format(d, "A%1L", {3, 0, 0}, {1, 0, 0});
  // The check digit depends on two things: the capability decides whether the set is sent, and the
  // tag decides between "true" and "false". The test confirms that the capability is on before it
  // varies the tag.
  ASSERT_TRUE(d.HasCapability(SDKCap::kIaCheckDigit));
  d.m_IACheckDigit = 1;
  ASSERT_EQ(RunSetup(), 0);
  EXPECT_EQ(Value(Sent(), "iacheckdigit"), "true");
  d.m_IACheckDigit = 0;
  ASSERT_EQ(RunSetup(), 0);
  EXPECT_EQ(Value(Sent(), "iacheckdigit"), "false");
  // With the capability off, the set is left out, which differs from sending "false" as in the run
  // before. The starting address is checked to show that the rest of the request does not depend
  // on this bit.
  d.SetCapability(SDKCap::kIaCheckDigit, false);
  ASSERT_EQ(RunSetup(), 0);
  EXPECT_EQ(Value(Sent(), "iacheckdigit"), "-");
  EXPECT_EQ(Value(Sent(), "iastarting"), "A.1") << "the rest goes all the same";
}

TEST_F(ImageAddressTest, BatchCoding) {
  SDK_DRIVERC& d = Ready();
  Format(d, "A%3L%2L%1L", {3, 3, 3}, {1, 1, 1});
  // The levels the format uses, which the batch levels offer.
  d.m_IAFormat.m_bLevel1Used = true;
  d.m_IAFormat.m_bLevel2Used = true;
  d.m_IAFormat.m_bLevel3Used = true;
  struct Case {
    // The tags hold numbers and the scanner gets keywords. Levels 1 to 3 become level1 to level3;
    // a start of 0 is "none" and otherwise names a level; the end codes 0, 1, 2 and 3 become
    // "none", "stopfeeder", "newbatch" and "endofjob".
    int32_t count, level, start, end;
    const char *sentCount, *sentLevel, *sentStart, *sentEnd;
  };
  // The scanner's count is one byte: 300 goes out as 44.
  const Case cases[] = {
      {300, 2, 3, 1, "44", "level2", "level3", "stopfeeder"},
      {12, 1, 0, 2, "12", "level1", "none", "newbatch"},
      {256, 2, 1, 3, "0", "level2", "level1", "endofjob"},
      {255, 3, 2, 0, "255", "level3", "level2", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // The counts lie around the limit of one byte: 255 is the largest that goes out unchanged, 256
    // wraps to 0, and 300 leaves 300 - 256 = 44. The tag itself keeps the full number, which the
    // ASSERT on the count confirms before the run.
    d.m_QorbBatchCount = c.count;
    d.m_BatchCodeLevel = c.level;
    d.m_BatchCodeAtStart = c.start;
    d.m_BatchCodeAtEnd = c.end;
    ASSERT_EQ(d.m_BatchCodeAtStart.GetValue(), c.start);
    ASSERT_EQ(d.m_BatchCodeAtEnd.GetValue(), c.end);
    // The test has not switched batch coding on itself. It makes sure here that the switch is on,
    // because the five batch sets checked below are left out when it is 0.
    ASSERT_NE(d.m_BatchCodeEnable.GetValue(), 0);
    ASSERT_EQ(d.m_QorbBatchCount.GetValue(), c.count);
    ASSERT_EQ(RunSetup(), 0);
    const Sets sets = Sent();
    EXPECT_EQ(Value(sets, "batchcountenabled"), "true");
    EXPECT_EQ(Value(sets, "batchcount"), c.sentCount);
    EXPECT_EQ(Value(sets, "batchlevel"), c.sentLevel);
    EXPECT_EQ(Value(sets, "batchstartfunction"), c.sentStart);
    EXPECT_EQ(Value(sets, "batchendfunction"), c.sentEnd);
  }
  // The switch is the one thing the test changes after the last case, so the missing sets are its
  // doing. They are left out altogether; not even "batchcountenabled" is sent as "false".
  d.m_BatchCodeEnable = 0;
  ASSERT_EQ(RunSetup(), 0);
  const Sets sets = Sent();
  for (const char* id : {"batchcountenabled", "batchcount", "batchlevel", "batchstartfunction", "batchendfunction"})
    EXPECT_EQ(Value(sets, id), "-") << id;
}

TEST_F(ImageAddressTest, PatchReadersTypesAndTransfer) {
  SDK_DRIVERC& d = Ready();
  // Readers: the patch-heads request switches every reader on, then the
  // address's own request switches off those whose bit is clear.
  Format(d, "A%3L%2L%1L", {2, 2, 2}, {1, 1, 1});
  // 5 is binary 0101, so the bits of readers 1 and 3 are set and those of readers 2 and 4 are
  // clear. The address request must therefore send "false" for heads 2 and 4 and not mention heads
  // 1 and 3, which are already on.
  d.m_PatchReader = 5;
  ASSERT_EQ(RunSetup(), 0);
  const std::vector<std::string> tasks = Tasks(text_);
  ASSERT_GE(tasks.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(tasks.begin(), tasks.begin() + 4),
            (std::vector<std::string>{"set.patchhead1", "set.patchhead2", "set.patchhead3", "set.patchhead4"}));
  Sets sets = Sent();
  ASSERT_GE(sets.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sets[i].second, "true") << i;
  // Both requests use the same patch-head ids. The first four sets belong to the patch-heads
  // request and are cut off here, so that a lookup by id finds what the address request sent.
  const Sets address(sets.begin() + 4, sets.end());
  EXPECT_EQ(Value(address, "patchhead1"), "-");
  EXPECT_EQ(Value(address, "patchhead2"), "false");
  EXPECT_EQ(Value(address, "patchhead3"), "-");
  EXPECT_EQ(Value(address, "patchhead4"), "false");

  // Types 2 and 3 only with a counter of their level; the transfer patch
  // likewise.
  struct Case {
    // The widths decide which levels exist, and a patch type or transfer for a level that does not
    // exist goes out as "false". In the third case level 3 has width 0, so type 3 and the transfer
    // to level 3 are both refused, while type 2 still goes through.
    int32_t width2, width3, transfer;
    const char *type2, *type3, *sentTransfer;
  };
  const Case cases[] = {
      {2, 2, 2, "true", "true", "treataslevel2"},
      {2, 2, 3, "true", "true", "treataslevel3"},
      {2, 0, 3, "true", "false", "false"},
      {0, 0, 2, "false", "false", "false"},
      {2, 2, 0, "true", "true", "false"},
  };
  // 15 sets the bits of all four readers, so what follows varies with the patch codes and the
  // counters and not with the choice of readers.
  d.m_PatchReader = 15;
  for (int32_t code : {1, 2, 3, 4, 6}) {
    SCOPED_TRACE(code);
    // Codes 2 and 3 switch on both types at once, so a single run shows which of the two its
    // counters let through. The codes 1, 4 and 6 do not depend on levels 2 and 3 and must come out
    // the same for all five cases.
    d.m_PatchCode1 = code == 1;
    d.m_PatchCode2 = code == 2 || code == 3;
    d.m_PatchCode3 = code == 2 || code == 3;
    d.m_PatchCode4 = code == 4;
    d.m_PatchCode6 = code == 6;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.width2) + " " + std::to_string(c.width3) + " " + std::to_string(c.transfer));
      // The format is chosen to match the widths, since a token for a level without width would
      // not be a consistent set-up. Widths 2, 2, 0 give "A%2L%1L" and 2, 0, 0 give "A%1L". The
      // values for unused levels are passed along, but Format does not compare them.
      Format(d, c.width3 ? "A%3L%2L%1L" : c.width2 ? "A%2L%1L" : "A%1L", {2, c.width2, c.width3}, {1, 1, 1});
      // The transfer level reads from the two level switches (set outside a
      // dialog, so only their values change).
      d.m_PatchTLevel2 = c.transfer == 2 ? 1 : 0;
      d.m_PatchTLevel3 = c.transfer == 3 ? 1 : 0;
      // The transfer level is derived from the two switches: 2 from the first, 3 from the second,
      // and 0 when both are off. It reads 3 even where level 3 has no width; it is the set-up that
      // turns such a transfer into "false".
      ASSERT_EQ(d.m_PatchCodeTransferDefinition.GetValue(), c.transfer);
      ASSERT_EQ(RunSetup(), 0);
      sets = Sent();
      EXPECT_EQ(Value(sets, "patchtype1"), code == 1 ? "true" : "false");
      EXPECT_EQ(Value(sets, "patchtype2"), code == 2 || code == 3 ? c.type2 : "false");
      EXPECT_EQ(Value(sets, "patchtype3"), code == 2 || code == 3 ? c.type3 : "false");
      EXPECT_EQ(Value(sets, "patchtype4"), code == 4 ? "true" : "false");
      EXPECT_EQ(Value(sets, "patchtype6"), code == 6 ? "true" : "false");
      EXPECT_EQ(Value(sets, "patchtype5"), "-");
      EXPECT_EQ(Value(sets, "patchtransfer"), c.sentTransfer);
    }
  }
}

// --- Indexing and nothing ---------------------------------------------------------------

TEST_F(ImageAddressTest, DocumentIndexingModes) {
  SDK_DRIVERC& d = Ready();
  struct Case {
    // The two flags matter in some modes only. Mode 1 sends neither a sheet nor the patch flag
    // although both tags are 1. Mode 2 sends the page counter, 3, as the sheet. Mode 3 sends the
    // opposite of m_NewJob there: 0 goes out as "1" and 1 as "0".
    int32_t mode, printOnPatch, newJob;
    const char *format, *sheet, *onPatch;
  };
  const Case cases[] = {
      {1, 1, 1, "singlepage", "-", "-"},
      {2, 1, 1, "multiplepage", "3", "true"},
      {2, 0, 1, "multiplepage", "3", "false"},
      {3, 0, 0, "batesstamp", "1", "false"},
      {3, 1, 1, "batesstamp", "0", "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    d.m_IAEnable = c.mode;
    d.m_IndexDocCounter = 17;
    d.m_IndexPageCounter = 3;
    d.m_PrintOnPatch = c.printOnPatch;
    d.m_NewJob = c.newJob;
    ASSERT_EQ(d.m_IAEnable.GetValue(), c.mode);
    ASSERT_EQ(d.m_PrintOnPatch.GetValue(), c.printOnPatch);
    ASSERT_EQ(d.m_NewJob.GetValue(), c.newJob);
    d.m_bImageAddressMode = 1;
    ASSERT_EQ(RunSetup(), 0);
    EXPECT_EQ(d.m_bIndexingMode, 1);
    EXPECT_EQ(d.m_bImageAddressMode, 0);
    const Sets sets = Sent();
    EXPECT_EQ(Value(sets, "indexingformat"), c.format);
    // The expected text comes from what the tag reads back and not from the 17 stored above, so
    // the check is that the set-up sends the tag's current value.
    EXPECT_EQ(Value(sets, "indexingdocument"), std::to_string(d.m_IndexDocCounter.GetValue()));
    EXPECT_EQ(Value(sets, "indexingsheet"), c.sheet);
    EXPECT_EQ(Value(sets, "indexingprintonpatch"), c.onPatch);
    EXPECT_EQ(Value(sets, "newjob"), "-");
    for (const char* head : {"patchhead1", "patchhead2", "patchhead3", "patchhead4"})
      EXPECT_EQ(Value(sets, head), "true") << head;
    EXPECT_EQ(Value(sets, "iastarting"), "-");
  }
}

TEST_F(ImageAddressTest, NeitherSendsOnlyTheIndexingFormatNone) {
  SDK_DRIVERC& d = Ready();
  Format(d, "A%1L", {3, 0, 0}, {1, 0, 0});
  // There are two ways to end up with neither function: the image address switched on with an
  // empty format, and the mode off while a format is still present. Both must lead to the same
  // single set.
  for (const auto& [mode, format] : std::vector<std::pair<int32_t, const char*>>{{4, ""}, {0, "A%1L"}}) {
    SCOPED_TRACE(mode);
    // Outside a dialog the format switches the mode (an empty one off): the
    // page's dialog sets the two apart.
    d.m_IAEnable = mode;
    d.m_bDialogActive = 1;
    d.m_IAFormat = format;
    d.m_bDialogActive = 0;
    ASSERT_EQ(d.m_IAEnable.GetValue(), mode);
    ASSERT_STREQ(d.m_IAFormat.GetValue(), format);
    d.m_bImageAddressMode = 1;
    d.m_bIndexingMode = 1;
    ASSERT_EQ(RunSetup(), 0);
    // The whole list is compared, not just one id, which shows that the patch-heads request is
    // left out as well. Both mode bytes were raised before the run, so the zeros below are written
    // by the set-up.
    EXPECT_EQ(Sent(), (Sets{{"indexingformat", "none"}}));
    EXPECT_EQ(d.m_bImageAddressMode, 0);
    EXPECT_EQ(d.m_bIndexingMode, 0);
  }
}

// --- Failures ------------------------------------------------------------------------------

TEST_F(ImageAddressTest, APatchHeadsFailureIsIgnoredAnAddressFailureIsNot) {
  SDK_DRIVERC& d = Ready();
  Format(d, "A%1L", {3, 0, 0}, {1, 0, 0});
  // The sets go one by one: the first is the patch-heads request's.
  ASSERT_EQ(Control("fault = invalidstate set 1"), "ok");
  EXPECT_EQ(RunSetup(), 0);
  EXPECT_EQ(Value(Sent(), "iastarting"), "A.1") << "the address goes all the same";
  // The trace of StoreIAFormatStr serves as the sign that the set-up got to its end, since that
  // step comes after the requests. The second half of the test uses the same text to show that the
  // step was not reached.
  EXPECT_NE(text_.find("StoreIAFormatStr exit"), std::string::npos);
  // The fifth is the address request's first.
  ASSERT_EQ(Control("faults = none"), "ok");
  ASSERT_EQ(Control("fault = invalidstate set 5"), "ok");
  // The four patch-head sets come first, so the fifth set is the first one of the address request.
  // The error passes out of the set-up, and nothing after the failing set goes to the scanner.
  const int32_t error = RunSetup();
  EXPECT_LT(error, 0);
  EXPECT_EQ(Value(Sent(), "iastarting"), "-") << "the address request ends at its failure";
  EXPECT_EQ(text_.find("StoreIAFormatStr"), std::string::npos);
  // The mode byte stays raised after the failure because it is written before anything is sent.
  // The stack end looks at this byte, so a failed request does not by itself stop a later
  // read-back.
  EXPECT_EQ(d.m_bImageAddressMode, 1);
}

TEST_F(ImageAddressTest, TheBatchStartSendsTheSetup) {
  SDK_DRIVERC& d = Ready();
  OfferAllScanTypes(d);
  d.SetCapability(SDKCap::kSleeveDocumentNone, true);
  d.SetCapability(SDKCap::kSplitDocumentCountNone, true);
  // A simplex scan with one front image and none on the back keeps the batch small. The sleeve and
  // split-count capabilities are switched on beforehand so that the start has a valid choice for
  // each.
  d.m_ScanType = 3;
  d.m_WindowCountFront = 1;
  d.m_WindowCountBack = 0;
  Format(d, "Q%1L", {3, 0, 0}, {5, 0, 0});
  TraceFile trace;
  d.ScanBatchStart(0);
  // The trace is read before the batch is finished, so the starting address found in it must have
  // been sent by the batch start. "Q" with a level 1 value of 5 gives "Q.5".
  EXPECT_EQ(Value(SetsOf(trace.text()), "iastarting"), "Q.5");
  d.ScanBatchFinish(0);
}

// --- StoreIAFormatStr ------------------------------------------------------------------

TEST_F(ImageAddressTest, StoreIAFormatStrEmptiesTheFieldsWithItsTraces) {
  SDK_DRIVERC& d = Ready();
  d.m_IAEnable = 4;
  // The three arrays list the tags in the order A, B, C, D, so that one index addresses the text,
  // the level and the width of the same field.
  SDKTagAsciiC* texts[] = {&d.m_IAStartingStringA, &d.m_IAStartingStringB, &d.m_IAStartingStringC,
                           &d.m_IAStartingStringD};
  SDKTagLongC* levels[] = {&d.m_IAFieldALevel, &d.m_IAFieldBLevel, &d.m_IAFieldCLevel, &d.m_IAFieldDLevel};
  SDKTagLongC* widths[] = {&d.m_IAFieldAWidth, &d.m_IAFieldBWidth, &d.m_IAFieldCWidth, &d.m_IAFieldDWidth};
  for (int i = 0; i < 4; ++i) {
    texts[i]->SetAscii(("text" + std::to_string(i)).c_str());
    // The levels become 3, 2, 1, 0 and the widths 2, 3, 4, 5. Different widths let the trace check
    // below tell the fields apart. Field D already has level 0, so the reset of the levels shows
    // in A, B and C.
    levels[i]->SetLong(0, 3 - i);
    widths[i]->SetLong(0, i + 2);
    ASSERT_EQ(levels[i]->GetValue(), 3 - i);
    ASSERT_EQ(widths[i]->GetValue(), i + 2);
  }
  ASSERT_STREQ(texts[0]->GetValue(), "text0");
  TraceFile trace;
  EXPECT_EQ(d.StoreIAFormatStr("Z%1L"), 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(texts[i]->GetValue(), "") << i;
    EXPECT_EQ(levels[i]->GetValue(), 0) << i;
    EXPECT_EQ(widths[i]->GetValue(), i + 2) << "widths are kept";
  }
  const std::string text = trace.text();
  // The second number of each field line is the level and is already 0, so a field is emptied
  // before its line is traced. The first number is the width, which is kept: 2 for A up to 5 for
  // D.
  std::vector<std::string> lines = {"StoreIAFormatStr(Z%1L)", "StoreIAFormatStr(A) , 2, 0",
                                    "StoreIAFormatStr(B) , 3, 0", "StoreIAFormatStr(C) , 4, 0",
                                    "StoreIAFormatStr(D) , 5, 0", "StoreIAFormatStr exit"};
  size_t at = 0;
  for (const std::string& line : lines) {
    // Each search starts where the previous line was found, so the lines must be present and also
    // in this order.
    at = text.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << text;
  }
}

// --- The read-back ---------------------------------------------------------------------

// The scanner's replies to the read-back's gets, rewritten by the test: the
// "valuecurrent" of a reply naming one of the ids is replaced.
class RewritingDriver : public SDK_DRIVERC {
 public:
  // The base class carries out the command first, so the simulated scanner really handles it and
  // its reply exists. The reply is then exchanged before the caller gets to parse it. Replies that
  // name none of the ids in m_Answers pass through unchanged.
  void ExecuteCdb(const void* command, uint32_t length, void* data, uint32_t dataLength, uint32_t flags) override {
    SDK_DRIVERC::ExecuteCdb(command, length, data, dataLength, flags);
    std::string reply = GetLink().GetReplyText() ? GetLink().GetReplyText() : "";
    for (const auto& [id, value] : m_Answers) {
      if (reply.find("<id>" + id + "</id>") == std::string::npos) continue;
      const size_t start = reply.find("<valuecurrent>");
      const size_t end = reply.find("</valuecurrent>");
      if (start == std::string::npos || end == std::string::npos) continue;
      // The range replaced runs from the opening tag up to the closing tag, so the opening tag is
      // written again and the closing one stays. This also works when the old value is empty,
      // because the range then holds just the opening tag.
      reply.replace(start, end - start, "<valuecurrent>" + value);
      GetLink().SetReply(reply.c_str());
      ++m_nRewritten;
      return;
    }
  }
  // Maps an id to the value the scanner is to report. An entry stays in force for later reads
  // until the test changes it, and at most one entry is applied to a reply.
  std::map<std::string, std::string> m_Answers;
  int m_nRewritten = 0;
};

class ReadBackTest : public ImageAddressTest {
 protected:
  // Brings up the driver step by step, because the object has to be a RewritingDriver. The scanner
  // is installed before the driver is opened, and the resolutions and the hand-over come before
  // StartDriver.
  RewritingDriver& Rewriting() {
    library_ = scannertest::installScanner("t6100", "driver", "model = T6310\n");
    auto* d = new RewritingDriver;
    // driver_ owns the object and deletes the one from an earlier call. A reference returned by an
    // earlier Rewriting or AfterSetup is therefore dead after the next call, which is why tests
    // that call it several times keep each reference in its own block.
    driver_.reset(d);
    d->NewDriver();
    d->m_Resolutions = resolutions_;
    HandOver(*d);
    d->StartDriver();
    d->SetConnectionString("t6100");
    d->Open("Network");
    d->SendSessionEnd();
    // The capability data is emptied and marked as unknown before the simulated session is loaded,
    // so that nothing found out while opening the scanner is taken for part of that session.
    std::memset(d->_capabilitydata, 0, sizeof d->_capabilitydata);
    d->m_bCapabilitiesKnown = 0;
    d->SetFolderName("drvcore");
    d->LoadSimulationSession();
    EXPECT_TRUE(d->SupportsImageAddress());
    return *d;
  }
  // An image-address set-up of "AB%2L%1L" (template B 222222, C 1111)
  // whose address the scanner then reports as the test says.
  RewritingDriver& AfterSetup(const std::string& address) {
    RewritingDriver& d = Rewriting();
    Format(d, "AB%2L%1L", {4, 6, 0}, {1, 1, 0});
    EXPECT_EQ(RunSetup(), 0);
    EXPECT_EQ(d.m_bImageAddressMode, 1);
    // The answer is entered after the set-up has run, so the set-up worked with the simulator's
    // own replies and the read-back is the first to see the invented address.
    d.m_Answers["iascanner"] = address;
    return d;
  }
  // Replaces text_ with the trace of the read-back, so Tasks(text_) afterwards lists the
  // read-back's requests and not those of the set-up. The tests expect 0 here even when the
  // address is malformed or the device reports an error.
  int32_t Read() {
    TraceFile trace;
    const int32_t answer = driver_->ReadImageAddressState(0, 0);
    text_ = trace.text();
    return answer;
  }
};

TEST_F(ReadBackTest, TheScannersAddressGoesBackIntoTheFields) {
  RewritingDriver& d = AfterSetup("AB . 000123 . 0045");
  // StoreIAFormatStr left the field levels at 0: only the texts change.
  ASSERT_EQ(d.m_IAFieldBLevel.GetValue(), 0);
  // The blanks around the dots are dropped and the leading zeros are kept in the texts. The
  // counters still read 1 after this run, although the address says 123 and 45, because fields B
  // and C have no level to pass their number on to.
  EXPECT_EQ(Read(), 0);
  EXPECT_STREQ(d.m_IAStartingStringA.GetValue(), "AB");
  EXPECT_STREQ(d.m_IAStartingStringB.GetValue(), "000123");
  EXPECT_STREQ(d.m_IAStartingStringC.GetValue(), "0045");
  EXPECT_EQ(d.m_IACounterLevel2.GetValue(), 1);
  EXPECT_EQ(d.m_IACounterLevel1.GetValue(), 1);
  EXPECT_EQ(d.m_IACounterWidth1.GetValue(), 4);
  // The requests: the mode, the address, then the templates of B and C
  // (S1 answers those the set-up set) and the three levels to follow.
  EXPECT_EQ(Tasks(text_), (std::vector<std::string>{"set.indexingformat", "get.iascanner", "get.iatemplateb",
                                                    "get.iatemplatec", "get.ialeveltofollow1", "get.ialeveltofollow2",
                                                    "get.ialeveltofollow3"}));
  EXPECT_NE(TaskText(text_, "set.indexingformat").find("<valuecurrent>imageaddress</valuecurrent>"),
            std::string::npos);

  // With the field levels set the counters follow the templates.
  d.m_IAEnable = 4;
  d.m_IAFieldBLevel = 2;
  d.m_IAFieldCLevel = 1;
  ASSERT_EQ(d.m_IAFieldBLevel.GetValue(), 2);
  // Widths 3 and 2 are deliberately wrong. They can return to 6 and 4 only through the templates
  // 222222 and 1111 that the scanner reports. The counter values lose their leading zeros on the
  // way: 000123 becomes 123 and 0045 becomes 45.
  d.m_IACounterWidth2 = 3;
  d.m_IACounterWidth1 = 2;
  EXPECT_EQ(Read(), 0);
  EXPECT_EQ(d.m_IACounterLevel2.GetValue(), 123);
  EXPECT_EQ(d.m_IACounterWidth2.GetValue(), 6);
  EXPECT_EQ(d.m_IACounterLevel1.GetValue(), 45);
  EXPECT_EQ(d.m_IACounterWidth1.GetValue(), 4);
}

TEST_F(ReadBackTest, AddressesWithoutAFixedFieldOrWithoutDots) {
  {
    // An address that starts with a dot has no fixed part, so its first piece belongs to field B.
    // The text "kept" in field A would be lost if the pieces were counted from A.
    RewritingDriver& d = AfterSetup(".000123");
    d.m_IAStartingStringA = "kept";
    EXPECT_EQ(Read(), 0);
    EXPECT_STREQ(d.m_IAStartingStringA.GetValue(), "kept") << "no fixed field: A is not written";
    EXPECT_STREQ(d.m_IAStartingStringB.GetValue(), "000123");
    EXPECT_STREQ(d.m_IAStartingStringC.GetValue(), "");
  }
  {
    // Without a dot there are no pieces to distribute, so no field is written and no template is
    // requested. Unlike the empty address below, the read-back still goes on to the levels to
    // follow.
    RewritingDriver& d = AfterSetup("AB000123");
    d.m_IAStartingStringA = "kept";
    d.m_IALevelToFollow1 = 3;
    EXPECT_EQ(Read(), 0);
    EXPECT_STREQ(d.m_IAStartingStringA.GetValue(), "kept");
    EXPECT_STREQ(d.m_IAStartingStringB.GetValue(), "");
    EXPECT_EQ(Tasks(text_), (std::vector<std::string>{"set.indexingformat", "get.iascanner", "get.ialeveltofollow1",
                                                      "get.ialeveltofollow2", "get.ialeveltofollow3"}))
        << "only the levels to follow";
  }
  {
    // An empty address changes nothing and asks nothing more.
    RewritingDriver& d = AfterSetup("");
    d.m_IAStartingStringA = "kept";
    EXPECT_EQ(Read(), 0);
    EXPECT_STREQ(d.m_IAStartingStringA.GetValue(), "kept");
    EXPECT_EQ(Tasks(text_), (std::vector<std::string>{"set.indexingformat", "get.iascanner"}));
  }
}

TEST_F(ReadBackTest, LevelsToFollow) {
  // The address has no dots, so the fields stay out of the way and the read-back comes down to the
  // three levels to follow.
  RewritingDriver& d = AfterSetup("AB");
  d.m_IACounterWidth3 = 2;  // the third level to follow applies with a third level
  d.m_Answers["ialeveltofollow1"] = "level3";
  d.m_Answers["ialeveltofollow2"] = "level1";
  d.m_Answers["ialeveltofollow3"] = "level2";
  EXPECT_EQ(Read(), 0);
  // The values the read-back stored (a level the format does not use is no
  // choice, and reads as 1).
  EXPECT_EQ(d.m_IALevelToFollow1.UserGetLong(0), 3);
  EXPECT_EQ(d.m_IALevelToFollow2.UserGetLong(0), 1);
  EXPECT_EQ(d.m_IALevelToFollow3.UserGetLong(0), 2);
  // The second read uses other answers, so the stored values have to change from 3 and 1 to 1 and
  // 2. The unknown keyword replaces the 2 of the first read with 1 and does not leave it standing.
  d.m_Answers["ialeveltofollow1"] = "level1";
  d.m_Answers["ialeveltofollow2"] = "level2";
  d.m_Answers["ialeveltofollow3"] = "true";  // any other keyword
  EXPECT_EQ(Read(), 0);
  EXPECT_EQ(d.m_IALevelToFollow1.UserGetLong(0), 1);
  EXPECT_EQ(d.m_IALevelToFollow2.UserGetLong(0), 2);
  EXPECT_EQ(d.m_IALevelToFollow3.UserGetLong(0), 1);
}

TEST_F(ReadBackTest, DocumentIndexingCounters) {
  RewritingDriver& d = Rewriting();
  d.m_IAEnable = 2;
  ASSERT_EQ(RunSetup(), 0);
  ASSERT_EQ(d.m_bIndexingMode, 1);
  // In indexing mode the two pieces are the document and the page. Each goes both into its counter
  // and into a text field, E or F. The mode sent back first follows m_IAEnable, here 2 for
  // multiplepage, and no templates or levels to follow are requested.
  d.m_Answers["iascanner"] = "17.3";
  EXPECT_EQ(Read(), 0);
  EXPECT_EQ(d.m_IndexDocCounter.GetValue(), 17);
  EXPECT_STREQ(d.m_IAStartingStringE.GetValue(), "17");
  EXPECT_EQ(d.m_IndexPageCounter.GetValue(), 3);
  EXPECT_STREQ(d.m_IAStartingStringF.GetValue(), "3");
  EXPECT_NE(TaskText(text_, "set.indexingformat").find("<valuecurrent>multiplepage</valuecurrent>"),
            std::string::npos);
  EXPECT_EQ(Tasks(text_), (std::vector<std::string>{"set.indexingformat", "get.iascanner"}));
}

TEST_F(ReadBackTest, AMalformedCounterPartEndsTheReadBackKeepingWhatWasSet) {
  // The first text contains a letter, and the second is all digits but too large for 32 bits.
  // Fields are taken from left to right, so A and B are already stored when the third piece is
  // refused.
  for (const std::string bad : {"12x", "12345678901"}) {
    SCOPED_TRACE(bad);
    RewritingDriver& d = AfterSetup("AB.000123." + bad);
    // The 3 is a marker. If the read-back went on to the levels to follow, the scanner's answer
    // would overwrite it, so finding it unchanged shows where the read-back stopped.
    d.m_IALevelToFollow1 = 3;
    EXPECT_EQ(Read(), 0);
    EXPECT_STREQ(d.m_IAStartingStringA.GetValue(), "AB");
    EXPECT_STREQ(d.m_IAStartingStringB.GetValue(), "000123");
    EXPECT_STREQ(d.m_IAStartingStringC.GetValue(), "") << "the bad part is not taken";
    EXPECT_EQ(d.m_IALevelToFollow1.UserGetLong(0), 3) << "the read-back ended there";
    EXPECT_NE(text_.find("field 3 of the address, \"" + bad + "\""), std::string::npos) << text_;
  }
}

TEST_F(ReadBackTest, ADeviceErrorEndsTheReadBackQuietly) {
  RewritingDriver& d = AfterSetup("AB.000123.0045");
  // The second get is the template of field B.
  ASSERT_EQ(Control("fault = invalidstate get 2"), "ok");
  d.m_IALevelToFollow1 = 3;
  EXPECT_EQ(Read(), 0);
  EXPECT_STREQ(d.m_IAStartingStringA.GetValue(), "AB");
  // The text of a field is stored before its template is requested. That is why B has its new text
  // although its template request failed, while C, which comes after it, is still empty.
  EXPECT_STREQ(d.m_IAStartingStringB.GetValue(), "000123");
  EXPECT_STREQ(d.m_IAStartingStringC.GetValue(), "");
  EXPECT_EQ(d.m_IALevelToFollow1.UserGetLong(0), 3);
  EXPECT_EQ(Tasks(text_).back(), "get.iatemplateb");
}

// --- The stack end ---------------------------------------------------------------------

TEST_F(ImageAddressTest, TheStackEndReadsBackOnlyAfterASetup) {
  SDK_DRIVERC& d = Ready();
  d.m_bImageAddressMode = 0;
  d.m_bIndexingMode = 0;
  {
    TraceFile trace;
    d.OnStackEnd();
    EXPECT_TRUE(Tasks(trace.text()).empty()) << "neither byte set: nothing is sent";
  }
  // S1 reports the address after the starting address the set-up sent.
  Format(d, "Address%3L%2L%1L", {6, 6, 6}, {1, 2, 3});
  ASSERT_EQ(RunSetup(), 0);
  // Field B is emptied so that the "3" found later must come from the read-back. The counters 1,
  // 2, 3 for levels 1, 2, 3 give the address Address.3.2.1, which puts 3 in B, 2 in C and 1 in D.
  d.m_IAStartingStringB = "";
  TraceFile trace;
  d.OnStackEnd();
  // The first task sets the indexing format and the second asks for the address, as in the
  // read-back tests above. OnStackEnd thus runs the same read-back without being asked for it
  // separately.
  const std::vector<std::string> tasks = Tasks(trace.text());
  ASSERT_GE(tasks.size(), 2u);
  EXPECT_EQ(tasks[1], "get.iascanner");
  EXPECT_STREQ(d.m_IAStartingStringA.GetValue(), "Address");
  EXPECT_STREQ(d.m_IAStartingStringB.GetValue(), "3");
  EXPECT_STREQ(d.m_IAStartingStringC.GetValue(), "2");
  EXPECT_STREQ(d.m_IAStartingStringD.GetValue(), "1");
  // Field D has no level test: the counter follows its template.
  EXPECT_EQ(d.m_IACounterLevel1.GetValue(), 1);
  EXPECT_EQ(d.m_IACounterWidth1.GetValue(), 6);
}

// --- The reply handler ------------------------------------------------------------------

TEST_F(ImageAddressTest, TheValueHandlerKeepsTheLastValueInsideTheRoot) {
  SDK_DRIVERC& d = Ready();
  CWmqIAHandler handler(&d);
  EXPECT_STREQ(handler.GetName(), "CWmqIAHandler");
  EXPECT_EQ(handler.GetValue(), "");
  struct Case {
    const char* reply;
    const char* value;
    int32_t status;
  };
  // The cases build on one another, because one handler parses them all in turn. The value goes
  // from A.1, kept across the reply without one, to "two", which the root-only reply leaves alone,
  // and ends empty: an empty element counts as a value and replaces the old one.
  const Case cases[] = {
      {"<task><reportstatus><status>success</status></reportstatus>"
       "<reportstring><id>iascanner</id><valuecurrent>A.1</valuecurrent></reportstring></task>",
       "A.1", 446},
      // A reply without a value keeps the earlier one; the status is recorded.
      {"<task><reportstatus><status>fail</status></reportstatus></task>", "A.1", 280},
      // Each "valuecurrent" inside the root replaces the value.
      {"<task><a><valuecurrent>one</valuecurrent></a><valuecurrent>two</valuecurrent></task>", "two", 446},
      // A root that is itself "valuecurrent" is not inside the root.
      {"<valuecurrent>root</valuecurrent>", "two", 446},
      {"<task><valuecurrent></valuecurrent></task>", "", 446},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    // The status is taken from a handler that parses this one reply, so it cannot stem from an
    // earlier case. Replies that carry no status element are expected to give 446, the same as
    // success.
    CWmqIAHandler fresh(&d);
    handler.ParseString(c.reply);
    EXPECT_EQ(handler.GetValue(), c.value);
    fresh.ParseString(c.reply);
    if (c.status != 446) EXPECT_EQ(fresh.GetStatus(), CDictionary::GetKey("fail"));
    else EXPECT_EQ(fresh.GetStatus(), 446);
  }
}

TEST(ImageAddressParts, TheAddressSplitsAtItsDots) {
  struct Case {
    const char* address;
    std::vector<std::string> parts;
    bool fixed;
  };
  // Pieces are what remains between dots once blanks are trimmed and empty ones dropped, so
  // "A..B." gives A and B. The fixed field is absent only when a dot comes first, blanks aside, as
  // in " . 5". A text without any dot, the empty one included, counts as fixed and has no pieces.
  const Case cases[] = {
      {"AB . 000123 . 0045", {"AB", "000123", "0045"}, true},
      {".000123", {"000123"}, false},
      {"AB000123", {}, true},
      {"", {}, true},
      {"A..B.", {"A", "B"}, true},
      {"...", {}, false},
      {" . 5", {"5"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const IAAddressPartsC split = SplitImageAddress(c.address);
    EXPECT_EQ(split.parts, c.parts);
    EXPECT_EQ(split.fixedField, c.fixed);
  }
  EXPECT_TRUE(SplitImageAddress(nullptr).parts.empty());
  for (const auto& [text, ok, value] : std::vector<std::tuple<std::string, bool, int32_t>>{
           {"000123", true, 123}, {"2147483647", true, 2147483647}, {"2147483648", false, 0},
           {"12345678901", false, 0}, {"12x", false, 0}, {"-1", false, 0}, {"", false, 0}}) {
    SCOPED_TRACE(text);
    // -7 marks an untouched result. A refused text must leave it in place, so callers can keep an
    // earlier value. Accepted are digits alone with a value up to 2147483647; one more, a sign, a
    // letter or an empty text is refused.
    int32_t n = -7;
    EXPECT_EQ(ParseIACounterPart(text, n), ok);
    EXPECT_EQ(n, ok ? value : -7);
  }
}

}  // namespace
