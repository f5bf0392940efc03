// rastojpg: raster lines in, a JPEG stream out through the outside JPEG
// codec (qorb/rtpic.h), loaded by name for each zone. Output 6 is the plain
// stream; "W" and "P" give the private codes 50014 and 50015 ("P" with the
// codec's multi-scan script); "7" and "7R" split the stream for TIFF
// Compression 7: the table segments gather into JPEGTables (347), announced
// at the zone's end with the sampling ratios (530), and the image segments
// go downstream.
//
// Every level has the same block; what the driver start settled (the stream
// mode and variant) and the last Compression set from upstream are copied
// into the block of each new stack, page and zone. The codec library is
// loaded into the zone's block at VYX_DRV_SDATA and freed at VYX_DRV_EZONE,
// so that chains running at once each hold their own reference.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "linecodec.h"
#include "qorb/rtpic.h"
#include "qorb/rtpicload.h"
#include "qorb/tagnames.h"
#include "win32/folders.h"
#include "win32/module.h"
#include "win32/profile.h"
#include "zonefilter.h"

namespace {

constexpr uint16_t kTagMultiScan = 1793;
constexpr uint16_t kTagWang = 1794;
constexpr uint16_t kTagSubsampling = 4995;
constexpr uint16_t kTypeByte = 1;
constexpr uint16_t kTypeRational = 5;

constexpr int32_t kErrNoCodec = -4592;
constexpr int32_t kErrCodecInit = -4587;
constexpr int32_t kErrCompress = -4702;
constexpr int32_t kErrCompressStart = -4703;
constexpr int32_t kErrTooWide = -4704;
constexpr int32_t kErrTooLong = -4705;
constexpr int32_t kErrShortTables = -4440;
constexpr size_t kOutputSize = 8192;

// The multi-scan script: DC of all components, then the AC band of each
// component (qorb/rtpic.h tells how the codec reads the words).
constexpr int32_t kScanScript[20] = {3, 0, 0, 0, 0, 0, 1, 63, 0, 0, 1, 1, 63, 0, 0, 2, 1, 63, 0, 1};

// "VYXTOOLS.INI" [RAS2JPG], read whenever a chain loads the module (chains
// opened on two threads at once read it at once: the lock keeps the copy
// whole).
struct JpegSettings {
  int32_t compression = 0;
  int32_t lum = 26;
  int32_t chrom = 32;
  int32_t subsampling = 0;
};
JpegSettings g_settings;
std::mutex g_settingsLock;

int32_t clampFactor(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
// The factor rule: a compression factor f gives the luminance factor
// trunc(13 f / 10) + 26 and the chrominance factor trunc(16 f / 10) + 32,
// each within 0 to 255.
void factorRule(int32_t f, int32_t* lum, int32_t* chrom) {
  *lum = clampFactor(static_cast<int32_t>(13LL * f / 10) + 26);
  *chrom = clampFactor(static_cast<int32_t>(16LL * f / 10) + 32);
}

// The TIFF-7 splitter: the codec's stream parsed marker by marker, table
// segments to the tables buffer, the rest to the image stream, each
// destination opened with its own SOI.
enum : int32_t { kWait = 0, kCode = 10, kLengthHigh = 20, kLengthLow = 30, kPayload = 40, kEntropy = 50 };
enum : int32_t { kToTables = 2, kToImage = 3 };
struct JpegSplitter {
  int32_t state;
  uint8_t marker[4];
  int32_t destination;
  int32_t remaining;
  int32_t frameByte;  // payload bytes of a frame header seen; -1 outside one
  int32_t tablesOpened, imageOpened;
  uint8_t* tables;  // rtdispatch's first allocator
  size_t tablesLength;
  uint8_t sampling[2];  // horizontal << 4 | vertical of the first two components
};

struct JpegBlock {
  // Carried from level to level.
  char mode;     // '7': the TIFF-7 split stream
  char variant;  // 'R': RGB kept ("7R")
  int32_t inputCompression;
  // The zone's own.
  HMODULE library;
  VyxPicPegasusProc pegasus;
  int32_t sent;  // bytes sent during the current data message
  int32_t finished, started, passThrough;
  VyxPicParams params;
  int32_t produced;
  JpegSplitter split;
};

JpegBlock* blockOf(VyxInstanceStruct* inst) { return PrivateOf<JpegBlock>(inst); }

void inherit(VyxInstanceStruct* inst) {
  JpegBlock* block = blockOf(inst);
  if (!block) return;
  const JpegBlock* above = inst->parent ? blockOf(inst->parent) : nullptr;
  *block = JpegBlock{};
  if (!above) return;
  block->mode = above->mode;
  block->variant = above->variant;
  block->inputCompression = above->inputCompression;
}

int32_t readIndexed(VyxInstanceStruct* inst, uint16_t tag, int32_t index) {
  int32_t v = 0;
  if (inst->sendProc(inst->sendUser, VYX_TAG_GET_LONG, VyxTagParam(tag, static_cast<uint16_t>(index)),
                     reinterpret_cast<intptr_t>(&v)) < 0)
    return 0;
  return v;
}

int32_t readLength(VyxInstanceStruct* inst, uint16_t tag) {
  int32_t n = 0;
  if (inst->sendProc(inst->sendUser, VYX_TAG_GET_LENGTH, VyxTagParam(tag), reinterpret_cast<intptr_t>(&n)) < 0) return 0;
  return n;
}

// The output compression for the chain's flags and the input compression.
int32_t outputCompression(VyxInstanceStruct* inst, const JpegBlock* block) {
  if (ReadLong(inst, kTagWang)) return 50014;
  if (ReadLong(inst, kTagMultiScan)) return block->mode == '7' ? 7 : 50015;
  return block->mode == '7' || block->inputCompression == 7 ? 7 : 6;
}

// --- TIFF-7 splitter -----------------------------------------------------------

int32_t appendTables(JpegSplitter& s, const uint8_t* bytes, size_t n) {
  auto* grown = static_cast<uint8_t*>(VyxdAlloc(s.tablesLength + n, 0));
  if (!grown) return VYX_ERR_NOMEMORY;
  if (s.tablesLength) std::memcpy(grown, s.tables, s.tablesLength);
  std::memcpy(grown + s.tablesLength, bytes, n);
  if (s.tables) VyxdFree(s.tables);
  s.tables = grown;
  s.tablesLength += n;
  return 0;
}

int32_t emit(VyxInstanceStruct* inst, JpegSplitter& s, int32_t destination, const uint8_t* bytes, size_t n) {
  static constexpr uint8_t kSoi[2] = {0xFF, 0xD8};
  if (n == 0) return 0;
  if (destination == kToTables) {
    if (!s.tablesOpened) {
      if (int32_t r = appendTables(s, kSoi, 2); r < 0) return r;
      s.tablesOpened = 1;
    }
    return appendTables(s, bytes, n);
  }
  if (!s.imageOpened) {
    if (int32_t r = Deliver(inst, 2, kSoi); r < 0) return r;
    s.imageOpened = 1;
  }
  const int32_t r = Deliver(inst, static_cast<intptr_t>(n), bytes);
  return r < 0 ? r : 0;
}

bool isTableMarker(uint8_t code) { return code == 0xC4 || code == 0xCC || code == 0xDB || code == 0xFE; }
bool isFrameMarker(uint8_t code) { return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC; }

int32_t split(VyxInstanceStruct* inst, JpegSplitter& s, const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n;) {
    const uint8_t b = bytes[i];
    switch (s.state) {
      case kWait:
        if (b == 0xFF) s.state = kCode;
        ++i;
        break;
      case kCode: {
        ++i;
        if (b == 0xFF) break;  // a fill byte before the code
        const uint8_t pair[2] = {0xFF, b};
        s.state = kWait;
        if (b == 0x01 || (b >= 0xD0 && b <= 0xD7)) {
          if (int32_t r = emit(inst, s, kToImage, pair, 2); r < 0) return r;
        } else if (b == 0xDA) {
          if (int32_t r = emit(inst, s, kToImage, pair, 2); r < 0) return r;
          s.state = kEntropy;
        } else if (b != 0xD8 && b != 0xD9) {
          s.marker[0] = 0xFF;
          s.marker[1] = b;
          s.destination = isTableMarker(b) ? kToTables : kToImage;
          s.frameByte = isFrameMarker(b) ? 0 : -1;
          s.state = kLengthHigh;
        }
        break;
      }
      case kLengthHigh:
        s.marker[2] = b;
        s.state = kLengthLow;
        ++i;
        break;
      case kLengthLow: {
        s.marker[3] = b;
        ++i;
        if (int32_t r = emit(inst, s, s.destination, s.marker, 4); r < 0) return r;
        s.remaining = (s.marker[2] << 8 | s.marker[3]) - 2;
        s.state = s.remaining > 0 ? kPayload : kWait;
        break;
      }
      case kPayload: {
        const size_t k = std::min(static_cast<size_t>(s.remaining), n - i);
        if (s.frameByte >= 0) {
          for (size_t j = 0; j < k; ++j) {
            const int32_t at = ++s.frameByte;
            if (at == 8) s.sampling[0] = bytes[i + j];
            if (at == 11) s.sampling[1] = bytes[i + j];
          }
        }
        if (int32_t r = emit(inst, s, s.destination, bytes + i, k); r < 0) return r;
        i += k;
        s.remaining -= static_cast<int32_t>(k);
        if (s.remaining == 0) {
          // A second component sampled more finely than the first gives
          // both the second's factors.
          if (s.frameByte >= 0 && ((s.sampling[1] >> 4) > (s.sampling[0] >> 4) ||
                                   (s.sampling[1] & 0x0F) > (s.sampling[0] & 0x0F)))
            s.sampling[0] = s.sampling[1];
          s.frameByte = -1;
          s.state = kWait;
        }
        break;
      }
      default:  // kEntropy: the rest of the stream unparsed
        return emit(inst, s, kToImage, bytes + i, n - i);
    }
  }
  return 0;
}

// --- codec ---------------------------------------------------------------------

// Sends the codec's pending output on: the JFIF density patched into the
// first block sent during a data message (only for a resolution whose
// denominators are both above 0), then through the splitter or downstream.
int32_t flush(VyxInstanceStruct* inst, JpegBlock* block) {
  VyxPicQueue& q = block->params.output;
  if (!q.start) return 0;
  uint8_t* bytes = q.front;
  const size_t n = static_cast<size_t>(q.rear - q.front);
  q.front = q.rear = q.start;
  if (n == 0) return 0;
  if (block->sent == 0 && n > 17 && std::memcmp(bytes + 6, "JFIF", 4) == 0) {
    int32_t x[2], y[2];
    ReadRational(inst, TAG_XRESOLUTION, x);
    ReadRational(inst, TAG_YRESOLUTION, y);
    if (x[1] > 0 && y[1] > 0) {
      const int32_t dx = x[0] / x[1], dy = y[0] / y[1];
      bytes[13] = 1;
      bytes[14] = static_cast<uint8_t>(dx >> 8);
      bytes[15] = static_cast<uint8_t>(dx);
      bytes[16] = static_cast<uint8_t>(dy >> 8);
      bytes[17] = static_cast<uint8_t>(dy);
    }
  }
  block->sent += static_cast<int32_t>(n);
  if (block->mode == '7') return split(inst, block->split, bytes, n);
  const int32_t r = Deliver(inst, static_cast<intptr_t>(n), bytes);
  return r < 0 ? r : 0;
}

int32_t codecLoop(VyxInstanceStruct* inst, JpegBlock* block) {
  for (;;) {
    switch (block->pegasus(&block->params, VYX_PIC_CONTINUE)) {
      case VYX_PIC_INPUT_EMPTY:
        return 0;
      case VYX_PIC_OUTPUT_FULL:
        if (int32_t r = flush(inst, block); r < 0) return r;
        break;
      case VYX_PIC_CALL_AGAIN:
        break;
      case VYX_PIC_DONE: {
        block->pegasus(&block->params, VYX_PIC_END);
        const int32_t r = flush(inst, block);
        block->finished = 1;
        return r;
      }
      default:
        return Composed(inst, kErrCompress);
    }
  }
}

// The colour table of a palette image: entry i of a map of n values takes
// red, green and blue from the map's thirds (i, i + n/3, i + 2n/3).
void readColourMap(VyxInstanceStruct* inst, VyxPicParams& p) {
  const int32_t n = readLength(inst, TAG_COLORMAP);
  const int32_t third = n / 3;
  for (int32_t i = 0; i < third && i < 256; ++i) {
    p.colours[i][2] = static_cast<uint8_t>(readIndexed(inst, TAG_COLORMAP, i) >> 8);
    p.colours[i][1] = static_cast<uint8_t>(readIndexed(inst, TAG_COLORMAP, i + third) >> 8);
    p.colours[i][0] = static_cast<uint8_t>(readIndexed(inst, TAG_COLORMAP, i + 2 * third) >> 8);
  }
  p.bitmap.clrUsed = 256;
}

void freeBuffers(JpegBlock* block) {
  VyxPicParams& p = block->params;
  if (p.input.start) VyxdFree2(p.input.start);
  if (p.output.start) VyxdFree2(p.output.start);
  p.input = VyxPicQueue{};
  p.output = VyxPicQueue{};
  if (block->split.tables) VyxdFree(block->split.tables);
  block->split.tables = nullptr;
  block->split.tablesLength = 0;
}

int32_t startCodec(VyxInstanceStruct* inst, JpegBlock* block) {
  VyxPicParams& p = block->params;
  uint8_t* output = p.output.start;
  if (p.input.start) VyxdFree2(p.input.start);  // a ring of an earlier start
  p = VyxPicParams{};
  const int32_t photometric = ReadLong(inst, TAG_PHOTOMETRICINTERPRETATION);
  const int32_t bits = ReadLong(inst, TAG_BITSPERSAMPLE);
  const int32_t samples = ReadLong(inst, TAG_SAMPLESPERPIXEL);
  if (photometric == 3) readColourMap(inst, p);
  const bool multiScan = ReadLong(inst, kTagMultiScan) != 0;
  p.size = sizeof(VyxPicParams);
  p.version = VYX_PIC_VERSION;
  p.operation = multiScan ? VYX_PIC_MULTISCAN : VYX_PIC_SEQUENTIAL;
  p.bitmap.size = 40;
  p.bitmap.width = ReadLong(inst, TAG_IMAGEWIDTH);
  p.bitmap.height = ReadLong(inst, TAG_IMAGELENGTH);
  p.bitmap.planes = 1;
  p.bitmap.bitCount = static_cast<uint16_t>(bits * samples);
  p.bitmap.xPelsPerMeter = 8000;
  p.bitmap.yPelsPerMeter = 8000;
  p.topDown = p.bitmap.height >= 0 ? 1 : 0;
  p.flags = VYX_PIC_FLAGS | (photometric == 0 || photometric == 1 ? VYX_PIC_FLAG_GRAY : 0);
  p.rgbFlag = block->variant == 'R' ? VYX_PIC_KEEP_RGB : 0;
  p.lumFactor = ReadLong(inst, TAG_JPEGLUMFACTOR);
  p.chromFactor = ReadLong(inst, TAG_JPEGCHROMFACTOR);
  p.subsampling = ReadLong(inst, kTagSubsampling);
  p.reserved1872 = 2;
  if (multiScan) {
    p.scanScript = kScanScript;
    p.scans = 4;
  }
  if (!output) output = static_cast<uint8_t*>(VyxdAlloc2(kOutputSize, 0));
  if (!output) return VYX_ERR_NOMEMORY;
  p.output = VyxPicQueue{output, output, output, output + kOutputSize};

  int32_t response = block->pegasus(&p, VYX_PIC_INIT);
  while (response != VYX_PIC_DONE) {
    if (response == VYX_PIC_ERROR) return p.status ? Composed(inst, kErrCompressStart) : kErrCodecInit;
    response = block->pegasus(&p, VYX_PIC_CONTINUE);
  }
  const size_t size = p.inputSize > 0 ? static_cast<size_t>(p.inputSize) : 0;
  auto* ring = size ? static_cast<uint8_t*>(VyxdAlloc2(size, 0)) : nullptr;
  if (!ring) {
    block->pegasus(&p, VYX_PIC_END);
    return VYX_ERR_NOMEMORY;
  }
  p.input = VyxPicQueue{ring, ring, ring, ring + size};
  response = block->pegasus(&p, VYX_PIC_START);
  while (response == VYX_PIC_OUTPUT_FULL) {
    if (int32_t r = flush(inst, block); r < 0) {
      block->pegasus(&p, VYX_PIC_END);
      return r;
    }
    block->produced += static_cast<int32_t>(kOutputSize);
    response = block->pegasus(&p, VYX_PIC_CONTINUE);
  }
  if (response != VYX_PIC_INPUT_EMPTY) {
    block->pegasus(&p, VYX_PIC_END);
    return Composed(inst, kErrCompressStart);
  }
  return 0;
}

// Copies the bytes into the codec's input ring, running the codec whenever
// the room at hand is filled.
int32_t feed(VyxInstanceStruct* inst, JpegBlock* block, const uint8_t* bytes, size_t n) {
  VyxPicQueue& in = block->params.input;
  while (n > 0) {
    size_t room = 0;
    if (in.rear < in.front) {
      room = static_cast<size_t>(in.front - in.rear) - 1;
    } else if (in.rear != in.end) {
      room = static_cast<size_t>(in.end - in.rear);
    } else if (in.front == in.end) {
      in.front = in.rear = in.start;
      room = static_cast<size_t>(in.end - in.start);
    } else if (in.front > in.start) {
      in.rear = in.start;
      room = static_cast<size_t>(in.front - in.start) - 1;
    }
    const size_t k = std::min(room, n);
    std::memcpy(in.rear, bytes, k);
    in.rear += k;
    bytes += k;
    n -= k;
    if (k == room) {
      if (int32_t r = codecLoop(inst, block); r < 0) return r;
      if (block->finished) return 0;
    }
  }
  return 0;
}

// The finish step of a started zone.
int32_t finish(VyxInstanceStruct* inst, JpegBlock* block) {
  int32_t result = 0;
  if (!block->finished && !block->passThrough && block->pegasus) {
    block->params.inputFlags = 1;
    result = codecLoop(inst, block);
  }
  JpegSplitter& s = block->split;
  if (result >= 0 && s.tablesLength > 0) {
    static constexpr uint8_t kEoi[2] = {0xFF, 0xD9};
    if (appendTables(s, kEoi, 2) < 0) result = VYX_ERR_NOMEMORY;
  }
  if (result >= 0 && block->mode == '7') {
    if (s.tablesLength >= 5 && s.tablesLength <= 0xFFFF) {
      const auto count = static_cast<uint16_t>(s.tablesLength);
      SendOwn(inst, VYX_TAG_SET_LENGTH, VyxTagParam(TAG_JPEGTABLES), count);
      SendOwn(inst, VYX_TAG_SET_BYTE_ARRAY, VyxTagParam(TAG_JPEGTABLES, count), reinterpret_cast<intptr_t>(s.tables));
      if (block->variant != 'R') {
        // A ratio is the first component's factor over the second's when
        // that is 1, 2 or 4, else 1; none without a second component.
        auto ratio = [](int first, int second) {
          if (second == 0) return 0;
          const int q = first / second;
          return q == 1 || q == 2 || q == 4 ? q : 1;
        };
        const int h = ratio(s.sampling[0] >> 4, s.sampling[1] >> 4);
        const int v = ratio(s.sampling[0] & 0x0F, s.sampling[1] & 0x0F);
        if (h && v) {
          SendOwn(inst, VYX_TAG_SET_LENGTH, VyxTagParam(TAG_YCBCRSUBSAMPLING), 2);
          SendOwn(inst, VYX_TAG_SET_LONG, VyxTagParam(TAG_YCBCRSUBSAMPLING, 0), h);
          SendOwn(inst, VYX_TAG_SET_LONG, VyxTagParam(TAG_YCBCRSUBSAMPLING, 1), v);
        } else {
          SendOwn(inst, VYX_TAG_SET_LENGTH, VyxTagParam(TAG_YCBCRSUBSAMPLING), 0);
        }
      }
    } else {
      result = kErrShortTables;
    }
  }
  return result;
}

void releaseCodec(JpegBlock* block) {
  if (block->pegasus && block->params.codec) block->pegasus(&block->params, VYX_PIC_END);
  freeBuffers(block);
  if (block->library) FreeLibrary(block->library);
  block->library = nullptr;
  block->pegasus = nullptr;
}

// The codec library (qorb/rtpicload.h) with its entry "Pegasus" bound.
// False when none could be loaded and bound.
bool loadCodec(JpegBlock* block) {
  HMODULE library = VyxPicLoadLibrary();
  if (!library) return false;
  auto pegasus = reinterpret_cast<VyxPicPegasusProc>(GetProcAddress(library, "Pegasus"));
  if (!pegasus) {
    FreeLibrary(library);
    return false;
  }
  block->library = library;
  block->pegasus = pegasus;
  return true;
}

void declareChoices(VyxInstanceStruct* inst) {
  const int32_t set = inst->sendProc(inst->sendUser, VYX_CHOICE_DECLARE, VyxTagParam(0, VYX_CHOICE_KIND_RANGE),
                                     VyxTagParam(kTypeShort, 3));
  if (set <= 0) return;
  const auto number = static_cast<uint16_t>(set);
  inst->sendProc(inst->sendUser, VYX_CHOICE_BIND, VyxTagParam(number, TAG_JPEGQUANTIZATION), 2);
  inst->sendProc(inst->sendUser, VYX_CHOICE_SET_LONG, VyxChoiceIndex(number, -1), -10);
  inst->sendProc(inst->sendUser, VYX_CHOICE_SET_LONG, VyxChoiceIndex(number, -2), 10);
  inst->sendProc(inst->sendUser, VYX_CHOICE_SET_LONG, VyxChoiceIndex(number, -3), 1);
}

struct Rastojpg : ZoneFilter<Rastojpg, JpegBlock> {
  static constexpr bool kBlockAtEveryLevel = true;
  static constexpr bool kEndPassesOnFailure = true;
  static constexpr uint32_t kSetUpMessage = VYX_DRV_SDATA;

  static void loaded() {
    char folder[MAX_PATH] = {};
    GetWindowsDirectoryA(folder, sizeof folder);
    const std::string file = std::string(folder) + "\\VYXTOOLS.INI";
    JpegSettings s;
    s.compression = static_cast<int32_t>(GetPrivateProfileIntA("RAS2JPG", "CompressionFactor", 0, file.c_str()));
    s.chrom = static_cast<int32_t>(GetPrivateProfileIntA("RAS2JPG", "ChromFactor", 32, file.c_str()));
    s.lum = static_cast<int32_t>(GetPrivateProfileIntA("RAS2JPG", "LumFactor", 26, file.c_str()));
    s.subsampling = static_cast<int32_t>(GetPrivateProfileIntA("RAS2JPG", "SubSampling", 0, file.c_str()));
    if (s.compression != 0) factorRule(s.compression, &s.lum, &s.chrom);
    const std::lock_guard<std::mutex> hold(g_settingsLock);
    g_settings = s;
  }

  static void driverStart(VyxInstanceStruct* inst, const char* entry) {
    JpegBlock* block = blockOf(inst);
    Declare(inst, kTagMultiScan, kTypeShort, 1);
    Announce(inst, kTagMultiScan, 0);
    Declare(inst, kTagWang, kTypeShort, 1);
    Announce(inst, kTagWang, 0);
    Declare(inst, TAG_COMPRESSION, kTypeShort, 1);
    const char* comma = entry ? std::strrchr(entry, ',') : nullptr;
    const char* argument = comma ? comma + 1 : "";
    int32_t compression = 6;
    if (std::strcmp(argument, "W") == 0) {
      Announce(inst, kTagWang, 1);
      compression = 50014;
    } else if (std::strcmp(argument, "P") == 0) {
      Announce(inst, kTagMultiScan, 1);
      compression = 50015;
    } else if (argument[0] == '7') {
      compression = 7;
      if (block) {
        block->mode = '7';
        if (argument[1] == 0) block->variant = 0;
        if (std::strcmp(argument, "7R") == 0) block->variant = 'R';
      }
    }
    Announce(inst, TAG_COMPRESSION, compression);

    JpegSettings s;
    {
      const std::lock_guard<std::mutex> hold(g_settingsLock);
      s = g_settings;
    }
    const int32_t resolution[2] = {300, 1};
    for (uint16_t tag : {TAG_XRESOLUTION, TAG_YRESOLUTION}) {
      Declare(inst, tag, kTypeRational, 0);
      SendOwn(inst, VYX_TAG_SET_RATIONAL, VyxTagParam(tag), reinterpret_cast<intptr_t>(resolution));
    }
    const TagValue factors[] = {{TAG_JPEGQUANTIZATION, kTypeShort, s.compression, 0},
                                {TAG_JPEGLUMFACTOR, kTypeShort, s.lum, 0},
                                {TAG_JPEGCHROMFACTOR, kTypeShort, s.chrom, 0},
                                {kTagSubsampling, kTypeShort, s.subsampling, 0}};
    for (const TagValue& t : factors) {
      Declare(inst, t.tag, t.type, 0);
      Announce(inst, t.tag, t.value);
    }
    declareChoices(inst);
    for (const auto& [tag, type] :
         {std::pair{TAG_JPEGTABLES, kTypeByte}, std::pair{TAG_YCBCRSUBSAMPLING, kTypeShort}}) {
      Declare(inst, tag, type, 0);
      Announce(inst, tag, 0);
      SendOwn(inst, VYX_TAG_SET_LENGTH, VyxTagParam(tag), 0);
    }
  }

  static void zoneStart(VyxInstanceStruct* inst, JpegBlock*) {
    inherit(inst);
    static constexpr TagValue kZoneTags[] = {
        {TAG_COLORMAP, kTypeShort, 0, 0},  {TAG_IMAGEWIDTH, kTypeLong, 2560, 0},
        {TAG_IMAGELENGTH, kTypeLong, 3200, 0}, {TAG_BITSPERSAMPLE, kTypeShort, 8, 0},
        {TAG_SAMPLESPERPIXEL, kTypeShort, 3, 0}, {TAG_PLANARCONFIGURATION, kTypeShort, 1, 0},
        {TAG_PHOTOMETRICINTERPRETATION, kTypeShort, 120, 0}};
    DeclareAll(inst, kZoneTags);
  }

  static int32_t other(VyxInstanceStruct* inst, uint32_t code, uint32_t, intptr_t, intptr_t) {
    if (code == VYX_DRV_SSTACK || code == VYX_DRV_SPAGE) inherit(inst);
    return kPassOn;
  }

  static int32_t tagSet(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    if (code != VYX_TAG_SET_LONG) return kPassOn;
    JpegBlock* block = blockOf(inst);
    const int32_t value = VyxLong(lParam2);
    switch (VyxLow16(lParam1)) {
      case TAG_IMAGEWIDTH:
        return static_cast<uint32_t>(value) > 0xFFFF ? Composed(inst, kErrTooWide) : kPassOn;
      case TAG_IMAGELENGTH:
        return static_cast<uint32_t>(value) > 0xFFFF ? Composed(inst, kErrTooLong) : kPassOn;
      case TAG_COMPRESSION:
        if (!block) return kPassOn;
        CallHook(inst, message, lParam1, lParam2);
        block->inputCompression = value;
        return VyxdDefault(inst, message | VYX_MSG_REWRITTEN, lParam1, outputCompression(inst, block));
      case TAG_PHOTOMETRICINTERPRETATION:
        if (!block || block->mode != '7' || value == 0 || value == 1) return kPassOn;
        return Rewrite(inst, message, lParam1, lParam2, block->variant == 'R' ? 2 : 6);
      case TAG_JPEGQUANTIZATION: {
        int32_t lum = 0, chrom = 0;
        factorRule(value, &lum, &chrom);
        Announce(inst, TAG_JPEGLUMFACTOR, lum);
        Announce(inst, TAG_JPEGCHROMFACTOR, chrom);
        return kPassOn;
      }
      default:
        return kPassOn;
    }
  }

  static bool ready(const JpegBlock*) { return true; }

  static int32_t setUp(VyxInstanceStruct*, JpegBlock* block) {
    releaseCodec(block);
    const char mode = block->mode, variant = block->variant;
    const int32_t input = block->inputCompression;
    *block = JpegBlock{};
    block->mode = mode;
    block->variant = variant;
    block->inputCompression = input;
    return loadCodec(block) ? 0 : kErrNoCodec;
  }

  static int32_t data(VyxInstanceStruct* inst, JpegBlock* block, const uint8_t* bytes, size_t n) {
    block->sent = 0;
    if (n == 0 || !bytes || block->finished) return 0;
    if (!block->started) {
      block->passThrough = block->inputCompression == 6 && outputCompression(inst, block) == 7;
      if (!block->passThrough) {
        if (!block->pegasus) return kErrNoCodec;
        if (int32_t r = startCodec(inst, block); r < 0) return r;
      }
      block->started = 1;
    }
    if (block->passThrough) return split(inst, block->split, bytes, n);
    return feed(inst, block, bytes, n);
  }

  static int32_t endZone(VyxInstanceStruct* inst, JpegBlock* block) {
    return block->started ? finish(inst, block) : 0;
  }

  static constexpr auto release = releaseCodec;
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Rastojpg::Main(inst, code, message, lParam1, lParam2);
}
