// Writing a PNG page: the signature and header chunks at the first write,
// the rows unfiltered through the compressor into one IDAT chunk, and at
// close the stream's end, the IDAT's CRC, IEND and the IDAT's length.
#include <algorithm>
#include <cstring>
#include <new>

#include "png.h"
#include "qorb/tagnames.h"
#include "vyxfmt/tags.h"

namespace fmtpng {

using vyxfmt::VyxException;

namespace {

// Shifts by 24, 16, 8 and 0 in turn, so the most significant byte goes first: 2834, or 0x0B12, is
// appended as 00 00 0B 12.
void putBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 3; k >= 0; --k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// A whole chunk: length, type, data, CRC over type and data.
void putChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  putBe32(out, static_cast<uint32_t>(data.size()));
  // Marks the type's first byte, behind the length just appended. The length counts the data
  // alone, and the CRC must leave the length out.
  const size_t from = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  putBe32(out, Crc32(0, out.data() + from, out.size() - from));
}

}  // namespace

// Gives a page defaults for the tags that writeHead() reads, without touching items already there.
// Width and length start at 0, which writeHead() refuses, so a caller has to set both before the
// first write; the colour map gets an item without a value.
void PngPage::openForWriting() {
  d()->writeMode = true;
  auto missing = [&](int32_t tag) { return VyxtSetFind(tags, tag) == nullptr; };
  if (missing(2319)) vyxfmt::PutValue(tags, 2319, VYXT_LONG, 0);
  if (missing(TAG_COLORMAP)) vyxfmt::PutItem(tags, TAG_COLORMAP, VYXT_SHORT);
  if (missing(TAG_PHOTOMETRICINTERPRETATION)) vyxfmt::PutValue(tags, TAG_PHOTOMETRICINTERPRETATION, VYXT_SHORT, 0);
  if (missing(TAG_BITSPERSAMPLE)) vyxfmt::PutValue(tags, TAG_BITSPERSAMPLE, VYXT_SHORT, 1);
  if (missing(TAG_IMAGEWIDTH)) vyxfmt::PutValue(tags, TAG_IMAGEWIDTH, VYXT_LONG, 0);
  if (missing(TAG_IMAGELENGTH)) vyxfmt::PutValue(tags, TAG_IMAGELENGTH, VYXT_LONG, 0);
  if (missing(TAG_SAMPLESPERPIXEL)) vyxfmt::PutValue(tags, TAG_SAMPLESPERPIXEL, VYXT_SHORT, 1);
  if (missing(TAG_XRESOLUTION)) vyxfmt::PutRational(tags, TAG_XRESOLUTION, 72, 1);
  if (missing(TAG_YRESOLUTION)) vyxfmt::PutRational(tags, TAG_YRESOLUTION, 72, 1);
}

// The first write: signature, IHDR, PLTE, pHYs and the IDAT's header.
// White-is-zero gray is stored as a palette of falling grays (1 to 8 bits)
// or as inverted samples (16 bits), so that it shows as it was given.
void PngPage::writeHead() {
  // All checks and allocations come before the writeAt() at the end, and started is set last. A
  // page refused here has written nothing, and finish() then answers 0 at once.
  PngDoc* p = d();
  const int64_t samples = vyxfmt::TagNumber(tags, TAG_SAMPLESPERPIXEL, 1),
                bits = vyxfmt::TagNumber(tags, TAG_BITSPERSAMPLE, 1);
  const int64_t photometric = vyxfmt::TagNumber(tags, TAG_PHOTOMETRICINTERPRETATION, 0);
  const int64_t w = vyxfmt::TagNumber(tags, TAG_IMAGEWIDTH, 0), h = vyxfmt::TagNumber(tags, TAG_IMAGELENGTH, 0);
  uint8_t type = 0;
  if (samples == 3) type = 2;
  else if (samples == 4) type = 6;
  else if (samples == 1) type = photometric == 3 || (photometric == 0 && bits <= 8) ? 3 : 0;
  else throw VyxException(VYX_ERR_BADFORMAT);
  const bool depthOk = type == 0 ? (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16)
                       : type == 3 ? (bits == 1 || bits == 2 || bits == 4 || bits == 8)
                                   : (bits == 8 || bits == 16);
  if (!depthOk) throw VyxException(ERR_PNGDEPTH);
  if (w < 1 || w > 0x7FFFFFFF || h < 1 || h > 0x7FFFFFFF) throw VyxException(VYX_ERR_BADFORMAT);
  width = static_cast<uint32_t>(w);
  height = static_cast<uint32_t>(h);
  depth = static_cast<int32_t>(bits);
  colourType = type;
  unit = static_cast<uint32_t>(samples);
  invert16 = type == 0 && bits == 16 && photometric == 0;
  // Bits rounded up to whole bytes, in 64 bits because width times depth can pass 32: 45 pixels of
  // 1 bit take (45 + 7) / 8 = 6 bytes. The limit below counts the filter byte in front of each row
  // too.
  rowBytes = (uint64_t{width} * depth * unit + 7) / 8;
  if (rowBytes + 1 > 0x7FFFFFFFu) throw VyxException(VYX_ERR_NOMEMORY);

  std::vector<uint8_t> head(kSignature, kSignature + 8);
  std::vector<uint8_t> ihdr;
  putBe32(ihdr, width);
  putBe32(ihdr, height);
  // Behind depth and colour type stand compression method 0, filter method 0 and no interlacing.
  ihdr.insert(ihdr.end(), {static_cast<uint8_t>(depth), type, 0, 0, 0});
  putChunk(head, "IHDR", ihdr);
  if (type == 3) {
    const uint32_t n = 1u << depth;
    std::vector<uint8_t> plte;
    if (photometric == 3) {
      const std::vector<uint32_t> map = vyxfmt::TagNumbers(tags, TAG_COLORMAP);
      // The map holds all reds, then all greens, then all blues, so entry i of colour c is at c *
      // each + i. Of each 16-bit value the high byte is kept: 0xFFFF gives 255.
      const size_t each = map.size() / 3;
      if (each == 0 || map.size() % 3 != 0) throw VyxException(VYX_ERR_BADFORMAT);
      for (size_t i = 0; i < n && i < each; ++i)
        for (size_t c = 0; c < 3; ++c) plte.push_back(static_cast<uint8_t>(map[c * each + i] >> 8));
    } else {
      // Falls evenly from 255 to 0: at 2 bits n is 4 and the grays are 255, 170, 85 and 0. Depth
      // is at least 1 here, so n - 1 is never 0.
      for (uint32_t i = 0; i < n; ++i) plte.insert(plte.end(), 3, static_cast<uint8_t>(255 - i * 255 / (n - 1)));
    }
    putChunk(head, "PLTE", plte);
  }
  auto perMetre = [&](int32_t tag) {
    uint32_t num = 72, den = 1;
    if (!vyxfmt::TagRational(tags, tag, &num, &den) || den == 0) num = 72, den = 1;
    // A metre is 39.37 inches. The fraction is cut to whole dots first, then the product: 72 / 1
    // gives 72 * 3937 / 100 = 2834.
    return static_cast<uint32_t>(uint64_t{num / den} * 3937 / 100);
  };
  std::vector<uint8_t> phys;
  putBe32(phys, perMetre(TAG_XRESOLUTION));
  putBe32(phys, perMetre(TAG_YRESOLUTION));
  phys.push_back(1);
  putChunk(head, "pHYs", phys);
  // The file offset of the IDAT's length field. The length goes out as 0 and finish() overwrites
  // it at this offset; the running CRC starts with the four type bytes behind it.
  idatHeader = static_cast<uint32_t>(head.size());
  putBe32(head, 0);
  head.insert(head.end(), {'I', 'D', 'A', 'T'});
  crc = Crc32(0, head.data() + idatHeader + 4, 4);
  idatLength = 0;

  current.allocate(rowBytes + 1);
  out.allocate(kPngBuffer);
  void* record = vyxfmt::AllocCounted(sizeof(ZipDeflateStream), 1);
  if (!record) throw VyxException(VYX_ERR_NOMEMORY);
  deflate = new (record) ZipDeflateStream{};
  deflate->allocator = CountedAllocator();
  p->writeAt(0, head.data(), head.size());
  outHave = 0;
  rowFill = 0;
  started = true;
}

void PngPage::writeCompressed(const uint8_t* data, uint32_t n) {
  if (n == 0) return;
  PngDoc* p = d();
  try {
    // The 8 skips the IDAT's length and type. CRC and length advance after the write has
    // succeeded, so they cover the bytes that reached the file.
    p->writeAt(idatHeader + 8 + idatLength, data, n);
  } catch (const VyxException&) {
    throw VyxException(-1);
  }
  crc = Crc32(crc, data, n);
  idatLength += n;
}

// Sends bytes to the compressor (none with `finish`: the stream's end) and
// writes each full output buffer.
void PngPage::compress(const uint8_t* data, uint32_t n, bool finish) {
  deflate->nextIn = data;
  deflate->availIn = n;
  for (;;) {
    // Output continues behind what earlier calls left, so the buffer gathers the output of many
    // rows before it is written. With finish set, used-up input does not end the loop; it runs on
    // until the stream's end.
    deflate->nextOut = out.data + outHave;
    deflate->availOut = static_cast<uint32_t>(kPngBuffer - outHave);
    const int32_t r = ZipDeflate(deflate);
    outHave = static_cast<uint64_t>(deflate->nextOut - out.data);
    if (r < 0) throw VyxException(-1);
    if (r == ZipOutputFull || outHave == kPngBuffer) {
      writeCompressed(out.data, static_cast<uint32_t>(outHave));
      outHave = 0;
      continue;
    }
    if (r == ZipStreamEnd || (r == ZipInputUsed && !finish)) break;
  }
}

int32_t PngPage::write(const void* buffer, int32_t size) {
  if (!started) writeHead();
  // Taken after writeHead(), which sets idatLength to 0. The result is the growth of the IDAT
  // during this call, so it is 0 while the output still sits in the buffer.
  const uint32_t before = idatLength;
  const auto* in = static_cast<const uint8_t*>(buffer);
  uint64_t at = 0;
  while (at < static_cast<uint64_t>(size)) {
    // Pieces need not match rows: with 6-byte rows, a write of 10 bytes sends one row and leaves 4
    // bytes in current, where rowFill keeps the place for the next call.
    const uint64_t k = std::min(rowBytes - rowFill, static_cast<uint64_t>(size) - at);
    std::memcpy(current.data + 1 + rowFill, in + at, k);
    rowFill += k;
    at += k;
    if (rowFill < rowBytes) break;
    // A whole row: filter type 0, 16-bit samples most significant byte first.
    current.data[0] = 0;
    uint8_t* line = current.data + 1;
    if (depth == 16)
      for (uint64_t i = 0; i + 1 < rowBytes; i += 2) std::swap(line[i], line[i + 1]);
    if (invert16)
      for (uint64_t i = 0; i < rowBytes; ++i) line[i] = static_cast<uint8_t>(~line[i]);
    compress(current.data, static_cast<uint32_t>(rowBytes + 1), false);
    rowFill = 0;
  }
  return static_cast<int32_t>(idatLength - before);
}

int32_t PngPage::finish() {
  if (!started) return 0;
  PngDoc* p = d();
  // The order matters: the compressor's last bytes have to be written before the CRC is final and
  // the end of the data is known. The length goes in last, and the page counts as written when
  // both writes have succeeded.
  compress(nullptr, 0, true);
  writeCompressed(out.data, static_cast<uint32_t>(outHave));
  outHave = 0;
  std::vector<uint8_t> tail;
  putBe32(tail, crc);
  putChunk(tail, "IEND", {});
  p->writeAt(idatHeader + 8 + idatLength, tail.data(), tail.size());
  uint8_t length[4] = {static_cast<uint8_t>(idatLength >> 24), static_cast<uint8_t>(idatLength >> 16),
                       static_cast<uint8_t>(idatLength >> 8), static_cast<uint8_t>(idatLength)};
  p->writeAt(idatHeader, length, 4);
  p->pagesWritten = 1;
  started = false;
  return 0;
}

}  // namespace fmtpng
