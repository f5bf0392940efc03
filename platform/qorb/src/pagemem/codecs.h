// The outside codecs that page memory uses: CCITT fax through libtiff and
// JPEG through libjpeg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pagemem {

// Decodes CCITT data (compression 2, 3 with t4Options, or 4) of a 1-bit
// image into lines of (width + 7) / 8 bytes with 1 for black. Answers the
// number of lines decoded, or a VYXP_ERR_* code.
int32_t faxDecode(const std::vector<uint8_t>& data, int32_t compression, int32_t t4Options, bool reversed,
                  int32_t width, int32_t length, std::vector<uint8_t>& out);
// Group 4 (T.6) coding of lines of (width + 7) / 8 bytes with 1 for black.
int32_t faxEncodeG4(const uint8_t* lines, int32_t width, int32_t length, std::vector<uint8_t>& out);

struct JpegOptions {
  int32_t components = 1;      // 1 gray, 3 colour (input R,G,B)
  bool ycbcr = true;           // colour coded as YCbCr (else RGB)
  bool subsample = false;      // 2 x 2 chroma subsampling
  int32_t lumFactor = 26, chromFactor = 32;
  int32_t rowsPerStrip = 0;    // 0: one interchange stream; else strips with tables apart
};
struct JpegOutput {
  std::vector<uint8_t> tables;             // tables-only stream (strips form)
  std::vector<std::vector<uint8_t>> strips;
};
// Codes lines of width x components bytes.
int32_t jpegEncode(const uint8_t* pixels, int32_t width, int32_t length, const JpegOptions& options,
                   JpegOutput& out);
// Decodes a JPEG stream (with optional tables-only stream before it) into
// 8-bit samples: gray (1 component) or R,G,B (3). Answers the component
// count or a VYXP_ERR_* code; width and length are filled in.
int32_t jpegDecode(const std::vector<uint8_t>& tables, const uint8_t* data, size_t size, std::vector<uint8_t>& out,
                   int32_t& width, int32_t& length);

}  // namespace pagemem
