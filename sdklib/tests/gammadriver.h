// A driver of this process with the gamma tags, the image-format tags and
// the model-name tag, and its gamma manager: the gamma tests and the gamma
// file fuzz target use it.
#pragma once

#include <memory>

#include "sdklib/driverbase.h"
#include "sdklib/gamma.h"
#include "testtags.h"

// Sets up an in-process driver with just enough tags for a gamma manager to work on. The tags are
// members built with the driver's own address and a factory for their choice. The constructor
// gives them their defaults, points the base class's gamma tag pointers at them and then creates
// the manager. The helpers below it change tag values only, so a test sets the image class, curves
// and grabbers through the same tags the manager is given.
struct SDKGammaDriverC : SDKDriverBaseC {
  using LongTag = SDKTestLongTagC;
  static SDKChoiceBaseC* Levels(SDKTestTagC<SDKTagLongC>* t, int32_t fallback) {
    return new SDKChoiceAnyLongC(t, fallback, 256);
  }
  static SDKChoiceBaseC* One(SDKTestTagC<SDKTagLongC>* t, int32_t fallback) {
    return new SDKChoiceAnyLongC(t, fallback, 1);
  }
  LongTag enable{this, "EnableCustomGamma", 6201, [](auto* t) { return One(t, 1); }};
  LongTag selection{this, "GammaSelection", 6202, [](auto* t) { return One(t, 0); }};
  LongTag activeIndex{this, "ActiveGrabberIndex", 6203, [](auto* t) { return One(t, -1); }};
  LongTag activeValue{this, "ActiveGrabberValue", 6204, [](auto* t) { return One(t, -1); }};
  LongTag link{this, "LinkGammaCurves", 6205, [](auto* t) { return One(t, 0); }};
  // Indexed by channel: 0 gray, 1 red, 2 green, 3 blue, the same order as curves. A value of -1
  // means no grabber at that level.
  LongTag grabbers[4] = {{this, "GammaGrabbersGray", 6210, [](auto* t) { return Levels(t, -1); }},
                         {this, "GammaGrabbersRed", 6211, [](auto* t) { return Levels(t, -1); }},
                         {this, "GammaGrabbersGreen", 6212, [](auto* t) { return Levels(t, -1); }},
                         {this, "GammaGrabbersBlue", 6213, [](auto* t) { return Levels(t, -1); }}};
  LongTag curves[4] = {{this, "SoftwareGammaGray", 6220, [](auto* t) { return Levels(t, 0); }},
                       {this, "SoftwareGammaRed", 6221, [](auto* t) { return Levels(t, 0); }},
                       {this, "SoftwareGammaGreen", 6222, [](auto* t) { return Levels(t, 0); }},
                       {this, "SoftwareGammaBlue", 6223, [](auto* t) { return Levels(t, 0); }}};
  LongTag samples{this, "SamplesPerPixel", 277, [](auto* t) { return One(t, 1); }};
  LongTag bits{this, "BitsPerSample", 258, [](auto* t) { return One(t, 8); }};
  LongTag photometric{this, "PhotoMetric", 262, [](auto* t) { return One(t, 1); }};
  SDKTestAsciiTagC model{this, "ScannerID", 1290,
                         [](SDKTestTagC<SDKTagAsciiC>* t) { return new SDKChoiceAnyAsciiC(t, "", 1); }};

  SDKGammaDriverC() {
    // Rules are bypassed only while the tags are initialised and given their defaults.
    m_bBypassRules = 1;
    for (int32_t i = 0; i < GetTagCount(); ++i) GetTagEntry(i).tag->Initialize();
    for (int32_t i = 0; i < GetTagCount(); ++i) GetTagEntry(i).tag->SetDefault();
    m_bBypassRules = 0;
    FixupTagIds();
    m_pEnableCustomGammaTag = &enable;
    m_pGammaSelectionTag = &selection;
    m_pActiveGrabberIndexTag = &activeIndex;
    m_pActiveGrabberValueTag = &activeValue;
    m_pLinkGammaCurvesTag = &link;
    m_pGammaGrabbersGrayTag = &grabbers[0];
    m_pGammaGrabbersRedTag = &grabbers[1];
    m_pGammaGrabbersGreenTag = &grabbers[2];
    m_pGammaGrabbersBlueTag = &grabbers[3];
    m_pSoftwareGammaGrayTag = &curves[0];
    m_pSoftwareGammaRedTag = &curves[1];
    m_pSoftwareGammaGreenTag = &curves[2];
    m_pSoftwareGammaBlueTag = &curves[3];
    // Created last, when the tags hold their defaults and the gamma tag pointers are set.
    m_pGammaManager = new CGammaManager(this);
  }
  ~SDKGammaDriverC() override {
    // The destructor body runs before the members are destroyed, so the tags still exist while the
    // manager is deleted.
    delete m_pGammaManager;
    m_pGammaManager = nullptr;
  }

  CGammaControl* Curve() { return static_cast<CGammaControl*>(m_pGammaManager->GetControl(0)); }
  // Image classes: 0 bitonal, 1 gray, 2 colour.
  void SetImageClass(int32_t imageClass) {
    // Class 2 gives 3 samples of 8 bits, class 1 gives 1 of 8, class 0 gives 1 of 1. PhotoMetric
    // is left as it was.
    samples.SetLong(0, imageClass == 2 ? 3 : 1);
    bits.SetLong(0, imageClass == 0 ? 1 : 8);
  }
  // Stores f(i) at each level i from 0 to 255; channel must be 0 to 3. The channel's grabbers do
  // not follow the new curve.
  void SetCurve(int32_t channel, int32_t (*f)(int32_t)) {
    for (int32_t i = 0; i < 256; ++i) curves[channel].SetLong(i, f(i));
  }
  void ClearGrabbers(int32_t channel) {
    for (int32_t i = 0; i < 256; ++i) grabbers[channel].SetLong(i, -1);
  }
};
