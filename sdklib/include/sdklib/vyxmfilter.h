// The page-memory filters: each page's data is collected in page memory and
// read back through the bridge "bridgefrom" in the format the filter asks
// for (CVyxmFilter, and CCompressionFilter and CModeFilter with their target
// format), written into a file while it passes (CSaveFileFilter), or replaced
// by the image of a file (CReadFileFilter). The page-memory filters of a
// driver take its lock from a page's first data to its window done, so that
// their pages are collected and read back one at a time.
#pragma once

#include <cstdint>

#include "sdklib/filtermanager.h"

struct VyxModuleStruct;

class CVyxmFilter : public CFilter {
 public:
  explicit CVyxmFilter(SDKDriverBaseC* driver);
  // The target pixel format: samples per pixel, bits per sample and
  // photometric interpretation.
  CVyxmFilter(SDKDriverBaseC* driver, int32_t samples, int32_t bits, int32_t photometric);

  void RunFilter() override;
  const char* GetName() override { return "CVyxmFilter"; }
  int32_t DataMessage(SDKMsgC* message) override;
  int32_t WindowStartMessage(SDKMsgC* message) override;
  int32_t WindowDoneMessage(SDKMsgC* message) override;
  // Announces the output format to a module (the bridge being read).
  virtual void SendPageTags(const VyxModuleStruct& module);
  // Works on the collected page before it is read back; 0 here.
  virtual int32_t DoIP() { return 0; }

  const FilterImageFormat& GetTarget() const { return m_Target; }
  const FilterImageFormat& GetOutput() const { return m_Output; }
  bool IsLocked() const { return m_bLocked != 0; }

 protected:
  // Ends the page with a stopping error in place of its window done: the
  // page is freed, the lock released, and the filter's loop ends.
  int32_t FailPage(SDKMsgC* windowDone, int32_t code);
  void FreePage();
  void Unlock();

  uint8_t m_bNewPage = 0;
  FilterImageFormat m_Target;
  FilterImageFormat m_Output;
  int32_t m_lPage = 0;
  SDKDriverBaseC* m_pDriver;
  uint8_t m_bPassOn = 0;
  char m_szFileName[260] = {};
  uint8_t m_bLocked = 0;
};

// Reads each page back with the given compression (1: uncompressed).
class CCompressionFilter : public CVyxmFilter {
 public:
  CCompressionFilter(SDKDriverBaseC* driver, int32_t compression);
  const char* GetName() override { return "CCompressionFilter"; }
};

// Reads each page back in the given pixel format.
class CModeFilter : public CVyxmFilter {
 public:
  CModeFilter(SDKDriverBaseC* driver, int32_t samples, int32_t bits, int32_t photometric)
      : CVyxmFilter(driver, samples, bits, photometric) {}
  const char* GetName() override { return "CModeFilter"; }
};

// Passes every data message on and writes each page into the file through
// "filepack" at its window done. A name of 260 characters or more, or none,
// leaves the name empty.
class CSaveFileFilter : public CVyxmFilter {
 public:
  CSaveFileFilter(SDKDriverBaseC* driver, const char* fileName);
  const char* GetName() override { return "CSaveFileFilter"; }
  const char* GetFileName() const { return m_szFileName; }
};

// Replaces each page by the image of a file, read through "fileinput": the
// scanned data is dropped, and at the window done the file's page goes out
// through page memory. It never takes the driver's lock. A name of 1024
// characters or more, or none, leaves the name empty.
class CReadFileFilter : public CFilter {
 public:
  CReadFileFilter(SDKDriverBaseC* driver, const char* fileName);
  void RunFilter() override;
  const char* GetName() override { return "CReadFileFilter"; }
  int32_t DataMessage(SDKMsgC* message) override;
  int32_t WindowDoneMessage(SDKMsgC* message) override;
  const char* GetFileName() const { return m_szFileName; }

 private:
  // Passes an error on without ending the filter's loop.
  void Report(int32_t code);

  char m_szFileName[1024] = {};
  uint8_t m_bLocked = 0;
  SDKDriverBaseC* m_pDriver;
};
