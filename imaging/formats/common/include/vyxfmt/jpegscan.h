// Follows the markers of a JPEG stream as it is written or read, in pieces
// of any size, and notes where its first frame header, its tables and its
// first scan lie in the file. Markers follow JPEG's rules: 0x01 and 0xD0 to
// 0xD9 stand alone, every other marker is followed by a two-byte length and
// its segment; inside entropy-coded data only a marker other than a stuffed
// zero or a restart marker ends the scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vyxfmt {

struct JpegScan {
  // Found so far.
  int64_t frame = -1;                  // file offset of the first frame marker (0xFF) of any kind
  int32_t frameCode = 0;               // its code (0xC0 to 0xCF, not 0xC4, 0xC8, 0xCC)
  std::vector<uint8_t> quantOf;        // per component of a baseline frame (0xC0): its quantization table
  std::vector<uint8_t> dcOf, acOf;     // per component: its Huffman tables (first scan)
  int64_t quant[4] = {-1, -1, -1, -1};  // file offsets of the tables' values
  int32_t quantSize[4] = {0, 0, 0, 0};
  int64_t huffman[32];                 // DC 0-15, AC 16-31
  bool scanned = false;                // a scan began
  bool ended = false;                  // the end-of-image marker came after a scan
  int32_t restart = 0;

  JpegScan();
  // The bytes at file offset `at`; returns true when the first scan begins in them.
  bool feed(const uint8_t* data, size_t size, uint32_t at);
  // The file offset of the first frame's number of lines (two bytes,
  // big-endian), or -1 before its header has been seen.
  int64_t linesField() const { return frame < 0 ? -1 : frame + 5; }

 private:
  enum State { kFind, kMarker, kLength1, kLength2, kBody, kEntropy, kEntropyMarker } state_ = kFind;
  uint8_t marker_ = 0;
  uint32_t length_ = 0;
  uint32_t bodyAt_ = 0;
  std::vector<uint8_t> body_;
  bool firstScan_ = false;
  void segment();
};

}  // namespace vyxfmt
