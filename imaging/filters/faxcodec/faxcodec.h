// The CCITT fax codec shared by the Group 3 and Group 4 filter modules:
// modified Huffman runs (T.4 one-dimensional coding), the two-dimensional
// modes (T.4 two-dimensional lines and T.6), EOL search, and a bit writer.
//
// Decoding is incremental: a Reader holds the unread bits of the data seen
// so far and the rest of the current message; every routine stops when the
// bits it needs are not there yet (kNeedMore) with its progress kept in its
// state record, and goes on from there when the next message is fed. A code
// is taken only when all of its bits are held, so a stop never splits one.
//
// Lines are run lists (see runlist.h): positions where the pixel value
// changes, the first run white, ending with the width W and -1. The decoders
// write the positions from x1 on into a caller's buffer of `room` elements
// (the terminator included) and treat a line that needs more as bad.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fax {

enum Result : int32_t {
  kNeedMore = 0,  // the message ended first: feed the next one and call again
  kGood = 1,      // a line decoded, an EOL found
  kBad = 2,       // a bad line (terminated with -1), no EOL where one must be
};

// ---------------------------------------------------------------------------
// Bit reader.
struct Reader {
  uint64_t acc;       // unread bits from bit 63 down; the bits below are 0
  int32_t bits;       // number of bits held in acc
  const uint8_t* at;  // next byte of the current message
  const uint8_t* end;
};

// Starts reading a new message; the bits still held stay in front of it.
inline void Feed(Reader& r, const uint8_t* data, size_t n) {
  r.at = data;
  r.end = data + n;
}
// Bytes of the current message not yet taken into the reader.
inline size_t Unread(const Reader& r) { return static_cast<size_t>(r.end - r.at); }
// Drops the bits of a partly read byte, so that reading goes on at a byte
// boundary of the input.
void SkipToByte(Reader& r);
// Reads one bit: 0 or 1, or -1 when the message has ended.
int32_t ReadBit(Reader& r);

// ---------------------------------------------------------------------------
// Line decoders. Start each line with StartLine.
struct LineState {
  int32_t step;    // 0 mode or run, 1 and 2 the runs of a horizontal mode
  int32_t a0;      // position reached (-1 before the line)
  int32_t colour;  // 0 white, 1 black: the colour of the run at a0
  int32_t count;   // positions written
  int32_t ref;     // index of the last b1 in the reference
  int32_t run;     // length gathered by the makeup codes read so far
  int32_t a1;      // end of the first run of a horizontal mode
};
inline void StartLine(LineState& s) { s = LineState{0, -1, 0, 0, 0, 0, 0}; }

// One line of modified Huffman runs.
Result DecodeMH(Reader& r, LineState& s, int32_t width, int32_t* out, size_t room);
// One two-dimensional line against `ref` (positions from x1 on, ending
// with W and -1: a line this codec decoded, or just W, -1 for a white line).
Result Decode2D(Reader& r, LineState& s, int32_t width, const int32_t* ref, int32_t* out, size_t room);

// EOL search. Clear the state before each search.
struct EolState {
  int32_t zeros;  // zero bits in a row so far
  int32_t phase;  // ExpectEol: 1 once the eleven 0 bits are taken
};
// Skips bits up to and including the next EOL (eleven or more 0 bits and a
// 1): kGood or kNeedMore.
Result FindEol(Reader& r, EolState& s);
// Takes an EOL that starts at the next bit: kGood; kBad (nothing taken)
// when the next eleven bits are not all 0; kNeedMore.
Result ExpectEol(Reader& r, EolState& s);

// ---------------------------------------------------------------------------
// Bit writer. Codes go in most significant bit first; whole bytes are
// stored at `out`. When fewer than kWriterMargin bytes are left before
// `end`, `drain` is called to hand on the bytes from `base` and start again
// there; a negative answer is kept in `error` and the bytes written after it
// are dropped.
inline constexpr size_t kWriterMargin = 16;
struct Writer {
  uint64_t acc;   // pending bits from bit 63 down
  int32_t bits;   // number of pending bits
  uint8_t* base;  // start of the output buffer
  uint8_t* out;   // next byte to store
  uint8_t* end;   // end of the output buffer
  int32_t (*drain)(Writer& w, void* user);
  void* user;
  int32_t error;
};

void Put(Writer& w, uint32_t code, int32_t length);
// Fills the partly written byte with 0 bits.
void PadToByte(Writer& w);
// The 12-bit EOL 0000 0000 0001.
void PutEol(Writer& w);
// An EOL whose last bit ends a byte: the partly written byte is filled with
// 0 bits, then the bytes 0x00 0x01.
void PutAlignedEol(Writer& w);
// Bytes stored so far (from base), without the pending bits.
inline size_t Stored(const Writer& w) { return static_cast<size_t>(w.out - w.base); }

// A run list reduced to what a coder needs: positions from x1 on, each
// within [previous, W], zero-length runs inside the line removed, the last
// one W. Reads `count` elements at `elements` (little-endian, any
// alignment; x0 skipped; stops at -1). `out` holds count + 1 elements.
// Answers the number of positions written.
size_t CleanLine(const uint8_t* elements, size_t count, int32_t width, int32_t* out);

// When the list at `elements` (as CleanLine reads it) is the clean list
// `ref` itself, the number of its positions (W included); else 0. Such a
// line codes two-dimensionally as that many vertical-0 codes.
size_t SameAsReference(const uint8_t* elements, size_t count, const int32_t* ref);
// n vertical-0 codes (one 1 bit each).
void PutVerticalZeros(Writer& w, size_t n);

// Codes one line of modified Huffman runs from a clean list.
void EncodeMH(Writer& w, const int32_t* line, int32_t width);
// Codes one line two-dimensionally against a clean reference list.
void Encode2D(Writer& w, const int32_t* line, const int32_t* ref, int32_t width);

}  // namespace fax
