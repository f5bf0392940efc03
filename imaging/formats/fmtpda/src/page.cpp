// The PDA page: its tags from the header line, its data blocks joined on
// reading, the blocks written, and the header line rewritten at the close
// when the page tags describe the page otherwise.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pda.h"
#include "qorb/tagnames.h"
#include "vyxfmt/tags.h"

namespace fmtpda {

using vyxfmt::VyxException;

namespace {

int32_t compressionOf(int32_t type) { return type == 1 ? 3 : type == 2 ? 4 : 1; }
int32_t typeOf(int64_t compression) {
  return compression == 1 ? 0 : compression == 3 ? 1 : compression == 4 ? 2 : 3;
}

// A resolution tag's value: numerator / denominator when the denominator is
// above 1, else the numerator; `fallback` without the tag.
uint32_t pdaResolution(VyxtTagSet* set, int32_t tag, uint32_t fallback) {
  uint32_t n = 0, den = 0;
  if (!vyxfmt::TagRational(set, tag, &n, &den)) return fallback;
  return den > 1 ? n / den : n;
}

uint32_t pdaNumber(VyxtTagSet* set, int32_t tag, uint32_t fallback) {
  const int64_t v = vyxfmt::TagNumber(set, tag, fallback);
  return v < 0 ? 0 : v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

}  // namespace

void PdaPage::makeReadTags(const PdaEntry& e) {
  vyxfmt::PutValue(tags, TAG_BITSPERSAMPLE, VYXT_SHORT, 1);
  vyxfmt::PutValue(tags, TAG_SAMPLESPERPIXEL, VYXT_SHORT, 1);
  vyxfmt::PutValue(tags, TAG_XPOSITION, VYXT_LONG, e.x);
  vyxfmt::PutValue(tags, TAG_YPOSITION, VYXT_LONG, e.y);
  vyxfmt::PutValue(tags, TAG_IMAGEWIDTH, VYXT_LONG, e.width);
  vyxfmt::PutValue(tags, TAG_IMAGELENGTH, VYXT_LONG, e.height);
  vyxfmt::PutValue(tags, TAG_COMPRESSION, VYXT_SHORT, static_cast<uint32_t>(compressionOf(e.type)));
  vyxfmt::PutRational(tags, TAG_XRESOLUTION, e.xres, 1);
  vyxfmt::PutRational(tags, TAG_YRESOLUTION, e.yres, 1);
  const int32_t fill = e.bitOrder == 1 ? 2 : e.bitOrder == 0 ? 1 : e.bitOrder;
  vyxfmt::PutValue(tags, TAG_FILLORDER, VYXT_SHORT, static_cast<uint32_t>(fill));
  vyxfmt::ClearChanged(tags);
}

// The tags of a page to write hold the values of the header line written at
// the open, so that a caller (and the packaging filter, which fills only
// the tags a page has) sets what describes its page.
void PdaPage::makeWriteTags() {
  const PdaEntry e;
  makeReadTags(e);
  vyxfmt::PutValue(tags, TAG_PHOTOMETRICINTERPRETATION, VYXT_SHORT, 0);
}

int32_t PdaPage::open(int32_t index, int32_t openMode) {
  PdaDoc* b = d();
  if (index > 1) throw VyxException(VYX_ERR_PAGERANGE);
  if ((openMode & 7) == 0) {
    if (b->createdHere && !b->pageWritten) throw VyxException(VYX_ERR_NOPAGE);
    b->readEntry();
    makeReadTags(b->entry);
    pos = b->dataStart;
    return 0;
  }
  b->entry = PdaEntry{};
  b->linePos = 0;
  line = HeaderLine(b->entry);
  b->forget();
  b->writeAt(0, line.data(), line.size());
  b->dataStart = kLineBytes;
  pos = b->dataStart;
  makeWriteTags();
  return 0;
}

int32_t PdaPage::read(void* out, int32_t size) {
  PdaDoc* b = d();
  if (mode & 7) throw VyxException(VYX_ERR_PARAM);
  size = std::min(size, kMaxCount);
  if (size == 0) return 0;
  auto* to = static_cast<uint8_t*>(out);
  int32_t done = 0;
  // The end of the file inside a block, or where a block should start, is a
  // short read: the bytes read before it are handed out first.
  auto available = [&](uint32_t at, uint32_t count) {
    uint8_t c = 0;
    if (b->byteAt(at + count - 1, &c)) return true;
    if (done == 0) throw VyxException(VYX_ERR_EOF);
    return false;
  };
  while (done < size && !ended) {
    if (blockLeft == 0) {
      if (!available(pos, 1)) break;
      const uint8_t c = b->needByte(pos);
      if (c == kEndOfData) {
        ended = true;
        break;
      }
      if (!available(pos, 4)) break;
      uint8_t length[4] = {c, b->needByte(pos + 1), b->needByte(pos + 2), b->needByte(pos + 3)};
      pos += 4;
      // A length that is not four digits makes an empty block.
      if (std::all_of(length, length + 4, [](uint8_t k) { return k >= '0' && k <= '9'; }))
        blockLeft = static_cast<uint32_t>((length[0] - '0') * 1000 + (length[1] - '0') * 100 + (length[2] - '0') * 10 +
                                          (length[3] - '0'));
      continue;
    }
    // The block's bytes from the window over the file.
    if (!available(pos, 1)) break;
    b->needByte(pos);
    const uint32_t n = std::min({blockLeft, static_cast<uint32_t>(size - done), b->windowStart + b->windowFill - pos});
    std::memcpy(to + done, b->window.data() + (pos - b->windowStart), n);
    done += static_cast<int32_t>(n);
    pos += n;
    blockLeft -= n;
  }
  if (done == 0 && ended) throw VyxException(VYX_ERR_ENDZONE);
  return done;
}

int32_t PdaPage::write(const void* data, int32_t size) {
  PdaDoc* b = d();
  if (size > kMaxCount) throw VyxException(VYX_ERR_PARAM);
  const auto* from = static_cast<const uint8_t*>(data);
  std::vector<uint8_t> blocks;
  for (int32_t done = 0; done < size;) {
    const int32_t n = std::min(size - done, kBlockBytes);
    char length[5];
    std::snprintf(length, sizeof length, "%04d", n);
    blocks.insert(blocks.end(), length, length + 4);
    blocks.insert(blocks.end(), from + done, from + done + n);
    done += n;
  }
  if (uint64_t{pos} + blocks.size() + 2 > 0x7FFFFFFFu) throw VyxException(VYX_ERR_NOWRITE);
  b->forget();
  if (!blocks.empty()) b->writeAt(pos, blocks.data(), blocks.size());
  pos += static_cast<uint32_t>(blocks.size());
  return size;
}

// Reading starts again at the first block; writing goes on from the data start.
int32_t PdaPage::reset() {
  pos = d()->dataStart;
  blockLeft = 0;
  ended = false;
  return 0;
}

// The end of the data, then the header line again when the tags give other
// values than the line written at the open.
int32_t PdaPage::finish() {
  if (!(mode & 7)) return 0;
  PdaDoc* b = d();
  const uint8_t end[2] = {kEndOfData, kFormFeed};
  b->forget();
  b->writeAt(pos, end, 2);
  PdaEntry& e = b->entry;
  e.x = pdaNumber(tags, TAG_XPOSITION, e.x);
  e.y = pdaNumber(tags, TAG_YPOSITION, e.y);
  e.width = pdaNumber(tags, TAG_IMAGEWIDTH, e.width);
  e.height = pdaNumber(tags, TAG_IMAGELENGTH, e.height);
  const uint32_t fill = pdaNumber(tags, TAG_FILLORDER, e.bitOrder == 0 ? 1 : 2);
  e.bitOrder = fill == 1 ? 0 : 1;
  e.xres = pdaResolution(tags, TAG_XRESOLUTION, e.xres);
  e.yres = pdaResolution(tags, TAG_YRESOLUTION, e.yres);
  e.type = typeOf(vyxfmt::TagNumber(tags, TAG_COMPRESSION, compressionOf(e.type)));
  const std::string now = HeaderLine(e);
  if (now != line) b->writeAt(b->linePos, now.data(), now.size());
  b->pageWritten = true;
  return 0;
}

}  // namespace fmtpda
