// A growable byte buffer with a position (CMemoryStream), and the line
// layout of image data kept in one (CDataStream).
//
// Errors are thrown as plain integers: -4433 (VYX_ERR_SOFTWARE) for null
// data, a negative seek, an unknown origin, Attach on a stream that still
// holds a buffer and a write that cannot grow; the positive 777 when the
// allocator fails. A failed write leaves position, size and buffer as they
// were.
#pragma once

#include <cstdarg>
#include <cstdint>

class CMemoryStream {
 public:
  // An empty stream that allocates on its first write; the first
  // allocation is the initial size (the grow step when not given), later
  // ones grow by the grow step. A grow step of 0 makes a stream that
  // cannot grow.
  explicit CMemoryStream(uint32_t growStep);
  CMemoryStream(uint32_t initialSize, uint32_t growStep);
  // A stream over a caller's buffer, not owned: with grow step 0 a stream
  // to read (its size is the length), otherwise a stream to write (size 0).
  // A buffer attached for writing with a grow step is grown with the C
  // library's realloc, so it must come from malloc; Detach hands the grown
  // buffer back.
  CMemoryStream(void* buffer, uint32_t length, uint32_t growStep);
  virtual ~CMemoryStream();

  CMemoryStream(const CMemoryStream&) = delete;
  CMemoryStream& operator=(const CMemoryStream&) = delete;

  // The buffer operations, in slot order; derived classes may replace them.
  virtual void* Alloc(uint32_t n);
  virtual void* Realloc(void* buffer, uint32_t n);
  virtual void Copy(void* destination, const void* source, uint32_t n);
  virtual void Free(void* buffer);
  // Makes room for n bytes.
  virtual void Reserve(uint32_t n);

  // As the buffer constructor, on a stream that holds no buffer.
  void Attach(void* buffer, uint32_t length, uint32_t growStep);
  // Answers the buffer and forgets it (size, capacity and position 0); the
  // caller owns it from then on.
  void* Detach();

  void Write(const void* data, uint32_t n);
  // Copies up to n bytes from the position; answers the count.
  uint32_t Read(void* destination, uint32_t n);
  // Origin 0 the start, 1 the position, 2 the end; answers the new
  // position. A position beyond the data is accepted: a later write there
  // grows the stream, and the gap holds whatever the buffer held.
  uint32_t Seek(int32_t offset, int32_t origin);
  // Position and size 0; the buffer is kept.
  void Clear();
  unsigned char* GetBuffer() const { return m_pBuffer; }

  // Formats (cch::vsprintf into a zero-filled text of 1024 characters) and
  // writes the text without its terminator. A text beyond 1023 characters,
  // or a rejected format, writes nothing. The formats have Windows
  // semantics ("%ld" takes a 32-bit value).
  void Printf(const char* format, ...);
  void VPrintf(const char* format, va_list arguments);
  // Writes the text without its terminator.
  void WriteString(const char* text);
  void WriteByte(uint8_t byte);

  // Frees an owned buffer and clears buffer, grow step, position, capacity
  // and size.
  void Release();
  // Below the minimum capacity: Release, then the next write allocates the
  // minimum and grows by the grow step. Otherwise: Clear.
  void Reset(uint32_t minimumCapacity, uint32_t growStep);

  uint32_t GetSize() const { return m_dwSize; }
  uint32_t GetPosition() const { return m_dwPosition; }
  uint32_t GetCapacity() const { return m_dwCapacity; }
  uint32_t GetGrowStep() const { return m_dwGrowStep; }

 protected:
  uint32_t m_dwGrowStep = 0;
  uint32_t m_dwPosition = 0;
  uint32_t m_dwCapacity = 0;
  uint32_t m_dwInitialSize = 0;
  uint32_t m_dwSize = 0;
  unsigned char* m_pBuffer = nullptr;
  int32_t m_bOwned = 1;
};

// Image lines in a stream: bytes per line of the data, the stride from one
// line to the next in the buffer, and whether the lines stand packed
// (line-aligned) or at their stride (stride-aligned).
class CDataStream : public CMemoryStream {
 public:
  explicit CDataStream(uint32_t growStep) : CMemoryStream(growStep) {}

  void SetLayout(int32_t bytesPerLine, int32_t lineCount, int32_t stride, int32_t bitDepth);
  int32_t GetAlignState() const { return m_nAlignState; }

  // Moves lines 1 to count - 1 from their stride to bytes per line apart;
  // answers line count x bytes per line, the new size. Nothing moves when
  // the two are equal or the lines are line-aligned already.
  uint32_t LineAlign();
  // The mirror: lines count - 1 down to 1 from bytes per line to stride
  // apart; answers line count x stride. The buffer must hold that much
  // (-4433 otherwise, nothing moved).
  uint32_t StrideAlign();

 private:
  int32_t m_nBytesPerLine = 0;
  int32_t m_nReserved = 0;
  int32_t m_nLineCount = 0;
  int32_t m_nStride = 0;
  int32_t m_nBitDepth = 0;
  int32_t m_nAlignState = 0;  // 0 none, 1 line-aligned, 2 stride-aligned
};
