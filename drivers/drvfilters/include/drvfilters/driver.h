// The driver object of drvfilters, the filter-configuration driver: the main
// driver loads it while image-processing filters are enabled, and through it
// the user keeps an ordered list of image-processing filters with their
// parameters. It has no scanner: its device operations do nothing.
//
// The object is the kit's simulation layer over the driver base (with the
// device base SDKDevC as its one virtual base, and no device transports),
// then the 121 tags of catalogue.tags as members, built and registered in
// catalogue order, then the paths of the filter list file and of its work
// copy.
//
// The tag classes are generated from catalogue.tags by tools/tagcat.py:
// SDK_DRIVERC::<Tag>C over the kit's standard class SDKTag<Tag>C or the
// value class, and SDK_DRIVERC::<Tag>SuperC, which names the tag and gates
// its value and choice access while it does not apply.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drvfilters/filterlist.h"
#include "sdklib/simulate.h"
#include "sdklib/stdtags.h"
#include "sdklib/tag.h"

class SDK_DRIVERC : public SDKSimulateDriverBaseC {
 public:
  SDK_DRIVERC();
  ~SDK_DRIVERC() override;

  // --- Life cycle ------------------------------------------------------------------
  // No scanner to connect or open.
  void ConnectDevice() override {}
  void Open(const char* device) override { (void)device; }
  // The kit's start-up, then the test hook below.
  void StartDriver() override;
  // A test hook: called at the start message between the kit's start-up and
  // the tag number fix-up (to set the capability bits under test).
  static void (*s_pBeforeFixup)(SDK_DRIVERC* driver);

  // --- The filter folder --------------------------------------------------------------
  // The special folder (by CSIDL id; the temporary folder when it cannot be
  // had), then "QORB Drivers", "Filters", the ScannerID text in lower case
  // and the ScannerModel text, each level made when it is not a folder; into
  // buffer (capacity characters with the terminator). A null buffer only
  // records E_INVALIDARG in the path helpers' status word.
  void BuildFilterFolder(int folder, char* buffer, int32_t capacity);

  // --- The tags -------------------------------------------------------------------------
#include "catalogue_classes.inc"

#include "catalogue_members.inc"

  // --- The filter list file -----------------------------------------------------------
  // The full paths of "zqfilters.xml" in the filter folder and of the work
  // copy the dialogs edit; empty until first needed.
  std::string m_MainFileName;
  std::string m_WorkFileName;
};
