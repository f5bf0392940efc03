// `rtjp2k`: the JPEG 2000 codec that `rastojp2` and `jp2toras` link and bind
// by ordinal (the module publishes its ordinal table; our own code calls the
// names). Built on OpenJPEG; it writes and reads plain J2K codestreams.
//
// Both directions hold a whole image: OpenJPEG codes whole images, so the
// encoder collects every row it is fed and encodes when the end of input is
// fed (buffer 0, count 0), and the decoder collects the whole codestream and
// decodes it at the end of input. Until then a run answers 1 (more input).
// After the end of input the output leaves through the attached buffer: each
// run fills the buffer (from what it already holds up to its size) and
// answers 2, or 3 when that piece is the last; the caller sends the bytes
// (VyxJp2*OutputBytes) and attaches the buffer again, which empties it. A run
// after the last piece answers VYX_JP2_ERR_STATE. This codec never answers
// -1 (run again); callers still honour it.
//
// Encoder input: rows of 8-bit samples, top row first, packed without
// padding: one byte a pixel for gray (bit depth 8), red, green, blue for
// colour (bit depth 24, the default). Rows may be split across feeds at any
// byte. At the end of input the height set last must equal the rows fed
// (the bytes fed must be exactly height x width x samples), else the run
// answers VYX_JP2_ERR_COMPRESS: nothing is encoded from a partial image.
//
// Decoder output: rows top row first, each padded with zero bytes to a
// multiple of 4 bytes; gray as one byte a pixel, three components as blue,
// green, red (the raster that `jp2toras` announces as Compression 50001,
// photometric 120). The codestream must hold one or three unsigned 8-bit
// components at full resolution; anything else, a codestream OpenJPEG
// refuses and one that ends early answer VYX_JP2_ERR_DECOMPRESS. A JP2 file
// (its signature box first) is read as well as a bare codestream.
//
// Encoder parameters (what the filter's tags mean inside the codec):
//   26 progression order (tag 4991): 0 LRCP, 1 RLCP, 2 RPCL, 3 PCRL, 4 CPRL;
//   17 quality layers (tag 5001), 1 or more (1 by default);
//   13 compression ratio (tag 5003, numerator / denominator) of the last
//      layer: 1/1 or less means lossless (reversible 5/3 wavelet, the
//      default, so that the default round trip is exact); above 1 the
//      irreversible 9/7 wavelet. Earlier layers take twice the ratio of the
//      layer after them (lossless: 2, 4, 8 ... before the lossless layer);
//   14 layered ratios (tags 5006, 5004, 5005): 5006 layers, the first
//      coded at the larger of the two ratios, the last at the smaller, the
//      layers between at ratios spaced evenly on a log scale; a smaller
//      ratio of 1 or less makes the last layer lossless;
//   16 tile size in pixels (tag 5007), square tiles; 0 one tile;
//   15 resolution (tag 282, a rational): kept; a bare codestream has no
//      place for it;
//   "VyxJp2EncodeSetBitDepth" (by name only): bits per sample x samples per
//      pixel, 8 (gray) or 24 (colour).
// The number of resolution levels is 6, fewer where the image or its tiles
// are too small for them.
//
// Operations, by ordinal:
//   5  VyxJp2EncodeCreate(&encoder)
//   6  VyxJp2EncodeSetWidth(encoder, width)
//   7  VyxJp2EncodeSetHeight(encoder, height)    any time before the end
//   15 VyxJp2EncodeSetResolution(encoder, const int32_t rational[2])
//   10 VyxJp2EncodeSetOutput(encoder, buffer, size)   buffer 0, size 0 detach
//   26 VyxJp2EncodeSetProgression(encoder, order)
//   17 VyxJp2EncodeSetLayers(encoder, layers)
//   13 VyxJp2EncodeSetRatio(encoder, const int32_t rational[2])
//   14 VyxJp2EncodeSetLayerRatios(encoder, layers, const int32_t first[2],
//                                 const int32_t second[2])
//   16 VyxJp2EncodeSetTileSize(encoder, size)
//   8  VyxJp2EncodeFeed(encoder, bytes, count)   0, 0: the end of input
//   9  VyxJp2EncodeRun(encoder)
//   12 VyxJp2EncodeOutputBytes(encoder)          bytes in the buffer now
//   11 VyxJp2EncodeFinish(encoder)               releases the encoder
//   18 VyxJp2DecodeCreate(&decoder)
//   20 VyxJp2DecodeSetOutput(decoder, buffer, size)
//   19 VyxJp2DecodeFeed(decoder, bytes, count)   0, 0: the end of input
//   21 VyxJp2DecodeRun(decoder)
//   23 VyxJp2DecodeOutputBytes(decoder)
//   22 VyxJp2DecodeFinish(decoder)               releases the decoder
// Results: 0 (or the run results and counts above), or a negative
// VYX_JP2_ERR_*. A run that failed answers the same error again. A finish
// releases the codec whatever state it is in (output not yet handed out is
// dropped) and answers 0.
#pragma once

#include <cstdint>

#include "win32/types.h"

// Run results.
inline constexpr int32_t VYX_JP2_MORE_INPUT = 1;
inline constexpr int32_t VYX_JP2_OUTPUT = 2;
inline constexpr int32_t VYX_JP2_LAST_OUTPUT = 3;
inline constexpr int32_t VYX_JP2_RUN_AGAIN = -1;

// Errors: the runtime's out-of-memory and bad-parameter codes, and the codes
// whose texts `rastojp2`'s string table holds.
inline constexpr int32_t VYX_JP2_ERR_NOMEMORY = -4500;
inline constexpr int32_t VYX_JP2_ERR_PARAM = -4501;
inline constexpr int32_t VYX_JP2_ERR_STATE = -4701;       // out of order, or no output buffer
inline constexpr int32_t VYX_JP2_ERR_COMPRESS = -4702;    // the image could not be encoded
inline constexpr int32_t VYX_JP2_ERR_DECOMPRESS = -4703;  // the codestream could not be decoded

// The most samples (width x height x components) an image may have in
// either direction: 2^28, a letter page at 1200 dpi in colour fits.
inline constexpr uint64_t VYX_JP2_MAX_SAMPLES = uint64_t{1} << 28;

struct VyxJp2Encoder;
struct VyxJp2Decoder;

VYX_EXPORT int32_t VyxJp2EncodeCreate(VyxJp2Encoder** encoder);
VYX_EXPORT int32_t VyxJp2EncodeSetWidth(VyxJp2Encoder* encoder, int32_t width);
VYX_EXPORT int32_t VyxJp2EncodeSetHeight(VyxJp2Encoder* encoder, int32_t height);
VYX_EXPORT int32_t VyxJp2EncodeSetResolution(VyxJp2Encoder* encoder, const int32_t* rational);
VYX_EXPORT int32_t VyxJp2EncodeSetOutput(VyxJp2Encoder* encoder, uint8_t* buffer, int32_t size);
VYX_EXPORT int32_t VyxJp2EncodeSetProgression(VyxJp2Encoder* encoder, int32_t order);
VYX_EXPORT int32_t VyxJp2EncodeSetLayers(VyxJp2Encoder* encoder, int32_t layers);
VYX_EXPORT int32_t VyxJp2EncodeSetRatio(VyxJp2Encoder* encoder, const int32_t* rational);
VYX_EXPORT int32_t VyxJp2EncodeSetLayerRatios(VyxJp2Encoder* encoder, int32_t layers, const int32_t* first,
                                              const int32_t* second);
VYX_EXPORT int32_t VyxJp2EncodeSetTileSize(VyxJp2Encoder* encoder, int32_t size);
VYX_EXPORT int32_t VyxJp2EncodeSetBitDepth(VyxJp2Encoder* encoder, int32_t bits);
VYX_EXPORT int32_t VyxJp2EncodeFeed(VyxJp2Encoder* encoder, const uint8_t* bytes, int32_t count);
VYX_EXPORT int32_t VyxJp2EncodeRun(VyxJp2Encoder* encoder);
VYX_EXPORT int32_t VyxJp2EncodeOutputBytes(VyxJp2Encoder* encoder);
VYX_EXPORT int32_t VyxJp2EncodeFinish(VyxJp2Encoder* encoder);

VYX_EXPORT int32_t VyxJp2DecodeCreate(VyxJp2Decoder** decoder);
VYX_EXPORT int32_t VyxJp2DecodeSetOutput(VyxJp2Decoder* decoder, uint8_t* buffer, int32_t size);
VYX_EXPORT int32_t VyxJp2DecodeFeed(VyxJp2Decoder* decoder, const uint8_t* bytes, int32_t count);
VYX_EXPORT int32_t VyxJp2DecodeRun(VyxJp2Decoder* decoder);
VYX_EXPORT int32_t VyxJp2DecodeOutputBytes(VyxJp2Decoder* decoder);
VYX_EXPORT int32_t VyxJp2DecodeFinish(VyxJp2Decoder* decoder);

// The bit-depth entry's type, for callers that bind it by name.
typedef int32_t (*VyxJp2SetBitDepthProc)(VyxJp2Encoder* encoder, int32_t bits);
