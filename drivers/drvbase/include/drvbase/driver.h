// The driver object of drvbase, the device-selection driver an application
// opens first: the kit base joined with the XML device (SDKBaseC, whose
// device classes SDKDevC, SDKScsiC, SDKSTIPassthroughC, SDKNetworkDevC and
// SDKXmlDeviceC are virtual bases with one shared SDKDevC, so the driver
// object is its own device), the scanner-features interface, the 37 tags
// of catalogue.tags as members (built and registered in catalogue order),
// and the state of the reservation and of the hand-over to drvcore.
//
// The tag classes are generated from catalogue.tags by tools/tagcat.py:
// SDK_DRIVERC::<Tag>C over the kit's standard class SDKTag<Tag>C, and
// SDK_DRIVERC::<Tag>SuperC, which names the tag and gates its value and
// choice access while it does not apply.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drvbase/sense.h"
#include "sdklib/propertylist.h"
#include "sdklib/stdtags.h"
#include "sdklib/tag.h"
#include "sdkxml/base.h"
#include "sdkxml/psapilib.h"

// What the driver tells about the scanner's features, in slot order; read by
// the device description of the hand-over.
class IScannerFeatures {
 public:
  virtual ~IScannerFeatures() = default;
  virtual bool SupportsSimplifiedUI() = 0;
  virtual bool SupportsSorting() = 0;
  // A third yes/no answer that no reader uses yet.
  virtual bool SupportsExtraFeature() = 0;
  // "name:value" items separated by ';' (empty or ".empty." for none).
  virtual const char* GetTraits() = 0;
  // The resolutions offered, comma-separated.
  virtual const char* GetResolutions() = 0;
};

class SDK_DRIVERC : public SDKBaseC, public IScannerFeatures {
 public:
  SDK_DRIVERC();
  ~SDK_DRIVERC() override;

  // --- Numbered defaults -------------------------------------------------------
  // The built-in table (section 150, the model "VARNU T6100"): one
  // process-wide array, made once.
  const SDKPropertyPairC* GetSettingsTable() override;

  // --- Scanner features ----------------------------------------------------------
  bool SupportsSimplifiedUI() override { return false; }
  bool SupportsSorting() override { return true; }
  bool SupportsExtraFeature() override { return false; }
  const char* GetTraits() override { return ""; }
  const char* GetResolutions() override { return "50,75,100,150,200,240,250,260,300,400,500,600"; }

  // --- Fixed answers ----------------------------------------------------------------
  int32_t EndorserPrintString(intptr_t lParam2) override {
    (void)lParam2;
    return 0;
  }
  uint16_t FilterPrinterTagId(uint16_t id) override {
    (void)id;
    return 0;
  }
  CGammaManager* GetGammaManager() override { return m_pGammaManager; }
  VyxModuleStruct* GetModuleRecord() override { return &m_ModuleRecord; }
  int32_t SpareDriverSlot() override { return 0; }

  // --- Pass-through and status check (sense.cpp) ----------------------------------
  // The XML device's execution of a command block (Execute): 0 or the
  // failure's code. A test device replaces it.
  virtual uint32_t ExecuteOnDevice(const void* command, void* data, uint32_t dataLength, uint32_t flags) {
    return Execute(command, data, dataLength, flags);
  }
  // A network client's command goes to the network device; any other runs
  // on the XML device (ExecuteOnDevice) with the last sense data cleared: a failure leaves its
  // code in the status word and in the sense data (sense key 4, the code in
  // the command-specific bytes), a success the status word 1 and no sense
  // data. Then the status check, whose error is thrown.
  void ExecuteCdb(const void* command, uint32_t commandLength, void* data, uint32_t dataLength,
                  uint32_t flags) override;
  // The kit's check of the status word; its "unknown status" (-4561) is thrown as
  // VYX_ERR_SYSTEM (-4523) after the last sense data is read back.
  int32_t CheckStatus(int32_t error, const void* status) override;
  // The last sense data read back by the status check.
  const SenseDataRead& GetLastSense() const { return m_LastSense; }

  // --- Right-to-left dialogs (about.cpp) ----------------------------------------------
  // The dialogs are right to left while the low byte of the runtime's
  // user-interface language is 1 (Arabic).
  bool UsePatchedTemplates() override;
  // Reverses the template name in place (the right-to-left templates are
  // stored under the reversed names); -1 for an empty name.
  int32_t PatchDialogTemplate(char* name) override;

  // --- Messages and the hand-over to drvcore (handover.cpp) ------------------------
  // The routing in front of the kit's handler: before the hand-over, and for
  // a driver object that stays out of the way (m_bNoProxy), every message is
  // the kit's; after it, the main driver answers everything except the
  // About and configure dialogs, the texts this module has, the open, start
  // and close messages (see handover.cpp).
  int32_t HandleMessage(VyxHandleBlock* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) override;
  // Closes this module's own scanner connection, writes the default page
  // size for drvcore, loads "drvcore" (from <own folder>/varnu/<own base
  // name> when it holds drvcore.yqn, else by name), hands the connection
  // over with the five sub-codes of VYX_DRV_CORE_MSG and opens it. 0, or the
  // open's error (the "Connection" setting then emptied); throws
  // VYX_ERR_NODEVICE when drvcore cannot be loaded or its version read.
  int32_t LoadCoreDriver();
  // The device description of the hand-over (host, devices, modules,
  // features, traits); none when drvcore's version cannot be read. folder:
  // drvcore's folder, or null for the modules folder.
  std::optional<std::string> BuildDeviceXml(const char* folder);
  // The close of the main driver: a wait for its scan batch to end (at most
  // m_lScanAheadClearDelayMS, then a scan-ahead clear), the runtime's
  // close, the record emptied.
  void CloseCoreDriver();
  // The main driver this module drives (one per module and process): the
  // record the runtime filled when it loaded drvcore, all zero while none.
  static VyxModuleStruct& CoreDriverRecord();
  // COM for the module, the reservation name, the scanner model's folder
  // name (string 198), the kit's NewDriver, and the network-server flag when
  // the process is the scanner-sharing service.
  void NewDriver() override;
  // The kit's EndDriver, then COM of the module ended.
  void EndDriver() override;

  // --- Start-up --------------------------------------------------------------------------
  // Releases the reservation: the mutex first when this thread owns it,
  // then its handle.
  void ReleaseReservation();

  // The start-up: the connecting window (unless "SuppressWaitMessage" of
  // section "drvcore"), the reservation (-4921 when another driver object
  // of this module in this process holds it), the kit's start-up (which
  // connects the configured device; its failure releases the reservation),
  // the close-time delay ("ScanAheadClearDelayMS" of section "drvbase",
  // default 5000, overridden by "<base name>.ScanAheadClearDelayMS"), then
  // the hand-over to drvcore. The window is gone on every way out.
  void StartDriver() override;
  // The connection of the configured device, tried at most twice: the
  // model and the connection from Config_1's "<model> on <device>" or from
  // the settings "Model" and "Connection" of the module's section, the
  // model's string found from 150 on, the device opened and matched; after
  // a first failure the configure dialog (Cancel ends the start with
  // VYX_ERR_CANCEL), after a second the last error remembered (of an open
  // or of the dialog) or VYX_ERR_NODEVICE (devicelist.cpp).
  void ConnectDevice() override;

  // --- The device list (devicelist.cpp) -------------------------------------------
  // The device iteration behind Config_1's list: simulated devices ("None"
  // once per entry of the device map), the still-image devices of this
  // computer that the device map knows, "Network" for the scanner the
  // model library serves (unless "IterateNetwork" of section "drvcore" or
  // of the module's own section is 0), and the remote-session entry.
  void IterateBegin() override;
  bool IterateNext(std::string& id, std::string& name) override;
  // A network client's, a simulated or a selected still-image device
  // matches; so does the scanner opened through the model library as
  // "Network" when the model the open chose is the model being connected.
  // Otherwise the answer is whether this process is a remote-session
  // client.
  bool Match(const char* inquiry, const char* mask, int32_t length) override;
  // True while the XML device has a device name, and for an entry that
  // names a known model.
  bool IsSupportedDevice(const char* entry) override;
  // The device's open, through the test hook below.
  void Open(const char* name) override;
  // The model of the attached scanner ("cmd_getdevicelist", opcode 10) in
  // a module-wide 256-byte buffer.
  const char* GetModelName() override;
  // Made once for the module: the model the opened scanner reported, else
  // every known model of the series (string 197 when the list is empty).
  const char* GetModelList() override;
  // With the text of string 150: whether the model is part of a known
  // model's name; otherwise the two names equal without regard to case.
  bool MatchModelName(const char* name, const char* model) override;
  // Strings 150 to 154 answer the device part (from " on " on) of the
  // device list's entries 0 to 4 while they hold one; the module's string
  // table answers anything else.
  int32_t LoadString(uint32_t number, char* buffer, int32_t size) override;
  // A simulated device, or an inquiry reply (hexadecimal, either case)
  // that names a model of the device table from byte 8 on (handover.cpp).
  bool IsSupportedModel(const char* inquiry) override;
  // The known models of the series, filled from string 197 (split at its
  // commas) when the list is empty.
  std::vector<std::string> KnownModels();
  // The id of the first model string from 150 on that matches the model
  // (131 in place of a missing 150), 0 when none does.
  int32_t FindModelString(const char* model);
  // One of the driver's dialogs is up.
  bool IsDialogActive() const { return m_bDialogActive != 0; }
  // A test hook run before every open of the device (it may throw).
  static void (*s_pBeforeOpen)(SDK_DRIVERC* driver, const char* name);
  // COM of the module, initialised until a call answers S_OK.
  static void InitialiseModuleCom();
  // A test switch of the driver object: 0 keeps its start-up from handing
  // over (for tests of drvbase's own tags after its start).
  uint8_t m_bHandOver = 1;
  // A test hook: called at the start message between StartDriver and the
  // tag number fix-up (to set the feeder flags under test).
  static void (*s_pBeforeFixup)(SDK_DRIVERC* driver);

  // --- The tags -------------------------------------------------------------------
#include "catalogue_classes.inc"

#include "catalogue_members.inc"

  // --- Driver state ----------------------------------------------------------------
  // The reservation of the scanner for this process: a named mutex, whether
  // it was made new, the wait state (-1 not owned yet, 0 owned by this
  // thread, else the failed wait's result) and the mutex name.
  HANDLE m_hReservation = nullptr;
  uint8_t m_bReservationNew = 0;
  int32_t m_lReservationWait = -1;
  char m_szReservationName[128] = {};
  // The process-status library, loaded by the constructor.
  std::unique_ptr<CPsapiLibrary> m_pPsapi;
  // Set while another driver object of this module drives the main driver;
  // then this one never touches the loaded-module record.
  uint8_t m_bNoProxy = 0;
  // The hand-over's neighbouring state bytes.
  uint8_t m_HandOverState[3] = {};
  // How long the close waits for the main driver's scan batch (ms).
  uint32_t m_lScanAheadClearDelayMS = 0;
  // The model ConnectDevice is connecting (what the open's choice of a
  // model is matched against).
  char m_szConnectModel[128] = {};
  // Set while the module's own strings answer 150 to 154 (the display
  // name).
  uint8_t m_bModuleStrings = 0;
  // The device was opened as "Network": the scanner the model library of
  // the model folder serves.
  uint8_t m_bOpenedNetwork = 0;
  // The device iteration: the local devices are done, the network and the
  // remote-session entries have been offered, the position in the device
  // map (simulation) and in the still-image list.
  uint8_t m_bLocalDone = 0;
  uint8_t m_bNetworkDone = 0;
  uint8_t m_bRemoteDone = 0;
  int32_t m_lMapPosition = 0;
  int32_t m_lLocalPosition = 0;

 private:
  SenseDataRead m_LastSense;
};

// The inquiry record of a scanner in hexadecimal: "060002025B000030" (the
// first eight bytes of a scanner's standard inquiry reply), the vendor and a
// blank, the product padded with blanks to 52 characters, the revision
// padded to 4 (handover.cpp).
std::string FormatInquiryHex(const char* vendor, const char* product, const char* revision);

// The CopyrightInfo text made of the stored notice for a user-interface
// language (copyright.cpp).
std::string NormaliseNotice(const char* notice, uint16_t language);
