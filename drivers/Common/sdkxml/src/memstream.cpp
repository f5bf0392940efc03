// The memory stream and the line layout of image data kept in one.
#include "sdkxml/memstream.h"

#include <cstdlib>
#include <cstring>

#include "qorb/vyx.h"
#include "sdklib/debug.h"
#include "sdkxml/cch.h"

namespace {
// The code of an allocation that failed: positive, unlike every other
// failure of the stream.
constexpr int32_t kAllocFailed = 777;
}  // namespace

// The first allocation is one grow step. A step of 0 gives a stream that can take no data until
// Attach or Reset changes it, since Reserve refuses to grow without a step.
CMemoryStream::CMemoryStream(uint32_t growStep) : CMemoryStream(growStep, growStep) {}

// Allocates nothing: the buffer comes with the first Write, through Reserve, which starts at the
// initial size and adds whole steps.
CMemoryStream::CMemoryStream(uint32_t initialSize, uint32_t growStep)
    : m_dwGrowStep(growStep), m_dwInitialSize(initialSize) {}

CMemoryStream::CMemoryStream(void* buffer, uint32_t length, uint32_t growStep) { Attach(buffer, length, growStep); }

CMemoryStream::~CMemoryStream() { Release(); }

void* CMemoryStream::Alloc(uint32_t n) { return std::malloc(n); }
void* CMemoryStream::Realloc(void* buffer, uint32_t n) { return std::realloc(buffer, n); }
void CMemoryStream::Copy(void* destination, const void* source, uint32_t n) { std::memmove(destination, source, n); }
void CMemoryStream::Free(void* buffer) { std::free(buffer); }

// Grows in whole steps from the current capacity, or from the initial size while there is none.
// With a capacity of 100 and a step of 50, a need of 210 gives 250. It never shrinks, and the
// written size and position stay as they are.
void CMemoryStream::Reserve(uint32_t n) {
  if (n <= m_dwCapacity) return;
  // The capacity is taken over only once the buffer is there, so that a
  // stream that cannot grow never claims room it does not have.
  uint64_t capacity = m_dwCapacity == 0 ? m_dwInitialSize : m_dwCapacity;
  // Without a step the loop below would never end. This also keeps a buffer attached with step 0
  // at its fixed length.
  if (m_dwGrowStep == 0) throw VYX_ERR_SOFTWARE;
  while (capacity < n) capacity += m_dwGrowStep;
  // The sum is kept in 64 bits so that it passes the 32-bit limit and is caught here instead of
  // wrapping to a small capacity.
  if (capacity > UINT32_MAX) throw VYX_ERR_SOFTWARE;
  const uint32_t size = static_cast<uint32_t>(capacity);
  // Realloc keeps the bytes but may move them, so a buffer pointer taken earlier may be stale
  // after a Write. If it fails, the old block and its contents remain in m_pBuffer.
  void* grown = m_pBuffer ? Realloc(m_pBuffer, size) : Alloc(size);
  if (!grown) throw kAllocFailed;
  m_pBuffer = static_cast<unsigned char*>(grown);
  m_dwCapacity = size;
}

// A step of 0 means the buffer already holds data: 500 bytes attached that way have size 500, can
// be read at once and cannot grow. With another step the buffer counts as empty room, size 0, to
// be written first.
void CMemoryStream::Attach(void* buffer, uint32_t length, uint32_t growStep) {
  // A buffer already held would be lost, so Release or Detach has to come first.
  if (m_pBuffer) throw VYX_ERR_SOFTWARE;
  m_pBuffer = static_cast<unsigned char*>(buffer);
  m_dwCapacity = m_dwInitialSize = length;
  m_dwPosition = 0;
  m_dwSize = growStep == 0 ? length : 0;
  m_dwGrowStep = growStep;
  // Release then forgets the caller's buffer without freeing it.
  m_bOwned = 0;
}

// Hands the buffer to the caller, who must now see to freeing it. The written size is gone
// afterwards, so read it before the call. The grow step and the initial size stay.
void* CMemoryStream::Detach() {
  void* buffer = m_pBuffer;
  m_pBuffer = nullptr;
  m_dwSize = m_dwCapacity = m_dwPosition = 0;
  return buffer;
}

// Writes at the position, over what is there, and the size only grows. With size 10 and position
// 4, writing 3 bytes moves the position to 7 and leaves the size at 10. PutReply relies on this
// when it rewinds and writes a new reply.
void CMemoryStream::Write(const void* data, uint32_t n) {
  if (n == 0) return;
  if (!data) throw VYX_ERR_SOFTWARE;
  const uint64_t end = static_cast<uint64_t>(m_dwPosition) + n;
  if (end > UINT32_MAX) throw VYX_ERR_SOFTWARE;
  if (end > m_dwCapacity) {
    Reserve(static_cast<uint32_t>(end));
    if (end > m_dwCapacity || !m_pBuffer) throw VYX_ERR_SOFTWARE;
  }
  Copy(m_pBuffer + m_dwPosition, data, n);
  m_dwPosition = static_cast<uint32_t>(end);
  if (m_dwPosition > m_dwSize) m_dwSize = m_dwPosition;
}

// Gives what is left when less than n remains: with size 10 and position 7, a read of 5 returns 3,
// and the next one 0.
uint32_t CMemoryStream::Read(void* destination, uint32_t n) {
  if (n == 0) return 0;
  if (!destination) throw VYX_ERR_SOFTWARE;
  // Also covers a position moved past the end by Seek, where the subtraction below would wrap to a
  // huge count.
  if (m_dwPosition >= m_dwSize) return 0;
  const uint32_t count = m_dwSize - m_dwPosition < n ? m_dwSize - m_dwPosition : n;
  Copy(destination, m_pBuffer + m_dwPosition, count);
  m_dwPosition += count;
  return count;
}

// Origin 0 counts from the start, 1 from the position and 2 from the size: with size 100, an
// offset of -10 from origin 2 gives 90. A position past the size is accepted, one below 0 or
// beyond 32 bits throws and leaves the old position.
uint32_t CMemoryStream::Seek(int32_t offset, int32_t origin) {
  int64_t position;
  switch (origin) {
    case 0: position = offset; break;
    case 1: position = static_cast<int64_t>(m_dwPosition) + offset; break;
    case 2: position = static_cast<int64_t>(m_dwSize) + offset; break;
    default: throw VYX_ERR_SOFTWARE;
  }
  if (position < 0 || position > static_cast<int64_t>(UINT32_MAX)) throw VYX_ERR_SOFTWARE;
  m_dwPosition = static_cast<uint32_t>(position);
  return m_dwPosition;
}

// Keeps the buffer and its capacity, so that refilling the stream needs no new allocation.
void CMemoryStream::Clear() { m_dwPosition = m_dwSize = 0; }

void CMemoryStream::Printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // Write may throw from inside VPrintf; the list must be ended on that way out too.
  try {
    VPrintf(format, arguments);
  } catch (...) {
    va_end(arguments);
    throw;
  }
  va_end(arguments);
}

void CMemoryStream::VPrintf(const char* format, va_list arguments) {
  char text[1024] = {};
  va_list copy;
  va_copy(copy, arguments);
  const int32_t length = cch::vsprintf(text, sizeof text, format, copy);
  va_end(copy);
  // A length of zero or less leaves the stream unchanged, and the caller gets no error.
  if (length > 0) Write(text, static_cast<uint32_t>(length));
}

// The terminator is not written. Whoever reads the buffer as a C string has to add it with
// WriteByte(0).
void CMemoryStream::WriteString(const char* text) {
  if (!text) throw VYX_ERR_SOFTWARE;
  Write(text, static_cast<uint32_t>(std::strlen(text)));
}

void CMemoryStream::WriteByte(uint8_t byte) { Write(&byte, 1); }

// The grow step goes to 0 as well, so the stream cannot grow again until Reset or Attach sets a
// new one.
void CMemoryStream::Release() {
  if (m_pBuffer && m_bOwned) Free(m_pBuffer);
  m_pBuffer = nullptr;
  m_dwGrowStep = m_dwPosition = m_dwCapacity = m_dwSize = 0;
}

// Keeps a buffer that is large enough, and then ignores the new grow step. With a capacity of
// 4096, asking for 1000 only clears; asking for 8192 drops the buffer, and the next Write
// allocates at least 8192.
void CMemoryStream::Reset(uint32_t minimumCapacity, uint32_t growStep) {
  if (m_dwCapacity < minimumCapacity) {
    Release();
    m_dwInitialSize = minimumCapacity;
    m_dwGrowStep = growStep;
  } else {
    Clear();
  }
}

// --- CDataStream ---------------------------------------------------------------

void CDataStream::SetLayout(int32_t bytesPerLine, int32_t lineCount, int32_t stride, int32_t bitDepth) {
  m_nBytesPerLine = bytesPerLine;
  m_nLineCount = lineCount;
  m_nStride = stride;
  m_nBitDepth = bitDepth;
  // 0 means that neither alignment has run, 1 that the lines are packed, 2 that they lie at the
  // stride. Call SetLayout again for new data, or the state of the old data makes the next
  // alignment return without moving anything.
  m_nAlignState = 0;
}

namespace {

// Whether lines of that layout lie inside a buffer of that capacity at
// their stride (the wider of the two spacings).
bool LayoutFits(int32_t bytesPerLine, int32_t lineCount, int32_t stride, uint32_t capacity) {
  // Negative values must go before the casts below, which would turn them into huge ones.
  if (bytesPerLine < 0 || lineCount < 0 || stride < bytesPerLine) return false;
  return static_cast<uint64_t>(lineCount) * static_cast<uint64_t>(stride) <= capacity;
}

}  // namespace

// Closes the gaps between lines. Three lines of 100 bytes at stride 104 move from 104 to 100 and
// from 208 to 200, and the size becomes 300. In state 0 the lines are taken to lie at the stride.
uint32_t CDataStream::LineAlign() {
  const uint64_t packed = static_cast<uint64_t>(m_nLineCount) * static_cast<uint64_t>(m_nBytesPerLine);
  if (m_nBytesPerLine == m_nStride || m_nAlignState == 1) return static_cast<uint32_t>(packed);
  if (!LayoutFits(m_nBytesPerLine, m_nLineCount, m_nStride, m_dwCapacity) || !m_pBuffer) throw VYX_ERR_SOFTWARE;
  m_nAlignState = 1;
  SDKDebugTrace("CDataStream::LineAlign() :: bpl(%d) stride(%d) bitdepth(%d)", m_nBytesPerLine, m_nStride,
                m_nBitDepth);
  for (int32_t i = 1; i < m_nLineCount; ++i)
    Copy(m_pBuffer + static_cast<size_t>(i) * m_nBytesPerLine, m_pBuffer + static_cast<size_t>(i) * m_nStride,
         static_cast<uint32_t>(m_nBytesPerLine));
  m_dwSize = static_cast<uint32_t>(packed);
  return m_dwSize;
}

// The reverse of LineAlign: the same three lines move from 200 to 208 and from 100 to 104, and the
// size becomes 312. In state 0 the lines are taken to be packed. The padding is not cleared.
uint32_t CDataStream::StrideAlign() {
  const uint64_t spread = static_cast<uint64_t>(m_nLineCount) * static_cast<uint64_t>(m_nStride);
  if (m_nBytesPerLine == m_nStride || m_nAlignState == 2) return static_cast<uint32_t>(spread);
  if (!LayoutFits(m_nBytesPerLine, m_nLineCount, m_nStride, m_dwCapacity) || !m_pBuffer) throw VYX_ERR_SOFTWARE;
  m_nAlignState = 2;
  SDKDebugTrace("CDataStream::StrideAlign() :: bpl(%d) stride(%d) bitdepth(%d)", m_nBytesPerLine, m_nStride,
                m_nBitDepth);
  for (int32_t i = m_nLineCount - 1; i >= 1; --i)
    Copy(m_pBuffer + static_cast<size_t>(i) * m_nStride, m_pBuffer + static_cast<size_t>(i) * m_nBytesPerLine,
         static_cast<uint32_t>(m_nBytesPerLine));
  m_dwSize = static_cast<uint32_t>(spread);
  return m_dwSize;
}
