// The batch start and finish, the paper source of an automatic duplex scan,
// the window-done step and the first steps of the batch set-up, read from
// the tasks sent to the simulated scanner.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "jobfixture.h"
#include "model.h"
#include "qorb/vyx.h"
#include "sdklib/handleblock.h"
#include "sdklib/settings.h"
#include "sdkxml/drivermutex.h"
#include "win32/sync.h"

namespace {

class BatchTest : public JobTest {
 protected:
  SDK_DRIVERC& Ready() {
    SDK_DRIVERC& d = Scanner();
    OfferAllScanTypes(d);
    d.SetCapability(SDKCap::kSleeveDocumentNone, true);
    // The carrier sheets: CarrierSheet offers 0 to 4.
    for (SDKCapBitC cap : {SDKCap::kSleeveDocumentOneSidedFront, SDKCap::kSleeveDocumentOneSidedRear,
                           SDKCap::kSleeveDocumentTwoSided, SDKCap::kSleeveDocumentFolded})
      d.SetCapability(cap, true);
    // Splitting into two images, as S1 reports, and into three.
    for (SDKCapBitC cap : {SDKCap::kSplitDocumentCountNone, SDKCap::kSplitDocumentCountTwo,
                           SDKCap::kSplitDocumentCountThree})
      d.SetCapability(cap, true);
    d.SetCapability(SDKCap::kPaperSourceFlatbed, true);
    d.m_WindowCountFront = 1;
    d.m_WindowCountBack = 1;
    return d;
  }
  static int32_t Code(void (*run)(SDK_DRIVERC&), SDK_DRIVERC& d) {
    try {
      run(d);
    } catch (int32_t e) {
      return e;
    }
    return 0;
  }
};

TEST_F(BatchTest, ImagesPerSheet) {
  SDK_DRIVERC& d = Ready();
  struct Case {
    int32_t scanType, front, back, split, images;
  } cases[] = {
      {4, 1, 1, 2, 4}, {4, 1, 1, 0, 2}, {6, 1, 1, 0, 1}, {3, 1, 1, 3, 3},
      // Back-only: the front windows are not counted.
      {6, 2, 2, 0, 2}, {4, 2, 2, 0, 4}, {3, 2, 1, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scanType) + " windows " + std::to_string(c.front) + "/" + std::to_string(c.back) +
                 " split " + std::to_string(c.split));
    d.m_ScanType = c.scanType;
    d.m_WindowCountFront = c.front;
    d.m_WindowCountBack = c.back;
    ASSERT_EQ(d.m_WindowCountFront.GetValue(), c.front);
    ASSERT_EQ(d.m_WindowCountBack.GetValue(), c.back);
    d.m_SplitDocumentMode = c.split;
    ASSERT_EQ(d.m_SplitDocumentMode.GetValue(), c.split);
    d.m_Window = -1;
    TraceFile trace;
    d.ScanBatchStart(0);
    EXPECT_EQ(d.m_lImagesPerSheet, c.images);
    EXPECT_EQ(d.m_SheetOutput.m_lImagesPerSheet, c.images);
    EXPECT_EQ(d.m_SheetOutput.m_lImageCount, 0);
    EXPECT_EQ(d.m_bBatchStarted, 1);
    EXPECT_EQ(d.m_Window.GetValue(), -1) << "the window as it was";
    const std::vector<std::string> tasks = Tasks(trace.text());
    ASSERT_FALSE(tasks.empty());
    EXPECT_EQ(tasks.back(), "scanbegin");
    EXPECT_NE(std::find(tasks.begin(), tasks.end(), "set.windowtag"), tasks.end());
    EXPECT_NE(std::find(tasks.begin(), tasks.end(), "set.windowenabledlist"), tasks.end());
    const std::string text = trace.text();
    EXPECT_NE(text.find("SDK_DRIVERC::ScanBatchStart(-1) - begin"), std::string::npos);
    EXPECT_NE(text.find("SDK_DRIVERC::ScanBatchStart(-1) - end"), std::string::npos);
    d.ScanBatchFinish(0);
  }
}

TEST_F(BatchTest, ImageMergeOnTheFlatbedFailsBeforeAnythingIsSent) {
  SDK_DRIVERC& d = Ready();
  d.m_ScanType = 3;
  d.m_ImageMerge = 1;
  d.m_ScanType = 2;
  // On the flatbed ImageMerge does not apply and reads 0; the stored 1 is
  // what a read past its rules sees (the bypass raised here).
  d.SetBypassRules(true);
  ASSERT_EQ(d.m_ImageMerge.GetValue(), 1);
  TraceFile trace;
  EXPECT_EQ(Code([](SDK_DRIVERC& x) { x.ScanBatchStart(0); }, d), -4401);
  d.SetBypassRules(false);
  EXPECT_TRUE(Tasks(trace.text()).empty());
  EXPECT_EQ(d.m_bMergesImages, 1);
}

TEST_F(BatchTest, EndOfSheetReports) {
  SDK_DRIVERC& d = Ready();
  d.m_ScanType = 4;
  for (int32_t carrier : {4, 0}) {
    SCOPED_TRACE(carrier);
    d.m_CarrierSheet = carrier;
    ASSERT_EQ(d.m_CarrierSheet.GetValue(), carrier);
    TraceFile trace;
    d.ScanBatchStart(0);
    const std::string begin = TaskText(trace.text(), "scanbegin");
    EXPECT_NE(begin.find(carrier == 4 ? "<useendofsheet>true" : "<useendofsheet>false"), std::string::npos) << begin;
    EXPECT_EQ(d.m_dwScanBeginFlags, carrier == 4 ? 2u : 0u);
    d.ScanBatchFinish(0);
  }
}

TEST_F(BatchTest, AFinishAfterAFailedScanbeginSendsNoScanend) {
  SDK_DRIVERC& d = Ready();
  d.m_ScanType = 4;
  ASSERT_EQ(Control("fault = invalidstate scanbegin 1"), "ok");
  TraceFile trace;
  EXPECT_NE(Code([](SDK_DRIVERC& x) { x.ScanBatchStart(0); }, d), 0);
  EXPECT_EQ(d.m_bBatchStarted, 0);
  d.ScanBatchFinish(0);
  EXPECT_EQ(CountTasks(trace.text(), "scanend"), 0u);
  // A started batch ends its job.
  d.ScanBatchStart(0);
  d.ScanBatchFinish(0);
  EXPECT_EQ(CountTasks(trace.text(), "scanend"), 1u);
}

TEST_F(BatchTest, TheFinishSetsTheNextEndorserValue) {
  SDK_DRIVERC& d = Ready();
  d.m_ScanType = 3;
  d.m_lPrinterIndex = 41;
  d.m_bIAPending[0] = 0;
  TraceFile trace;
  d.ScanBatchFinish(0);
  EXPECT_EQ(d.m_SequentialCounter.GetValue(), 42);
  EXPECT_STREQ(d.m_SequentialCounterStr.GetValue(), "42");
  EXPECT_EQ(d.m_bIAPending[0], 0) << "the imprinter flag as it was";
  EXPECT_NE(trace.text().find("dbg :: Setting next endorser start value"), std::string::npos);
  EXPECT_EQ(WaitForSingleObject(d.m_hBatchIdle, 0), WAIT_OBJECT_0);
}

// The counter's text sets the counter when its number fits the counter's
// digits.
TEST_F(BatchTest, TheCounterTextSetsTheCounter) {
  SDK_DRIVERC& d = Ready();
  d.m_ImprinterCounterDigits = 3;
  ASSERT_EQ(d.m_ImprinterCounterDigits.GetValue(), 3);
  struct Case {
    const char* text;
    int32_t counter;
    const char* stored;
  } cases[] = {
      {"0042", 42, "0042"},
      {"999", 999, "999"},
      {"7 pages", 7, "7 pages"},
      {"none", 0, "none"},
      // A negative value counts one digit, as any value below 10 does.
      {"-5", -5, "-5"},
      // Too many digits: the counter's default (1), and the counter's own
      // text instead of the given one.
      {"1234", 1, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    d.m_SequentialCounter = 5;
    d.m_SequentialCounterStr = c.text;
    EXPECT_EQ(d.m_SequentialCounter.SDKTagLongC::GetLong(0), c.counter);
    EXPECT_STREQ(d.m_SequentialCounterStr.GetValue(), c.stored);
  }
}

// A driver whose feeder holds no paper.
class NoPaperDriver : public SDK_DRIVERC {
 public:
  bool ScanPageLoaded(uint32_t) override { throw -4401; }
};

TEST_F(BatchTest, AutomaticDuplexChoosesTheSource) {
  {
    // With paper (the kit's page test): the feeder, pages rounded up.
    SDK_DRIVERC& d = Ready();
    d.m_ScanType = 4;
    d.m_DuplexAutomatic = 1;
    ASSERT_EQ(d.m_DuplexAutomatic.GetValue(), 1);
    d.m_iNumberOfPages = 3;
    bool tryFlatbed = false;
    TraceFile trace;
    d.ChoosePaperSource(0, tryFlatbed);
    EXPECT_EQ(d.m_ScanType.GetValue(), 4);
    EXPECT_EQ(d.m_iNumberOfPages, 4);
    EXPECT_EQ(d.m_bFlatbedFallback, 0);
    EXPECT_NE(trace.text().find("page loaded so switching to FEEDER"), std::string::npos);
  }
  NoPaperDriver d;
  d.NewDriver();
  HandOver(d);
  d.StartDriver();
  OfferAllScanTypes(d);
  d.SetCapability(SDKCap::kPaperSourceFlatbed, true);
  d.m_ScanType = 4;
  d.m_DuplexAutomatic = 1;
  d.m_iNumberOfPages = 7;
  bool tryFlatbed = false;
  d.ChoosePaperSource(0, tryFlatbed);
  EXPECT_EQ(d.m_ScanType.GetValue(), 2);
  EXPECT_EQ(d.m_iNumberOfPages, 2);
  EXPECT_EQ(d.m_bFlatbedFallback, 1);
  // A stack message may not fall back to the flatbed.
  d.m_ScanType = 4;
  int32_t code = 0;
  try {
    d.ChoosePaperSource(0x1000, tryFlatbed);
  } catch (int32_t e) {
    code = e;
  }
  EXPECT_EQ(code, -4401);
}

TEST_F(BatchTest, TheNonDroppedImagePassesEverySecondWindowDone) {
  SDK_DRIVERC& d = Ready();
  d.m_ScanType = 3;
  d.m_Window = 1;
  d.m_iNumberOfPages = 10;
  d.m_ImageFormatInfo.flag = 1;
  d.m_ImageFormatInfo.format = 0x0101;
  d.ScanWindowDone(0);
  EXPECT_EQ(d.m_iNumberOfPages, 10);
  EXPECT_EQ(d.m_ImageFormatInfo.trailer, 1u);
  d.ScanWindowDone(0);
  EXPECT_EQ(d.m_iNumberOfPages, 9);
  EXPECT_EQ(d.m_ImageFormatInfo.trailer, 0u);
  // Without the flag every window-done goes on.
  d.m_ImageFormatInfo.flag = 0;
  d.ScanWindowDone(0);
  EXPECT_EQ(d.m_iNumberOfPages, 8);
  // The window messages the kit queued for the two window-dones passed on.
  int queued = 0;
  while (!d.m_ScanQ.IsEmpty()) {
    delete d.m_ScanQ.SDKScanQueueC::GetBuffer(0, nullptr, 0);
    ++queued;
  }
  EXPECT_EQ(queued, 2);
}

TEST_F(BatchTest, SidesDifferent) {
  SDK_DRIVERC& d = Ready();
  d.m_ScanType = 4;
  for (int32_t carrier : {0, 4}) {
    d.m_CarrierSheet = carrier;
    TraceFile trace;
    d.ConfigureScanBatch(false);
    EXPECT_NE(TaskText(trace.text(), "set.sidesdifferent").find(carrier == 0 ? ">true<" : ">false<"),
              std::string::npos)
        << carrier;
  }
}

TEST_F(BatchTest, ALearningScanConfiguresOneWindowAndNoMultifeed) {
  SDK_DRIVERC& d = Ready();
  d.m_ScanType = 4;
  TraceFile trace;
  d.ConfigureScanBatch(true);
  const std::string text = trace.text();
  const std::string enabled = TaskText(text, "set.windowenabledlist");
  EXPECT_NE(enabled.find("frontbitonal_00"), std::string::npos) << enabled;
  EXPECT_EQ(enabled.find("rear"), std::string::npos);
  for (const std::string& t : Tasks(text)) EXPECT_EQ(t.find("multifeed"), std::string::npos) << t;
}

TEST_F(BatchTest, ADuplexScanListsBothWindowsInTheImageOrder) {
  SDK_DRIVERC& d = Ready();
  d.m_ScanType = 4;
  for (int32_t side : {0, 1}) {
    d.m_SideIndex = side;
    d.m_DetectPageType = 0;
  }
  d.m_Window = 1;
  d.m_SamplesPerPixel = 1;
  d.m_BitsPerSample = 1;
  d.m_Window = -1;
  d.m_SamplesPerPixel = 3;
  d.m_BitsPerSample = 8;
  TraceFile trace;
  d.ConfigureScanBatch(false);
  const std::string tags = TaskText(trace.text(), "set.windowtag");
  const size_t front = tags.find("frontbitonal_00"), back = tags.find("rearcolor_00");
  ASSERT_NE(front, std::string::npos) << tags;
  ASSERT_NE(back, std::string::npos) << tags;
  EXPECT_LT(front, back);
  const std::string enabled = TaskText(trace.text(), "set.windowenabledlist");
  EXPECT_NE(enabled.find("frontbitonal_00"), std::string::npos);
  EXPECT_NE(enabled.find("rearcolor_00"), std::string::npos);
}

TEST_F(BatchTest, AnErrorAtTheWindowTagListKeepsCarrierSheetAndSideIndex) {
  SDK_DRIVERC& d = Ready();
  d.m_ScanType = 4;
  d.m_CarrierSheet = 2;
  d.m_SideIndex = 1;
  d.m_DetectPageType = -2;  // page-type detection on: the set-up clears the carrier sheet for a while
  ASSERT_EQ(d.m_CarrierSheet.GetValue(), 2);
  TraceFile trace;
  // The sets of the set-up: "sidesdifferent", the sheet height, then the
  // window tag list.
  ASSERT_EQ(Control("fault = invalidstate set 3"), "ok");
  EXPECT_NE(Code([](SDK_DRIVERC& x) { x.ConfigureScanBatch(false); }, d), 0);
  const std::vector<std::string> tasks = Tasks(trace.text());
  ASSERT_FALSE(tasks.empty());
  EXPECT_EQ(tasks.back(), "set.windowtag");
  EXPECT_EQ(d.m_CarrierSheet.GetValue(), 2);
  EXPECT_EQ(d.m_SideIndex.GetValue(), 1);
}

TEST_F(BatchTest, RotationCharsetsAndEdgeFill) {
  SDK_DRIVERC& d = Ready();
  d.m_AutoRotation = 1;
  d.m_AutoRotationAngle = 1;
  d.m_CharacterSet.UserSetLong(0, 0x3);
  {
    TraceFile trace;
    d.SendRotationCharset(false);
    const std::string set = TaskText(trace.text(), "set.imagerotateorthogonalcharset");
    EXPECT_NE(set.find("<valuecurrent>numbers</valuecurrent>"), std::string::npos) << set;
    EXPECT_NE(set.find("latin"), std::string::npos);
    EXPECT_EQ(set.find("korean"), std::string::npos);
  }
  {
    SDKWriteSettingString("drvcore", "charset.bypass", "1");
    TraceFile trace;
    d.SendRotationCharset(false);
    EXPECT_TRUE(Tasks(trace.text()).empty());
    SDKWriteSettingString("drvcore", "charset.bypass", "0");
  }
  d._capabilitydata[24] = 120;
  d._capabilitydata[25] = 2400;
  d.m_ImageEdgeFill.UserSetLong(0, 1);  // the margins apply with an edge fill
  d.m_ImageEdgeFillTop.UserSetLong(0, 5000);
  EXPECT_EQ(d.GetEdgeFillValue(502), 2400);
  d.m_ImageEdgeFillTop.UserSetLong(0, 12);
  EXPECT_EQ(d.GetEdgeFillValue(502), 120);
}

TEST_F(BatchTest, FixFourWindowOrder) {
  SDK_DRIVERC& d = Ready();
  d.m_ScanType = 4;
  uint8_t order[4] = {1, 3, 2, 4};
  d.FixFourWindowOrder(3, order);
  EXPECT_EQ(std::vector<uint8_t>(order, order + 4), (std::vector<uint8_t>{1, 3, 2, 4})) << "only four entries";
  // One window a side and not back-only: mode 2 keeps the back after the front.
  uint8_t four[4] = {3, 1, 2, 4};
  d.FixFourWindowOrder(4, four);
  EXPECT_EQ(std::vector<uint8_t>(four, four + 4), (std::vector<uint8_t>{3, 1, 4, 2}));
  d.m_ScanType = 6;
  uint8_t back[4] = {1, 3, 4, 2};
  d.FixFourWindowOrder(4, back);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 4), (std::vector<uint8_t>{3, 1, 4, 2}));
}

}  // namespace

namespace {

// One front window: its "windowdata" fields as the scanner received them.
class WindowTest : public BatchTest {
 protected:
  SDK_DRIVERC& Front(int32_t samples, int32_t bits) {
    SDK_DRIVERC& d = Ready();
    d.m_ScanType = 3;
    for (int32_t side : {0, 1}) {
      d.m_SideIndex = side;
      d.m_DetectPageType = 0;
    }
    d.m_SideIndex = 0;
    SetWindow(1, samples, bits);
    d.m_XResolution = SDKRatC(300, 1);
    return d;
  }
  Sets Configure(bool learning = false) {
    TraceFile trace;
    try {
      driver_->ConfigureScanBatch(learning);
    } catch (int32_t e) {
      ADD_FAILURE() << "error " << e << "\n" << trace.text().substr(trace.text().size() > 2000 ? trace.text().size() - 2000 : 0);
    }
    text_ = trace.text();
    return SetsOf(text_);
  }
  std::string text_;
};

TEST_F(WindowTest, Binarization) {
  SDK_DRIVERC& d = Front(1, 1);
  d.m_Binarization.UserSetLong(0, 0);
  d.m_Threshold.UserSetLong(0, 90);
  d.m_UIContrast.UserSetLong(0, 10);
  ASSERT_EQ(d.m_Binarization.GetValue(), 0);
  Sets sets = Configure();
  EXPECT_EQ(Value(sets, "imageformat"), "bw");
  EXPECT_EQ(Value(sets, "imageresolutionx"), "300_dpi");
  EXPECT_EQ(Value(sets, "binarizationmode"), "fixed");
  EXPECT_EQ(Value(sets, "binarizationthreshold"), std::to_string(d.m_Threshold.GetValue()));
  EXPECT_EQ(Value(sets, "contrast"), "-");
  d.m_Binarization.UserSetLong(0, -2);
  ASSERT_EQ(d.m_Binarization.GetValue(), -2);
  sets = Configure();
  // (684: the dictionary's keyword of integrated thresholding.)
  EXPECT_EQ(Value(sets, "binarizationmode"), std::string(CDictionary::GetValue(684)));
  EXPECT_EQ(Value(sets, "binarizationthreshold"), "-");
  EXPECT_EQ(Value(sets, "contrast"), std::to_string(d.m_UIContrast.GetValue()));
}

// Every keyword the window set-up can send is a word the scanner models
// take. The driver runs every choice of each tag that picks a keyword, in
// every window form, against the simulated T6100 (which refuses a word it
// lacks: the whole set fails with ImageMerge on, one-by-one sets drop it);
// the words it sent are then looked up in each model's description of the
// series, as the simulated scanner reads it (a model without colour, whose
// windows the driver never makes colour, takes the words of its forms).
TEST_F(WindowTest, EveryKeywordSentIsAWordOfTheModels) {
  void (*const sleep)(uint32_t) = SDK_DRIVERC::s_pSleep;
  SDK_DRIVERC::s_pSleep = [](uint32_t) {};
  SDK_DRIVERC& d = Front(1, 1);
  d.m_BarcodeEnabled = 1;
  d.m_Barcode25 = 1;
  d.m_BCCount = 1;
  SDKTagBaseC* tags[] = {
      &d.m_MediaType,          &d.m_XResolution,         &d.m_NoiseFilterType,      &d.m_HalftoneRemoval,
      &d.m_Binarization,       &d.m_ColorBrightnessMode, &d.m_BackgroundAdjustMode, &d.m_BackgroundAdjustApply,
      &d.m_ForegroundBoldnessMode, &d.m_ColorBalanceMode, &d.m_Cropping,            &d.m_AutoRotation,
      &d.m_AutoRotationAngle,  &d.m_ScanOrientation,     &d.m_DataOrientation,      &d.m_Compression,
      &d.m_JpegQuantization,   &d.m_ColorTable,          &d.m_DetectPageType,       &d.m_BlankDetection,
      &d.m_ImageEdgeFill,      &d.m_ImageMerge,          &d.m_WhiteBackground,      &d.m_BCOrientation,
      &d.m_BCArea,
  };
  struct Form {
    int32_t samples, bits;
    const char* format;
    std::set<std::pair<std::string, std::string>> sent;
  } forms[] = {{1, 1, "bw", {}}, {1, 8, "gray_8", {}}, {3, 8, "rgb_24", {}}};
  for (Form& form : forms) {
    SCOPED_TRACE(form.format);
    SetWindow(1, form.samples, form.bits);
    // The choices of each tag in this window; one configuration a round,
    // each tag taking its next choice.
    std::vector<ChoiceSetOwner> choices;
    int32_t rounds = 0;
    for (SDKTagBaseC* tag : tags) {
      choices.emplace_back(tag->GetChoice());
      SDKChoiceBaseC* c = choices.back().get();
      ASSERT_NE(c, nullptr) << tag->GetName();
      if (c->GetFlags() & SDK_CHOICE_LIST) rounds = std::max(rounds, c->GetCount());
    }
    for (int32_t r = 0; r < rounds; ++r) {
      for (size_t t = 0; t < std::size(tags); ++t) {
        SDKChoiceBaseC* c = choices[t].get();
        if (!(c->GetFlags() & SDK_CHOICE_LIST)) continue;
        const int32_t at = r % c->GetCount();
        switch (tags[t]->GetType()) {
          case SDK_TYPE_ASCII: tags[t]->SetAscii(c->GetAscii(at)); break;
          case SDK_TYPE_RATIONAL: {
            const SDKRatC v = c->GetRational(at);
            tags[t]->SetRational(0, v.num, v.den);
            break;
          }
          default: tags[t]->SetLong(0, c->GetLong(at)); break;
        }
      }
      SetWindow(1, form.samples, form.bits);
      for (const auto& set : Configure()) form.sent.insert(set);
    }
    EXPECT_EQ(form.sent.count({"imageformat", form.format}), 1u);
  }
  // The modes the user picks among reached the scanner.
  for (const char* mode : {"qelvanting", "qelvantingbasic", "fixed", "atp"})
    EXPECT_EQ(forms[0].sent.count({"binarizationmode", mode}), 1u) << mode;
  for (size_t m = 0; m < scannerlib::kBuiltInModelCount; ++m) {
    const std::string name = scannerlib::kBuiltInModels[m].name;
    scannerlib::ModelDesc model;
    std::string error;
    ASSERT_TRUE(scannerlib::loadModel("", name, model, &error)) << error;
    for (const Form& form : forms) {
      if (!model.hasValue("imageformat", form.format)) continue;
      for (const auto& [id, value] : form.sent)
        if (model.findEnum(id)) {
          EXPECT_TRUE(model.hasValue(id, value)) << name << ": " << id << " " << value;
        }
    }
  }
  SDK_DRIVERC::s_pSleep = sleep;
}

TEST_F(WindowTest, LearningAndBlankImages) {
  SDK_DRIVERC& d = Front(1, 8);
  d.m_ImageEdgeFill.UserSetLong(0, 1);
  Sets sets = Configure(true);
  EXPECT_EQ(Value(sets, "autocolorcontent"), "custom");
  EXPECT_EQ(Value(sets, "autocoloramount"), "47");
  EXPECT_EQ(Value(sets, "autocolorthreshold"), "20");
  EXPECT_EQ(Value(sets, "edgefill"), "none");
  EXPECT_EQ(Value(sets, "imageformat"), "gray_8");

  d.m_BlankDetection.UserSetLong(0, 1);
  d.m_BlankGrayscale.UserSetLong(0, 5);
  ASSERT_EQ(d.m_BlankGrayscale.GetValue(), 5);
  sets = Configure();
  EXPECT_EQ(Value(sets, "blankimagemode"), "size");
  EXPECT_EQ(Value(sets, "blankimagesize"), "5120");
  // The size method's thresholds start at 1 KB: a stored 0 reads as 1.
  d.m_BlankGrayscale.UserSetLong(0, 0);
  sets = Configure();
  EXPECT_EQ(Value(sets, "blankimagemode"), "size");
  EXPECT_EQ(Value(sets, "blankimagesize"), "1024");
  d.m_BlankDetection.UserSetLong(0, 0);
  sets = Configure();
  EXPECT_EQ(Value(sets, "blankimagemode"), "none");
  EXPECT_EQ(Value(sets, "blankimagesize"), "-");
}

TEST_F(WindowTest, TheFlatbedRegionHasTheFlatbedWidth) {
  SDK_DRIVERC& d = Front(1, 1);
  d.m_ScanType = 2;
  d.m_Window = 1;
  d.m_Cropping.UserSetLong(0, 0);
  ASSERT_EQ(d.m_Cropping.GetValue(), 0);
  d.m_dwFlatbedWidth = 10236;
  Configure();
  const std::string region = TaskText(text_, "set.imagecroppingregion");
  EXPECT_NE(region.find(">10236<"), std::string::npos) << region;
}

}  // namespace

namespace {

TEST_F(WindowTest, RegionsAndEdgeFill) {
  SDK_DRIVERC& d = Front(1, 1);
  d.m_ScanType = 4;
  d.m_Window = 1;
  d.m_MaxPages.UserSetLong(0, 100);
  d.m_dwMaxScanWidth = 14400;
  d.m_Cropping.UserSetLong(0, 2);
  d.m_XPositionInch = SDKRatC(0, 1);
  d.m_YPositionInch = SDKRatC(0, 1);
  d.m_XResolution = SDKRatC(200, 1);
  d.m_PageSize = "Letter - 8.5 x 11 in";
  d.m_ImageWidth.UserSetLong(0, 1700);  // 8.5 inches at 200 dpi
  d.m_ImageLength.UserSetLong(0, 2200);
  ASSERT_EQ(d.m_Cropping.GetValue(), 2);
  ASSERT_EQ(d.m_ImageWidth.GetValue(), 1700);
  {
    // The page centred across the transport by its width.
    Configure();
    const std::string region = TaskText(text_, "set.imagecroppingregion");
    EXPECT_NE(region.find(">2100<"), std::string::npos) << region;   // (14400 - 10200) / 2
    EXPECT_NE(region.find(">10200<"), std::string::npos) << region;  // the width
    EXPECT_NE(region.find(">13200<"), std::string::npos) << region;  // the length
  }
  // A sheet height below the window: the region is cut to it. (The page
  // sizes now end at 10 inches: Letter is no longer the page.)
  d.m_LongestDocument = SDKRatC(10, 1);
  d.m_ImageEdgeFill.UserSetLong(0, 1);
  d.m_ImageEdgeFrame.UserSetLong(0, 1);
  d.m_SideIndex = 0;
  d.m_ImageEdgeFillTop.UserSetLong(0, 5000);
  d._capabilitydata[24] = 0;
  d._capabilitydata[25] = 2400;
  const Sets sets = Configure();
  const std::string region = TaskText(text_, "set.imagecroppingregion");
  EXPECT_NE(region.find(">10200<"), std::string::npos) << region;   // the width
  EXPECT_NE(region.find(">12000<"), std::string::npos) << region;   // 13200 cut to the sheet height
  EXPECT_EQ(region.find(">13200<"), std::string::npos) << region;
  EXPECT_EQ(Value(sets, "edgefillallsides"), "true");
  EXPECT_EQ(Value(sets, "edgefilltop"), "2400");
  EXPECT_EQ(Value(sets, "edgefillleft"), "-");
  EXPECT_EQ(Value(sets, "edgefillbottom"), "-");
}

}  // namespace

namespace {

// The values of every set of that id, in the order they were sent.
std::vector<std::string> ValuesOf(const Sets& sets, const std::string& id) {
  std::vector<std::string> values;
  for (const auto& s : sets)
    if (s.first == id) values.push_back(s.second);
  return values;
}

// One "windowdata" serves every window: a resolution without a keyword
// leaves the field as the window before set it, and the first window sends
// none.
TEST_F(WindowTest, AResolutionWithoutKeywordKeepsThePreviousWindowsField) {
  // A model whose description offers 350 dpi, which has no keyword.
  resolutions_ = {200, 300, 350};
  SDK_DRIVERC& d = Front(1, 1);
  struct Case {
    int32_t scanType, front, back;
    std::vector<std::string> sent;
  } cases[] = {
      {3, 350, 0, {}},
      {4, 300, 350, {"300_dpi", "300_dpi"}},
      {4, 300, 200, {"300_dpi", "200_dpi"}},
      {4, 350, 200, {"200_dpi"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.front) + "/" + std::to_string(c.back));
    d.m_ScanType = c.scanType;
    for (int32_t w : {1, -1}) {
      SetWindow(w, 1, 1);
      const int32_t dpi = w == 1 ? c.front : c.back;
      if (dpi == 0) continue;
      d.m_XResolution = SDKRatC(dpi, 1);
      ASSERT_EQ(d.m_XResolution.GetValue().AsLong(), dpi);
    }
    const Sets sets = Configure();
    EXPECT_EQ(ValuesOf(sets, "imagecroppingmode").size(), c.scanType == 4 ? 2u : 1u) << "one per window";
    EXPECT_EQ(ValuesOf(sets, "imageresolutionx"), c.sent);
  }
}

// Bar codes on without a type: one "setbarcode" that turns them off, and
// no type list.
TEST_F(WindowTest, BarcodesWithoutATypeAreTurnedOff) {
  SDK_DRIVERC& d = Front(1, 1);
  d.m_BarcodeEnabled = 1;
  ASSERT_EQ(d.m_BarcodeEnabled.GetValue(), 1);
  SDKTagLongC* types[] = {&d.m_Barcode25,   &d.m_Barcode39,   &d.m_BarcodePDF417, &d.m_BarcodeCodabar,
                          &d.m_Barcode128,  &d.m_BarcodeEan13, &d.m_BarcodeEan8,  &d.m_BarcodeUpcA,
                          &d.m_BarcodeUpcE, &d.m_BarcodeQR};
  for (SDKTagLongC* t : types) {
    t->SetLongAllElements(0);
    ASSERT_EQ(t->GetValue(), 0) << t->GetName();
  }
  const Sets sets = Configure();
  // The command as the device layer built it, and its one field.
  const size_t at = text_.find("<setbarcode>");
  ASSERT_NE(at, std::string::npos) << text_;
  const std::string command = text_.substr(at, text_.find("</setbarcode>", at) - at);
  EXPECT_NE(command.find("<barcodeenable>false</barcodeenable>"), std::string::npos) << command;
  EXPECT_EQ(command.find("barcodecount"), std::string::npos) << command;
  EXPECT_EQ(text_.find("<setbarcode>", at + 1), std::string::npos) << "sent once";
  EXPECT_EQ(ValuesOf(sets, "barcodeenable"), std::vector<std::string>{"false"});
  EXPECT_EQ(CountTasks(text_, "set.barcodetype"), 0u);
  // Bar codes off: nothing of them.
  d.m_BarcodeEnabled = 0;
  Configure();
  EXPECT_EQ(text_.find("setbarcode"), std::string::npos);
}

// The assignments the batch uses write the value into every element of the
// tag's current cell; DetectPageSize, kept per window, keeps the other
// windows' cells.
TEST_F(BatchTest, AssignmentsWriteEveryElementOfTheCell) {
  SDK_DRIVERC& d = Ready();
  // Each through its tag's own assignment, as the batch writes it.
  struct Case {
    const char* name;
    SDKTagBaseC& tag;
    int32_t value;
    void (*assign)(SDK_DRIVERC&, int32_t);
  } cases[] = {
      {"DetectPageSize", d.m_DetectPageSize, 1, [](SDK_DRIVERC& x, int32_t v) { x.m_DetectPageSize = v; }},
      {"SideIndex", d.m_SideIndex, 1, [](SDK_DRIVERC& x, int32_t v) { x.m_SideIndex = v; }},
      {"SequentialCounter", d.m_SequentialCounter, 42, [](SDK_DRIVERC& x, int32_t v) { x.m_SequentialCounter = v; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d.m_Window = -1;
    c.tag.UserSetLong(0, 0);
    d.m_Window = 1;
    c.tag.SetLength(3);
    for (int32_t i = 0; i < 3; ++i) c.tag.UserSetLong(i, 0);
    c.assign(d, c.value);
    ASSERT_EQ(c.tag.GetLength(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(c.tag.UserGetLong(i), c.value) << i;
    // DetectPageSize is kept per window: the back window's cell stays.
    d.m_Window = -1;
    EXPECT_EQ(c.tag.UserGetLong(0), &c.tag == &d.m_DetectPageSize ? 0 : c.value);
    d.m_Window = 1;
    c.tag.SetLength(1);
  }
}

}  // namespace

namespace {

// The close looks at the batch-idle event without waiting, and keeps what
// it asked and found.
DWORD g_IdleWaitAsked = 0;
DWORD g_IdleWaitFound = WAIT_FAILED;
DWORD LookAtBatchIdle(HANDLE event, DWORD milliseconds) {
  g_IdleWaitAsked = milliseconds;
  g_IdleWaitFound = WaitForSingleObject(event, 0);
  return g_IdleWaitFound;
}

// drvcore as the runtime drives a scan: opened and started through VyxMain
// on the simulated device, pages asked for with the start-page message and
// scanned on the kit's scan thread.
class BatchThroughMainTest : public JobTest {
 protected:
  void TearDown() override {
    if (block_) VyxMain(block_, VYX_DRV_EDRIVER, 0, 0);
    SDK_DRIVERC::s_pWaitBatchIdle = saved_;
    JobTest::TearDown();
  }
  int32_t Send(uint32_t message, intptr_t lParam1 = 0, intptr_t lParam2 = 0) {
    return VyxPlainError(VyxMain(block_, message, lParam1, lParam2));
  }
  void SetLong(uint16_t tag, int32_t value) { ASSERT_EQ(Send(VYX_TAG_SET_LONG, VyxTagParam(tag), value), 0) << tag; }
  int32_t GetLong(uint16_t tag) {
    intptr_t value = -1;
    EXPECT_EQ(Send(VYX_TAG_GET_LONG, VyxTagParam(tag), reinterpret_cast<intptr_t>(&value)), 0) << tag;
    return static_cast<int32_t>(value);
  }
  // One page: its data until the end of the zone, then the end messages.
  size_t ReadPage() {
    EXPECT_EQ(Send(VYX_DRV_FORWARD), 0);
    std::vector<unsigned char> buffer(0xFFFF);
    size_t total = 0;
    for (;;) {
      const int32_t n = Send(VYX_DRV_DATA, static_cast<intptr_t>(buffer.size()), reinterpret_cast<intptr_t>(buffer.data()));
      if (n < 0) {
        EXPECT_EQ(n, VYX_ERR_ENDZONE);
        break;
      }
      total += static_cast<size_t>(n);
    }
    EXPECT_EQ(Send(VYX_DRV_EZONE), 0);
    EXPECT_EQ(Send(VYX_DRV_EPAGE), 0);
    EXPECT_EQ(Send(VYX_DRV_ESTACK), 0);
    return total;
  }
  static bool MutexExists(const std::string& name) {
    HANDLE probe = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
    if (probe) CloseHandle(probe);
    return probe != nullptr;
  }
  VyxHandleBlock* block_ = nullptr;
  DWORD (*saved_)(HANDLE, DWORD) = SDK_DRIVERC::s_pWaitBatchIdle;
};

TEST_F(BatchThroughMainTest, ABatchOnTheScanThread) {
  SDK_DRIVERC::s_pWaitBatchIdle = LookAtBatchIdle;
  VyxModuleStruct record{nullptr, 0};
  ASSERT_EQ(VyxMain(nullptr, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&record)), 0);
  block_ = reinterpret_cast<VyxHandleBlock*>(record.value);
  ASSERT_NE(block_, nullptr);
  Send(VYX_DRV_CORE_MSG, CORE_MSG_DEVICEXML,
       reinterpret_cast<intptr_t>("<host module=\"drvbase\" address=\"0x2400\" connection=\"VARNU T6100 Scanner on None\"/>"));
  ASSERT_EQ(Send(VYX_DRV_SDRIVER), 0);
  auto* d = dynamic_cast<SDK_DRIVERC*>(block_->driver);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(d->GetSimulate());
  ASSERT_NE(d->m_hBatchIdle, nullptr);
  const std::string mutex = SDKDriverMutexName("ScanBatch", 0x2400);
  // (The start sets the driver's own log file: the trace begins after it.)
  TraceFile trace;

  // One page scanned ahead: the scan thread waits after the page's window
  // done until the application has read it, so the batch is still running
  // when the start-page message has answered. (The scan queue's byte budget
  // holds nothing back here: the driver's filters always run, and their
  // queues take the page from the scan queue without a limit, so a batch
  // allowed to scan ahead may end before the test looks.)
  d->m_lScanAheadPages = 1;
  // A grey front page.
  SetLong(1300, 3);   // ScanType: front only
  SetLong(277, 1);    // SamplesPerPixel
  SetLong(258, 8);    // BitsPerSample
  ASSERT_EQ(GetLong(1300), 3);
  const int64_t bytes = static_cast<int64_t>(GetLong(256)) * GetLong(257) * GetLong(277) * GetLong(258) / 8;

  for (int batch = 0; batch < 2; ++batch) {
    SCOPED_TRACE(batch);
    const size_t before = trace.text().size();
    ASSERT_EQ(Send(VYX_DRV_SPAGE), 0);
    // Inside the batch: the mutex is there, the batch is not idle (the
    // second batch shows the reset of the event the first one set).
    EXPECT_TRUE(MutexExists(mutex)) << mutex;
    EXPECT_EQ(WaitForSingleObject(d->m_hBatchIdle, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(ReadPage(), static_cast<size_t>(bytes));
    // The stack has ended: the batch finished, the mutex is closed.
    EXPECT_EQ(d->m_hScanThread, nullptr);
    EXPECT_EQ(WaitForSingleObject(d->m_hBatchIdle, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(d->m_hScanBatchMutex, nullptr);
    EXPECT_FALSE(MutexExists(mutex));

    // The batch start's tasks in their order, "scanbegin" last, then the
    // end of the job.
    const std::string text = trace.text().substr(before);
    EXPECT_NE(text.find("CreateMutex(" + mutex + ")"), std::string::npos);
    const std::vector<std::string> tasks = Tasks(text);
    auto at = [&](const std::string& name) {
      return static_cast<size_t>(std::find(tasks.begin(), tasks.end(), name) - tasks.begin());
    };
    const std::vector<std::string> order = {
        "set.adfautostart",         // the transport set-up
        "set.sidesdifferent",       // the batch set-up
        "set.sheetheight",          "set.windowtag", "set.windowenabledlist", "set.imageformat",
        "set.imagecroppingregion",  "set.multifeedlengthenabled",  // the multifeed settings
        "scanbegin",                "scanend",
    };
    for (size_t i = 0; i < order.size(); ++i) {
      ASSERT_LT(at(order[i]), tasks.size()) << order[i];
      if (i > 0) {
        EXPECT_LT(at(order[i - 1]), at(order[i])) << order[i - 1] << " before " << order[i];
      }
    }
    // Nothing of the set-up follows "scanbegin": only the page's own tasks
    // come between it and the finish's "scanend", which comes last.
    const size_t started = at("scanbegin");
    for (size_t i = started + 1; i < tasks.size(); ++i)
      EXPECT_EQ(std::find(order.begin(), order.end() - 2, tasks[i]), order.end() - 2) << tasks[i] << " after scanbegin";
    EXPECT_EQ(tasks.back(), "scanend");
    EXPECT_EQ(CountTasks(text, "scanbegin"), 1u);
    EXPECT_EQ(CountTasks(text, "scanend"), 1u);
    // Window as the batch start found it.
    const size_t begin = text.find("SDK_DRIVERC::ScanBatchStart(");
    ASSERT_NE(begin, std::string::npos);
    const std::string window = text.substr(begin, text.find(')', begin) - begin);
    EXPECT_NE(text.find(window + ") - begin"), std::string::npos) << window;
    EXPECT_NE(text.find(window + ") - end"), std::string::npos) << window;
  }

  // The close finds the batch idle: it does not wait its 3000 ms, and the
  // pages scanned ahead are not cleared.
  const size_t before = trace.text().size();
  ASSERT_EQ(VyxMain(block_, VYX_DRV_EDRIVER, 0, 0), 0);
  block_ = nullptr;
  EXPECT_EQ(g_IdleWaitAsked, 3000u);
  EXPECT_EQ(g_IdleWaitFound, static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(trace.text().find("ScanAheadClear returning", before), std::string::npos);
}

}  // namespace
