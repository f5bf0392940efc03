// JPEG documents: the JFIF density, the codec's query and description of the
// stream (its size, depth and Exif tag records), and the marker walk that
// names the kinds of stream the codec leaves aside.
#include <algorithm>
#include <cstring>
#include <new>

#include "jpeg.h"
#include "qorb/tagnames.h"

namespace fmtjpeg {

using vyxfmt::VyxException;

namespace {

uint32_t jpegBe16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
uint32_t jpegLe(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int k = bytes - 1; k >= 0; --k) v = v << 8 | p[k];
  return v;
}

// Ends the codec's work whatever way the description leaves.
struct CodecRun {
  VyxPicParams& params;
  ~CodecRun() { TheCodec().pegasus(&params, VYX_PIC_END); }
};

}  // namespace

int32_t JpegDoc::created() {
  width = height = bits = 0;
  unit = 0;
  xDensity = yDensity = 0;
  orientation = 0;
  described = false;
  createdHere = true;
  pageWritten = false;
  return 0;
}

int32_t JpegDoc::readStructure() {
  created();
  createdHere = false;
  try {
    return readImage();
  } catch (const std::bad_alloc&) {
    return VYX_ERR_NOMEMORY;
  }
}

int32_t JpegDoc::readImage() {
  if (!TheCodec().pegasus) return ERR_CODEC;
  width = height = bits = 0;
  unit = 0;
  xDensity = yDensity = 0;
  orientation = 0;
  described = false;
  size = static_cast<uint32_t>(seek(0, 2));
  seekTo(0);
  std::vector<uint8_t> bytes(std::min(size, kReadBytes));
  const int32_t first = readUpTo(bytes.data(), static_cast<int32_t>(bytes.size()));
  bytes.resize(static_cast<size_t>(first));
  if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) return VYX_ERR_BADFORMAT;
  // The JFIF header's density: its unit byte + 1, and the densities.
  bool densityKnown = false;
  if (bytes.size() >= 18 && bytes[2] == 0xFF && bytes[3] == 0xE0 && std::memcmp(&bytes[6], "JFIF", 4) == 0) {
    unit = bytes[13] + 1;
    xDensity = jpegBe16(&bytes[14]);
    yDensity = jpegBe16(&bytes[16]);
    // Unit byte 0 gives the pixels' aspect ratio only, no density.
    densityKnown = bytes[13] != 0 && xDensity != 0 && yDensity != 0;
  }
  // The codec is asked until the bytes read hold a frame it describes.
  VyxPicParams query{};
  query.size = sizeof query;
  query.version = VYX_PIC_VERSION;
  while (!TheCodec().query(&query, bytes.data(), static_cast<int32_t>(bytes.size()))) {
    if (bytes.size() >= size) return unsupported();
    const size_t had = bytes.size();
    bytes.resize(had + std::min<size_t>(kReadBytes, size - had));
    const int32_t got = readUpTo(bytes.data() + had, static_cast<int32_t>(bytes.size() - had));
    bytes.resize(had + static_cast<size_t>(got));
    if (got <= 0) return unsupported();
  }
  return describe(bytes, densityKnown);
}

// Drives the codec's description over the file: `bytes` are the file's
// first bytes, the rest follows in reads of 256 KB when the codec asks.
int32_t JpegDoc::describe(std::vector<uint8_t>& bytes, bool densityKnown) {
  VyxPicParams p{};
  p.size = sizeof p;
  p.version = VYX_PIC_VERSION;
  p.operation = VYX_PIC_DESCRIBE;
  uint32_t fed = static_cast<uint32_t>(bytes.size());
  const auto hand = [&] {
    p.input.start = p.input.front = bytes.data();
    p.input.rear = p.input.end = bytes.data() + bytes.size();
    if (fed >= size) p.inputFlags |= 1;
  };
  hand();
  std::vector<uint8_t> tagData;
  const CodecRun run{p};
  for (int32_t r = TheCodec().pegasus(&p, VYX_PIC_INIT); r != VYX_PIC_DONE; r = TheCodec().pegasus(&p, VYX_PIC_CONTINUE)) {
    if (r == VYX_PIC_INPUT_EMPTY) {
      if (p.inputFlags & 1) return ERR_CODEC;  // more asked after the end
      seekTo(fed);
      bytes.resize(std::min(kReadBytes, size - fed));
      const int32_t got = readUpTo(bytes.data(), static_cast<int32_t>(bytes.size()));
      bytes.resize(static_cast<size_t>(std::max(got, 0)));
      fed = got > 0 ? fed + static_cast<uint32_t>(got) : size;
      hand();
    } else if (r == VYX_PIC_TAG_BUFFER) {
      if (p.tagData == tagData.data() && tagData.size() >= p.tagDataSize && !tagData.empty()) return ERR_CODEC;
      try {
        tagData.resize(p.tagDataSize);
      } catch (const std::bad_alloc&) {
        return VYX_ERR_NOMEMORY;
      }
      p.tagData = tagData.data();
    } else if (r == VYX_PIC_ERROR) {
      if (p.status == VYX_PIC_STATUS_UNSUPPORTED) return unsupported();
      return p.status ? VYX_ERR_BADFORMAT : ERR_CODEC;
    } else {
      return ERR_CODEC;
    }
  }
  bits = p.bitmap.bitCount;
  if (bits != 8 && bits != 24) return VYX_ERR_BADFORMAT;
  width = p.bitmap.width;
  height = p.bitmap.height;
  const size_t records = p.tagData == tagData.data() ? std::min<size_t>(p.tagDataSize, tagData.size()) : 0;
  takeRecords(tagData.data(), records, densityKnown);
  described = true;
  return 0;
}

// The codec's tag records (kind 35: the tag number at bytes 6-7, the value
// at 14-17, the denominator at 18-21, the record's length at 1-4 plus 5):
// the resolutions and their unit when the JFIF header gave no density, and
// the orientation. A resolution over 0 is no resolution and is skipped.
// Resolutions without a unit are per inch, as in TIFF.
void JpegDoc::takeRecords(const uint8_t* data, size_t bytes, bool densityKnown) {
  uint32_t x = 0, y = 0, exifUnit = 0;
  for (size_t at = 0; at + 5 <= bytes;) {
    const size_t length = size_t{jpegLe(data + at + 1, 4)} + 5;
    if (length > bytes - at) break;
    if (data[at] == VYX_PIC_RECORD_KIND && length >= VYX_PIC_RECORD_BYTES) {
      const uint32_t tag = jpegLe(data + at + 6, 2), value = jpegLe(data + at + 14, 4);
      const uint32_t denominator = jpegLe(data + at + 18, 4);
      if (tag == TAG_ORIENTATION) orientation = static_cast<int32_t>(value);
      if (tag == TAG_RESOLUTIONUNIT) exifUnit = value;
      if (tag == TAG_XRESOLUTION && denominator) x = value / denominator;
      if (tag == TAG_YRESOLUTION && denominator) y = value / denominator;
    }
    at += length;
  }
  if (densityKnown || (x == 0 && y == 0)) return;
  xDensity = x;
  yDensity = y;
  unit = exifUnit ? static_cast<int32_t>(exifUnit) : 2;
}

int32_t JpegDoc::unsupported() {
  vyxfmt::JpegScan scan;
  std::vector<uint8_t> chunk(kReadBytes);
  seekTo(0);
  for (uint32_t at = 0; scan.frame < 0 && at < size;) {
    const int32_t got = readUpTo(chunk.data(), static_cast<int32_t>(chunk.size()));
    if (got <= 0) break;
    scan.feed(chunk.data(), static_cast<size_t>(got), at);
    at += static_cast<uint32_t>(got);
  }
  return scan.frameCode == 0xC2 ? ERR_JPEGPROGRESSIVE : ERR_JPEGFORMAT;
}

VyxIFPage* JpegDoc::newPage() { return new JpegPage; }

}  // namespace fmtjpeg
