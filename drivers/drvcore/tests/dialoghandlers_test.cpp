// The main dialog's translations through drvcore's tags: the duplex source
// and the paper source, on open and on close; the cancel path, the
// dialog-state record and the area dialog's flag. (The image modes,
// streams and detection on S1: dialogmodel_test.cpp.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdklib/tagcell.h"
#include "tagfixture.h"

namespace {

class DialogModelTest : public DrvcoreTagFixture {
 protected:
  void SetUp() override {
    DrvcoreTagFixture::SetUp();
    // A duplex flatbed scanner with every time-out response: each scan
    // type, paper source and response is offered.
    OfferEveryScanType();
    SetCapability(SDKCap::kAdfTimeoutResponseEndOfJob, true);
    SetCapability(SDKCap::kAdfTimeoutResponseStopFeeder, true);
    SetCapability(SDKCap::kAdfTimeoutResponseWaitForPaper, true);
  }
  // A window's format, written past the tags' checks.
  void Format(int32_t window, int32_t samples, int32_t bits) {
    SDKBypassScopeC bypass(&d);
    d.m_SamplesPerPixel.Cell(window).SetLong(samples);
    d.m_BitsPerSample.Cell(window).SetLong(bits);
  }
  // A window's stored value (reads through the tag answer values its
  // choices do not offer as the default).
  template <class Tag>
  int32_t Read(Tag& tag, int32_t window) {
    SDKBypassScopeC bypass(&d);
    return tag.Cell(window).GetLong();
  }
  template <class Tag>
  void Write(Tag& tag, int32_t window, int32_t value) {
    SDKBypassScopeC bypass(&d);
    tag.Cell(window).SetLong(value);
  }
  // A side's value of a tag indexed by SideIndex.
  template <class Tag>
  int32_t Side(Tag& tag, int32_t side) {
    SDKBypassScopeC bypass(&d);
    return tag.Cell(side).GetLong();
  }
  void SetSide(SDKTagBaseC& tag, int32_t side, int32_t value) {
    SDKBypassScopeC bypass(&d);
    d.m_SideIndex = side;
    tag.SetLong(0, value);
    d.m_SideIndex = 0;
  }
  // A tag's stored value (a checked read answers a value its choices lack
  // as the default).
  template <class Tag>
  int32_t Stored(Tag& tag) {
    SDKBypassScopeC bypass(&d);
    return tag.Cell().GetLong();
  }
  void Set(SDKTagBaseC& tag, int32_t value) {
    SDKBypassScopeC bypass(&d);
    tag.SetLong(0, value);
  }
};

// --- Streams and window counts -----------------------------------------------------------------

TEST_F(DialogModelTest, DuplexAutomaticFollowsThePaperSourceOfADuplexScan) {
  for (int32_t paper : {0, 1}) {
    Set(d.m_ScanType, 4);
    Set(d.m_UIPaperSource, paper);
    Set(d.m_DuplexAutomatic, 7);
    d.m_bBypassRules = 1;
    d.CloseDialogModel();
    d.m_bBypassRules = 0;
    EXPECT_EQ(Stored(d.m_DuplexAutomatic), paper == 0 ? 1 : 0);
    EXPECT_EQ(Stored(d.m_ScanType), 4);
  }
}

// --- Paper source -----------------------------------------------------------------------------

TEST_F(DialogModelTest, ThePaperSourceOnOpen) {
  struct Row {
    int32_t response, scanType, duplex, paper, responseAfter;
  } rows[] = {
      {3, 2, 0, 2, 1}, {3, 0, 0, 0, 1}, {4, 2, 0, 2, 2}, {4, 4, 0, 0, 2}, {0, 0, 0, 0, 0},
      {0, 2, 0, 2, 0}, {1, 4, 1, 0, 1}, {1, 4, 0, 1, 1}, {2, 3, 0, 1, 2}, {0, 6, 0, 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.response) + " " + std::to_string(row.scanType));
    Set(d.m_TransportTimeoutResponse, row.response);
    Set(d.m_ScanType, row.scanType);
    Set(d.m_DuplexAutomatic, row.duplex);
    d.m_bBypassRules = 1;
    d.OpenDialogModel();
    EXPECT_EQ(Stored(d.m_UIPaperSource), row.paper);
    d.m_TransportTimeoutResponse.m_bDialogPrepared = 0;
    EXPECT_EQ(d.m_TransportTimeoutResponse.GetValue(), row.responseAfter);
    d.m_bBypassRules = 0;
  }
}

TEST_F(DialogModelTest, TheResponseIsKeptOnCloseWithoutMoreThanThreeOnOffer) {
  // The scanner's responses on offer: the rule stores 1 as 3 only with
  // more than three of them.
  ChoiceSetOwner choices = ChoicesOf(d.m_TransportTimeoutResponse);
  const bool many = choices && choices->GetCount() > 3;
  for (int32_t paper : {0, 1}) {
    Set(d.m_TransportTimeoutResponse, 1);
    Set(d.m_UIPaperSource, paper);
    Set(d.m_ScanType, 0);
    d.m_bBypassRules = 1;
    d.CloseDialogModel();
    d.m_bBypassRules = 0;
    EXPECT_EQ(d.m_TransportTimeoutResponse.GetValue(), paper == 0 && many ? 3 : 1);
    EXPECT_EQ(d.m_TransportTimeoutResponse.m_bDialogPrepared, 0);
  }
}

// --- Buttons, records, basic mode ---------------------------------------------------------------

TEST_F(DialogModelTest, TheDialogStateRecordIsClearedOnCloseAndCancel) {
  for (auto handler : {OnSDKDialogClose, OnSDKDialogCancel}) {
    d.m_bAreaDialogActive = 1;
    d.m_bIAPending[0] = 1;
    d.m_bImageAddressPageActive = 1;
    d.m_bLogPageActive = 1;
    d.m_bDialogStateFlag = 1;
    d.m_bBypassRules = 1;
    EXPECT_EQ(handler(&d, nullptr), 0);
    d.m_bBypassRules = 0;
    EXPECT_EQ(d.m_bAreaDialogActive + d.m_bIAPending[0] + d.m_bImageAddressPageActive + d.m_bLogPageActive +
                  d.m_bDialogStateFlag,
              0);
  }
}

TEST_F(DialogModelTest, CancelPutsBackTheWindowAndEndsTheMapping) {
  d.m_Window = -1;
  d.m_bBypassRules = 1;
  d.OpenDialogModel();
  d.m_Window = 2;
  EXPECT_EQ(OnSDKDialogCancel(&d, nullptr), 0);
  d.m_bBypassRules = 0;
  EXPECT_EQ(d.m_Window.GetValue(), -1);
  EXPECT_EQ(d.m_TransportTimeoutResponse.m_bDialogPrepared, 0);
}

TEST_F(DialogModelTest, AreaDialogFlag) {
  AREADIALOG_start(&d, nullptr);
  EXPECT_EQ(d.m_bAreaDialogActive, 1);
  AREADIALOG_exitcancel(&d, nullptr);
  EXPECT_EQ(d.m_bAreaDialogActive, 0);
  AREADIALOG_exit(&d, nullptr);
  EXPECT_EQ(d.m_bAreaDialogActive, 1);
}

}  // namespace
