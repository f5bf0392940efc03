// PNG documents: a created file starts in write mode, an opened one is
// checked for the signature.
#include <cstring>

#include "png.h"

namespace fmtpng {

using vyxfmt::VyxException;

// Handles counted memory blocks and the start of a PNG document: a created one begins in write
// mode with no pages, an opened one must pass checkSignature before its page reads any chunk.
void CountedBuffer::allocate(size_t bytes) {
  release();
  // Zero bytes still ask for one, so a null answer always means failure.
  data = static_cast<uint8_t*>(vyxfmt::AllocCounted(bytes ? bytes : 1, 1));
  if (!data) throw VyxException(VYX_ERR_NOMEMORY);
  size = bytes;
}

void CountedBuffer::release() {
  if (data) vyxfmt::FreeCounted(data);
  data = nullptr;
  size = 0;
}

bool PngDoc::mayCreate(int32_t, const vyxfmt::OpenTags& t) {
  if (!(t.flags & VYX_DOC_CREATE)) return false;
  if (t.openMode != kOpenMode) throw VyxException(VYX_ERR_BADFORMAT);
  return true;
}

int32_t PngDoc::created() {
  writeMode = true;
  pagesWritten = 0;
  return 0;
}

void PngDoc::checkSignature() {
  seekTo(0);
  uint8_t signature[8];
  if (readUpTo(signature, 8) < 8) throw VyxException(VYX_ERR_EOF);
  if (std::memcmp(signature, kSignature, 8) != 0) throw VyxException(VYX_ERR_BADFORMAT);
  // The page uses this size to refuse impossible dimensions and to bound its walk to IEND.
  size = static_cast<uint32_t>(seek(0, 2));
  seekTo(8);
}

int32_t PngDoc::readStructure() {
  writeMode = false;
  pagesWritten = 0;
  checkSignature();
  return 0;
}

VyxIFPage* PngDoc::newPage() { return new PngPage; }

}  // namespace fmtpng
