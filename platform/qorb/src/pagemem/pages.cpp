// The raster of a page: its format from its tags and its lines, decoded from
// CCITT or JPEG data once when the page holds compressed data.
#include <algorithm>

#include "codecs.h"
#include "pagemem.h"
#include "qorb/tagnames.h"

namespace pagemem {
namespace {

// Turns a page's tags and stored bytes into the Raster that rendering and palette feeding read.
// raster() fills a Format from the tags with defaults, refuses what it can't lay out, has layout()
// set the line size, and points the result at the page's own bytes or at page.decoded. The CCITT,
// JPEG and reversed-bit paths share the one decoded buffer and its decodedValid flag. The returned
// pointer belongs to the page, so it holds only while the page's lock is held and its buffers are
// unchanged.
uint8_t reverseBits(uint8_t b) {
  // Swaps half bytes, then pairs, then single bits: 0x12 becomes 0x21, then 0x84, then 0x48.
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Two of the compression values store uncompressed lines padded to a multiple of 2 or 4 bytes: a
// 5-byte line takes 6 under 32771 and 8 under 50001.
size_t padTo(size_t bytes, int32_t compression) {
  if (compression == 32771) return (bytes + 1) / 2 * 2;
  if (compression == 50001) return (bytes + 3) / 4 * 4;
  return bytes;
}

// Line layout of uncompressed data.
void layout(Format& f, int32_t compression) {
  // The planes of a line lie one after another and only the whole line is padded, so plane k
  // starts at k * planeBytes.
  if (f.planar == 5000 && f.samples > 1) {
    f.planeBytes = (static_cast<size_t>(f.width) * f.bits + 7) / 8;
    f.stride = padTo(f.planeBytes * f.samples, compression);
  } else {
    f.planeBytes = 0;
    f.stride = padTo((static_cast<size_t>(f.width) * f.bits * f.samples + 7) / 8, compression);
  }
}

// Palette colour (3) goes only with one sample; the colour values need more than one.
bool knownPhotometric(int32_t pi, int32_t samples) {
  if (samples == 1) return pi == 0 || pi == 1 || pi == 3;
  return pi == 2 || pi == 6 || pi == 120 || pi == 64 || pi == 65;
}

}  // namespace

int32_t raster(Page& page, Raster& out) {
  Format f;
  f.width = page.tag(TAG_IMAGEWIDTH, 0);
  f.length = page.tag(TAG_IMAGELENGTH, 0);
  f.bits = page.tag(TAG_BITSPERSAMPLE, 1);
  f.samples = page.tag(TAG_SAMPLESPERPIXEL, 1);
  f.photometric = page.tag(TAG_PHOTOMETRICINTERPRETATION, f.samples >= 3 ? 2 : 0);
  f.planar = page.tag(TAG_PLANARCONFIGURATION, 1);
  f.fillOrder = page.tag(TAG_FILLORDER, 1);
  f.orientation = page.tag(TAG_ORIENTATION, 1);
  if (f.orientation < 1 || f.orientation > 8) f.orientation = 1;
  const int32_t compression = page.tag(TAG_COMPRESSION, 1);
  // A missing width answers the tag error, a width out of range the value error.
  if (f.width <= 0 || f.width > 0x1000000) return page.has(TAG_IMAGEWIDTH) ? VYXP_ERR_VALUE : VYXP_ERR_TAG;
  if (f.length < 0 || f.length > 0x1000000) return VYXP_ERR_VALUE;

  switch (compression) {
    case 1:
    case 32771:
    case 50001: {
      if (f.bits != 1 && f.bits != 4 && f.bits != 8 && f.bits != 16) return VYXP_ERR_UNSUPPORTED;
      if (f.samples != 1 && f.samples != 3 && f.samples != 4) return VYXP_ERR_UNSUPPORTED;
      if (f.samples > 1 && f.bits < 8) return VYXP_ERR_UNSUPPORTED;
      if (f.photometric == 3 && f.bits > 8) return VYXP_ERR_UNSUPPORTED;
      if (!knownPhotometric(f.photometric, f.samples)) return VYXP_ERR_UNSUPPORTED;
      if (f.planar != 1 && !(f.planar == 5000 && f.samples > 1)) return VYXP_ERR_UNSUPPORTED;
      layout(f, compression);
      // Without a length tag the whole lines appended so far set the length; stride can't be 0
      // here, as width and bits are at least 1.
      if (!page.has(TAG_IMAGELENGTH)) f.length = static_cast<int32_t>(page.data.size() / f.stride);
      if (f.fillOrder == 2) {
        // A size that differs means data were appended since the bits were reversed, so the copy
        // is made again.
        if (!page.decodedValid || page.decoded.size() != page.data.size()) {
          page.decoded.resize(page.data.size());
          std::transform(page.data.begin(), page.data.end(), page.decoded.begin(), reverseBits);
          page.decodedValid = true;
        }
        out.bytes = page.decoded.data();
        out.size = page.decoded.size();
      } else {
        out.bytes = page.data.data();
        out.size = page.data.size();
      }
      break;
    }
    case 2:
    case 3:
    case 4: {
      if (!page.complete) return VYXP_ERR_STATE;
      f.bits = 1;
      f.samples = 1;
      f.planar = 1;
      if (f.photometric != 1) f.photometric = 0;
      layout(f, 1);
      if (!page.decodedValid) {
        int32_t lines = faxDecode(page.data, compression, page.tag(TAG_T4OPTIONS, 0), f.fillOrder == 2, f.width,
                                  f.length, page.decoded);
        if (lines < 0) return lines;
        // Inverted inside the decode-once block, since a later call would otherwise turn the
        // cached lines back.
        if (f.photometric == 1)
          for (auto& b : page.decoded) b = static_cast<uint8_t>(~b);
        page.decodedValid = true;
      }
      // faxDecode was given length 0 in this case, so the lines it produced decide.
      if (!page.has(TAG_IMAGELENGTH) || f.length == 0) f.length = static_cast<int32_t>(page.decoded.size() / f.stride);
      out.bytes = page.decoded.data();
      out.size = page.decoded.size();
      break;
    }
    case 6:
    case 7: {
      if (!page.complete) return VYXP_ERR_STATE;
      std::vector<uint8_t> tables;
      auto it = page.tags.find(TAG_JPEGTABLES);
      if (it != page.tags.end())
        for (int32_t v : it->second) tables.push_back(static_cast<uint8_t>(v));
      if (!page.decodedValid) {
        int32_t w = 0, h = 0;
        int32_t comps = jpegDecode(tables, page.data.data(), page.data.size(), page.decoded, w, h);
        if (comps < 0) return comps;
        page.decodedValid = true;
        // The decoded size replaces the tags, because later calls skip the decoder and read the
        // format back from them below.
        page.tags[256] = {w};
        page.tags[257] = {h};
        page.tags[277] = {comps};
        page.tags[258] = {8};
      }
      f.width = page.tag(TAG_IMAGEWIDTH, 0);
      f.length = page.tag(TAG_IMAGELENGTH, 0);
      f.samples = page.tag(TAG_SAMPLESPERPIXEL, 1);
      f.bits = 8;
      f.planar = 1;
      f.fillOrder = 1;
      f.photometric = f.samples == 1 ? 1 : 2;
      layout(f, 1);
      out.bytes = page.decoded.data();
      out.size = page.decoded.size();
      break;
    }
    default:
      return VYXP_ERR_UNSUPPORTED;
  }
  out.format = f;
  return 0;
}

}  // namespace pagemem
