// The MO:DCA library: documents of structured fields whose pages carry IOCA
// raster images. A document is read as a directory of its begin-page
// fields; a page's first image is handed out as stored (uncompressed, fax
// Group 3 and 4, the MMR variant as 50008, JPEG), or decoded through the
// JPEG decoder "JPGEND32.DLL" when it is there; a page without an image is
// a blank bilevel page. Pages are written as one fixed sequence of fields.
//
// Every structured field is checked before its bytes are used: the
// introducer's class, category, type and length, the extension and the pad
// count against the field's data, and each self-defining field of the image
// data against the field that holds it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qorb/jpgend32.h"
#include "qorb/rtnotes.h"
#include "vyxfmt/plugin.h"
#include "win32/ui/gdi.h"

namespace fmtmodca {

inline constexpr int32_t kOpenMode = 0xE0000;
inline constexpr int32_t TAG_MODCAPAGES = 2306;  // the page directory: the begin-page field of each page
inline constexpr int32_t TAG_MODCABYTEORDER = 2308;
inline constexpr int32_t kMmr = 50008;

inline constexpr int32_t ERR_SHORT = -4454;       // a short read, or a field longer than the work buffer
inline constexpr int32_t ERR_UNREADABLE = -4457;  // band images, a page that cannot be read
inline constexpr int32_t ERR_ENDPAGE = -4521;     // the page ended where more was expected
inline constexpr int32_t ERR_JPEGLINE = -4610;    // JPEG lines too long for the decoder's buffer
inline constexpr int32_t ERR_TOOLARGE = -15003;   // "The file would exceed 4 GB."
inline constexpr int32_t ERR_WIDTH = -15004;      // "The image is too wide for MO:DCA."
inline constexpr int32_t ERR_HEIGHT = -15005;     // "The image is too high for MO:DCA."

inline constexpr uint32_t kWorkBytes = 32768;   // the largest field data read
inline constexpr uint32_t kWritePiece = 32767;  // the largest piece handed to the I/O table
inline constexpr uint32_t kImagePiece = 4096;   // the largest image data of one field written

// Categories and types of the fields used here.
inline constexpr uint8_t CAT_DOCUMENT = 0xA8, CAT_PAGE = 0xAF, CAT_ACTIVE_ENV = 0xC9, CAT_OBJECT_ENV = 0xC7;
inline constexpr uint8_t CAT_IMAGE = 0xFB, CAT_OBJECT_AREA = 0x6B, CAT_OVERLAY = 0xDF;
inline constexpr uint8_t CAT_TEXT = 0x9B, CAT_GRAPHICS = 0xBB, CAT_FONT = 0x8A, CAT_PAGE_OVERLAY = 0xD8;
inline constexpr uint8_t TYPE_DESCRIPTOR = 0xA6, TYPE_BEGIN = 0xA8, TYPE_END = 0xA9, TYPE_POSITION = 0xAC;
inline constexpr uint8_t TYPE_DATA = 0xEE, TYPE_MAP = 0xAB, TYPE_INCLUDE = 0xAF;

inline constexpr int32_t TAG_ANNOTATIONS = 34820;  // the page's annotations: the bytes of its exported list

// A structured field as read: where it starts, its introducer, and where its
// data lies in the buffer it was read into (extension and padding left out).
struct Field {
  uint32_t start = 0;
  uint32_t length = 0;  // the whole field, introducer included
  uint8_t category = 0, type = 0, flags = 0;
  uint32_t dataAt = 0, dataBytes = 0;  // in the buffer, after readData
};

// The field reader of a document or a page: introducers from the current
// file position, data into a work buffer of its own.
class FieldReader {
 public:
  explicit FieldReader(VyxIFDoc* doc) : doc_(doc) {}
  // The introducer at `at`; false at the very end of the file. A short read
  // is ERR_SHORT, an invalid introducer VYX_ERR_BADFORMAT, a field running
  // past the end of the file ERR_SHORT.
  bool next(uint32_t at, Field& f);
  // The field's data into the buffer (f.dataAt, f.dataBytes set).
  void readData(Field& f);
  const uint8_t* data(const Field& f) const { return work_.data() + f.dataAt; }

 private:
  VyxIFDoc* doc_;
  std::vector<uint8_t> work_;
};

// The process-wide JPEG decoder, loaded with the first document and freed
// with the last (under one lock); null entries while it is not loaded.
using JpegCodec = JpgEntries;

// The annotation library's entries (all of them, or none).
using NotesEntries = VyxNoteEntries;

struct SharedLibraries {
  JpegCodec codec;
  NotesEntries notes;
  bool hasNotes = false;
};
// Counts a document in: the first loads the decoder and the annotation
// library. Returns their entries (null entries for a missing one).
SharedLibraries AcquireLibraries();
void ReleaseLibraries();

// Text of a page as UTF-8: code page 850, or EBCDIC (code page 500 to
// ISO 8859-1, 0x00-0x3F kept, 0x41 a plain space, 0xFF a zero). The text
// ends at its first zero.
std::string ModcaText(const uint8_t* bytes, size_t count, bool codePage850);

struct ModcaPage;

// The annotations of one page: coded-font maps, presentation text, graphics
// and overlays read into annotation lists (a stack of at most 10, the first
// list opened on the page at the bottom), then scaled to the image, merged
// into the first list and stored in tag 34820. Every length inside text,
// graphics and triplets is checked against its field.
class PageNotes {
 public:
  explicit PageNotes(ModcaPage* page) : page_(page) {}
  ~PageNotes() { clear(); }
  bool active() const;
  // Starts a pass over the page's fields; the page pass collects text and
  // graphics outside overlays into a page list.
  void startPass(bool pagePass);
  // One field of the page (its introducer read; its data is read here when
  // it is needed).
  void field(Field& f);
  // The first pass of a blank page left nothing: the page is read again.
  bool wantsPagePass() const { return !collectedText_ && !metOverlay_; }
  // Scaling, merging and storing tag 34820 (when any list was made).
  void finish();
  void clear();

 private:
  struct Entry {
    uint8_t name[8] = {};
    int32_t unit = 1440;
    VyxNoteList* list = nullptr;
  };
  ModcaPage* page_;
  std::vector<Entry> stack_;
  std::vector<size_t> open_;  // the entries of the overlays open now, innermost last
  int32_t ignored_ = 0;       // begin-overlay fields past the tenth still open
  bool pagePass_ = false;
  bool collectedText_ = false, metOverlay_ = false;
  bool skipToText_ = false;  // a control sequence was cut off at its field's end
  bool codePage850_ = false;
  int32_t inlinePos_ = 0, baseline_ = 0;
  bool chained_ = false;
  LOGFONTA font_{};

  const NotesEntries& n() const;
  bool collecting() const { return pagePass_ || !open_.empty(); }
  VyxNoteList* current() const;
  void must(int32_t result) const;
  void fontMap(const uint8_t* p, uint32_t bytes);
  void triplets(const uint8_t* p, uint32_t bytes);
  void text(const uint8_t* p, uint32_t bytes);
  void addText(const uint8_t* p, uint32_t bytes);
  void lineBreak();
  void graphics(const uint8_t* p, uint32_t bytes);
  void line(const uint8_t* p, uint32_t bytes);
  void beginOverlay(const uint8_t* p, uint32_t bytes);
  void endOverlay();
  void include(const uint8_t* p, uint32_t bytes);
  void scale(VyxNoteList* list, int32_t unit);
  void merge();
  void store();
};

struct ModcaDoc : VyxIFDoc {
  ModcaDoc();
  ~ModcaDoc() override;

  JpegCodec codec;
  NotesEntries notes;
  VyxNoteEnv* notesEnv = nullptr;  // null: no annotations are read
  int32_t overlayText = 1;   // "OverlayText" of section "VYXMODCA"
  bool codePage850 = false;  // else EBCDIC
  bool createdHere = false;
  bool written = false;        // a page was written since the open
  uint32_t highest = 0;        // the highest position written, or the end of an opened file
  int64_t endDocument = -1;    // the position of a valid end-document field
  std::vector<uint32_t> directory;

  int32_t addTags(VyxtTagSet* set) override;
  bool mayCreate(int32_t failed, const vyxfmt::OpenTags& tags) override;
  int32_t created() override;
  int32_t readStructure() override;
  int32_t finish() override;
  int32_t closed() override;
  int32_t pageCount() override { return static_cast<int32_t>(directory.size()); }
  int32_t pageCheck(int32_t page, int32_t* complete) override;
  int32_t pageMove(int32_t, int32_t, int32_t) override { return VYX_ERR_NOFUNCTION; }
  int32_t pageDelete(int32_t, int32_t) override { return VYX_ERR_NOFUNCTION; }
  VyxIFPage* newPage() override;

  // Writes a structured field at the current position: introducer and data.
  void writeField(uint8_t category, uint8_t type, const std::vector<uint8_t>& data);
  // Writes bytes at the current position in pieces the I/O table takes.
  void writeBytes(const uint8_t* data, size_t bytes);
  // The directory into tag 2306 (-1 alone while it is empty).
  void publishDirectory();
};

// What the first image of a page says about itself.
struct ImageInfo {
  bool found = false;       // image data was met
  int32_t width = -1, height = -1, xres = -1, yres = -1;
  int32_t compression = 4;  // as the page tags give it
  int32_t fillOrder = 1;
  int32_t bits = 1, samples = 1, photometric = 0;
  int32_t ideFormat = 0;    // of the IDE structure, for the JPEG decoder
  bool jpeg = false;        // decoded through the codec
};

struct ModcaPage : VyxIFPage {
  ModcaDoc* d() { return static_cast<ModcaDoc*>(doc); }
  explicit ModcaPage(VyxIFDoc* owner) : reader(owner), notes(this) {}
  ~ModcaPage() override;

  int32_t open(int32_t index, int32_t mode) override;
  int32_t read(void* buffer, int32_t size) override;
  int32_t write(const void* buffer, int32_t size) override;
  int32_t reset() override;
  int32_t finish() override;
  int32_t getData(VyxtItem* item, int32_t first, int32_t type, int32_t count, void* buffer) override;

  // Reading.
  FieldReader reader;
  PageNotes notes;
  uint32_t pageStart = 0;
  ImageInfo image;
  bool blank = false;
  uint64_t blankLeft = 0;   // zero bytes still to hand out
  uint32_t dataField = 0;   // the field that holds the image's first data
  uint32_t dataOffset = 0;  // the first data's self-defining field in that field's data
  Field field;              // the image data field being read
  uint32_t cursor = 0;      // the next self-defining field in it
  uint32_t segmentLeft = 0;  // bytes of the current image data still to hand out
  uint32_t segmentAt = 0;
  bool imageEnded = false;
  // The JPEG decoder's state.
  JpgDecoder* jpeg = nullptr;
  std::vector<uint8_t> lines;
  uint32_t lineBytes = 0;
  uint32_t linesFill = 0, linesAt = 0;
  bool jpegDone = false;

  void scanPage();
  void notesPass();
  void setReadTags();
  void rewindImage();
  // The next piece of the image's stored data; false at the end of the image.
  bool nextData(const uint8_t** data, uint32_t* bytes);
  int32_t readStored(uint8_t* out, int32_t size);
  int32_t readDecoded(uint8_t* out, int32_t size);
  void startJpeg();
  void endJpeg();
  int32_t jpegFailure(int32_t status);

  // Writing.
  void openWrite(int32_t index);
  uint32_t writePos = 0;
  bool headerWritten = false;
  void writeHeader();
  void writeAtPage(const std::vector<uint8_t>& bytes);
};

// Big-endian numbers.
inline uint32_t be16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
inline uint32_t be24(const uint8_t* p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }
inline void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
inline void put24(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 16));
  put16(out, v);
}

// A structured field's bytes: introducer (length 8 + data, class 0xD3,
// flags and reserved bytes 0) and data.
std::vector<uint8_t> FieldBytes(uint8_t category, uint8_t type, const std::vector<uint8_t>& data);

// A resolution read from a unit base and its units: ten inches give units /
// 10, ten centimetres units x 0.254, cut to a whole number.
int32_t ResolutionOf(uint8_t base, uint32_t units);

}  // namespace fmtmodca
