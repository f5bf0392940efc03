// The JPEG library: a JPEG file is a document of one page. The outside JPEG
// codec (qorb/rtpic.h, loaded when the library is) describes the image; the
// file's bytes are handed out unchanged as Compression 6, and a written
// stream is stored as it comes, its frame's number of lines patched at the
// page's close.
#pragma once

#include <cstdint>
#include <vector>

#include "qorb/rtpic.h"
#include "vyxfmt/jpegscan.h"
#include "vyxfmt/plugin.h"

namespace fmtjpeg {

inline constexpr int32_t kOpenMode = 0xB0000;
inline constexpr int32_t ERR_JPEGFORMAT = -15300;       // "Unsupported JPEG format"
inline constexpr int32_t ERR_JPEGPROGRESSIVE = -15301;  // "Progressive JPEG format not supported"
inline constexpr int32_t ERR_CODEC = -4587;             // the codec failed without an error number
inline constexpr int32_t TAG_JPEGBYTEORDER = 2308;
inline constexpr uint32_t kReadBytes = 256 * 1024;  // the file is read and handed to the codec in these
inline constexpr char kVersionText[] = "FMTJPEG Version 1.0.0.1";

// The codec's entries, bound when the library is loaded.
struct Codec {
  HMODULE library = nullptr;
  VyxPicPegasusProc pegasus = nullptr;
  VyxPicQueryProc query = nullptr;
};
const Codec& TheCodec();

struct JpegDoc : VyxIFDoc {
  // The image as the codec describes it.
  int32_t width = 0, height = 0, bits = 0;
  // The density: unit 1 none, 2 per inch, 3 per centimetre (0 while
  // nothing gave one), and the densities (0 unknown).
  int32_t unit = 0;
  uint32_t xDensity = 0, yDensity = 0;
  int32_t orientation = 0;  // the image's orientation index, 0 when none
  bool createdHere = false;
  bool pageWritten = false;
  bool described = false;  // the fields above describe the file's stream

  bool mayCreate(int32_t, const vyxfmt::OpenTags& tags) override { return mayCreateOwn(tags); }
  int32_t created() override;
  int32_t readStructure() override;
  int32_t pageCount() override { return createdHere && !pageWritten ? 0 : 1; }
  VyxIFPage* newPage() override;

  // The stream's description from the file (after the checks of the start).
  int32_t readImage();

 private:
  int32_t describe(std::vector<uint8_t>& bytes, bool densityKnown);
  int32_t unsupported();
  void takeRecords(const uint8_t* data, size_t bytes, bool densityKnown);
};

struct JpegPage : VyxIFPage {
  uint32_t readPos = 0;
  vyxfmt::JpegScan handedOut;  // follows the bytes read, to their end-of-image marker
  uint32_t writePos = 0;
  uint32_t written = 0;
  vyxfmt::JpegScan scan;  // follows a written stream until its frame header

  JpegDoc* d() { return static_cast<JpegDoc*>(doc); }
  int32_t open(int32_t index, int32_t mode) override;
  int32_t read(void* buffer, int32_t size) override;
  int32_t write(const void* buffer, int32_t size) override;
  int32_t finish() override;

 private:
  void makeTags();
};

}  // namespace fmtjpeg
