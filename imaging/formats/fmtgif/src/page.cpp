// GIF pages: the tags of an image, its LZW data handed out without the
// sub-block length bytes, and pages written as an image block.
#include <algorithm>
#include <cstring>

#include "gif.h"
#include "qorb/tagnames.h"
#include "vyxfmt/tags.h"

namespace fmtgif {

using vyxfmt::VyxException;

namespace {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void putLe16(std::vector<uint8_t>& out, int64_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// The colour table of a written page: 2^bits entries of red, green, blue.
// PhotometricInterpretation 0 gives a falling gray ramp, 3 the ColorMap
// (high bytes of its 16-bit values); 1 and every other value (a choice of
// this library) a rising gray ramp.
std::vector<uint8_t> gifWriteTable(VyxtTagSet* tags, int32_t bits, int64_t photometric) {
  const uint32_t n = 1u << bits;
  std::vector<uint8_t> table(3 * n, 0);
  if (photometric == 3) {
    const std::vector<uint32_t> map = vyxfmt::TagNumbers(tags, TAG_COLORMAP);
    if (map.size() % 3 != 0) throw VyxException(VYX_ERR_BADFORMAT);
    const size_t each = map.size() / 3;
    for (uint32_t i = 0; i < n && i < each; ++i)
      for (uint32_t c = 0; c < 3; ++c) table[3 * i + c] = static_cast<uint8_t>(map[c * each + i] >> 8);
    return table;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t level = n > 1 ? i * 255 / (n - 1) : 255;
    const uint8_t v = static_cast<uint8_t>(photometric == 0 ? 255 - level : level);
    table[3 * i] = table[3 * i + 1] = table[3 * i + 2] = v;
  }
  return table;
}

}  // namespace

void GifPage::makeTags(uint16_t width, uint16_t height, int32_t bitCount, const uint8_t* table, uint32_t entries,
                       int32_t photometric, int32_t compression) {
  const uint32_t n = 1u << bitCount;
  std::vector<uint32_t> map(3 * n, 0);
  for (uint32_t i = 0; i < n && i < entries; ++i)
    for (uint32_t c = 0; c < 3; ++c) map[c * n + i] = table[3 * i + c] * 257u;
  vyxfmt::PutValue(tags, TAG_PHOTOMETRICINTERPRETATION, VYXT_SHORT, static_cast<uint32_t>(photometric));
  vyxfmt::PutValues(tags, TAG_COLORMAP, VYXT_SHORT, map);
  vyxfmt::PutValue(tags, TAG_BITSPERSAMPLE, VYXT_SHORT, static_cast<uint32_t>(bitCount));
  vyxfmt::PutValue(tags, TAG_SAMPLESPERPIXEL, VYXT_SHORT, 1);
  // The image's position as the chains carry it: whole pixels.
  vyxfmt::PutValue(tags, TAG_XPOSITION, VYXT_SHORT, 0);
  vyxfmt::PutValue(tags, TAG_YPOSITION, VYXT_SHORT, 0);
  vyxfmt::PutValue(tags, TAG_IMAGEWIDTH, VYXT_LONG, width);
  vyxfmt::PutValue(tags, TAG_IMAGELENGTH, VYXT_LONG, height);
  vyxfmt::PutValue(tags, TAG_COMPRESSION, VYXT_SHORT, static_cast<uint32_t>(compression));
  vyxfmt::PutValue(tags, TAG_GIFVERSION, VYXT_SHORT, d()->header[4] == '7' ? 34570u : 35082u);
  vyxfmt::PutRational(tags, TAG_XRESOLUTION, 72, 1);
  vyxfmt::PutRational(tags, TAG_YRESOLUTION, 72, 1);
}

int32_t GifPage::open(int32_t index, int32_t openMode) {
  if ((openMode & 7) == 0)
    openForReading(index);
  else
    openForWriting(index);
  return 0;
}

void GifPage::openForReading(int32_t index) {
  GifDoc* g = d();
  if (index > g->count) throw VyxException(VYX_ERR_PAGERANGE);
  number = index;
  g->seekTo(g->starts[static_cast<size_t>(index - 1)]);
  uint8_t head[10];
  if (g->readUpTo(head, 10) < 10 || head[0] != 0x2C) throw VyxException(VYX_ERR_EOF);
  const uint8_t flags = head[9];
  const uint8_t* screen = g->header;
  int32_t bitCount = ((screen[10] & 0x80) ? (screen[10] & 7) : ((screen[10] >> 4) & 7)) + 1;
  const uint8_t* table = screen + kHeaderBytes;
  uint32_t entries = (screen[10] & 0x80) ? 2u << (screen[10] & 7) : 0;
  uint8_t local[768];
  if (flags & 0x80) {
    bitCount = (flags & 7) + 1;
    entries = 1u << bitCount;
    if (g->readUpTo(local, static_cast<int32_t>(3 * entries)) < static_cast<int32_t>(3 * entries))
      throw VyxException(VYX_ERR_EOF);
    table = local;
  }
  uint8_t codeSize = 0;
  if (g->readUpTo(&codeSize, 1) < 1) throw VyxException(VYX_ERR_EOF);
  // A one-bit image with a table that starts black, white is black-is-zero,
  // white, black white-is-zero; without any table black-is-zero.
  int32_t photometric = 3;
  if (bitCount == 1) {
    static const uint8_t blackWhite[6] = {0, 0, 0, 255, 255, 255}, whiteBlack[6] = {255, 255, 255, 0, 0, 0};
    if (entries == 0 || std::memcmp(table, blackWhite, 6) == 0) photometric = 1;
    else if (std::memcmp(table, whiteBlack, 6) == 0) photometric = 0;
  }
  dataStart = g->position;
  dataEnd = g->ends[static_cast<size_t>(index - 1)];
  // An LZW code takes at least two bits and stands for at most 4096 pixels:
  // an image larger than its data can code is damage, not a picture.
  const uint64_t pixels = uint64_t{le16(head + 5)} * le16(head + 7);
  if (pixels > uint64_t{dataEnd > dataStart ? dataEnd - dataStart : 0} * 4 * 4096) throw VyxException(VYX_ERR_BADFORMAT);
  makeTags(le16(head + 5), le16(head + 7), bitCount, table, entries, photometric,
           (flags & 0x40) ? kCompressionInterlaced : kCompressionLzw);
  vyxfmt::ClearChanged(tags);
  reset();
}

int32_t GifPage::reset() {
  filePos = dataStart;
  blockLength = blockDone = 0;
  dataOver = false;
  pendingError = 0;
  return 0;
}

int32_t GifPage::read(void* buffer, int32_t size) {
  if (mode & 7) throw VyxException(VYX_ERR_PARAM);
  GifDoc* g = d();
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t copied = 0;
  while (copied < size) {
    if (blockDone < blockLength) {
      const uint32_t k = std::min<uint32_t>(blockLength - blockDone, static_cast<uint32_t>(size - copied));
      std::memcpy(out + copied, block + blockDone, k);
      blockDone += k;
      copied += static_cast<int32_t>(k);
      continue;
    }
    if (dataOver || pendingError) break;
    if (filePos >= dataEnd) {
      dataOver = true;
      break;
    }
    g->seekTo(filePos);
    uint8_t length = 0;
    if (g->readUpTo(&length, 1) < 1 || length == 0) {
      dataOver = true;
      break;
    }
    const int32_t got = g->readUpTo(block, length);
    filePos += 1 + static_cast<uint32_t>(got);
    blockLength = static_cast<uint32_t>(got);
    blockDone = 0;
    if (got < length) pendingError = VYX_ERR_EOF;  // the file ends inside the block
  }
  if (copied > 0 || size == 0) return copied;
  throw VyxException(pendingError ? pendingError : VYX_ERR_ENDZONE);
}

void GifPage::openForWriting(int32_t index) {
  GifDoc* g = d();
  // A page is written over the last image or behind it; one numbered below
  // the last would overwrite the images that follow it in the file.
  if (index < g->count) throw VyxException(VYX_ERR_NOFUNCTION);
  number = std::min(index, g->count + 1);
  if (number <= g->count)
    start = g->starts[static_cast<size_t>(number - 1)];
  else if (number > 1)
    start = g->ends[static_cast<size_t>(number - 2)];
  else
    start = g->headerOnFile ? kHeaderBytes + g->globalTableBytes() : 0;
  const uint8_t* screen = g->header;
  const int32_t bitCount = ((screen[10] & 0x80) ? (screen[10] & 7) : ((screen[10] >> 4) & 7)) + 1;
  makeTags(le16(screen + 6), le16(screen + 8), bitCount, screen + kHeaderBytes,
           (screen[10] & 0x80) ? 2u << (screen[10] & 7) : 0, 0, kCompressionLzw);
  vyxfmt::ClearChanged(tags);
  opened = vyxfmt::TagSnapshot(tags);
}

// The first write: the header for the first page of a new file, then the
// image descriptor, its colour table and the code-size byte.
void GifPage::writeImageHead() {
  GifDoc* g = d();
  bits = static_cast<int32_t>(vyxfmt::TagNumber(tags, TAG_BITSPERSAMPLE, 1));
  const int64_t width = vyxfmt::TagNumber(tags, TAG_IMAGEWIDTH, 0),
                height = vyxfmt::TagNumber(tags, TAG_IMAGELENGTH, 0);
  const int64_t left = vyxfmt::TagNumber(tags, TAG_XPOSITION, 0), top = vyxfmt::TagNumber(tags, TAG_YPOSITION, 0);
  if (bits < 1 || bits > 8 || width < 0 || width > 0xFFFF || height < 0 || height > 0xFFFF || left < 0 ||
      left > 0xFFFF || top < 0 || top > 0xFFFF)
    throw VyxException(VYX_ERR_BADFORMAT);
  const std::vector<uint8_t> table =
      gifWriteTable(tags, bits, vyxfmt::TagNumber(tags, TAG_PHOTOMETRICINTERPRETATION, 0));
  std::vector<uint8_t> out;
  const bool withHeader = number == 1 && !g->headerOnFile;
  if (withHeader) {
    uint8_t* h = g->header;
    h[10] = static_cast<uint8_t>(0x80 | (bits - 1) << 4 | (bits - 1));
    h[6] = static_cast<uint8_t>(width), h[7] = static_cast<uint8_t>(width >> 8);
    h[8] = static_cast<uint8_t>(height), h[9] = static_cast<uint8_t>(height >> 8);
    std::memcpy(h + kHeaderBytes, table.data(), table.size());
    out.assign(h, h + kHeaderBytes + table.size());
    start = static_cast<uint32_t>(out.size());
  }
  out.push_back(0x2C);
  putLe16(out, left);
  putLe16(out, top);
  putLe16(out, width);
  putLe16(out, height);
  if (withHeader) {
    out.push_back(0);
  } else {
    out.push_back(static_cast<uint8_t>(0x80 | (bits - 1)));
    out.insert(out.end(), table.begin(), table.end());
  }
  out.push_back(static_cast<uint8_t>(bits == 1 ? 2 : bits));
  const uint32_t at = withHeader ? 0 : start;
  g->writeAt(at, out.data(), out.size());
  if (withHeader) g->headerOnFile = true;
  writeEnd = at + static_cast<uint32_t>(out.size());
  written = true;
  g->record(number, start, writeEnd);
}

int32_t GifPage::write(const void* buffer, int32_t size) {
  if (!written) writeImageHead();
  if (size == 0) return 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(size) + static_cast<size_t>(size) / 255 + 1);
  for (int32_t at = 0; at < size; at += 255) {
    const int32_t n = std::min(255, size - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), in + at, in + at + n);
  }
  GifDoc* g = d();
  if (uint64_t{writeEnd} + out.size() > 0x7FFFFFFFu) throw VyxException(VYX_ERR_NOWRITE);
  g->writeAt(writeEnd, out.data(), out.size());
  writeEnd += static_cast<uint32_t>(out.size());
  g->ends[static_cast<size_t>(number - 1)] = writeEnd;
  return size;
}

// Closing a written page: the header again when the file is new or the
// page's tags were changed, the zero length byte behind the data, and the
// trailer behind the last page.
int32_t GifPage::finish() {
  if (!written) return 0;
  GifDoc* g = d();
  if (g->createdHere || vyxfmt::TagSnapshot(tags) != opened) {
    uint8_t* h = g->header;
    h[10] = static_cast<uint8_t>((h[10] & 0x8F) | (bits - 1) << 4);
    const int64_t width = vyxfmt::TagNumber(tags, TAG_IMAGEWIDTH, 0),
                  height = vyxfmt::TagNumber(tags, TAG_IMAGELENGTH, 0);
    if (width > le16(h + 6)) h[6] = static_cast<uint8_t>(width), h[7] = static_cast<uint8_t>(width >> 8);
    if (height > le16(h + 8)) h[8] = static_cast<uint8_t>(height), h[9] = static_cast<uint8_t>(height >> 8);
    g->writeAt(0, h, kHeaderBytes + g->globalTableBytes());
  }
  const bool last = number >= g->count;
  const uint8_t tail[2] = {0, 0x3B};
  g->writeAt(writeEnd, tail, last ? 2 : 1);
  writeEnd += 1;
  g->ends[static_cast<size_t>(number - 1)] = writeEnd;
  if (number > g->count) g->count = number;
  return 0;
}

}  // namespace fmtgif
