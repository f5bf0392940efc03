// The JPEG marker scanner of the format libraries: the TIFF library's JPEG
// pages (their tables' offsets go into the IFD) and the JPEG library's
// written streams (their number of lines is patched at the end).
#include "vyxfmt/jpegscan.h"

namespace vyxfmt {

JpegScan::JpegScan() {
  for (int64_t& h : huffman) h = -1;
}

bool JpegScan::feed(const uint8_t* data, size_t size, uint32_t at) {
  firstScan_ = false;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    switch (state_) {
      case kFind:
        if (b == 0xFF) state_ = kMarker;
        break;
      case kMarker:
        if (b == 0xFF) break;  // fill bytes
        marker_ = b;
        if (b == 0xD9 && scanned) ended = true;
        // Markers without a length: stuffing, TEM, the restart markers, SOI, EOI.
        if (b == 0x00 || b == 0x01 || (b >= 0xD0 && b <= 0xD9))
          state_ = kFind;
        else
          state_ = kLength1;
        break;
      case kLength1:
        length_ = uint32_t{b} << 8;
        state_ = kLength2;
        break;
      case kLength2:
        length_ |= b;
        body_.clear();
        bodyAt_ = at + static_cast<uint32_t>(i) + 1;
        if (length_ <= 2) {
          segment();
        } else {
          length_ -= 2;
          state_ = kBody;
        }
        break;
      case kBody:
        body_.push_back(b);
        if (body_.size() == length_) segment();
        break;
      case kEntropy:
        if (b == 0xFF) state_ = kEntropyMarker;
        break;
      case kEntropyMarker:
        if (b == 0x00 || (b >= 0xD0 && b <= 0xD7)) {
          state_ = kEntropy;  // stuffed byte or restart marker: the scan goes on
        } else if (b != 0xFF) {
          state_ = kMarker;
          --i;  // the marker is read again outside the scan
        }
        break;
    }
  }
  return firstScan_;
}

void JpegScan::segment() {
  const std::vector<uint8_t>& s = body_;
  state_ = kFind;
  const bool frameMarker = marker_ >= 0xC0 && marker_ <= 0xCF && marker_ != 0xC4 && marker_ != 0xC8 && marker_ != 0xCC;
  if (frameMarker) {
    // The first frame of any kind; a baseline frame also gives the
    // components' quantization tables.
    if (frame < 0 && s.size() >= 6) {
      frame = bodyAt_ - 4;
      frameCode = marker_;
      if (marker_ == 0xC0) {
        const size_t n = s[5];
        quantOf.clear();
        for (size_t c = 0; c < n && 6 + 3 * c + 2 < s.size(); ++c) quantOf.push_back(s[6 + 3 * c + 2] & 3);
      }
    }
    return;
  }
  switch (marker_) {
    case 0xC4:  // Huffman tables
      for (size_t p = 0; p + 17 <= s.size();) {
        const uint8_t id = s[p];
        size_t values = 0;
        for (size_t k = 1; k <= 16; ++k) values += s[p + k];
        const int slot = (id >> 4 ? 16 : 0) + (id & 15);
        if (huffman[slot] < 0) huffman[slot] = bodyAt_ + p + 1;
        p += 17 + values;
      }
      break;
    case 0xDB:  // quantization tables, 64 values of 8 or 16 bits
      for (size_t p = 0; p < s.size();) {
        const uint8_t id = s[p];
        const int32_t bytes = (id >> 4) ? 128 : 64;
        if (quant[id & 3] < 0) {
          quant[id & 3] = bodyAt_ + p + 1;
          quantSize[id & 3] = bytes;
        }
        p += 1 + static_cast<size_t>(bytes);
      }
      break;
    case 0xDD:
      if (s.size() >= 2) restart = s[0] << 8 | s[1];
      break;
    case 0xDA:  // start of scan: the components' Huffman tables
      if (!scanned && !s.empty()) {
        const size_t n = s[0];
        dcOf.clear();
        acOf.clear();
        for (size_t c = 0; c < n && 1 + 2 * c + 1 < s.size(); ++c) {
          dcOf.push_back(s[1 + 2 * c + 1] >> 4);
          acOf.push_back(s[1 + 2 * c + 1] & 15);
        }
        scanned = true;
        firstScan_ = true;
      }
      state_ = kEntropy;
      break;
    default:
      break;
  }
}

}  // namespace vyxfmt
