// The tags of the kit's test driver: a dozen tags of every kind, built on the
// kit's tag classes as a driver's generated classes are. Shared by the test
// driver module and the in-process tag tests.
#pragma once

#include <cstring>
#include <functional>
#include <vector>

#include "sdklib/tag.h"

// A tag with its name, number, index tags and choices given at construction.
// Its owner is a driver (a pointer) or a host of tags (a reference).
template <class Base>
class SDKTestTagC : public SDKTagGateC<Base> {
 public:
  using ChoiceFn = std::function<SDKChoiceBaseC*(SDKTestTagC*)>;
  template <class Owner>
  SDKTestTagC(Owner&& owner, const char* name, uint16_t id, ChoiceFn choice = {}, std::vector<SDKIndexTagC> index = {})
      : SDKTagGateC<Base>(owner), m_pName(name), m_wId(id), m_Choice(std::move(choice)), m_Index(std::move(index)) {}

  const char* GetName() override { return m_pName; }
  uint16_t GetTagId() override { return m_wId; }
  bool IsApplicable() override { return m_bApplicable; }
  bool IsCacheable() override { return m_bCacheable; }
  SDKChoiceBaseC* OwnChoice() override { return m_Choice ? m_Choice(this) : SDKTagGateC<Base>::OwnChoice(); }
  const SDKIndexTagC* GetIndexTags(int32_t& count) override {
    count = static_cast<int32_t>(m_Index.size());
    return m_Index.empty() ? nullptr : m_Index.data();
  }

  bool m_bApplicable = true;
  bool m_bCacheable = false;

 private:
  const char* m_pName;
  uint16_t m_wId;
  ChoiceFn m_Choice;
  std::vector<SDKIndexTagC> m_Index;
};

// A standard class with its gate and a name, as a driver's generated class
// gives it.
template <class T>
struct SDKNamedTagC : SDKTagGateC<T> {
  SDKNamedTagC(SDKDriverBaseC* d, const char* n) : SDKTagGateC<T>(d), name(n) {}
  const char* GetName() override { return name; }
  const char* name;
};

class SDKTestLongTagC : public SDKTestTagC<SDKTagLongC> {
 public:
  using SDKTestTagC::SDKTestTagC;
  int32_t GetDisabledValue() override { return m_lDisabled; }
  // Named choices: the display text of each listed value.
  const char* GetChoiceText(int32_t position, uint32_t mask) override {
    if (mask == 0 && !m_Names.empty()) {
      const int32_t p = position == SDK_POS_FIRST ? 0 : position;
      if (p >= 0 && static_cast<size_t>(p) < m_Names.size()) return m_Names[static_cast<size_t>(p)];
    }
    return SDKTestTagC::GetChoiceText(position, mask);
  }
  int32_t m_lDisabled = 0;
  std::vector<const char*> m_Names;
};
using SDKTestRatTagC = SDKTestTagC<SDKTagRatC>;
using SDKTestAsciiTagC = SDKTestTagC<SDKTagAsciiC>;
using SDKTestAddressTagC = SDKTestTagC<SDKTagAddressC>;

// Tag numbers of the test driver.
inline constexpr uint16_t kTestWindow = 1690, kTestSide = 5001, kTestXRes = 282, kTestBrightness = 5002,
                          kTestContrast = 5003, kTestGamma = 5004, kTestLevels = 5005, kTestPaper = 5006,
                          kTestFileName = 5007, kTestScale = 5008, kTestSizes = 5009, kTestYield = 1299,
                          kTestHwnd = 5955, kTestPacked = 5010, kTestColor = 5011, kTestOnOff = 5012,
                          kTestSingle = 5013, kTestSource = 5014, kTestResolution = 5015, kTestZeros = 5016,
                          kTestConfig = 5017, kTestScannerId = 1290;

struct SDKTestTagSetC {
  // d: the driver (a pointer) or the host of tags (a reference).
  template <class Owner>
  explicit SDKTestTagSetC(Owner&& d)
      : window(d, "Window", kTestWindow,
               [](SDKTestTagC<SDKTagLongC>* t) { return new SDKChoiceListLongC(3, kWindows, 0, t->Restrictions()); }),
        side(d, "SideIndex", kTestSide,
             [](SDKTestTagC<SDKTagLongC>* t) { return new SDKChoiceListLongC(2, kSides, 0, t->Restrictions()); }),
        xres(d, "XResolution", kTestXRes,
             [](SDKTestTagC<SDKTagLongC>* t) { return new SDKChoiceListLongC(4, kResolutions, 200, t->Restrictions()); },
             {{kTestWindow, "Window"}}),
        brightness(d, "Brightness", kTestBrightness,
                   [](SDKTestTagC<SDKTagLongC>* t) {
                     return new SDKChoiceRangeC(0, 1, 100, 1, 10, 1, 50, 1, 1, t->Restrictions());
                   }),
        contrast(d, "Contrast", kTestContrast,
                 [](SDKTestTagC<SDKTagLongC>* t) {
                   return new SDKChoiceRangeC(0, 1, 255, 1, 0, 1, 128, 1, 1, t->Restrictions());
                 }),
        gamma(d, "Gamma", kTestGamma,
              [](SDKTestTagC<SDKTagLongC>* t) {
                return new SDKChoiceRangeC(50, 1, 600, 1, 25, 1, 100, 1, 1, t->Restrictions());
              },
              {{kTestWindow, "Window"}, {kTestSide, "SideIndex"}}),
        levels(d, "Levels", kTestLevels,
               [](SDKTestTagC<SDKTagLongC>* t) { return new SDKChoiceAnyLongC(t, 7, 3); }),
        paper(d, "PaperSource", kTestPaper,
              [](SDKTestTagC<SDKTagAsciiC>* t) {
                return new SDKChoiceListAsciiC(3, kPapers, SDKAsciiChoiceItemC("Front"), t->Restrictions());
              }),
        fileName(d, "FileName", kTestFileName,
                 [](SDKTestTagC<SDKTagAsciiC>* t) { return new SDKChoiceAnyAsciiC(t, "scan.tif", 1); }),
        scale(d, "Scale", kTestScale,
              [](SDKTestTagC<SDKTagRatC>* t) {
                return new SDKChoiceRangeC(1, 1, 2, 1, 1, 4, 1, 1, 1, t->Restrictions());
              }),
        sizes(d, "Sizes", kTestSizes,
              [](SDKTestTagC<SDKTagRatC>* t) { return new SDKChoiceListRatC(3, Sizes(), 1, 1, t->Restrictions()); }),
        yield(d, "YieldProc", kTestYield),
        hwnd(d, "HwndParent", kTestHwnd),
        packed(d, "Packed", kTestPacked),
        color(d, "Color", kTestColor,
              [](SDKTestTagC<SDKTagLongC>* t) { return new SDKChoiceListLongC(3, kColors, 0, t->Restrictions()); }),
        hidden(d, "Hidden", 0),
        onOff(d, "OnOff", kTestOnOff,
              [](SDKTestTagC<SDKTagAsciiC>* t) {
                return new SDKChoiceListAsciiC(2, kOnOff, SDKAsciiChoiceItemC("Off"), t->Restrictions());
              }),
        single(d, "Single", kTestSingle, [](SDKTestTagC<SDKTagLongC>*) { return new SDKChoiceOneLongC(1); }),
        source(d, "ScanSource", kTestSource,
               [](SDKTestTagC<SDKTagAsciiC>* t) {
                 return new SDKChoiceListAsciiC(3, kSources, SDKAsciiChoiceItemC("Feeder"), t->Restrictions());
               }),
        resolution(d, "Resolution", kTestResolution,
                   [](SDKTestTagC<SDKTagLongC>* t) {
                     return new SDKChoiceListLongC(6, kDpi, 150, t->Restrictions());
                   }),
        zeros(d, "Zeros", kTestZeros, [](SDKTestTagC<SDKTagLongC>* t) {
          return new SDKChoiceListLongC(5, kZeros, 5, t->Restrictions());
        }),
        config(d, "Config_1", kTestConfig, [](SDKTestTagC<SDKTagAsciiC>* t) { return new SDKChoiceAnyAsciiC(t, "", 1); }),
        scannerId(d, "ScannerID", kTestScannerId,
                  [](SDKTestTagC<SDKTagAsciiC>* t) { return new SDKChoiceAnyAsciiC(t, "", 1); }) {
    brightness.m_lDisabled = -3;
    color.m_Names = {"Black and White", "Gray", "Color"};
  }

  // What a driver's start does for its tags: initialise every tag, set its
  // default, with the bypass flag raised; then find the "Window" tag. (A
  // template, so that only its users need the driver base.)
  template <class Driver>
  static void Start(Driver* d) {
    d->m_bBypassRules = 1;
    for (int32_t i = 0; i < d->GetTagCount(); ++i) d->GetTagEntry(i).tag->Initialize();
    for (int32_t i = 0; i < d->GetTagCount(); ++i) d->GetTagEntry(i).tag->SetDefault();
    d->m_bBypassRules = 0;
    d->m_pWindowTag = d->FindTagByName("Window");
  }

  static constexpr int32_t kWindows[3] = {-1, 0, 1};
  static constexpr int32_t kSides[2] = {0, 1};
  static constexpr int32_t kResolutions[4] = {100, 200, 300, 600};
  static constexpr int32_t kColors[3] = {0, 1, 2};
  static inline const SDKAsciiChoiceItemC kPapers[3] = {{"Front", 1, 10}, {"Back", 2, 20}, {"Both", 3, 30}};
  // The tags of the dialog controls' tests: a switch, a tag with a single
  // choice, a scan source for radio buttons, resolutions to filter, and a
  // list with a choice 0 in its middle.
  static inline const SDKAsciiChoiceItemC kOnOff[2] = {{"On", 1, 0}, {"Off", 0, 0}};
  static inline const SDKAsciiChoiceItemC kSources[3] = {{"Flatbed", 0, 0}, {"Feeder", 1, 0}, {"Auto", 2, 0}};
  static constexpr int32_t kDpi[6] = {50, 72, 96, 150, 333, 600};
  static constexpr int32_t kZeros[5] = {5, 0, 4, 7, 12};
  static const SDKRatC* Sizes() {
    static const SDKRatC sizes[3] = {SDKRatC(1, 2), SDKRatC(1, 1), SDKRatC(3, 2)};
    return sizes;
  }

  SDKTestLongTagC window, side, xres, brightness, contrast, gamma, levels;
  SDKTestAsciiTagC paper, fileName;
  SDKTestRatTagC scale, sizes;
  SDKTestAddressTagC yield, hwnd;
  SDKTestLongTagC packed, color, hidden;
  SDKTestAsciiTagC onOff;
  SDKTestLongTagC single;
  SDKTestAsciiTagC source;
  SDKTestLongTagC resolution, zeros;
  // The device and the scanner model that sheet captions show.
  SDKTestAsciiTagC config, scannerId;
};
