// Readers: a window of a page handed out as Group 4 or JPEG data, made at the
// first read (or the first question about the output) and then copied out.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "codecs.h"
#include "pagemem.h"
#include "qorb/tagnames.h"

using namespace pagemem;

namespace {

// Codes a window of a page once and hands the result out piece by piece. VyxpReaderOpen stores the
// page, the view handle and the window, and VyxpReaderSet adjusts the coding until the output
// exists. The first VyxpReaderRead, or a VyxpReaderGet that asks about the output, runs make(),
// which renders the window through the view and codes it into strips. From then on the settings
// are fixed and reads only move a position through the strips. The reader's lock guards this
// state, and make() takes the page's lock inside it.
struct Reader : Object {
  static constexpr Kind kKind = Kind::Reader;
  Reader() : Object(kKind) {}
  // Shared ownership keeps the page alive for the reader even after its handle is removed.
  std::shared_ptr<Page> page;
  // Kept as a handle, so make() uses the view's settings as they are at that time, not those at
  // opening.
  int32_t view = 0;
  RECT rect{};
  // An imageType of -1 means not set: the page then decides between gray and colour.
  int32_t compression = 4, imageType = -1, photometric = 0, lumFactor = 26, chromFactor = 32;
  bool made = false;
  JpegOutput output;
  std::vector<uint32_t> stripBytes;
  int32_t subsampleH = 1, subsampleV = 1;
  // The read position: the current strip and the bytes of it already handed out.
  size_t strip = 0, offset = 0;
};

int32_t make(Reader& rd) {
  if (rd.made) return 0;
  Adjust adjust;
  // The settings are copied out before the page's lock is taken, so rendering needs no lock on the
  // view.
  int32_t rc = adjustments(rd.view, adjust);
  if (rc < 0) return rc;
  std::lock_guard<std::mutex> guard(rd.page->lock);
  Raster r;
  rc = raster(*rd.page, r);
  if (rc < 0) return rc;
  // A window wider or longer than 32 bits can count lies outside any page.
  if (int64_t{rd.rect.right} - rd.rect.left > INT32_MAX || int64_t{rd.rect.bottom} - rd.rect.top > INT32_MAX)
    return VYXP_ERR_RECT;
  const int32_t w = rd.rect.right - rd.rect.left, h = rd.rect.bottom - rd.rect.top;
  RenderRequest q;
  q.rect = &rd.rect;
  std::vector<uint8_t> pixels;
  // The window's pixels are made whole before they are coded. A page's tags
  // may claim far more lines than its data hold: the window's last line is
  // rendered first, so that a window outside the page or beyond its data
  // answers the render's error before its buffer is asked for, and the
  // buffer must fit the 32-bit sizes of a reader's output.
  auto makeRoom = [&](int32_t lineBytes, uint32_t mode) -> int32_t {
    // For example, 30000 bytes a line over 80000 lines is 2.4 billion bytes, past the limit of
    // 2147483647, and is refused before anything is allocated.
    if (static_cast<uint64_t>(lineBytes) * static_cast<uint64_t>(h) > 0x7FFFFFFFu) return VYXP_ERR_MEMORY;
    if (h > 0 && w > 0) {
      std::vector<uint8_t> last(static_cast<size_t>(lineBytes) + 1);
      const RECT lastLine{rd.rect.left, rd.rect.bottom - 1, rd.rect.right, rd.rect.bottom};
      RenderRequest one = q;
      one.rect = &lastLine;
      one.mode = mode;
      one.lineBytes = lineBytes;
      one.buffer = last.data();
      const int32_t checked = render(*rd.page, adjust, one);
      if (checked < 0) return checked;
    }
    try {
      // The extra byte keeps data() from being null when the window is empty.
      pixels.resize(static_cast<size_t>(lineBytes) * h + 1);
    } catch (const std::bad_alloc&) {
      return VYXP_ERR_MEMORY;
    }
    return 0;
  };
  if (rd.compression == 4) {
    q.mode = 0;  // one bit, set for black
    // Widened first, since w + 7 can pass 32 bits for the widest windows; 10 pixels take 2 bytes.
    q.lineBytes = static_cast<int32_t>((int64_t{w} + 7) / 8);
    rc = makeRoom(q.lineBytes, q.mode);
    if (rc < 0) return rc;
    q.buffer = pixels.data();
    rc = render(*rd.page, adjust, q);
    if (rc < 0) return rc;
    std::vector<uint8_t> coded;
    rc = faxEncodeG4(pixels.data(), w, h, coded);
    if (rc < 0) return rc;
    rd.output.strips.push_back(std::move(coded));
  } else {
    // Without a set type, a page of one sample and no palette is coded as gray, bilevel pages
    // included.
    const bool gray = rd.imageType >= 0 ? rd.imageType == 0x7000000 : r.format.gray() && r.format.photometric != 3;
    JpegOptions o;
    o.components = gray ? 1 : 3;
    // Photometric 2 keeps RGB, 6 gives YCbCr with reduced chroma, and other values, the default 0
    // among them, YCbCr at full resolution.
    o.ycbcr = rd.photometric != 2;
    o.subsample = rd.photometric == 6;
    o.lumFactor = rd.lumFactor;
    o.chromFactor = rd.chromFactor;
    o.rowsPerStrip = rd.compression == 7 ? std::max(rd.page->tag(TAG_ROWSPERSTRIP, 0), 0) : 0;
    // Only compression 7 follows the page's strip height, cut down to the window: for 1000 lines a
    // tag of 256 stays 256 and one of 5000 becomes 1000.
    if (o.rowsPerStrip >= h) o.rowsPerStrip = rd.compression == 7 ? h : 0;
    q.mode = gray ? 0x7000000 : 0x7300000;
    if (static_cast<int64_t>(w) * o.components > 0x7FFFFFFF) return VYXP_ERR_MEMORY;
    q.lineBytes = w * o.components;
    rc = makeRoom(q.lineBytes, q.mode);
    if (rc < 0) return rc;
    q.buffer = pixels.data();
    rc = render(*rd.page, adjust, q);
    if (rc < 0) return rc;
    rc = jpegEncode(pixels.data(), w, h, o, rd.output);
    if (rc < 0) return rc;
    if (!gray && o.subsample) rd.subsampleH = rd.subsampleV = 2;
  }
  for (const auto& s : rd.output.strips) rd.stripBytes.push_back(static_cast<uint32_t>(s.size()));
  // Set last, so that after a failure the reader does not count as made and still accepts
  // settings.
  rd.made = true;
  return 0;
}

}  // namespace

VYX_EXPORT int32_t VyxpReaderOpen(int32_t page, int32_t view, intptr_t, const RECT* rect, int32_t* cell) {
  if (!rect || !cell) return VYXP_ERR_VALUE;
  auto p = get<Page>(page);
  if (!p) return VYXP_ERR_HANDLE;
  Adjust adjust;
  // Read only to refuse a bad view at once; the copy is dropped and make() reads the view again.
  int32_t rc = adjustments(view, adjust);
  if (rc < 0) return rc;
  // An empty window passes. Whether the window lies on the page is found out only when the output
  // is made.
  if (rect->right < rect->left || rect->bottom < rect->top) return VYXP_ERR_RECT;
  try {
    auto rd = std::make_shared<Reader>();
    rd->page = p;
    rd->view = view;
    rd->rect = *rect;
    int32_t handle = add(rd);
    if (!handle) return VYXP_ERR_MEMORY;
    *cell = handle;
  } catch (const std::bad_alloc&) {
    return VYXP_ERR_MEMORY;
  }
  return 0;
}

// A call still running on another thread holds its own reference, so the reader and its hold on
// the page go when that call ends.
VYX_EXPORT int32_t VyxpReaderClose(int32_t reader) { return remove(reader, Kind::Reader) ? 0 : VYXP_ERR_HANDLE; }

VYX_EXPORT int32_t VyxpReaderSet(int32_t reader, int32_t tag, int32_t value) {
  auto rd = get<Reader>(reader);
  if (!rd) return VYXP_ERR_HANDLE;
  std::lock_guard<std::mutex> guard(rd->lock);
  // The coded data would no longer match a changed setting.
  if (rd->made) return VYXP_ERR_STATE;
  switch (tag) {
    case TAG_COMPRESSION:
      if (value != 4 && value != 6 && value != 7) return VYXP_ERR_UNSUPPORTED;
      rd->compression = value;
      return 0;
    case VYXP_READER_IMAGETYPE:
      if (value != 0x7000000 && value != 0x7300000) return VYXP_ERR_UNSUPPORTED;
      rd->imageType = value;
      return 0;
    case TAG_PHOTOMETRICINTERPRETATION:
      rd->photometric = value;
      return 0;
    case VYXP_READER_FACTOR_LUM:
    case VYXP_READER_FACTOR_CHROM:
      if (value < 0 || value > 255) return VYXP_ERR_VALUE;
      (tag == VYXP_READER_FACTOR_LUM ? rd->lumFactor : rd->chromFactor) = value;
      return 0;
    default:
      return VYXP_ERR_TAG;
  }
}

// The cell takes an int32_t, except for the tables and the strip sizes, where it takes a pointer
// and must have room for one.
VYX_EXPORT int32_t VyxpReaderGet(int32_t reader, int32_t tag, void* cell) {
  auto rd = get<Reader>(reader);
  if (!rd) return VYXP_ERR_HANDLE;
  if (!cell) return VYXP_ERR_VALUE;
  std::lock_guard<std::mutex> guard(rd->lock);
  auto put = [&](int32_t v) {
    // Copied as bytes, so the caller's cell needs no particular alignment.
    std::memcpy(cell, &v, sizeof v);
    return 0;
  };
  switch (tag) {
    case TAG_COMPRESSION: return put(rd->compression);
    case TAG_PHOTOMETRICINTERPRETATION: return put(rd->photometric);
    case VYXP_READER_FACTOR_LUM: return put(rd->lumFactor);
    case VYXP_READER_FACTOR_CHROM: return put(rd->chromFactor);
    // These describe the output and so have to make it first, which ends the time for
    // VyxpReaderSet; the settings above are answered without doing so.
    case VYXP_READER_STRIPS:
    case VYXP_READER_TABLES_LENGTH:
    case VYXP_READER_TABLES:
    case VYXP_READER_STRIP_BYTES:
    case VYXP_READER_SUBSAMPLE_H:
    case VYXP_READER_SUBSAMPLE_V:
      break;
    default:
      return VYXP_ERR_TAG;
  }
  int32_t rc;
  try {
    // An allocation failure becomes an error code here, so that it does not leave the exported
    // function as an exception.
    rc = make(*rd);
  } catch (const std::bad_alloc&) {
    rc = VYXP_ERR_MEMORY;
  }
  if (rc < 0) return rc;
  switch (tag) {
    case VYXP_READER_STRIPS: return put(static_cast<int32_t>(rd->output.strips.size()));
    case VYXP_READER_TABLES_LENGTH: return put(static_cast<int32_t>(rd->output.tables.size()));
    case VYXP_READER_SUBSAMPLE_H: return put(rd->subsampleH);
    case VYXP_READER_SUBSAMPLE_V: return put(rd->subsampleV);
    default: {
      // The address points into the reader's own vectors, which stay unchanged once made; it must
      // not be used after the reader is closed.
      const void* address = tag == VYXP_READER_TABLES ? static_cast<const void*>(rd->output.tables.data())
                                                      : static_cast<const void*>(rd->stripBytes.data());
      std::memcpy(cell, &address, sizeof address);
      return 0;
    }
  }
}

// Answers the number of bytes copied, less than size only when the strips run out, and 0 at the
// end. The strips follow each other without a mark, so callers need the strip sizes to part them;
// JPEG tables come only through VyxpReaderGet.
VYX_EXPORT int32_t VyxpReaderRead(int32_t reader, void* buffer, int32_t size) {
  auto rd = get<Reader>(reader);
  if (!rd) return VYXP_ERR_HANDLE;
  if (size < 0 || (size > 0 && !buffer)) return VYXP_ERR_VALUE;
  std::lock_guard<std::mutex> guard(rd->lock);
  int32_t rc;
  try {
    rc = make(*rd);
  } catch (const std::bad_alloc&) {
    rc = VYXP_ERR_MEMORY;
  }
  if (rc < 0) return rc;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < size && rd->strip < rd->output.strips.size()) {
    const auto& s = rd->output.strips[rd->strip];
    // With strips of 5 and 7 bytes, a read of 8 takes 5 and then 3; the next read of 8 answers the
    // remaining 4.
    const size_t n = std::min(s.size() - rd->offset, static_cast<size_t>(size - done));
    std::memcpy(out + done, s.data() + rd->offset, n);
    done += static_cast<int32_t>(n);
    rd->offset += n;
    // An empty strip also meets this test, so the loop moves past it instead of repeating.
    if (rd->offset == s.size()) ++rd->strip, rd->offset = 0;
  }
  return done;
}
