// Small page filters of the kit: the deletion of pages marked blank, the
// inversion of uncompressed data, and gamma tables and histograms of 8-bit
// samples.
#pragma once

#include <cstdint>

#include "sdklib/filtermanager.h"

// Holds every page back until its window done, then passes it on whole, or,
// when an earlier filter marked it blank (tag 5925 = 1), deletes it: only
// the tags 1448, 5925 and 5989 of a blank page leave, and the scan queue is
// told the window is finished, since the application never takes it. Its
// next-page message is deleted too.
class CDeleteBlankPageFilter : public CFilter {
 public:
  explicit CDeleteBlankPageFilter(SDKDriverBaseC* driver);
  // Deletes what is still held (a page the scan ended before its window done).
  ~CDeleteBlankPageFilter() override;
  void RunFilter() override;
  const char* GetName() override { return "CDeleteBlankPageFilter"; }
  int32_t LongTagMessage(SDKMsgC* message) override;
  int32_t WindowStartMessage(SDKMsgC* message) override;
  int32_t WindowDoneMessage(SDKMsgC* message) override;
  int32_t NextPageMessage(SDKMsgC* message) override;
  int32_t ScanDoneMessage(SDKMsgC* message) override;
  int32_t ErrorMessage(SDKMsgC* message) override;

 protected:
  // Takes everything held: passes it on, or (a blank page) passes only its
  // blank-page tags, traced with the given text, and deletes the rest.
  void Release(bool blank, const char* trace);
  void DeleteHeld();

  uint8_t m_bBlankPage = 0;
  // The last value seen of the scan-ahead tag 1293 (recorded only).
  uint8_t m_bScanAhead = 0;
  SDKMaxByteQueueC m_HoldQueue;
  SDKQueueC* m_pOutputQueue = nullptr;
  SDKDriverBaseC* m_pDriver;
};

// Inverts every byte of uncompressed data (compression 1); other data pass
// unchanged.
class CInvertFilter : public CFilter {
 public:
  const char* GetName() override { return "CInvertFilter"; }
  int32_t DataMessage(SDKMsgC* message) override;
};

// What the gamma and histogram filters share: the samples per pixel and bits
// per sample of the page (tags 277 and 258, cleared at each window start)
// and, for colour pages, the component of the next byte, which carries over
// from one data message to the next.
class CSampleFilter : public CFilter {
 public:
  int32_t LongTagMessage(SDKMsgC* message) override;
  int32_t WindowStartMessage(SDKMsgC* message) override;

 protected:
  // The page has 8-bit samples, the given number of them per pixel.
  bool Is8Bit(int32_t samples) const { return m_lSamplesPerPixel == samples && m_lBitsPerSample == 8; }
  // The component of the next byte; then the one after it (0, 1, 2, 0, ...).
  int32_t NextComponent() {
    const int32_t component = m_lComponent;
    m_lComponent = (m_lComponent + 1) % 3;
    return component;
  }

  int32_t m_lComponent = 0;
  int32_t m_lSamplesPerPixel = 0;
  int32_t m_lBitsPerSample = 0;
};

// Maps the bytes of 8-bit grey pages through a table.
class CGrayGammaFilter : public CSampleFilter {
 public:
  explicit CGrayGammaFilter(const uint8_t* table);
  const char* GetName() override { return "CGrayGammaFilter"; }
  int32_t DataMessage(SDKMsgC* message) override;

 protected:
  uint8_t m_Table[256];
};

// Maps the bytes of 8-bit colour pages through the table of their component.
class CColorGammaFilter : public CSampleFilter {
 public:
  CColorGammaFilter(const uint8_t* red, const uint8_t* green, const uint8_t* blue);
  const char* GetName() override { return "CColorGammaFilter"; }
  int32_t DataMessage(SDKMsgC* message) override;

 protected:
  uint8_t m_Tables[3][256];
};

// Counts the byte values of 8-bit grey pages into the creator's 256 counters,
// cleared at construction and at each window start.
class CGrayHistogramFilter : public CSampleFilter {
 public:
  explicit CGrayHistogramFilter(uint32_t* counts);
  const char* GetName() override { return "CGrayHistogramFilter"; }
  int32_t DataMessage(SDKMsgC* message) override;
  int32_t WindowStartMessage(SDKMsgC* message) override;
  virtual void ClearCounts();

 protected:
  uint32_t* m_pCounts;
};

// Counts the byte values of 8-bit colour pages per component into the
// creator's counters (red, green, blue).
class CColorHistogramFilter : public CSampleFilter {
 public:
  CColorHistogramFilter(uint32_t* red, uint32_t* green, uint32_t* blue);
  const char* GetName() override { return "CColorHistogramFilter"; }
  int32_t DataMessage(SDKMsgC* message) override;
  int32_t WindowStartMessage(SDKMsgC* message) override;
  virtual void ClearCounts();

 protected:
  uint32_t* m_pCounts[3];
};
