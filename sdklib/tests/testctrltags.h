// Tags of the test driver for the push, link, colour, date and list
// controls: tags that hide, choice lists a test replaces, and tags that
// implement the controls' interfaces and record what the controls asked of
// them. The test driver module adds them on request (SDKTestAddControlTags);
// tests reach them by name.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sdklib/choice.h"
#include "sdklib/controlifaces.h"
#include "testtags.h"

// A tag a test can hide, make refuse a value text with a code, make refuse
// the controls' refresh by the timer, and give a value text of its own (as a
// value that none of its choices names reads).
template <class Base>
class SDKTestShownTagC : public Base {
 public:
  using Base::Base;
  bool IsVisible() override { return m_bVisible; }
  bool AllowRefresh() override { return m_bAllowRefresh; }
  const char* GetValueText(int32_t element, uint32_t mask) override {
    return m_ValueText.empty() ? Base::GetValueText(element, mask) : m_ValueText.c_str();
  }
  void SetValueText(const char* text, uint32_t mask) override {
    if (m_lRefusal) throw m_lRefusal;
    Base::SetValueText(text, mask);
  }
  bool m_bVisible = true;
  bool m_bAllowRefresh = true;
  int32_t m_lRefusal = 0;
  std::string m_ValueText;
};

// A long tag whose list of values a test replaces (SetValues).
class SDKTestLongListTagC : public SDKTestShownTagC<SDKTestLongTagC> {
 public:
  SDKTestLongListTagC(SDKDriverBaseC* d, const char* name, uint16_t id, std::vector<int32_t> values)
      : SDKTestShownTagC(d, name, id,
                         [this](SDKTestTagC<SDKTagLongC>* t) {
                           return new SDKChoiceListLongC(static_cast<int32_t>(m_Values.size()), m_Values.data(),
                                                         m_Values.front(), t->Restrictions());
                         }),
        m_Values(std::move(values)) {}
  void SetValues(std::vector<int32_t> values) { m_Values = std::move(values); }

 private:
  std::vector<int32_t> m_Values;
};

// A text tag whose choices a test replaces (SetTexts). Its choice texts are
// handed out from its own strings, which a replacement frees.
class SDKTestTextListTagC : public SDKTestShownTagC<SDKTestAsciiTagC> {
 public:
  SDKTestTextListTagC(SDKDriverBaseC* d, const char* name, uint16_t id, std::vector<std::string> texts)
      : SDKTestShownTagC(d, name, id, [this](SDKTestTagC<SDKTagAsciiC>* t) {
          return new SDKChoiceListAsciiC(static_cast<int32_t>(m_Items.size()), m_Items.data(), m_Items.front(),
                                         t->Restrictions());
        }) {
    SetTexts(std::move(texts));
  }
  void SetTexts(std::vector<std::string> texts) {
    m_Texts = std::move(texts);
    m_Items.clear();
    for (size_t i = 0; i < m_Texts.size(); ++i) m_Items.emplace_back(m_Texts[i].c_str(), static_cast<int32_t>(i), 0);
  }
  const char* GetChoiceText(int32_t position, uint32_t mask) override {
    const size_t p = position == SDK_POS_FIRST  ? 0
                     : position == SDK_POS_LAST ? m_Texts.size() - 1
                                                : static_cast<size_t>(position);
    if (mask == 0 && p < m_Texts.size()) return m_Texts[p].c_str();
    return SDKTestShownTagC::GetChoiceText(position, mask);
  }

 private:
  std::vector<std::string> m_Texts;
  std::vector<SDKAsciiChoiceItemC> m_Items;
};

// A text tag whose choices name the items of a check list: the second
// value of each choice holds the address of the name of the item's tag.
// Its choice set holds copies of the items, whose texts go with the set.
class SDKTestCheckListTagC : public SDKTestShownTagC<SDKTestAsciiTagC> {
 public:
  // items: (choice text, the item tag's name), the names living as long as
  // the tag.
  SDKTestCheckListTagC(SDKDriverBaseC* d, const char* name, uint16_t id,
                       std::vector<std::pair<const char*, const char*>> items)
      : SDKTestShownTagC(d, name, id, [this](SDKTestTagC<SDKTagAsciiC>* t) {
          return SDKNewAsciiList(static_cast<int32_t>(m_Items.size()), m_Items.data(), m_Items.front(),
                                 t->Restrictions());
        }) {
    for (size_t i = 0; i < items.size(); ++i)
      m_Items.emplace_back(items[i].first, static_cast<int32_t>(i), reinterpret_cast<intptr_t>(items[i].second));
  }

 private:
  std::vector<SDKAsciiChoiceItemC> m_Items;
};

// The tags below record the interface calls in the test driver's record.

// A text list drawn by the tag: measuring an item gives it the height 20 +
// its length, drawing fills its rectangle with the colour of its length.
class SDKTestDrawTagC : public SDKTestTextListTagC, public IDrawItem {
 public:
  SDKTestDrawTagC(SDKDriverBaseC* d, const char* name, uint16_t id, std::vector<std::string> texts,
                  std::vector<std::string>* record)
      : SDKTestTextListTagC(d, name, id, std::move(texts)), m_pRecord(record) {}
  void OnCreate(HWND, const CREATESTRUCTA*) override { m_pRecord->push_back("OnCreate"); }
  void OnDestroy() override { m_pRecord->push_back("OnDestroy"); }
  int32_t MeasureItem(HWND, WPARAM, MEASUREITEMSTRUCT* item) override {
    const char* text = reinterpret_cast<const char*>(item->itemData);
    if (!text) return 0;
    m_pRecord->push_back(std::string("Measure:") + text);
    item->itemHeight = static_cast<UINT>(20 + std::strlen(text));
    return 1;
  }
  int32_t DrawItem(HWND, WPARAM, DRAWITEMSTRUCT* item) override {
    const char* text = reinterpret_cast<const char*>(item->itemData);
    if (!text || !(item->itemAction & ODA_DRAWENTIRE)) return 0;
    m_pRecord->push_back(std::string("Draw:") + text);
    return 1;
  }

 private:
  std::vector<std::string>* m_pRecord;
};

// A colour tag that sees the colour dialog: before it opens the tag asks for
// the full dialog and notes the record's size.
class SDKTestColorTagC : public SDKTestShownTagC<SDKTestLongTagC>, public IChooseColor {
 public:
  SDKTestColorTagC(SDKDriverBaseC* d, const char* name, uint16_t id, std::vector<std::string>* record)
      : SDKTestShownTagC(d, name, id,
                         [](SDKTestTagC<SDKTagLongC>* t) {
                           return new SDKChoiceRangeC(0, 1, 0xFFFFFF, 1, 1, 1, 0xFF, 1, 1, t->Restrictions());
                         }),
        m_pRecord(record) {}
  void BeforeChoose(CHOOSECOLORA* record) override {
    char text[64];
    std::snprintf(text, sizeof text, "BeforeChoose:%u:%06x:%06x", static_cast<unsigned>(record->lStructSize),
                  static_cast<unsigned>(record->rgbResult),
                  static_cast<unsigned>(record->lpCustColors ? record->lpCustColors[0] : 0));
    m_pRecord->push_back(text);
    record->Flags |= CC_FULLOPEN;
  }
  void OnChosen(CHOOSECOLORA* record) override {
    char text[64];
    std::snprintf(text, sizeof text, "OnChosen:%06x", static_cast<unsigned>(record->rgbResult));
    m_pRecord->push_back(text);
  }
  void OnCancelled(CHOOSECOLORA*) override { m_pRecord->push_back("OnCancelled"); }

 private:
  std::vector<std::string>* m_pRecord;
};

// A date tag that gives the picker its time and format and records the
// notifications; each handler answers m_Answer.
class SDKTestDateTagC : public SDKTestShownTagC<SDKTestAsciiTagC>,
                        public IDateTimePicker,
                        public IDateTimePickerUserString,
                        public IDateTimePickerFormat {
 public:
  SDKTestDateTagC(SDKDriverBaseC* d, const char* name, uint16_t id, std::vector<std::string>* record)
      : SDKTestShownTagC(d, name, id, [](SDKTestTagC<SDKTagAsciiC>* t) { return new SDKChoiceAnyAsciiC(t, "", 1); }),
        m_pRecord(record) {}
  bool GetTime(SYSTEMTIME* time) override {
    if (!m_bHasTime) return false;
    *time = m_Time;
    return true;
  }
  bool GetFormat(char* buffer, int32_t capacity) override {
    if (m_Format.empty() || static_cast<int32_t>(m_Format.size()) >= capacity) return false;
    std::memcpy(buffer, m_Format.c_str(), m_Format.size() + 1);
    return true;
  }
  LRESULT OnDateTimeChange(NMDATETIMECHANGE* change) override {
    char text[64];
    std::snprintf(text, sizeof text, "Change:%04d-%02d-%02d", change->st.wYear, change->st.wMonth, change->st.wDay);
    m_pRecord->push_back(text);
    return m_Answer;
  }
  LRESULT OnDropDown(NMHDR*) override {
    m_pRecord->push_back("DropDown");
    return m_Answer;
  }
  LRESULT OnCloseUp(NMHDR*) override {
    m_pRecord->push_back("CloseUp");
    return m_Answer;
  }
  LRESULT OnUserString(NMDATETIMESTRINGA* text) override {
    m_pRecord->push_back(std::string("UserString:") + (text->pszUserString ? text->pszUserString : ""));
    return m_Answer;
  }
  LRESULT OnFormat(NMDATETIMEFORMATA*) override {
    m_pRecord->push_back("Format");
    return m_Answer;
  }
  LRESULT OnFormatQuery(NMDATETIMEFORMATQUERYA*) override {
    m_pRecord->push_back("FormatQuery");
    return m_Answer;
  }

  bool m_bHasTime = false;
  SYSTEMTIME m_Time{};
  std::string m_Format;
  LRESULT m_Answer = 0;

 private:
  std::vector<std::string>* m_pRecord;
};

// A long tag of bit flags for the multi list: its range runs from first to
// 7 (three bits), and the value text of element k names bit k.
class SDKTestBitsTagC : public SDKTestShownTagC<SDKTestLongTagC> {
 public:
  SDKTestBitsTagC(SDKDriverBaseC* d, const char* name, uint16_t id, int32_t first, std::vector<const char*> bits)
      : SDKTestShownTagC(d, name, id,
                         [first](SDKTestTagC<SDKTagLongC>* t) {
                           return new SDKChoiceRangeC(first, 1, 7, 1, 1, 1, first, 1, 1, t->Restrictions());
                         }),
        m_Bits(std::move(bits)) {}
  const char* GetValueText(int32_t element, uint32_t mask) override {
    if (mask == 0 && element >= 0 && static_cast<size_t>(element) < m_Bits.size()) return m_Bits[element];
    if (mask == 0 && element > 0) return nullptr;
    return SDKTestShownTagC::GetValueText(element, mask);
  }

 private:
  std::vector<const char*> m_Bits;
};

// A long tag over a range of whole values with a step of 1.
class SDKTestStepsTagC : public SDKTestShownTagC<SDKTestLongTagC> {
 public:
  SDKTestStepsTagC(SDKDriverBaseC* d, const char* name, uint16_t id, int32_t low, int32_t high)
      : SDKTestShownTagC(d, name, id, [low, high](SDKTestTagC<SDKTagLongC>* t) {
          return new SDKChoiceRangeC(low, 1, high, 1, 1, 1, low, 1, 1, t->Restrictions());
        }) {}
};

// What SDKTestAddControlTags adds, by name.
inline constexpr uint16_t kTestUseOldAffects = 5374, kTestShown = 5020, kTestSupport = 5021, kTestSwatch = 5022,
                          kTestPickDate = 5023, kTestListDpi = 5024, kTestPapers = 5025, kTestGraphics = 5026,
                          kTestSides = 5027, kTestFeeds = 5028, kTestSteps = 5029, kTestCounter = 5030,
                          kTestPercent = 5031, kTestHundreds = 5032,
                          kTestMode = 5033, kTestEdges = 5034, kTestImages = 5035,
                          kTestPatches = 5036, kTestPatchA = 5037, kTestPatchB = 5038, kTestPatchC = 5039,
                          kTestPatchD = 5040;
