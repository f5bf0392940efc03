// A driver object of this process with a small set of saved tags of every
// kind, for the tests of settings files and presets: a plain long, a long of
// three elements, a rational, a text, a tag indexed by one and by two index
// tags (both with the choices -1 and 1), and the profile tags registered as
// plain text and long tags under their names.
#pragma once

#include <string>

#include "sdklib/driverbase.h"
#include "sdklib/tag.h"
#include "testtags.h"

struct SDKFileDriverC : SDKDriverBaseC {
  static SDKChoiceBaseC* MinusOneOne(SDKTestTagC<SDKTagLongC>* tag) {
    static const int32_t values[] = {-1, 1};
    return new SDKChoiceListLongC(2, values, 1, tag->Restrictions());
  }

  SDKTestLongTagC win{this, "Win", 0, &MinusOneOne};
  SDKTestLongTagC side{this, "Side", 0, &MinusOneOne};
  SDKTestLongTagC dpi{this, "Dpi", 6101,
                      [](SDKTestTagC<SDKTagLongC>* t) { return new SDKChoiceAnyLongC(t, 72, 1); }};
  SDKTestLongTagC curve{this, "Curve", 6102,
                        [](SDKTestTagC<SDKTagLongC>* t) { return new SDKChoiceAnyLongC(t, 9, 3); }};
  SDKTestRatTagC ratios{this, "Ratios", 6103};
  SDKTestAsciiTagC label{this, "Label", 6104};
  SDKTestLongTagC perWindow{this, "PerWindow", 6105, {}, {{0, "Win"}}};
  SDKTestLongTagC perSide{this, "PerSide", 6106, {}, {{0, "Win"}, {0, "Side"}}};
  SDKTestAddressTagC address{this, "Address", 6107};
  SDKTestLongTagC unsaved{this, "Unsaved", 0};

  // The profile tags (not saved: they carry no number here).
  SDKTestAsciiTagC profileNewName{this, "ProfileNewName", 0};
  SDKTestAsciiTagC profileNewDescription{this, "ProfileNewDescription", 0};
  SDKTestAsciiTagC profileNameSelect{this, "ProfileNameSelect", 0};
  SDKTestLongTagC profileDialogUpdate{this, "ProfileDialogUpdate", 0};

  SDKFileDriverC() {
    SDKTestTagSetC::Start(this);
    FixupTagIds();
    m_pProfileNewNameTag = &profileNewName;
    m_pProfileNewDescriptionTag = &profileNewDescription;
    m_pProfileNameSelectTag = &profileNameSelect;
    m_pProfileDialogUpdateTag = &profileDialogUpdate;
  }

  // The stored value of a tag at the index values given (the index tags are
  // put back afterwards).
  int32_t At(SDKTagBaseC& tag, int32_t w, int32_t s = 1, int32_t element = 0) {
    const int32_t keptW = win.GetLong(0), keptS = side.GetLong(0);
    win.SetLong(0, w);
    side.SetLong(0, s);
    const int32_t value = tag.UserGetLong(element);
    win.SetLong(0, keptW);
    side.SetLong(0, keptS);
    return value;
  }
  void SetAt(SDKTagBaseC& tag, int32_t value, int32_t w, int32_t s = 1) {
    const int32_t keptW = win.GetLong(0), keptS = side.GetLong(0);
    win.SetLong(0, w);
    side.SetLong(0, s);
    tag.UserSetLong(0, value);
    win.SetLong(0, keptW);
    side.SetLong(0, keptS);
  }
};
