// `rtjbig` on jbigkit: the lines of each plane arrive as run lists and are
// drawn into whole-plane bitmaps (the converter the run-list filters use);
// the image is encoded when it ends and its bytes are handed out in pieces.
#include "qorb/rtjbig.h"

// jbig.h declares C functions without an extern "C" block of its own.
extern "C" {
#include <jbig.h>
}

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "runlist/runconv.h"
#include "win32/module.h"

struct VyxJbigEncoder {
  VyxJbigHeader header{};
  bool started = false;
  bool ended = false;
  size_t lineBytes = 0;
  std::vector<std::vector<uint8_t>> planes;  // (XD + 7) / 8 bytes a line
  std::vector<size_t> lines;                 // lines received per plane
  std::vector<uint8_t> output;
  size_t fetched = 0;
};

namespace {

void collectOutput(unsigned char* start, size_t len, void* file) {
  auto* out = static_cast<std::vector<uint8_t>*>(file);
  out->insert(out->end(), start, start + len);
}

// Writes the run list of one plane of a gray line mapped through `map`: x0,
// the positions where the plane's bit changes, W, -1.
void splitPlane(const uint8_t* line, const uint8_t* map, int32_t width, int bit, int32_t* out) {
  size_t k = 0;
  out[k++] = 0;
  int current = 0;
  for (int32_t x = 0; x < width; ++x) {
    const int v = (map[line[x]] >> bit) & 1;
    if (v != current) {
      out[k++] = x;
      current = v;
    }
  }
  out[k++] = width;
  out[k++] = kRunEnd;
}

}  // namespace

VYX_EXPORT int32_t VyxJbigCreate(VyxJbigEncoder** encoder, VyxJbigHeader** header) {
  if (!encoder || !header) return VYX_JBIG_ERR_PARAM;
  auto* e = new (std::nothrow) VyxJbigEncoder;
  if (!e) return VYX_JBIG_ERR_NOMEMORY;
  *encoder = e;
  *header = &e->header;
  return 0;
}

VYX_EXPORT int32_t VyxJbigStart(VyxJbigEncoder* e) {
  if (!e) return VYX_JBIG_ERR_PARAM;
  const VyxJbigHeader& h = e->header;
  if (h.P < 1 || h.P > VYX_JBIG_MAX_PLANES || h.XD < 1 || h.XD > 0x7FFFFFF8u) return VYX_JBIG_ERR_PARAM;
  try {
    e->lineBytes = (static_cast<size_t>(h.XD) + 7) / 8;
    e->planes.assign(h.P, {});
    e->lines.assign(h.P, 0);
    e->output.clear();
  } catch (const std::bad_alloc&) {
    return VYX_JBIG_ERR_NOMEMORY;
  }
  e->fetched = 0;
  e->started = true;
  e->ended = false;
  return 0;
}

VYX_EXPORT int32_t VyxJbigEncodeLine(VyxJbigEncoder* e, int32_t plane, const void* runs, size_t count) {
  if (!e || !runs) return VYX_JBIG_ERR_PARAM;
  if (!e->started || e->ended) return VYX_JBIG_ERR_STATE;
  if (plane < 0 || plane >= static_cast<int32_t>(e->planes.size())) return VYX_JBIG_ERR_PARAM;
  std::vector<uint8_t>& bitmap = e->planes[static_cast<size_t>(plane)];
  size_t& lines = e->lines[static_cast<size_t>(plane)];
  try {
    bitmap.resize((lines + 1) * e->lineBytes);
  } catch (const std::bad_alloc&) {
    return VYX_JBIG_ERR_NOMEMORY;
  }
  RunsToRaster(static_cast<const uint8_t*>(runs), count, static_cast<int32_t>(e->header.XD), false,
               bitmap.data() + lines * e->lineBytes);
  ++lines;
  return 0;
}

VYX_EXPORT int32_t VyxJbigEnd(VyxJbigEncoder* e) {
  if (!e) return VYX_JBIG_ERR_PARAM;
  if (!e->started || e->ended) return VYX_JBIG_ERR_STATE;
  e->ended = true;
  const size_t height = *std::max_element(e->lines.begin(), e->lines.end());
  if (height == 0) return 0;  // no line: nothing to write
  try {
    std::vector<unsigned char*> planes;
    for (std::vector<uint8_t>& p : e->planes) {
      p.resize(height * e->lineBytes);  // a plane short of lines is white below
      planes.push_back(p.data());
    }
    const VyxJbigHeader& h = e->header;
    jbg_enc_state s;
    jbg_enc_init(&s, h.XD, height, h.P, planes.data(), collectOutput, &e->output);
    const int options = h.options & ~(JBG_DPPRIV | JBG_DPLAST);
    jbg_enc_options(&s, h.order & (JBG_HITOLO | JBG_SEQ | JBG_ILEAVE | JBG_SMID), options, h.L0 ? h.L0 : 1,
                    h.MX, h.MY);
    jbg_enc_out(&s);
    jbg_enc_free(&s);
  } catch (const std::bad_alloc&) {
    return VYX_JBIG_ERR_NOMEMORY;
  }
  // The bitmaps are no longer needed once the image is encoded.
  std::vector<std::vector<uint8_t>>().swap(e->planes);
  return 0;
}

VYX_EXPORT int32_t VyxJbigFetch(VyxJbigEncoder* e, const uint8_t** data, int32_t* count) {
  if (!e || !data || !count) return VYX_JBIG_ERR_PARAM;
  const size_t n = std::min(VYX_JBIG_PIECE, e->output.size() - e->fetched);
  *data = e->output.data() + e->fetched;
  *count = static_cast<int32_t>(n);
  e->fetched += n;
  return 0;
}

VYX_EXPORT int32_t VyxJbigRelease(VyxJbigEncoder* e) {
  delete e;
  return 0;
}

VYX_EXPORT int32_t VyxJbigSplitGray(const uint8_t* line, const uint8_t* map, int32_t width, int32_t planes,
                                    int32_t* const* buffers) {
  if (!line || !map || !buffers || width < 0 || planes < 1 || planes > VYX_JBIG_MAX_PLANES) return VYX_JBIG_ERR_PARAM;
  for (int32_t p = 0; p < planes; ++p)
    if (!buffers[p]) return VYX_JBIG_ERR_PARAM;
  for (int32_t p = 0; p < planes; ++p) splitPlane(line, map, width, 7 - p, buffers[p]);
  return 0;
}

VYX_ORDINAL_TABLE({2, "VyxJbigCreate"}, {3, "VyxJbigStart"}, {4, "VyxJbigEnd"}, {5, "VyxJbigRelease"},
                  {6, "VyxJbigEncodeLine"}, {7, "VyxJbigFetch"}, {17, "VyxJbigSplitGray"});
