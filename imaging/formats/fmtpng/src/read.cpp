// Reading a PNG page: the IHDR checks, the chunk walk to the first IDAT with
// the palette and the resolution, the page tags, and the rows decompressed,
// unfiltered and turned into the raster layout (Adam7 images decoded whole
// on the first read).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "png.h"
#include "qorb/tagnames.h"
#include "vyxfmt/tags.h"

namespace fmtpng {

using vyxfmt::VyxException;

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// The most the deflate data from `dataStart` to the end of the file can
// expand to: a match of 258 bytes takes at least two bits, 1032 bytes a byte.
uint64_t mostInflated(uint32_t dataStart, uint32_t fileSize) {
  return (fileSize > dataStart ? uint64_t{fileSize - dataStart} : 0) * 1032 + 258;
}

// The largest buffer a page may hold: a row, or a decoded interlaced image.
constexpr uint64_t kMostHeld = uint64_t{1} << 30;

constexpr uint32_t kPassColumn[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr uint32_t kPassColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr uint32_t kPassRow[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr uint32_t kPassRowStep[7] = {8, 8, 8, 4, 4, 2, 2};

}  // namespace

PngPage::~PngPage() {
  if (inflate) {
    ZipInflateRelease(inflate);
    vyxfmt::FreeCounted(inflate);
  }
  if (deflate) {
    ZipDeflateRelease(deflate);
    vyxfmt::FreeCounted(deflate);
  }
}

int32_t PngPage::open(int32_t index, int32_t openMode) {
  PngDoc* p = d();
  if (index > 1) throw VyxException(VYX_ERR_PAGERANGE);
  if ((openMode & 7) == 0) {
    if (p->writeMode) {
      if (p->pagesWritten == 0) throw VyxException(VYX_ERR_NOPAGE);
      // The page written is read back from the file.
      p->checkSignature();
      p->writeMode = false;
    }
    openForReading();
  } else {
    openForWriting();
  }
  return 0;
}

void PngPage::openForReading() {
  PngDoc* p = d();
  p->seekTo(8);
  uint8_t head[8 + 13];
  if (p->readUpTo(head, 8) < 8) throw VyxException(VYX_ERR_EOF);
  if (be32(head) != 13 || std::memcmp(head + 4, "IHDR", 4) != 0) throw VyxException(VYX_ERR_BADFORMAT);
  if (p->readUpTo(head + 8, 13) < 13) throw VyxException(VYX_ERR_EOF);
  const uint8_t* h = head + 8;
  width = be32(h);
  height = be32(h + 4);
  depth = h[8];
  colourType = h[9];
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16) throw VyxException(ERR_PNGDEPTH);
  if ((colourType != 0 && colourType != 2 && colourType != 3 && colourType != 4 && colourType != 6) || h[10] != 0 ||
      h[11] != 0 || width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
    throw VyxException(VYX_ERR_BADFORMAT);
  // Depths the colour type allows: color, gray with alpha and colour with
  // alpha only 8 and 16 bits, palettes at most 8 (rows are sized by them).
  if ((colourType == 2 || colourType == 4 || colourType == 6) && depth < 8) throw VyxException(ERR_PNGDEPTH);
  if (colourType == 3 && depth == 16) throw VyxException(ERR_PNGDEPTH);
  interlaced = h[12] != 0;
  unit = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
  rowBytes = (uint64_t{width} * depth * unit + 7) / 8;
  // Gray with alpha leaves its alpha sample behind.
  outBytes = colourType == 4 ? rowBytes / 2 : rowBytes;

  // The chunks up to the first IDAT (the IHDR CRC is passed over).
  uint32_t at = 8 + 8 + 13 + 4;
  bool whiteFirst = false, whiteBlack = false, blackWhite = false;
  uint32_t entries = 0, xres = 0, yres = 0;
  for (;;) {
    p->seekTo(at);
    uint8_t chunk[8];
    if (p->readUpTo(chunk, 8) < 8) throw VyxException(VYX_ERR_EOF);
    const uint32_t length = be32(chunk);
    if (length > 0x7FFFFFFEu) throw VyxException(VYX_ERR_BADFORMAT);
    const uint64_t next = uint64_t{at} + 12 + length;
    if (std::memcmp(chunk + 4, "IDAT", 4) == 0) {
      firstData = at + 8;
      firstLength = length;
      break;
    }
    if (std::memcmp(chunk + 4, "PLTE", 4) == 0) {
      if (length % 3 != 0 || length > 3 * 256) throw VyxException(VYX_ERR_BADFORMAT);
      uint8_t plte[3 * 256];
      if (p->readUpTo(plte, static_cast<int32_t>(length)) < static_cast<int32_t>(length)) throw VyxException(VYX_ERR_EOF);
      entries = length / 3;
      std::vector<uint32_t> map(3 * entries);
      for (uint32_t i = 0; i < entries; ++i)
        for (uint32_t c = 0; c < 3; ++c) map[c * entries + i] = plte[3 * i + c] * 257u;
      vyxfmt::PutValues(tags, TAG_COLORMAP, VYXT_SHORT, map);
      auto is = [&](uint32_t i, uint8_t v) { return plte[3 * i] == v && plte[3 * i + 1] == v && plte[3 * i + 2] == v; };
      whiteFirst = entries == 1 && is(0, 255);
      whiteBlack = entries == 2 && is(0, 255) && (is(1, 0) || is(1, 89));
      blackWhite = entries == 2 && is(0, 0) && is(1, 255);
    } else if (std::memcmp(chunk + 4, "pHYs", 4) == 0 && length >= 9) {
      uint8_t phys[9];
      if (p->readUpTo(phys, 9) < 9) throw VyxException(VYX_ERR_EOF);
      xres = be32(phys);
      yres = be32(phys + 4);
      if (phys[8] == 1) {
        xres = static_cast<uint32_t>((uint64_t{xres} * 100 + 1967) / 3937);
        yres = static_cast<uint32_t>((uint64_t{yres} * 100 + 1967) / 3937);
      } else {
        xres &= 0xFFFF;
        yres &= 0xFFFF;
      }
    }
    if (next > 0x7FFFFFFFu) throw VyxException(VYX_ERR_EOF);
    at = static_cast<uint32_t>(next);
  }

  // A one-bit palette of (white) or (white, black) is gray with white as
  // zero; (black, white) is gray.
  int32_t photometric = colourType == 2 ? 2 : colourType == 3 ? 3 : colourType == 6 ? 64 : 1;
  if (colourType == 3 && depth == 1 && (whiteFirst || whiteBlack)) photometric = 0;
  if (colourType == 3 && depth == 1 && blackWhite) photometric = 1;
  vyxfmt::PutValue(tags, 2319, VYXT_LONG, 0);
  vyxfmt::PutValue(tags, TAG_PHOTOMETRICINTERPRETATION, VYXT_SHORT, static_cast<uint32_t>(photometric));
  vyxfmt::PutValue(tags, TAG_BITSPERSAMPLE, VYXT_SHORT, static_cast<uint32_t>(depth));
  vyxfmt::PutValue(tags, TAG_SAMPLESPERPIXEL, VYXT_SHORT, colourType == 2 ? 3 : colourType == 6 ? 4 : 1);
  vyxfmt::PutValue(tags, TAG_IMAGEWIDTH, VYXT_LONG, width);
  vyxfmt::PutValue(tags, TAG_IMAGELENGTH, VYXT_LONG, height);
  vyxfmt::PutValue(tags, TAG_COMPRESSION, VYXT_SHORT, 1);
  vyxfmt::PutValue(tags, TAG_ORIENTATION, VYXT_SHORT, 1);
  if (xres && yres) {
    vyxfmt::PutRational(tags, TAG_XRESOLUTION, xres, 1);
    vyxfmt::PutRational(tags, TAG_YRESOLUTION, yres, 1);
  }
  vyxfmt::ClearChanged(tags);

  // Rows the file's data cannot hold are refused before anything is
  // allocated for them (an interlaced image stores at least as many bytes).
  if ((rowBytes + 1) * height > mostInflated(firstData, p->size)) throw VyxException(VYX_ERR_BADFORMAT);
  if (rowBytes + 1 > kMostHeld || (interlaced && rowBytes * height > kMostHeld)) throw VyxException(VYX_ERR_NOMEMORY);
  input.allocate(kPngBuffer);
  current.allocate(rowBytes + 1);
  previous.allocate(rowBytes + 1);
  out.allocate(outBytes);
  void* record = vyxfmt::AllocCounted(sizeof(ZipInflateStream), 1);
  if (!record) throw VyxException(VYX_ERR_NOMEMORY);
  inflate = new (record) ZipInflateStream{};
  startData();
}

// The decompressor and the rows back at the first IDAT's data.
void PngPage::startData() {
  PngDoc* p = d();
  p->seekTo(firstData);
  filePos = firstLength ? firstData : firstData + 4;
  chunkLeft = firstLength;
  dataOver = false;
  inputAt = inputHave = 0;
  ZipInflateRelease(inflate);
  std::memset(static_cast<void*>(inflate), 0, sizeof(ZipInflateStream));
  inflate->allocator = CountedAllocator();
  inflate->checkTrailer = 1;
  std::memset(previous.data, 0, previous.size);
  row = 0;
  outAt = outHave = 0;
  streamChecked = false;
}

// The next compressed bytes into the input buffer: the rest of this IDAT,
// then the next one; dataOver when the image data or the file ends.
void PngPage::moreInput() {
  PngDoc* p = d();
  while (chunkLeft == 0 && !dataOver) {
    uint8_t chunk[8];
    p->seekTo(filePos);
    if (p->readUpTo(chunk, 8) < 8 || std::memcmp(chunk + 4, "IDAT", 4) != 0) {
      dataOver = true;
      return;
    }
    chunkLeft = be32(chunk);
    if (chunkLeft > 0x7FFFFFFEu) throw VyxException(VYX_ERR_BADFORMAT);
    filePos += chunkLeft == 0 ? 12 : 8;
  }
  if (dataOver) return;
  p->seekTo(filePos);
  const uint32_t want = std::min(chunkLeft, kPngBuffer);
  const int32_t got = p->readUpTo(input.data, static_cast<int32_t>(want));
  if (got <= 0) {
    dataOver = true;
    return;
  }
  inputAt = 0;
  inputHave = static_cast<uint32_t>(got);
  filePos += static_cast<uint32_t>(got);
  chunkLeft -= static_cast<uint32_t>(got);
  if (static_cast<uint32_t>(got) < want) {
    chunkLeft = 0;  // the file ends inside the chunk
    dataOver = true;
  } else if (chunkLeft == 0) {
    filePos += 4;  // its CRC
  }
}

// After the last row: the stream must go on to its end and its Adler-32
// (bytes decoded beyond the image are passed over), and the file to its IEND
// chunk. A file that ends first was cut (VYX_ERR_EOF); a damaged stream or
// checksum is the decompressor's error.
void PngPage::checkStreamEnd() {
  if (streamChecked) return;
  uint8_t spare[4096];
  for (;;) {
    if (inputAt == inputHave && !dataOver) moreInput();
    inflate->nextIn = input.data + inputAt;
    inflate->availIn = inputHave - inputAt;
    inflate->nextOut = spare;
    inflate->availOut = sizeof spare;
    const int32_t r = ZipInflate(inflate);
    const uint32_t used = static_cast<uint32_t>(inflate->nextIn - (input.data + inputAt));
    inputAt += used;
    if (r == ZipStreamEnd) break;
    if (r < 0) throw VyxException(-1);
    if (r == ZipInputUsed && inputAt == inputHave && dataOver) throw VyxException(VYX_ERR_EOF);
  }
  // The chunks after the image data, up to IEND: a file without it was cut.
  PngDoc* p = d();
  uint64_t at = uint64_t{filePos} + chunkLeft + (chunkLeft > 0 ? 4 : 0);
  for (;;) {
    uint8_t chunk[8];
    if (at + 8 > p->size) throw VyxException(VYX_ERR_EOF);
    p->seekTo(static_cast<uint32_t>(at));
    if (p->readUpTo(chunk, 8) < 8) throw VyxException(VYX_ERR_EOF);
    if (std::memcmp(chunk + 4, "IEND", 4) == 0) break;
    const uint32_t length = be32(chunk);
    if (length > 0x7FFFFFFEu) throw VyxException(VYX_ERR_BADFORMAT);
    at += 12 + uint64_t{length};
  }
  streamChecked = true;
}

bool PngPage::inflateInto(uint8_t* to, uint64_t n) {
  while (n > 0) {
    if (inputAt == inputHave && !dataOver) moreInput();
    inflate->nextIn = input.data + inputAt;
    inflate->availIn = inputHave - inputAt;
    inflate->nextOut = to;
    inflate->availOut = static_cast<uint32_t>(std::min<uint64_t>(n, 0x7FFFFFFF));
    const int32_t r = ZipInflate(inflate);
    const uint32_t used = static_cast<uint32_t>(inflate->nextIn - (input.data + inputAt));
    const uint64_t made = static_cast<uint64_t>(inflate->nextOut - to);
    inputAt += used;
    to += made;
    n -= made;
    if (r < 0) throw VyxException(-1);
    if (n == 0) break;
    // The stream ends before the image does: its rows are not all there.
    if (r == ZipStreamEnd) throw VyxException(VYX_ERR_BADFORMAT);
    // The file or the image data ends inside the stream: the file was cut.
    if (made == 0 && used == 0 && inputAt == inputHave && dataOver) throw VyxException(VYX_ERR_EOF);
  }
  return true;
}

void PngPage::unfilter(uint8_t filter, uint8_t* line, const uint8_t* prior, uint64_t bytes) const {
  const uint64_t distance = depth == 16 ? 2 * unit : depth == 8 ? unit : 1;
  switch (filter) {
    case 0:
      break;
    case 1:
      for (uint64_t i = distance; i < bytes; ++i) line[i] = static_cast<uint8_t>(line[i] + line[i - distance]);
      break;
    case 2:
      for (uint64_t i = 0; i < bytes; ++i) line[i] = static_cast<uint8_t>(line[i] + prior[i]);
      break;
    case 3:
      for (uint64_t i = 0; i < bytes; ++i) {
        const unsigned left = i >= distance ? line[i - distance] : 0;
        line[i] = static_cast<uint8_t>(line[i] + ((left + prior[i]) >> 1));
      }
      break;
    case 4:
      for (uint64_t i = 0; i < bytes; ++i) {
        const int a = i >= distance ? line[i - distance] : 0, b = prior[i], c = i >= distance ? prior[i - distance] : 0;
        const int estimate = a + b - c;
        const int pa = std::abs(estimate - a), pb = std::abs(estimate - b), pc = std::abs(estimate - c);
        line[i] = static_cast<uint8_t>(line[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
      }
      break;
    default:
      throw VyxException(VYX_ERR_BADFORMAT);
  }
}

// One stored row (filter byte, `bytes` bytes) decoded into `line` with the
// row before it in `prior`.
void PngPage::nextStoredRow(uint8_t* line, uint64_t bytes, uint8_t* prior) {
  inflateInto(line, bytes + 1);
  unfilter(line[0], line + 1, prior + 1, bytes);
}

// A stored row in the raster layout: 16-bit samples least significant byte
// first; gray with alpha without its alpha sample (two bytes at 16 bits).
void PngPage::toOutput(const uint8_t* stored, uint8_t* to) const {
  if (colourType == 4) {
    const uint32_t sample = depth == 16 ? 2 : 1;
    for (uint64_t x = 0; x < width; ++x) {
      const uint8_t* px = stored + x * 2 * sample;
      if (sample == 2) {
        to[2 * x] = px[1];
        to[2 * x + 1] = px[0];
      } else {
        to[x] = px[0];
      }
    }
    return;
  }
  if (depth == 16) {
    for (uint64_t i = 0; i + 1 < rowBytes; i += 2) {
      to[i] = stored[i + 1];
      to[i + 1] = stored[i];
    }
    return;
  }
  std::memcpy(to, stored, rowBytes);
}

void PngPage::decodeInterlaced() {
  image.allocate(rowBytes * height);
  const uint64_t pixelBytes = depth >= 8 ? uint64_t{unit} * depth / 8 : 0;
  for (int pass = 0; pass < 7; ++pass) {
    if (width <= kPassColumn[pass] || height <= kPassRow[pass]) continue;
    const uint64_t passWidth = (width - kPassColumn[pass] + kPassColumnStep[pass] - 1) / kPassColumnStep[pass];
    const uint64_t passRows = (height - kPassRow[pass] + kPassRowStep[pass] - 1) / kPassRowStep[pass];
    const uint64_t passBytes = (passWidth * depth * unit + 7) / 8;
    std::memset(previous.data, 0, previous.size);
    for (uint64_t r = 0; r < passRows; ++r) {
      nextStoredRow(current.data, passBytes, previous.data);
      uint8_t* target = image.data + (kPassRow[pass] + r * kPassRowStep[pass]) * rowBytes;
      const uint8_t* src = current.data + 1;
      for (uint64_t i = 0; i < passWidth; ++i) {
        const uint64_t x = kPassColumn[pass] + i * kPassColumnStep[pass];
        if (pixelBytes) {
          std::memcpy(target + x * pixelBytes, src + i * pixelBytes, pixelBytes);
        } else {
          // 1 and 4 bits: one sample a pixel, packed from the high bits.
          const unsigned bits = static_cast<unsigned>(depth);
          const unsigned mask = (1u << bits) - 1;
          const unsigned v = (src[i * bits / 8] >> (8 - bits - (i * bits) % 8)) & mask;
          const unsigned shift = 8 - bits - static_cast<unsigned>((x * bits) % 8);
          uint8_t& b = target[x * bits / 8];
          b = static_cast<uint8_t>((b & ~(mask << shift)) | v << shift);
        }
      }
      std::swap(current.data, previous.data);
    }
  }
  checkStreamEnd();
  imageDecoded = true;
}

int32_t PngPage::read(void* buffer, int32_t size) {
  if (mode & 7) throw VyxException(VYX_ERR_PARAM);
  // A damaged stream or row stays damaged: the reads after it fail alike.
  if (failure) throw VyxException(failure);
  try {
    return readRows(static_cast<uint8_t*>(buffer), size);
  } catch (const VyxException& e) {
    if (e.code() != VYX_ERR_ENDZONE) failure = e.code();
    throw;
  }
}

// Rows are handed out as they are decoded; the stream's end is checked
// before the end of the data is answered. A damaged row ends the reading
// with its error once the rows before it have been handed out.
int32_t PngPage::readRows(uint8_t* to, int32_t size) {
  int32_t copied = 0;
  if (interlaced && !imageDecoded) decodeInterlaced();
  while (copied < size) {
    if (outAt < outHave) {
      const uint64_t k = std::min<uint64_t>(outHave - outAt, static_cast<uint64_t>(size - copied));
      std::memcpy(to + copied, out.data + outAt, k);
      outAt += k;
      copied += static_cast<int32_t>(k);
      continue;
    }
    if (row >= height) break;
    if (interlaced) {
      toOutput(image.data + uint64_t{row} * rowBytes, out.data);
    } else {
      try {
        nextStoredRow(current.data, rowBytes, previous.data);
      } catch (const VyxException& e) {
        if (copied == 0) throw;
        failure = e.code();
        return copied;
      }
      toOutput(current.data + 1, out.data);
      std::swap(current.data, previous.data);
    }
    ++row;
    outAt = 0;
    outHave = outBytes;
  }
  if (copied > 0 || size == 0) return copied;
  if (!interlaced) checkStreamEnd();
  throw VyxException(VYX_ERR_ENDZONE);
}

int32_t PngPage::reset() {
  if (mode & 7) return 0;
  if (interlaced && imageDecoded) {
    row = 0;
    outAt = outHave = 0;
    return 0;
  }
  failure = 0;
  startData();
  return 0;
}

}  // namespace fmtpng
