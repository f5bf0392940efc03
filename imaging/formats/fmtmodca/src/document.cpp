// MO:DCA documents: structured fields read and checked, and written in
// pieces; the begin-document search, the code page of the text, the scan
// for the pages and the end-document field; a new document's first field.
#include <algorithm>
#include <cstring>

#include "modca.h"
#include "vyxfmt/tags.h"
#include "win32/profile.h"

namespace fmtmodca {

using vyxfmt::VyxException;

namespace {

bool knownCategory(uint8_t c) {
  static const uint8_t kCategories[] = {0x5F, 0x6B, 0x77, 0x7B, 0x88, 0x8A, 0x90, 0x9B, 0xA7, 0xA8, 0xAD, 0xAF, 0xBB,
                                        0xC3, 0xC4, 0xC6, 0xC7, 0xC9, 0xCC, 0xCD, 0xD8, 0xDF, 0xEA, 0xEB, 0xEE, 0xFB};
  return std::find(std::begin(kCategories), std::end(kCategories), c) != std::end(kCategories);
}

bool knownType(uint8_t t) {
  static const uint8_t kTypes[] = {0xA0, 0xA2, 0xA6, 0xA7, 0xA8, 0xA9, 0xAB, 0xAC, 0xAF, 0xB0, 0xB1, 0xB2, 0xEE};
  return std::find(std::begin(kTypes), std::end(kTypes), t) != std::end(kTypes);
}

// The begin-document field this library writes: the name of eight EBCDIC
// blanks, the character set 980 with code page 850, the triplet 0x18 and
// the name triplet with 48 zero bytes.
std::vector<uint8_t> beginDocumentData() {
  std::vector<uint8_t> d = {0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x00, 0x00,
                            0x06, 0x01, 0x03, 0xD4, 0x03, 0x52, 0x05, 0x18, 0x01, 0x0C, 0x00,
                            0x34, 0x02, 0x01, 0x00};
  d.resize(d.size() + 48, 0);
  return d;
}

}  // namespace

int32_t ResolutionOf(uint8_t base, uint32_t units) {
  if (base == 0) return static_cast<int32_t>(units / 10);
  return static_cast<int32_t>(units * 254 / 1000);
}

bool FieldReader::next(uint32_t at, Field& f) {
  if (doc_->position != at) doc_->seekTo(at);
  uint8_t intro[8];
  const int32_t got = doc_->readUpTo(intro, 8);
  if (got == 0) return false;
  if (got < 8) throw VyxException(ERR_SHORT);
  f = Field{};
  f.start = at;
  f.length = be16(intro);
  f.category = intro[4];
  f.type = intro[3];
  f.flags = intro[5];
  if (intro[2] != 0xD3 || !knownCategory(f.category) || !knownType(f.type) || f.length < 8)
    throw VyxException(VYX_ERR_BADFORMAT);
  if (uint64_t{at} + f.length > doc_->size) throw VyxException(ERR_SHORT);
  return true;
}

void FieldReader::readData(Field& f) {
  const uint32_t bytes = f.length - 8;
  if (bytes > kWorkBytes) throw VyxException(ERR_SHORT);
  if (work_.size() < kWorkBytes) work_.resize(kWorkBytes);
  if (doc_->position != f.start + 8) doc_->seekTo(f.start + 8);
  if (doc_->readUpTo(work_.data(), static_cast<int32_t>(bytes)) != static_cast<int32_t>(bytes))
    throw VyxException(ERR_SHORT);
  uint32_t from = 0, to = bytes;
  if (f.flags & 0x80) {  // an extension: its first byte is its length, itself included
    if (bytes == 0 || work_[0] == 0 || work_[0] > bytes) throw VyxException(VYX_ERR_BADFORMAT);
    from = work_[0];
  }
  if (f.flags & 0x08) {  // padding: the last byte counts it, or 0 and a 16-bit count before it
    if (to == from) throw VyxException(VYX_ERR_BADFORMAT);
    uint32_t pad = work_[to - 1];
    if (pad == 0) {
      if (to - from < 3) throw VyxException(VYX_ERR_BADFORMAT);
      pad = be16(&work_[to - 3]);
    }
    if (pad == 0 || pad > to - from) throw VyxException(VYX_ERR_BADFORMAT);
    to -= pad;
  }
  f.dataAt = from;
  f.dataBytes = to - from;
}

// The document's annotation environment is made with it; without the
// annotation library, or when the environment cannot be made, pages read
// without annotations.
ModcaDoc::ModcaDoc() {
  const SharedLibraries shared = AcquireLibraries();
  codec = shared.codec;
  if (shared.hasNotes) {
    notes = shared.notes;
    if (notes.EnvNew(&notesEnv) < 0) notesEnv = nullptr;
  }
  overlayText = static_cast<int32_t>(GetPrivateProfileIntA("VYXMODCA", "OverlayText", 1, "VYXTOOLS.INI"));
}

ModcaDoc::~ModcaDoc() {
  if (notesEnv) notes.EnvFree(notesEnv);
  ReleaseLibraries();
}

int32_t ModcaDoc::addTags(VyxtTagSet* set) {
  vyxfmt::PutValues(set, TAG_MODCAPAGES, VYXT_LONG, {0xFFFFFFFFu});
  return 0;
}

void ModcaDoc::publishDirectory() {
  if (directory.empty())
    vyxfmt::PutValues(tags, TAG_MODCAPAGES, VYXT_LONG, {0xFFFFFFFFu});
  else
    vyxfmt::PutValues(tags, TAG_MODCAPAGES, VYXT_LONG, directory);
}

bool ModcaDoc::mayCreate(int32_t, const vyxfmt::OpenTags& t) {
  if (!(t.flags & VYX_DOC_CREATE)) return false;
  if (t.openMode != kOpenMode) throw VyxException(VYX_ERR_BADFORMAT);
  return true;
}

void ModcaDoc::writeBytes(const uint8_t* data, size_t bytes) {
  if (uint64_t{position} + bytes > 0xFFFFFFFFu) throw VyxException(ERR_TOOLARGE);
  for (size_t done = 0; done < bytes;) {
    const size_t n = std::min<size_t>(bytes - done, kWritePiece);
    write(data + done, static_cast<int32_t>(n));
    done += n;
  }
  highest = std::max(highest, position);
}

std::vector<uint8_t> FieldBytes(uint8_t category, uint8_t type, const std::vector<uint8_t>& data) {
  // The field's introducer (its length, 0xD3, its type and category, flags
  // and sequence number 0) and its data, in one allocation of its size.
  const size_t length = 8 + data.size();
  std::vector<uint8_t> f(length);
  f[0] = static_cast<uint8_t>(length >> 8);
  f[1] = static_cast<uint8_t>(length);
  f[2] = 0xD3;
  f[3] = type;
  f[4] = category;
  std::copy(data.begin(), data.end(), f.begin() + 8);
  return f;
}

void ModcaDoc::writeField(uint8_t category, uint8_t type, const std::vector<uint8_t>& data) {
  const std::vector<uint8_t> f = FieldBytes(category, type, data);
  writeBytes(f.data(), f.size());
}

int32_t ModcaDoc::created() {
  createdHere = true;
  written = false;
  codePage850 = true;
  directory.clear();
  endDocument = -1;
  highest = 0;
  publishDirectory();
  try {
    seekTo(0);
    writeField(CAT_DOCUMENT, TYPE_BEGIN, beginDocumentData());
  } catch (const VyxException&) {
    return VYX_ERR_OPEN;
  }
  return 0;
}

int32_t ModcaDoc::readStructure() {
  createdHere = false;
  written = false;
  codePage850 = false;
  directory.clear();
  endDocument = -1;
  size = static_cast<uint32_t>(seek(0, 2));
  highest = size;
  if (size < 16) return VYX_ERR_BADFORMAT;
  FieldReader r(this);
  Field f;
  uint32_t at = 0;
  // The begin-document field, past whatever stands before it.
  for (;;) {
    if (!r.next(at, f)) return VYX_ERR_BADFORMAT;
    at = f.start + f.length;
    if (f.category == CAT_DOCUMENT && f.type == TYPE_BEGIN) break;
  }
  r.readData(f);
  // Its triplets follow the name (8 bytes) and two more bytes.
  const uint8_t* d = r.data(f);
  for (uint32_t t = 10; t + 2 <= f.dataBytes;) {
    const uint32_t len = d[t];
    if (len < 2 || t + len > f.dataBytes) break;
    if (d[t + 1] == 0x01 && len >= 6) codePage850 = d[t + 4] == 0x03 && d[t + 5] == 0x52;
    t += len;
  }
  // The pages and the end-document field.
  while (r.next(at, f)) {
    if (f.category == CAT_PAGE && f.type == TYPE_BEGIN) directory.push_back(f.start);
    if (f.category == CAT_DOCUMENT && f.type == TYPE_END) endDocument = f.start;
    at = f.start + f.length;
  }
  publishDirectory();
  seek(0, 2);
  return 0;
}

int32_t ModcaDoc::pageCheck(int32_t page, int32_t* complete) {
  const int32_t n = pageCount();
  if (complete && page >= n) *complete = 1;
  return std::min(page, n);
}

// The end-document field when the file has none that is valid after pages
// were written (a document only read stays as it is); a document made here
// that got no page is deleted once closed.
int32_t ModcaDoc::finish() {
  if (createdHere && directory.empty()) return 0;
  if (written && endDocument < 0) {
    seekTo(highest);
    endDocument = highest;
    writeField(CAT_DOCUMENT, TYPE_END, {});
  }
  return 0;
}

int32_t ModcaDoc::closed() {
  if (createdHere && directory.empty()) {
    createdHere = false;
    return vyxfmt::IOUnlink(io, opened.name) < 0 ? VYX_ERR_DELETE : 0;
  }
  return 0;
}

VyxIFPage* ModcaDoc::newPage() { return new ModcaPage(this); }

}  // namespace fmtmodca
