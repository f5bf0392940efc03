// GIF documents: creation with the default header, and the scan of an
// existing file's blocks that finds its images.
#include <cstring>

#include "gif.h"

namespace fmtgif {

using vyxfmt::VyxException;

namespace {

// Reads a file from its start through a buffer and knows its position.
class BlockReader {
 public:
  explicit BlockReader(GifDoc& doc) : doc_(doc) {}
  uint32_t position() const { return base_ + static_cast<uint32_t>(at_); }
  // The next byte, or -1 at the end of the file.
  int32_t next() {
    if (at_ == have_ && !fill()) return -1;
    return buffer_[at_++];
  }
  // Copies `n` bytes; false when the file ends first.
  bool take(uint8_t* out, uint32_t n) {
    while (n > 0) {
      if (at_ == have_ && !fill()) return false;
      const size_t k = std::min<size_t>(n, have_ - at_);
      if (out) {
        std::memcpy(out, buffer_ + at_, k);
        out += k;
      }
      at_ += k;
      n -= static_cast<uint32_t>(k);
    }
    return true;
  }
  bool skip(uint32_t n) { return take(nullptr, n); }
  // Passes over data sub-blocks up to and with the zero length byte.
  bool skipSubBlocks() {
    for (;;) {
      const int32_t length = next();
      if (length < 0) return false;
      if (length == 0) return true;
      if (!skip(static_cast<uint32_t>(length))) return false;
    }
  }

 private:
  bool fill() {
    base_ += static_cast<uint32_t>(have_);
    at_ = have_ = 0;
    const int32_t n = doc_.readUpTo(buffer_, sizeof buffer_);
    have_ = n > 0 ? static_cast<size_t>(n) : 0;
    return have_ > 0;
  }
  GifDoc& doc_;
  uint8_t buffer_[16384];
  size_t at_ = 0, have_ = 0;
  uint32_t base_ = 0;
};

}  // namespace

uint32_t GifDoc::globalTableBytes() const { return (header[10] & 0x80) ? 3u * (2u << (header[10] & 7)) : 0; }

void GifDoc::record(int32_t n, uint32_t start, uint32_t end) {
  const size_t need = static_cast<size_t>(n);
  if (starts.size() < need) {
    if (starts.capacity() < need) {
      starts.reserve(starts.capacity() + 256);
      ends.reserve(ends.capacity() + 256);
    }
    starts.resize(need, 0);
    ends.resize(need, 0);
  }
  starts[need - 1] = start;
  ends[need - 1] = end;
}

// A new file is made only for this library's own open-mode value.
bool GifDoc::mayCreate(int32_t, const vyxfmt::OpenTags& t) {
  if (!IsSetUp()) throw VyxException(VYX_ERR_BADFORMAT);
  if (!(t.flags & VYX_DOC_CREATE)) return false;
  if (t.openMode != kOpenMode) throw VyxException(VYX_ERR_BADFORMAT);
  return true;
}

int32_t GifDoc::created() {
  std::memset(header, 0, sizeof header);
  std::memcpy(header, "GIF87a", 6);
  header[6] = 1;  // screen 1 x 1
  header[8] = 1;
  count = 0;
  starts.clear();
  ends.clear();
  createdHere = true;
  headerOnFile = false;
  return 0;
}

int32_t GifDoc::readStructure() {
  if (!IsSetUp()) return VYX_ERR_BADFORMAT;
  createdHere = false;
  headerOnFile = true;
  count = 0;
  starts.clear();
  ends.clear();
  std::memset(header, 0, sizeof header);
  seekTo(0);
  BlockReader in(*this);
  if (!in.take(header, kHeaderBytes)) return VYX_ERR_EOF;
  if (std::memcmp(header, "GIF8", 4) != 0 || (header[4] != '7' && header[4] != '9') || header[5] != 'a')
    return VYX_ERR_BADFORMAT;
  if (header[10] & 0x80) {
    // A colour resolution below the table's size is raised to it.
    const uint8_t size = header[10] & 7;
    if (((header[10] >> 4) & 7) < size) header[10] = static_cast<uint8_t>((header[10] & 0x8F) | size << 4);
    if (!in.take(header + kHeaderBytes, globalTableBytes())) return VYX_ERR_EOF;
  }
  for (;;) {
    uint32_t start = in.position();
    const int32_t kind = in.next();
    if (kind < 0) return VYX_ERR_READ;  // no trailer
    if (kind == 0x21) {
      const int32_t label = in.next();
      bool ok = label >= 0;
      if (ok && label == 0x01) ok = in.skip(13) && in.skipSubBlocks();
      else if (ok && label == 0xF9) ok = in.skip(6);
      else if (ok && label == 0xFE) ok = in.skipSubBlocks();
      else if (ok && label == 0xFF) ok = in.skip(12) && in.skipSubBlocks();
      // Any other extension is passed over by its sub-blocks, as GIF readers do.
      else if (ok) ok = in.skipSubBlocks();
      if (!ok) return VYX_ERR_READ;
      continue;
    }
    if (kind == 0x2C) {
      uint8_t descriptor[9];
      if (!in.take(descriptor, 9)) return VYX_ERR_READ;
      const uint32_t local = (descriptor[8] & 0x80) ? 3u * (2u << (descriptor[8] & 7)) : 0;
      if (!in.skip(local) || in.next() < 0 || !in.skipSubBlocks()) return VYX_ERR_READ;
      if (count == 0x7FFFFFFF) return VYX_ERR_BADFORMAT;
      ++count;
      record(count, start, in.position());
      continue;
    }
    if (kind == 0x3B && count > 0) break;
    return VYX_ERR_BADFORMAT;  // another byte, or a trailer before the first image
  }
  size = static_cast<uint32_t>(seek(0, 2));
  return 0;
}

VyxIFPage* GifDoc::newPage() { return new GifPage; }

}  // namespace fmtgif
