// A small format library built on the skeleton, for the tests: a file holds
// one page, "TRW1", the page's byte count (0xFFFFFFFF while it has no page)
// and the bytes.
#include <cstring>

#include "vyxfmt/plugin.h"

namespace {

// Serves a one-page format to the skeleton: an eight-byte header ending in the page length, then
// the page's bytes. The document writes or parses the header, and the page moves its data through
// the document's seek, read and write. While a page is being written its length is kept in the
// page, and finish puts it into the header. ThisFormat joins the descriptors, the kind callback
// and the document tags for the exports.
constexpr uint32_t kNoPage = 0xFFFFFFFFu;
constexpr int32_t kOpenMode = 0x330000;

struct TestDoc : VyxIFDoc {
  uint32_t length = kNoPage;

  void writeHeader() {
    // Rewrites the header in place and leaves the position at 8, where the page data begins.
    seek(0, 0);
    write("TRW1", 4);
    write(&length, 4);
  }
  int32_t created() override {
    length = kNoPage;
    writeHeader();
    return 0;
  }
  int32_t readStructure() override {
    seek(0, 0);
    char header[8];
    if (read(header, 8) < 8) return VYX_ERR_EOF;
    if (std::memcmp(header, "TRW1", 4) != 0) return VYX_ERR_BADFORMAT;
    std::memcpy(&length, header + 4, 4);
    return 0;
  }
  int32_t pageCount() override { return length == kNoPage ? 0 : 1; }
  VyxIFPage* newPage() override;
};

struct TestPage : VyxIFPage {
  uint32_t done = 0;
  uint32_t written = 0;
  TestDoc* d() { return static_cast<TestDoc*>(doc); }

  int32_t open(int32_t index, int32_t openMode) override {
    VyxtItem* count = VyxtItemCreate(279, VYXT_LONG, 3);
    if (!count) return VYX_ERR_NOMEMORY;
    VyxtSetAdd(tags, count);
    // The low three bits of the mode are 0 for reading. A file just created has no page yet, so
    // page 1 can be written but not read.
    if ((openMode & 7) == 0) {
      if (index != 1 || d()->length == kNoPage) return VYX_ERR_PAGERANGE;
      return VyxtItemSetLong(count, static_cast<int32_t>(d()->length));
    }
    if (index != 1) return VYX_ERR_PAGERANGE;
    // write does not seek, so the position must already be behind the header.
    doc->seek(8, 0);
    return VyxtItemSetLong(count, 0);
  }
  int32_t read(void* buffer, int32_t size) override {
    // With a length of 10 and 8 bytes done, a read of 4096 gets 2 bytes from offset 16, and the
    // next one answers VYX_ERR_ENDZONE.
    const uint32_t left = d()->length - done;
    if (left == 0) return VYX_ERR_ENDZONE;
    doc->seek(static_cast<int32_t>(8 + done), 0);
    const int32_t n = doc->read(buffer, static_cast<int32_t>(std::min<uint32_t>(left, static_cast<uint32_t>(size))));
    done += static_cast<uint32_t>(n);
    return n;
  }
  int32_t reset() override {
    done = 0;
    return 0;
  }
  int32_t write(const void* buffer, int32_t size) override {
    doc->write(buffer, size);
    written += static_cast<uint32_t>(size);
    return size;
  }
  int32_t finish() override {
    // A page opened for reading must leave the header as it is.
    if ((mode & 7) == 0) return 0;
    d()->length = written;
    d()->writeHeader();
    return 0;
  }
};

VyxIFPage* TestDoc::newPage() { return new TestPage; }

const VyxFormatDescriptor kDescriptors[] = {{
    1, 0xFFFF, 24, "Test Raw (*.TRW)\0*.trw\0", kOpenMode, 1, 1, 2,
    {{1, "Binary", VYX_KIND_BILEVEL, 2, {{"None", 1}, {"Packbits", 32773}}},
     // A name longer than the callers' buffers: the manager cuts it.
     {0, "8 bit Gray", 0x07000000, 1,
      {{"None, kept as the scanner delivered it, line by line and byte by byte, with no coding at all", 1}}}},
}};

int32_t kindCallback(VyxKindSelection* selection, intptr_t, VyxTagList* list) {
  list->count = 3;
  // TIFF tag numbers: 259 is Compression, 258 BitsPerSample and 277 SamplesPerPixel.
  list->pairs[0] = {259, selection->compression};
  list->pairs[1] = {258, selection->kind == 0x07000000 ? 8 : 1};
  list->pairs[2] = {277, 1};
  return 0;
}

const vyxfmt::DocTag kDocTags[] = {{TAG_DOCFILENAME, VYXT_ASCII, 0},
                                   {TAG_DOCOPENMODE, VYXT_LONG, kOpenMode},
                                   {TAG_DOCTYPECODE, VYXT_LONG, 0},
                                   {TAG_DOCLOCATION, VYXT_LONG, 0},
                                   {TAG_DOCFLAGS, VYXT_LONG, 0x10002}};

VyxIFDoc* create() { return new TestDoc; }

}  // namespace

const vyxfmt::FormatInfo& vyxfmt::ThisFormat() {
  // Built on the first call and kept, so the reference stays valid. The 5 has to follow the length
  // of kDocTags.
  static const FormatInfo info{4242, "Test Raw Format (*.TRW)", "Test Raw (*.TRW)", kDescriptors, 1, kindCallback,
                               kDocTags, 5, kOpenMode, create};
  return info;
}

VYXIF_EXPORTS(Test);
