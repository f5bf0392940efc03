// The image streams: which of the two images of each side the scanner
// delivers (FrontStreamPrimary to BackStreamSecondary) and the stream whose
// settings the property pages show (StreamList).
#include <cstdint>

#include "choicesets.h"
#include "drvcore/driver.h"
#include "sdklib/choice.h"
#include "sdklib/tagvalues.h"

// No back image on the flatbed: the scan type or the paper source last
// chosen is the flatbed (the paper source's current value is not asked,
// since its own checked read may still answer the choice it had).
SDKChoiceBaseC* SDK_DRIVERC::BackStreamPrimaryC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  if (d.m_ScanType.GetValue() == 2 || d.m_UIPaperSource.m_iLastValue == 2) return LongList({0}, 0);
  return LongList({0, 1}, 0);
}

// The four images by their Window values (1 and 2 the front's, -1 and -2
// the back's), each carrying the name of its stream tag. The texts stay in
// English: the choice texts localise them when shown. Built once; every set
// handed out refers to the same items.
SDKChoiceBaseC* SDK_DRIVERC::StreamListC::GetChoice() {
  static const SDKAsciiChoiceItemC items[] = {
      {"Front Image #1", 1, reinterpret_cast<intptr_t>("FrontStreamPrimary")},
      {"Front Image #2", 2, reinterpret_cast<intptr_t>("FrontStreamSecondary")},
      {"Back Image #1", -1, reinterpret_cast<intptr_t>("BackStreamPrimary")},
      {"Back Image #2", -2, reinterpret_cast<intptr_t>("BackStreamSecondary")},
  };
  return SDKNewAsciiList(4, items, items[0], nullptr);
}
