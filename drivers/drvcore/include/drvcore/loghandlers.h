// The report readers of the About and log pages (logpages.cpp): each fills
// a list view from the XML report file a "get" of the scanner names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drvcore/driver.h"
#include "sdkxml/wmqhandlers.h"
#include "win32/ui/user.h"

// The About page's device information: a row (label, value) for each
// keyword of the general report, a "Flatbed" row and its own "Serial
// Number" row for the flatbed accessory; rows whose keyword the report
// never names are deleted at its end. A second report into the same list
// adds rows only for keywords that have none yet.
class CLogGeneralHandler : public CWmqTaskHandler {
 public:
  CLogGeneralHandler(SDKXmlDeviceC* owner, HWND list);
  const char* GetName() override { return "CLogGeneralHandler"; }
  int OnStartDocument() override;
  int OnElementEnd(const char* name) override;
  int OnEndDocument() override;

 private:
  HWND m_hList;
  std::vector<int32_t> m_NotSeen;
  bool m_bFlatbedSection = false;
  bool m_bFlatbedAccessory = false;
};

// The log pages' general log: one row "%-19s%12s" of label and value for
// each keyword it knows (the flatbed accessory's name alone), appended.
class CLogHandler : public CWmqTaskHandler {
 public:
  CLogHandler(SDKXmlDeviceC* owner, HWND list);
  const char* GetName() override { return "CLogHandler"; }
  int OnStartDocument() override;
  int OnElementEnd(const char* name) override;

 private:
  HWND m_hList;
  int m_nNextRow = 0;
};

// The report file a "get" reply names: the text between "<filename>" and
// "</filename>", inside "<![CDATA[" ... "]]" when it is there; "" when the
// reply names none.
std::string ReportFileName(const char* reply);

// The log package's file in a folder: "<folder>\<name>" with the name's
// extension (after its last '.') replaced by "yvlog", or added. False, and
// nothing written, when the extension replaced has 64 characters or more.
bool LogPackageName(const std::string& folder, const std::string& name, std::string& path);

// Whether the log page's list has been laid out since the sheet opened.
bool LogPageLaidOut();

// The About and log pages' callbacks and the log pages' buttons.
VYX_EXPORT int32_t PPG_ABOUT_start(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_ABOUT_activate(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_LOG_activate(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_BASIC_LOG_activate(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_LOG_killactive(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_LOG_exit(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t PPG_LOG_exitcancel(SDKDriverBaseC* driver, HWND page);
VYX_EXPORT int32_t OperatorLogCopy(SDKDriverBaseC* driver, HWND button);
VYX_EXPORT int32_t OperatorLogSave(SDKDriverBaseC* driver, HWND button);
VYX_EXPORT int32_t OpenLogFile(SDKDriverBaseC* driver, HWND button);
VYX_EXPORT int32_t OpenLogFolder(SDKDriverBaseC* driver, HWND button);
VYX_EXPORT int32_t SelectFileFolder(SDKDriverBaseC* driver, HWND owner);
