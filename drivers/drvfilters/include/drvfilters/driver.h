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
#include "sdklib/propertylist.h"
#include "sdklib/simulate.h"
#include "sdklib/stdtags.h"
#include "sdklib/tag.h"

class SDK_DRIVERC : public SDKSimulateDriverBaseC {
 public:
  SDK_DRIVERC();
  ~SDK_DRIVERC() override;

  // --- Life cycle and messages -----------------------------------------------------
  // The main driver's property sheet events (CORE_MSG_SHEETSTART) and its
  // reset of every tag (CORE_MSG_SETDEFAULT, which also deletes the work and
  // main files whose names are made, so that no filter list is left); then
  // every message, these included, to the kit's handler.
  int32_t HandleMessage(VyxHandleBlock* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) override;
  // The kit's open with the localisation nesting count at 1: the kit's
  // localisation scopes never switch the runtime's localisation module for
  // this driver, whose texts are the main driver's.
  void NewDriver() override;
  // No scanner to connect or open.
  void ConnectDevice() override {}
  void Open(const char* device) override { (void)device; }
  // The kit's start-up, the test hook below, then COM for the calling thread
  // (a single-threaded apartment), which EndDriver ends.
  void StartDriver() override;
  void EndDriver() override;
  // A test hook: called at the start message between the kit's start-up and
  // the tag number fix-up (to set the capability bits under test).
  static void (*s_pBeforeFixup)(SDK_DRIVERC* driver);
  // The numbered defaults of the kit (section 150, src/settings.cpp).
  const SDKPropertyPairC* GetSettingsTable() override;
  // One of the driver's dialogs is up.
  bool IsDialogActive() const { return m_bDialogActive != 0; }

  // --- The filter list file (src/filterfile.cpp) ------------------------------------------
  // The main driver's property sheet: opened (272; the main file copied to
  // the work file and read into the list), accepted (1; the work file
  // copied over the main file) or cancelled (2; the work file deleted). The
  // file names are made first when they are empty.
  void OnPropertySheetEvent(intptr_t event);
  // Empties the filter list and reads the work file into it (a missing or
  // unreadable file leaves it empty).
  void LoadWorkFile();
  // Writes the filter list into the work file: 0, or -1 when the list
  // cannot be produced or the file not written (the file is then left as it
  // was when the list could not be produced).
  int32_t WriteWorkFile();
  // Makes the work file's name in the folder, for this driver object alone,
  // and the file itself (empty), exclusively.
  void MakeWorkFileName(const char* folder);
  // Deletes the work file, with a trace line of how it went.
  void DeleteWorkFile();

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
  // copy the dialogs edit; empty until first needed, then kept for the
  // driver object's life.
  std::string m_MainFileName;
  std::string m_WorkFileName;
  // Set while StartDriver's COM is to be ended by EndDriver.
  uint8_t m_bComStarted = 0;
};
