// drvcore's reply handlers fed arbitrary reply texts: the capability
// handler, each report handler and the image-address value handler (with
// the cut of the address into its parts) read the text over a fresh driver
// object; afterwards every colour-dropout entry must still be a well-formed
// text block, and every address part a non-empty piece without dots or
// blanks whose number, when it has one, is its digits (AddressSanitizer
// watches every read and write on the way).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "drvcore/capabilities.h"
#include "drvcore/driver.h"
#include "drvcore/replies.h"

SDK_DRIVERC* repliesKeeper = nullptr;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The driver's XML device binds the keyword dictionary of the modules
  // folder; the Windows folders live in a temporary root.
  setenv("VYX_MODULE_DIR", VYX_FUZZ_MODULE_DIR, 0);
  const std::string root = (std::filesystem::temp_directory_path() / "vyx-replies-fuzz").string();
  std::filesystem::create_directories(root);
  setenv("VYX_ROOT", root.c_str(), 1);
  // A driver object kept for the whole run holds the dictionary's module:
  // libFuzzer's counters of a module must stay mapped between inputs.
  // It hangs on a global of external linkage: a static pointer that is
  // never read may be optimised away, and the driver would look leaked.
  if (!repliesKeeper) repliesKeeper = new SDK_DRIVERC;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  SDK_DRIVERC driver;
  {
    CWmqQuerySupportHandler capabilities(&driver);
    capabilities.ParseString(text.c_str());
    capabilities.ParseString(text.c_str());
  }
  {
    CWmqLanguageHandler language(&driver);
    language.ParseString(text.c_str());
    CWmqReportEnumHandler enumeration(&driver);
    enumeration.ParseWithCallback(text.c_str(), [](int32_t, int32_t, int32_t, int32_t, int32_t) { return 1; });
    CWmqReportRangeHandler range(&driver);
    range.ParseWithCallback(text.c_str(), [](int32_t, int32_t, int32_t, int32_t) { return 1; });
    CWmqReportRangeDefaultHandler rangeDefault(&driver, 538);
    rangeDefault.ParseString(text.c_str());
    CWmqReportHandler report(&driver, 97);
    report.ParseString(text.c_str());
    if (report.m_pValue) (void)std::strlen(report.m_pValue.get());
  }
  {
    // The image-address value handler, and the address the read-back cuts
    // into parts: from the handler's value and from the raw text.
    CWmqIAHandler value(&driver);
    value.ParseString(text.c_str());
    value.ParseString(text.c_str());
    for (const std::string& address : {value.GetValue(), text}) {
      const IAAddressPartsC split = SplitImageAddress(address.c_str());
      for (const std::string& part : split.parts) {
        if (part.empty() || part.find_first_of(". ") != std::string::npos) std::abort();
        int32_t n = -1;
        if (!ParseIACounterPart(part, n)) continue;
        const size_t digits = part.find_first_not_of('0');
        if (n < 0 || std::to_string(n) != (digits == std::string::npos ? "0" : part.substr(digits))) std::abort();
      }
    }
  }
  driver.ParseEcdoList(text.c_str(), 275);
  driver.ParseEcdoList(text.c_str(), 275);
  for (const ColorDropoutNode* node = driver.m_pColorDropoutList; node; node = node->next) {
    const size_t first = std::strlen(node->text);
    const size_t second = std::strlen(node->text + first + 1);
    if (node->text[first + second + 2] != 0) std::abort();
    if (node->mask != 1 && node->mask != 8 && node->mask != 9) std::abort();
  }
  return 0;
}
