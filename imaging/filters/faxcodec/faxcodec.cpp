/*
 * Turns fax bit streams into lines and lines back into bit streams, a line being a list of the
 * positions where the colour changes, starting from white and closed by the width and -1.
 * Compile-time tables, built from the code strings, serve both directions. On the reading side a
 * 64-bit accumulator holds bits at its top, and the decoders keep their progress in the caller's
 * state, so that after kNeedMore the same call can go on with further bytes. On the writing side
 * CleanLine prepares the list, the encoders compare it with a reference line or code its runs, and
 * the bits collect in a Writer until PadToByte brings out the last of them.
 */
#include "faxcodec.h"

#include <array>
#include <cstring>

namespace fax {
namespace {

// ---------------------------------------------------------------------------
// Code tables of T.4: terminating codes 0 to 63 and makeup codes 64 to 1728
// of each colour, extended makeup codes 1792 to 2560 of both. Each code is
// written as its bit string.
struct CodeText {
  int32_t run;
  const char* bits;
};

// The order of the rows is free, as both table makers place a code by its run or by its bits.
constexpr CodeText kWhiteCodes[] = {
    {0, "00110101"},   {1, "000111"},     {2, "0111"},       {3, "1000"},       {4, "1011"},
    {5, "1100"},       {6, "1110"},       {7, "1111"},       {8, "10011"},      {9, "10100"},
    {10, "00111"},     {11, "01000"},     {12, "001000"},    {13, "000011"},    {14, "110100"},
    {15, "110101"},    {16, "101010"},    {17, "101011"},    {18, "0100111"},   {19, "0001100"},
    {20, "0001000"},   {21, "0010111"},   {22, "0000011"},   {23, "0000100"},   {24, "0101000"},
    {25, "0101011"},   {26, "0010011"},   {27, "0100100"},   {28, "0011000"},   {29, "00000010"},
    {30, "00000011"},  {31, "00011010"},  {32, "00011011"},  {33, "00010010"},  {34, "00010011"},
    {35, "00010100"},  {36, "00010101"},  {37, "00010110"},  {38, "00010111"},  {39, "00101000"},
    {40, "00101001"},  {41, "00101010"},  {42, "00101011"},  {43, "00101100"},  {44, "00101101"},
    {45, "00000100"},  {46, "00000101"},  {47, "00001010"},  {48, "00001011"},  {49, "01010010"},
    {50, "01010011"},  {51, "01010100"},  {52, "01010101"},  {53, "00100100"},  {54, "00100101"},
    {55, "01011000"},  {56, "01011001"},  {57, "01011010"},  {58, "01011011"},  {59, "01001010"},
    {60, "01001011"},  {61, "00110010"},  {62, "00110011"},  {63, "00110100"},
    {64, "11011"},     {128, "10010"},    {192, "010111"},   {256, "0110111"},  {320, "00110110"},
    {384, "00110111"}, {448, "01100100"}, {512, "01100101"}, {576, "01101000"}, {640, "01100111"},
    {704, "011001100"},  {768, "011001101"},  {832, "011010010"},  {896, "011010011"},
    {960, "011010100"},  {1024, "011010101"}, {1088, "011010110"}, {1152, "011010111"},
    {1216, "011011000"}, {1280, "011011001"}, {1344, "011011010"}, {1408, "011011011"},
    {1472, "010011000"}, {1536, "010011001"}, {1600, "010011010"}, {1664, "011000"},
    {1728, "010011011"},
};

constexpr CodeText kBlackCodes[] = {
    {0, "0000110111"},    {1, "010"},           {2, "11"},            {3, "10"},
    {4, "011"},           {5, "0011"},          {6, "0010"},          {7, "00011"},
    {8, "000101"},        {9, "000100"},        {10, "0000100"},      {11, "0000101"},
    {12, "0000111"},      {13, "00000100"},     {14, "00000111"},     {15, "000011000"},
    {16, "0000010111"},   {17, "0000011000"},   {18, "0000001000"},   {19, "00001100111"},
    {20, "00001101000"},  {21, "00001101100"},  {22, "00000110111"},  {23, "00000101000"},
    {24, "00000010111"},  {25, "00000011000"},  {26, "000011001010"}, {27, "000011001011"},
    {28, "000011001100"}, {29, "000011001101"}, {30, "000001101000"}, {31, "000001101001"},
    {32, "000001101010"}, {33, "000001101011"}, {34, "000011010010"}, {35, "000011010011"},
    {36, "000011010100"}, {37, "000011010101"}, {38, "000011010110"}, {39, "000011010111"},
    {40, "000001101100"}, {41, "000001101101"}, {42, "000011011010"}, {43, "000011011011"},
    {44, "000001010100"}, {45, "000001010101"}, {46, "000001010110"}, {47, "000001010111"},
    {48, "000001100100"}, {49, "000001100101"}, {50, "000001010010"}, {51, "000001010011"},
    {52, "000000100100"}, {53, "000000110111"}, {54, "000000111000"}, {55, "000000100111"},
    {56, "000000101000"}, {57, "000001011000"}, {58, "000001011001"}, {59, "000000101011"},
    {60, "000000101100"}, {61, "000001011010"}, {62, "000001100110"}, {63, "000001100111"},
    {64, "0000001111"},     {128, "000011001000"},  {192, "000011001001"},  {256, "000001011011"},
    {320, "000000110011"},  {384, "000000110100"},  {448, "000000110101"},  {512, "0000001101100"},
    {576, "0000001101101"}, {640, "0000001001010"}, {704, "0000001001011"}, {768, "0000001001100"},
    {832, "0000001001101"}, {896, "0000001110010"}, {960, "0000001110011"}, {1024, "0000001110100"},
    {1088, "0000001110101"}, {1152, "0000001110110"}, {1216, "0000001110111"}, {1280, "0000001010010"},
    {1344, "0000001010011"}, {1408, "0000001010100"}, {1472, "0000001010101"}, {1536, "0000001011010"},
    {1600, "0000001011011"}, {1664, "0000001100100"}, {1728, "0000001100101"},
};

constexpr CodeText kExtendedCodes[] = {
    {1792, "00000001000"},  {1856, "00000001100"},  {1920, "00000001101"},  {1984, "000000010010"},
    {2048, "000000010011"}, {2112, "000000010100"}, {2176, "000000010101"}, {2240, "000000010110"},
    {2304, "000000010111"}, {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

constexpr int32_t textLength(const char* s) {
  int32_t n = 0;
  while (s[n]) ++n;
  return n;
}
// Leading zeros vanish in the value, so the length has to be kept beside it: "00110101" gives 53
// and "0111" gives 7.
constexpr uint32_t textValue(const char* s) {
  uint32_t v = 0;
  for (int32_t i = 0; s[i]; ++i) v = v << 1 | static_cast<uint32_t>(s[i] - '0');
  return v;
}

// Encoder tables: terminating codes by run, makeup codes by run / 64.
struct Code {
  uint16_t value;  // right-aligned
  uint8_t length;
};
struct EncodeTable {
  Code term[64];
  // The colour's own codes fill 1 to 27 (1728 / 64) and the extended ones 28 to 40; entry 0 stays
  // empty, since putRun asks for a makeup code from 64 up.
  Code makeup[41];  // index run / 64, 1 to 40
};

constexpr EncodeTable makeEncodeTable(const CodeText* codes, size_t n) {
  EncodeTable t{};
  auto add = [&t](const CodeText& c) {
    const Code code{static_cast<uint16_t>(textValue(c.bits)), static_cast<uint8_t>(textLength(c.bits))};
    if (c.run < 64) t.term[c.run] = code;
    else t.makeup[c.run / 64] = code;
  };
  for (size_t i = 0; i < n; ++i) add(codes[i]);
  for (const CodeText& c : kExtendedCodes) add(c);
  return t;
}
constexpr EncodeTable kWhiteEncode = makeEncodeTable(kWhiteCodes, std::size(kWhiteCodes));
constexpr EncodeTable kBlackEncode = makeEncodeTable(kBlackCodes, std::size(kBlackCodes));

// Decoder tables: indexed by the next `Bits` bits of the input. kind 0: no
// code (`length` bits are enough to tell); 1 terminating; 2 makeup.
struct Entry {
  uint16_t run;
  uint8_t length;
  uint8_t kind;
};
// One lookup finds a code of any length, because a code shorter than the window owns every entry
// that begins with its bits.
template <int Bits>
struct DecodeTable {
  Entry entry[1 << Bits];
  bool clash;  // two codes overlap: the table is wrong
};

template <int Bits>
constexpr DecodeTable<Bits> makeDecodeTable(const CodeText* codes, size_t n) {
  DecodeTable<Bits> t{};
  for (uint32_t i = 0; i < (1u << Bits); ++i) {
    // Eight 0 bits in front are no code (an EOL starts so); elsewhere an
    // unfilled entry needs the whole window.
    t.entry[i] = Entry{0, static_cast<uint8_t>((i >> (Bits - 8)) == 0 ? 8 : Bits), 0};
  }
  // The 4-bit white code "0111" starts at 7 << 8 = 1792 in the 12-bit window and fills 256
  // entries, up to 2047, whatever the 8 bits after it are.
  auto add = [&t](const CodeText& c) {
    const int32_t length = textLength(c.bits);
    const uint32_t first = textValue(c.bits) << (Bits - length);
    for (uint32_t i = first; i < first + (1u << (Bits - length)); ++i) {
      if (t.entry[i].kind != 0) t.clash = true;
      t.entry[i] = Entry{static_cast<uint16_t>(c.run), static_cast<uint8_t>(length),
                         static_cast<uint8_t>(c.run < 64 ? 1 : 2)};
    }
  };
  for (size_t i = 0; i < n; ++i) add(codes[i]);
  for (const CodeText& c : kExtendedCodes) add(c);
  return t;
}

// The windows are as wide as the longest code of each colour: 12 bits for white, reached by the
// extended makeup codes, and 13 for black.
constexpr int kWhiteBits = 12;
constexpr int kBlackBits = 13;
constexpr auto kWhiteDecode = makeDecodeTable<kWhiteBits>(kWhiteCodes, std::size(kWhiteCodes));
constexpr auto kBlackDecode = makeDecodeTable<kBlackBits>(kBlackCodes, std::size(kBlackCodes));
// A mistyped code that is a prefix of another, or equal to it, stops the build here.
static_assert(!kWhiteDecode.clash && !kBlackDecode.clash, "overlapping run codes");

// Two-dimensional modes through a 7-bit window.
enum Mode : uint8_t { kModeBad, kModePass, kModeHorizontal, kModeVertical };
struct ModeEntry {
  uint8_t mode;
  uint8_t length;
  int8_t shift;  // vertical: a1 - b1
};
// Filled like the run tables: "011" covers entries 48 to 63. The modes leave just entries 0 and 1
// bad, the windows that start with six 0 bits.
constexpr std::array<ModeEntry, 128> makeModes() {
  std::array<ModeEntry, 128> t{};
  struct ModeText {
    const char* bits;
    ModeEntry entry;
  };
  constexpr ModeText modes[] = {
      {"1", {kModeVertical, 1, 0}},        {"011", {kModeVertical, 3, 1}},     {"010", {kModeVertical, 3, -1}},
      {"000011", {kModeVertical, 6, 2}},   {"000010", {kModeVertical, 6, -2}}, {"0000011", {kModeVertical, 7, 3}},
      {"0000010", {kModeVertical, 7, -3}}, {"001", {kModeHorizontal, 3, 0}},   {"0001", {kModePass, 4, 0}},
  };
  for (auto& e : t) e = ModeEntry{kModeBad, 7, 0};
  for (const ModeText& m : modes) {
    const int32_t length = textLength(m.bits);
    const uint32_t first = textValue(m.bits) << (7 - length);
    for (uint32_t i = first; i < first + (1u << (7 - length)); ++i) t[i] = m.entry;
  }
  return t;
}
constexpr auto kModes = makeModes();

// Takes bytes of the message into the reader while there is room.
inline void fill(Reader& r) {
  // A byte fits only while 56 bits or fewer are held. Bits below the held ones stay 0, which the
  // table lookups and the counting of leading zeros rely on.
  while (r.bits <= 56 && r.at < r.end) {
    r.acc |= static_cast<uint64_t>(*r.at++) << (56 - r.bits);
    r.bits += 8;
  }
}
// Drops n of the held bits, n up to all 64.
inline void take(Reader& r, int32_t n) {
  // Shifting a 64-bit value by 64 is undefined in C++, so dropping everything sets 0 instead.
  r.acc = n < 64 ? r.acc << n : 0;
  r.bits -= n;
}

// b1 and b2: the first position of the reference to the right of a0 that
// changes to the colour opposite to a0's (positions at even indices change
// to black, at odd ones to white), and the one after it; W when the
// reference has ended. `j` is the index of the previous b1; it only moves
// back by one, as a0 never moves left of an earlier b1's predecessor.
inline void findB(const int32_t* ref, int32_t& j, int32_t a0, int32_t colour, int32_t width, int32_t& b1,
                  int32_t& b2) {
  if (j > 0) --j;
  // Even indices change to black, so a white a0 (colour 0) needs an even j and a black one an odd
  // j.
  if ((j & 1) != colour) ++j;
  // An empty reference with a black a0 leads here: j becomes 1 while ref[0] is already the -1, and
  // reading ref[1] would pass the end.
  if (j > 0 && ref[j - 1] == -1) {
    // The reference ended before this index.
    b1 = b2 = width;
    --j;
    return;
  }
  // Steps of two keep the colour of the change. With the reference 10, 20, 40, 100, -1, a white a0
  // at 12 moves j from 0 to 2, giving b1 = 40 and b2 = 100. The comparison is strict to the right,
  // so an a0 of -1 at the line's start still accepts a change at position 0.
  while (ref[j] != -1 && ref[j] <= a0) {
    if (ref[j + 1] == -1) {
      ++j;
      break;
    }
    j += 2;
  }
  if (ref[j] == -1) {
    b1 = b2 = width;
    return;
  }
  b1 = ref[j];
  b2 = ref[j + 1] == -1 ? width : ref[j + 1];
}

enum RunResult { kRunNeedMore, kRunMakeup, kRunTerminating, kRunBad };

// Reads one run code of a colour: its length in `run`.
inline RunResult readRun(Reader& r, int32_t colour, int32_t& run) {
  fill(r);
  const Entry* e;
  if (colour == 0) e = &kWhiteDecode.entry[r.acc >> (64 - kWhiteBits)];
  else e = &kBlackDecode.entry[r.acc >> (64 - kBlackBits)];
  // This test comes before the one for kind: with too few bits held the window is filled up with
  // zeros, and the entry found means nothing until its length is covered. Nothing has been taken
  // yet, so the code can be read again later.
  if (e->length > r.bits) return kRunNeedMore;
  if (e->kind == 0) return kRunBad;
  take(r, e->length);
  run = e->run;
  return e->kind == 1 ? kRunTerminating : kRunMakeup;
}

// Closes the list for good and bad lines alike. The callers' tests against room keep this last
// element free, provided room is at least 1.
inline Result finish(int32_t* out, int32_t count, Result result) {
  out[count] = -1;
  return result;
}

}  // namespace

// The reader takes in whole bytes, so the count modulo 8 is what remains of the current byte: of
// 21 held bits 5 are dropped.
void SkipToByte(Reader& r) { take(r, r.bits & 7); }

// Answers -1 when the input has run out, which is distinct from the bits 0 and 1.
int32_t ReadBit(Reader& r) {
  fill(r);
  if (r.bits == 0) return -1;
  const auto bit = static_cast<int32_t>(r.acc >> 63);
  take(r, 1);
  return bit;
}

// Adds up runs of alternating colour until they reach the width. A white makeup code of 1728 sets
// s.run, and the terminating code 0 after it writes 1728, the whole of a white line that wide. The
// state is not reset at the end, so each line needs a fresh one.
Result DecodeMH(Reader& r, LineState& s, int32_t width, int32_t* out, size_t room) {
  for (;;) {
    int32_t run = 0;
    const RunResult got = readRun(r, s.colour, run);
    if (got == kRunNeedMore) return kNeedMore;
    if (got == kRunBad) return finish(out, s.count, kBad);
    const int32_t p = (s.a0 < 0 ? 0 : s.a0) + s.run + run;
    // Makeup codes are checked too, so a long chain of them ends here before the sum can grow past
    // the width.
    if (p > width) return finish(out, s.count, kBad);
    if (got == kRunMakeup) {
      s.run += run;
      continue;
    }
    if (static_cast<size_t>(s.count) + 1 >= room) return finish(out, s.count, kBad);
    out[s.count++] = p;
    s.a0 = p;
    s.run = 0;
    s.colour ^= 1;
    if (p == width) return finish(out, s.count, kGood);
  }
}

// Reads modes while s.step is 0; steps 1 and 2 are the two runs of a horizontal mode. Step,
// partial run and a1 live in the state because the input can end between any two codes.
Result Decode2D(Reader& r, LineState& s, int32_t width, const int32_t* ref, int32_t* out, size_t room) {
  for (;;) {
    if (s.step == 0) {
      fill(r);
      const ModeEntry m = kModes[r.acc >> 57];
      if (m.length > r.bits) return kNeedMore;
      if (m.mode == kModeBad) return finish(out, s.count, kBad);
      take(r, m.length);
      if (m.mode == kModeHorizontal) {
        s.step = 1;
        s.run = 0;
        continue;
      }
      int32_t b1, b2;
      findB(ref, s.ref, s.a0, s.colour, width, b1, b2);
      if (m.mode == kModePass) {
        // A pass moves a0 without writing a change, and the colour stays.
        s.a0 = b2;
        continue;
      }
      const int32_t a1 = b1 + m.shift;
      // A vertical shift can point left of the line or behind a0, for example b1 = 0 with shift
      // -1; such a line is bad, while a1 equal to a0 is accepted as a run of 0.
      if (a1 < 0 || a1 < s.a0 || a1 > width) return finish(out, s.count, kBad);
      if (static_cast<size_t>(s.count) + 1 >= room) return finish(out, s.count, kBad);
      out[s.count++] = a1;
      if (a1 == width) return finish(out, s.count, kGood);
      s.a0 = a1;
      s.colour ^= 1;
      continue;
    }
    // The two runs of a horizontal mode: a0's colour first.
    const int32_t colour = s.step == 1 ? s.colour : s.colour ^ 1;
    int32_t run = 0;
    const RunResult got = readRun(r, colour, run);
    if (got == kRunNeedMore) return kNeedMore;
    if (got == kRunBad) return finish(out, s.count, kBad);
    const int32_t from = s.step == 1 ? (s.a0 < 0 ? 0 : s.a0) : s.a1;
    const int32_t p = from + s.run + run;
    if (p > width) return finish(out, s.count, kBad);
    if (got == kRunMakeup) {
      s.run += run;
      continue;
    }
    s.run = 0;
    if (s.step == 1) {
      s.a1 = p;
      s.step = 2;
      continue;
    }
    s.step = 0;
    // a1 and a2 = p. A line that ends with the first run has a second run of
    // 0: W is written once.
    if (s.a1 == width) {
      if (static_cast<size_t>(s.count) + 1 >= room) return finish(out, s.count, kBad);
      out[s.count++] = width;
      return finish(out, s.count, kGood);
    }
    // Two positions and the closing -1 have to fit. The colour is not switched afterwards, as two
    // runs lead back to the colour of a0.
    if (static_cast<size_t>(s.count) + 2 >= room) return finish(out, s.count, kBad);
    out[s.count++] = s.a1;
    out[s.count++] = p;
    if (p == width) return finish(out, s.count, kGood);
    s.a0 = p;
  }
}

// Searches for at least 11 zeros followed by a 1, skipping whatever lies before. Zeros at the end
// of the input are counted in s.zeros: 5 there and 7 at the start of the next bytes make 12,
// enough for an EOL.
Result FindEol(Reader& r, EolState& s) {
  for (;;) {
    fill(r);
    if (r.bits == 0) return kNeedMore;
    // Count the 0 bits held in front, then look at the bit after them.
    const int32_t lead = r.acc == 0 ? r.bits : __builtin_clzll(r.acc);
    if (lead >= r.bits) {
      s.zeros += r.bits;
      take(r, r.bits);
      continue;
    }
    take(r, lead + 1);
    if (s.zeros + lead >= 11) {
      s.zeros = 0;
      return kGood;
    }
    // The 1 came too early and belongs to other data, so the count starts again after it.
    s.zeros = 0;
  }
}

// Unlike FindEol, accepts an EOL only at the current position. A 1 among the first 11 bits answers
// kBad with nothing taken, so the caller can still read those bits as something else.
Result ExpectEol(Reader& r, EolState& s) {
  fill(r);
  if (s.phase == 0) {
    const int32_t held = r.bits < 11 ? r.bits : 11;
    if (held > 0 && (r.acc >> (64 - held)) != 0) return kBad;
    if (r.bits < 11) return kNeedMore;
    take(r, 11);
    // The 11 zeros are gone from the reader, so the phase must remember them if the input ends
    // before the closing 1. Further zeros are skipped as fill.
    s.phase = 1;
  }
  for (;;) {
    fill(r);
    if (r.bits == 0) return kNeedMore;
    const int32_t lead = r.acc == 0 ? r.bits : __builtin_clzll(r.acc);
    if (lead >= r.bits) {
      take(r, r.bits);
      continue;
    }
    take(r, lead + 1);
    s.phase = 0;
    return kGood;
  }
}

// ---------------------------------------------------------------------------
// Writer.

namespace {

// Moves whole bytes out of the accumulator and leaves at most 7 bits. After a failed drain the
// bytes are dropped but the bits still leave, so encoders can run on and the error stays in
// w.error.
inline void store(Writer& w) {
  while (w.bits >= 8) {
    if (w.error >= 0) *w.out++ = static_cast<uint8_t>(w.acc >> 56);
    w.acc <<= 8;
    w.bits -= 8;
  }
  // Room is checked after writing, so the margin must cover the next call, which can write up to 7
  // bytes (31 waiting bits and a 32-bit code).
  if (static_cast<size_t>(w.end - w.out) < kWriterMargin) {
    if (w.error >= 0 && w.drain) {
      const int32_t r = w.drain(w, w.user);
      if (r < 0) w.error = r;
    }
    w.out = w.base;
  }
}

inline void putCode(Writer& w, const Code& c) { Put(w, c.value, c.length); }

// A terminating code always closes the run, even for 0. A run of 5200 becomes 2560 twice, then 64
// and 16.
void putRun(Writer& w, const EncodeTable& t, int32_t run) {
  while (run >= 2560) {
    putCode(w, t.makeup[40]);
    run -= 2560;
  }
  if (run >= 64) {
    putCode(w, t.makeup[run / 64]);
    run %= 64;
  }
  putCode(w, t.term[run]);
}

inline void putRun(Writer& w, int32_t colour, int32_t run) {
  putRun(w, colour ? kBlackEncode : kWhiteEncode, run);
}

inline int32_t loadElement(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

// Fewer than 32 bits wait between calls, so a code of 1 to 32 bits fits. Bits of the code above
// its length must be 0, or they would change bits already placed.
void Put(Writer& w, uint32_t code, int32_t length) {
  w.acc |= static_cast<uint64_t>(code) << (64 - w.bits - length);
  w.bits += length;
  if (w.bits >= 32) store(w);
}

// The padding bits are 0 because the accumulator is 0 below the held bits; 13 bits become 16. This
// also brings out bits that Put still holds back.
void PadToByte(Writer& w) {
  w.bits = (w.bits + 7) & ~7;
  store(w);
}

void PutEol(Writer& w) { Put(w, 1, 12); }

// The 16-bit form keeps the EOL's closing 1 at the end of a byte.
void PutAlignedEol(Writer& w) {
  PadToByte(w);
  Put(w, 0x0001, 16);
  store(w);
}

// Reads 4-byte little-endian elements, skipping the first, and makes the positions strictly
// rising. At width 100 the positions 10, 30, 30, 50 become 10, 50, 100, -1, and the answer is 3,
// without the -1. The output needs count + 1 elements, and at least 2.
size_t CleanLine(const uint8_t* elements, size_t count, int32_t width, int32_t* out) {
  size_t k = 0;
  int32_t previous = 0;
  for (size_t i = 1; i < count; ++i) {
    int32_t v = loadElement(elements + 4 * i);
    if (v == -1) break;
    // A position that runs backwards is raised to the one before it, which makes an empty run that
    // the pairing below removes.
    if (v < previous) v = previous;
    if (v > width) v = width;
    previous = v;
    if (v == width) break;
    // Two equal positions inside the line bound a run of length 0: both go.
    if (k > 0 && out[k - 1] == v) --k;
    else out[k++] = v;
  }
  out[k++] = width;
  out[k] = -1;
  return k;
}

// Answers the number of positions when the elements equal the reference up to and including the
// -1, otherwise 0. The first difference ends the comparison, so the reference is not read past its
// own -1.
size_t SameAsReference(const uint8_t* elements, size_t count, const int32_t* ref) {
  for (size_t i = 1; i < count; ++i) {
    const int32_t v = loadElement(elements + 4 * i);
    if (v != ref[i - 1]) return 0;
    if (v == -1) return i - 1;
  }
  return 0;
}

// The code for shift 0 is a single 1 bit, so n of them are n ones: 35 go out as 32 and then 3.
// Keeping the rest below 32 also keeps the shift defined.
void PutVerticalZeros(Writer& w, size_t n) {
  for (; n >= 32; n -= 32) Put(w, 0xFFFFFFFFu, 32);
  if (n > 0) Put(w, (1u << n) - 1, static_cast<int32_t>(n));
}

// The list must hold the width, as CleanLine ensures, since nothing else ends the loop. At width
// 100 the list 10, 30, 100 gives white 10, black 20 and white 70; a line that starts black has 0
// first and so a white run of 0.
void EncodeMH(Writer& w, const int32_t* line, int32_t width) {
  int32_t from = 0, colour = 0;
  for (const int32_t* p = line;; ++p) {
    putRun(w, colour, *p - from);
    if (*p >= width) break;
    from = *p;
    colour ^= 1;
  }
}

void Encode2D(Writer& w, const int32_t* line, const int32_t* ref, int32_t width) {
  int32_t a0 = -1, colour = 0, ja = 0, jb = 0;
  while (a0 < width) {
    int32_t a1, a2, b1, b2;
    // The same search serves the line itself, where the next change to the other colour is a1.
    // Each list has its own index, since the two advance at different speeds.
    findB(line, ja, a0, colour, width, a1, a2);
    findB(ref, jb, a0, colour, width, b1, b2);
    // Tested before the vertical modes: the reference run b1 to b2 ends before a1 and has no
    // counterpart in this line. If b2 equals a1 it is no pass.
    if (b2 < a1) {
      Put(w, 0x1, 4);  // pass
      a0 = b2;
      continue;
    }
    const int32_t d = a1 - b1;
    if (d >= -3 && d <= 3) {
      // Ordered by d from -3 to 3, with the same codes as makeModes. For a1 = 41 and b1 = 40, d is
      // 1 and entry 4 gives "011".
      static constexpr Code kVertical[7] = {{0x02, 7}, {0x02, 6}, {0x2, 3}, {0x1, 1}, {0x3, 3}, {0x03, 6}, {0x03, 7}};
      putCode(w, kVertical[d + 3]);
      a0 = a1;
      colour ^= 1;
      continue;
    }
    Put(w, 0x1, 3);  // horizontal
    putRun(w, colour, a1 - (a0 < 0 ? 0 : a0));
    // When a1 is already the width, a2 is too, and the run of 0 written here is the one Decode2D
    // expects.
    putRun(w, colour ^ 1, a2 - a1);
    a0 = a2;
  }
}

}  // namespace fax
