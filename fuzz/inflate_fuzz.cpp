// Fuzzes the deflate codec directly: any bytes inflated with input and
// output handed over in pieces of the sizes the input chooses, checked
// against zlib where both decode a whole stream; and any bytes compressed
// and inflated again, which must give them back.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "deflate.h"

namespace {

// Inflates `in` in pieces; the result that stopped it and the bytes decoded.
int32_t inflateAll(const uint8_t* in, size_t n, size_t inPiece, size_t outPiece, std::vector<uint8_t>& out) {
  auto* s = new ZipInflateStream{};
  std::vector<uint8_t> room(outPiece);
  s->nextOut = room.data();
  s->availOut = static_cast<uint32_t>(outPiece);
  size_t at = 0;
  int32_t r = 0;
  for (;;) {
    if (s->availIn == 0 && at < n) {
      const size_t k = std::min(inPiece, n - at);
      s->nextIn = in + at;
      s->availIn = static_cast<uint32_t>(k);
      at += k;
    }
    r = ZipInflate(s);
    out.insert(out.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(outPiece - s->availOut));
    s->nextOut = room.data();
    s->availOut = static_cast<uint32_t>(outPiece);
    if (out.size() > (8u << 20)) break;  // a bomb: enough seen
    if (r == ZipOutputFull || (r == ZipInputUsed && at < n)) continue;
    break;
  }
  ZipInflateRelease(s);
  delete s;
  return r;
}

}  // namespace

// Byte 0: bit 0 the round trip; byte 1: input piece; byte 2: output piece;
// the rest: the data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t inPiece = 1 + size_t{data[1]} * 16, outPiece = 1 + size_t{data[2]} * 32;
  const uint8_t* body = data + 3;
  const size_t n = size - 3;
  if (data[0] & 1) {
    auto* d = new ZipDeflateStream{};
    std::vector<uint8_t> packed, room(outPiece);
    d->nextIn = body;
    d->availIn = static_cast<uint32_t>(n);
    int32_t r = 0;
    for (bool finishing = false;;) {
      d->nextOut = room.data();
      d->availOut = static_cast<uint32_t>(outPiece);
      r = ZipDeflate(d);
      packed.insert(packed.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(outPiece - d->availOut));
      if (r == ZipStreamEnd || r < 0) break;
      if (r == ZipInputUsed) {
        if (finishing) std::abort();  // a call without input finishes the stream
        finishing = true;
        d->nextIn = nullptr;
        d->availIn = 0;
      }
    }
    ZipDeflateRelease(d);
    delete d;
    if (r != ZipStreamEnd) std::abort();
    std::vector<uint8_t> back;
    if (inflateAll(packed.data(), packed.size(), inPiece, outPiece, back) != ZipStreamEnd) std::abort();
    if (back != std::vector<uint8_t>(body, body + n)) std::abort();
    uLongf zn = n + 1;
    std::vector<uint8_t> z(zn);
    if (uncompress(z.data(), &zn, packed.data(), packed.size()) != Z_OK || zn != n ||
        !std::equal(body, body + n, z.begin()))
      std::abort();
    return 0;
  }
  std::vector<uint8_t> ours;
  const int32_t r = inflateAll(body, n, inPiece, outPiece, ours);
  // zlib on the same bytes: where it reaches the stream end too, the bytes
  // must agree.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) std::abort();
  std::vector<uint8_t> theirs(ours.size() + 1);
  z.next_in = const_cast<Bytef*>(body);
  z.avail_in = static_cast<uInt>(n);
  z.next_out = theirs.data();
  z.avail_out = static_cast<uInt>(theirs.size());
  const int zr = inflate(&z, Z_FINISH);
  theirs.resize(z.total_out);
  inflateEnd(&z);
  if (r == ZipStreamEnd && zr == Z_STREAM_END && ours != theirs) std::abort();
  if (zr == Z_STREAM_END && ours.size() <= (8u << 20) && r != ZipStreamEnd) std::abort();
  return 0;
}
