// The fix-up levels of the scan queue. The driver's scan queue is a chain of
// queues, each derived from the one before; the scan thread puts messages in
// at the bottom (limits of SDKScanQueueC), and every GetBuffer of the
// consumer runs the levels from the innermost outwards. Each level looks at
// what comes out of the level below, records the image tags it needs and
// changes, holds back, adds or drops messages. All of this runs on the
// consumer's thread; the private lists of a level are touched by it alone.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "sdklib/queue.h"

// Private pipeline tags (meant for the chain and the filter threads).
inline constexpr uint16_t TAG_PRIV_THRESHOLDER = 30775;
inline constexpr uint16_t TAG_PRIV_THRESHOLD_DUAL = 30776;
inline constexpr uint16_t TAG_PRIV_THRESHOLD_WINDOW = 30777;
inline constexpr uint16_t TAG_PRIV_THRESHOLD_PHOTOMETRIC = 30778;
inline constexpr uint16_t TAG_PRIV_CONVERT8TO4 = 30779;
inline constexpr uint16_t TAG_PRIV_DISCARD_PAGE = 30781;
inline constexpr uint16_t TAG_PRIV_MIRROR = 30783;
inline constexpr uint16_t TAG_PRIV_OUTPUT_WIDTH = 30784;
inline constexpr uint16_t TAG_PRIV_FIX_JPEG = 30787;
inline constexpr uint16_t TAG_PRIV_DECOMPRESS = 30788;
inline constexpr uint16_t TAG_PRIV_DEVICE_VALUE = 41055;

// A private list of messages owned by a level until it hands them out.
class SDKFixListC {
 public:
  SDKFixListC() = default;
  ~SDKFixListC() { Clear(); }
  SDKFixListC(const SDKFixListC&) = delete;
  SDKFixListC& operator=(const SDKFixListC&) = delete;
  bool IsEmpty() const { return m_List.empty(); }
  size_t Size() const { return m_List.size(); }
  void Put(SDKMsgC* message) { m_List.push_back(message); }
  SDKMsgC* Take();
  // Deletes every message held.
  void Clear();

 private:
  std::deque<SDKMsgC*> m_List;
};

// Collects an output stream of data messages of one fixed capacity.
class SDKFixOutputC {
 public:
  explicit SDKFixOutputC(uint32_t capacity) : m_dwCapacity(capacity) {}
  ~SDKFixOutputC() { Drop(); }
  SDKFixOutputC(const SDKFixOutputC&) = delete;
  SDKFixOutputC& operator=(const SDKFixOutputC&) = delete;
  // Appends bytes, starting new messages as each one fills; full ones go to out.
  void Append(const unsigned char* bytes, uint32_t n, SDKFixListC& out);
  // Room for n more bytes in the current message (a new one when none).
  unsigned char* Reserve(uint32_t n, SDKFixListC& out);
  uint32_t Used() const;
  // The current message, if it holds bytes, goes to out.
  void Flush(SDKFixListC& out);
  void Drop();
  SDKMsgDataBaseC* Current() { return m_pCurrent; }

 private:
  void Start();
  uint32_t m_dwCapacity;
  SDKMsgDataBaseC* m_pCurrent = nullptr;
};

// Gathers whole lines out of a stream of data messages.
class SDKLineCollectorC {
 public:
  void Reset(uint32_t lineBytes) {
    m_Line.assign(lineBytes, 0);
    m_dwHave = 0;
  }
  uint32_t LineBytes() const { return static_cast<uint32_t>(m_Line.size()); }
  // Calls line(bytes) for every line completed by these bytes; a partial
  // line is kept for the next call.
  template <class F>
  void Feed(const unsigned char* data, uint32_t n, F line);
  bool Partial() const { return m_dwHave != 0; }
  // The bytes of an unfinished line (the rest of the line zero).
  const unsigned char* PartialLine();

 private:
  std::vector<unsigned char> m_Line;
  uint32_t m_dwHave = 0;
};

template <class F>
void SDKLineCollectorC::Feed(const unsigned char* data, uint32_t n, F line) {
  const uint32_t size = LineBytes();
  if (size == 0) return;
  while (n > 0) {
    if (m_dwHave == 0 && n >= size) {
      line(data);
      data += size;
      n -= size;
      continue;
    }
    const uint32_t take = n < size - m_dwHave ? n : size - m_dwHave;
    for (uint32_t i = 0; i < take; i++) m_Line[m_dwHave + i] = data[i];
    m_dwHave += take;
    data += take;
    n -= take;
    if (m_dwHave == size) {
      line(m_Line.data());
      m_dwHave = 0;
    }
  }
}

// Level 1: holds a page's leading messages back until its data begin, so
// that an error ending a page before any data comes out alone; drops the
// messages of a discarded page.
class SDKDeferErrorQueueC : public SDKScanQueueC {
 public:
  SDKMsgC* GetBuffer(int32_t timeout, SDKYieldProc yield, uint32_t logCode) override;

 protected:
  bool m_bHolding = false;
  bool m_bDiscarding = false;
  SDKFixListC m_HoldQ;
};

struct SDKThresholderC;
struct SDKThrIORecordC;

// Level 2: software thresholding of grey or colour windows to bitonal ones
// through the outside thresholding library.
class SDKThresholdQueueC : public SDKDeferErrorQueueC {
 public:
  SDKThresholdQueueC();
  ~SDKThresholdQueueC();
  SDKMsgC* GetBuffer(int32_t timeout, SDKYieldProc yield, uint32_t logCode) override;
  // The producer's side of the whole chain.
  void PutBuffer(SDKMsgC* message, uint32_t logCode) override;

 protected:
  void FirstData(SDKMsgDataBaseC* data);
  void WriteData(SDKMsgDataBaseC* data, bool first);
  void ReadOutput();
  void Reset();

  SDKThresholderC* m_pThresholder = nullptr;
  bool m_bEnabled = false;
  int32_t m_lChoice = 0;
  bool m_bDual = false;
  int32_t m_lSide = 9999;
  int32_t m_lPhotometric = 0;
  int32_t m_lWidth = 2544;
  int32_t m_lLength = 3300;
  int32_t m_lResolution = 300;
  int32_t m_lCompression = 6;
  int32_t m_lBrightness = 50;
  int32_t m_lContrast = 50;
  int32_t m_lSamples = 1;
  bool m_bActive = false;
  bool m_bFirstOutput = false;
  bool m_bFirstData = true;
  SDKThrIORecordC* m_pIo = nullptr;
  SDKFixListC m_OutQ;
};

// Level 3: puts colour-plane lines in order and releases data that were
// sent for later.
class SDKFixLineOrderQueueC : public SDKThresholdQueueC {
 public:
  ~SDKFixLineOrderQueueC();
  SDKMsgC* GetBuffer(int32_t timeout, SDKYieldProc yield, uint32_t logCode) override;

 protected:
  void ClearRing();
  void ClearAll();
  struct Entry {
    SDKMsgC* plane[3];
  };
  SDKFixListC m_OutQ3;
  SDKFixListC m_LaterQ;
  SDKFixListC m_SideQ[2];
  // Where a held window done waits: -1 none, 0 and 1 a side queue, 2 the later queue.
  int32_t m_iHeldFor = -1;
  SDKMsgC* m_pHeldDone = nullptr;
  bool m_bFirstData3 = true;
  std::vector<Entry> m_Ring;
  uint32_t m_dwHead = 0;
  uint32_t m_dwCount[3] = {0, 0, 0};
};

// Level 4: inverts data whose photometric interpretation must be flipped.
class SDKFixPhotometricQueueC : public SDKFixLineOrderQueueC {
 public:
  SDKMsgC* GetBuffer(int32_t timeout, SDKYieldProc yield, uint32_t logCode) override;

 protected:
  SDKFixListC m_OutQ4;
  int32_t m_lCompression4 = 1;
  int32_t m_lPhotometric4 = 0;
  int32_t m_lSamples4 = 1;
  bool m_bFirstData4 = true;
  bool m_bInvert = false;
};

// Level 5: interleaves three plane lines into pixel lines, or strips the
// padding a device puts after every line.
class SDKFixPackQueueC : public SDKFixPhotometricQueueC {
 public:
  SDKFixPackQueueC() : m_Out5(65536) {}
  SDKMsgC* GetBuffer(int32_t timeout, SDKYieldProc yield, uint32_t logCode) override;

 protected:
  void Interleave(SDKMsgDataBaseC* data);
  void Strip(SDKMsgDataBaseC* data);
  SDKFixListC m_OutQ5;
  SDKFixOutputC m_Out5;
  int32_t m_lWidth5 = 0;
  int32_t m_lBits5 = 1;
  int32_t m_lCompression5 = 1;
  int32_t m_lSamples5 = 1;
  int32_t m_lPlanar5 = 1;
  int32_t m_lAlign = 0;
  bool m_bFirstData5 = true;
  int32_t m_iMode = 0;
  // Interleave: the plane being read, the output line being built.
  SDKLineCollectorC m_Plane;
  uint32_t m_dwPlane = 0;
  uint32_t m_dwOutLine = 0;
  std::vector<unsigned char> m_PixelLine;
  // Strip: kept and dropped bytes per line, the position in the line.
  uint32_t m_dwKeep = 0;
  uint32_t m_dwPad = 0;
  uint32_t m_dwPos = 0;
};

// Level 6: mirrors lines and changes the line width.
class SDKFixMirrorQueueC : public SDKFixPackQueueC {
 public:
  SDKFixMirrorQueueC() : m_Out6(65536) {}
  SDKMsgC* GetBuffer(int32_t timeout, SDKYieldProc yield, uint32_t logCode) override;

 protected:
  void Line(const unsigned char* line);
  SDKFixListC m_OutQ6;
  SDKFixOutputC m_Out6;
  int32_t m_lWidth6 = 0;
  int32_t m_lBits6 = 1;
  int32_t m_lSamples6 = 1;
  int32_t m_lCompression6 = 1;
  bool m_bMirror = false;
  int32_t m_lOutWidth = 0;
  bool m_bFirstData6 = true;
  bool m_bActive6 = false;
  uint32_t m_dwIn = 0;
  uint32_t m_dwOut = 0;
  uint32_t m_dwLines = 0;
  uint32_t m_dwBpp = 0;
  SDKLineCollectorC m_Lines6;
  std::vector<unsigned char> m_Work6;
};

// Level 7: 8-bit grey to 4-bit grey.
class SDKConvert8to4C : public SDKFixMirrorQueueC {
 public:
  SDKConvert8to4C() : m_Out7(65536) {}
  SDKMsgC* GetBuffer(int32_t timeout, SDKYieldProc yield, uint32_t logCode) override;

 protected:
  void Pack(const unsigned char* data, uint32_t n);
  SDKFixListC m_OutQ7;
  SDKFixOutputC m_Out7;
  int32_t m_lWidth7 = 0;
  int32_t m_lBits7 = 1;
  int32_t m_lSamples7 = 1;
  int32_t m_lCompression7 = 1;
  bool m_bConvert = false;
  bool m_bFirstData7 = true;
  bool m_bActive7 = false;
  bool m_bPending = false;
  unsigned char m_bNibble = 0;
  uint32_t m_dwSample = 0;
};

// Level 8: colour data to indices of the colour map the page handler sends.
class SDKFixPaletteQueueC : public SDKConvert8to4C {
 public:
  SDKFixPaletteQueueC() : m_Out8(8192) {}
  SDKMsgC* GetBuffer(int32_t timeout, SDKYieldProc yield, uint32_t logCode) override;

 protected:
  void BuildTable(int32_t bits);
  void Convert(const unsigned char* line);
  SDKFixListC m_OutQ8;
  SDKFixOutputC m_Out8;
  int32_t m_lWidth8 = 0;
  int32_t m_lBits8 = 1;
  int32_t m_lSamples8 = 1;
  int32_t m_lCompression8 = 1;
  int32_t m_lReduct = 0;
  bool m_bFirstData8 = true;
  bool m_bActive8 = false;
  int32_t m_lTableBits = 0;
  std::vector<unsigned char> m_Table;
  SDKLineCollectorC m_Lines8;
  std::vector<unsigned char> m_Work8;
};

// Level 9 (the driver's scan queue): repairs the JPEG streams of devices that
// write the frame size or the JFIF header wrongly.
class SDKFixJPEGQueueC : public SDKFixPaletteQueueC {
 public:
  SDKMsgC* GetBuffer(int32_t timeout, SDKYieldProc yield, uint32_t logCode) override;

 protected:
  void Process();
  void Emit(const unsigned char* bytes, uint32_t n);
  void ResetWindow();
  SDKFixListC m_FixedQ;
  SDKFixListC m_DataQ;
  SDKFixListC m_HeldQ;
  bool m_bCollecting = false;
  bool m_bFirstData9 = true;
  int32_t m_lWidth9 = 0;
  int32_t m_lLength9 = 0;
  int32_t m_lCompression9 = 1;
  bool m_bFix = false;
  int32_t m_lResNum = 0;
  int32_t m_lResDen = 1;
};

// Builds the 18-byte JFIF header segment with the given density.
void SDKFillInApp0(unsigned char* segment, int32_t resolution);

// The colour map of palette output: three planes (red, green, blue) of
// 16-bit entries into table (room for 768). 256 entries per plane for 8 bits
// per sample (a 4-level cube for 6 scan bits per pixel, else a 6-level
// cube), 16 for other depths (the 8 corners). Answers the entries per plane.
int32_t SDKBuildColorMap(int32_t bitsPerSample, int32_t scanBitsPerPixel, uint16_t* table);
