// The MO:DCA library's description: its format entry, image kinds, kind
// callback and document tags; the process-wide JPEG decoder and annotation
// library; and its exports.
#include <mutex>

#include "modca.h"
#include "qorb/tagnames.h"
#include "win32/module.h"

namespace fmtmodca {
namespace {

const VyxCompressionEntry kModcaNone = {"None", 1};
const VyxCompressionEntry kModcaG4 = {"CCITT Group 4", 4};
const VyxCompressionEntry kModcaJpeg = {"JPEG", 6};

const VyxFormatDescriptor kModcaDescriptors[] = {
    {1, 0xFFFF, 28, "MO:DCA Files (*.MDA)\0*.mda\0", kOpenMode, 1, 1, 4,
     {{1, "Binary", 0x00800000, 2, {kModcaG4, kModcaNone}},
      {0, "4 bit Gray", 0x03000000, 1, {kModcaNone}},
      {0, "8 bit Gray", 0x07000000, 2, {kModcaNone, kModcaJpeg}},
      {0, "24 bit Color", 0x07300000, 2, {kModcaNone, kModcaJpeg}}}},
};

// The list: Compression, 1687, 1688, 1685, SamplesPerPixel, BitsPerSample,
// PhotometricInterpretation, then what the chosen kind changes.
int32_t modcaKindCallback(VyxKindSelection* selection, intptr_t, VyxTagList* list) {
  if (!selection || !list) return VYX_ERR_PARAM;
  const VyxTagPair defaults[7] = {{TAG_COMPRESSION, selection->compression}, {1687, 1}, {1688, 1}, {1685, 1},
                                  {TAG_SAMPLESPERPIXEL, 1}, {TAG_BITSPERSAMPLE, 1}, {TAG_PHOTOMETRICINTERPRETATION, 0}};
  list->count = 7;
  for (int i = 0; i < 7; ++i) list->pairs[i] = defaults[i];
  VyxTagPair& samples = list->pairs[4];
  VyxTagPair& bits = list->pairs[5];
  VyxTagPair& photometric = list->pairs[6];
  switch (selection->kind) {
    case 0x03000000:
      bits.value = 4;
      photometric.value = 1;
      break;
    case 0x07000000:
      bits.value = 8;
      photometric.value = 1;
      break;
    case 0x07300000:
      samples.value = 3;
      bits.value = 8;
      photometric.value = selection->compression == 6 ? 120 : 2;
      list->pairs[list->count++] = {TAG_PLANARCONFIGURATION, 1};
      break;
    default:
      break;
  }
  return 0;
}

// The common document tags, the open-mode value and the byte order "MM".
const vyxfmt::DocTag kModcaDocTags[] = {{TAG_DOCFILENAME, VYXT_ASCII, 0},
                                        {TAG_DOCOPENMODE, VYXT_LONG, kOpenMode},
                                        {TAG_DOCTYPECODE, VYXT_LONG, 'V' | 'Y' << 8 | 'X' << 16 | 'V' << 24},
                                        {TAG_DOCLOCATION, VYXT_LONG, 0},
                                        {TAG_DOCFLAGS, VYXT_LONG, 0x10002},
                                        {TAG_MODCABYTEORDER, VYXT_SHORT, 0x4D4D}};

VyxIFDoc* createModca() { return new ModcaDoc; }

// The outside libraries, shared by the documents of the process. Two
// documents made and freed on two threads (a file input chain and a file
// save chain) count, load and free under one lock, so that neither frees a
// library the other still uses.
struct ModcaLibraries {
  std::mutex lock;
  int32_t documents = 0;
  HMODULE jpegModule = nullptr;
  JpegCodec codec;
  HMODULE notesModule = nullptr;
  NotesEntries notes;
};

ModcaLibraries& libraries() {
  static ModcaLibraries shared;
  return shared;
}

HMODULE loadQuietly(const char* name) {
  const UINT before = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  HMODULE m = LoadLibraryA(name);
  SetErrorMode(before);
  return m;
}

// The decoder with every required entry, or none.
void loadCodec(ModcaLibraries& l) {
  l.jpegModule = loadQuietly("JPGEND32.DLL");
  if (!l.jpegModule) return;
  JpegCodec c;
  if (!JpgBindEntries([&](const char* name) { return GetProcAddress(l.jpegModule, name); }, &c)) {
    FreeLibrary(l.jpegModule);
    l.jpegModule = nullptr;
    return;
  }
  l.codec = c;
}

// The annotation library with all its 17 entries, or none.
void loadNotes(ModcaLibraries& l) {
  l.notesModule = loadQuietly("rtnotes.dll");
  if (!l.notesModule) return;
  NotesEntries e;
  if (!VyxNoteBindEntries([&](const char* name) { return GetProcAddress(l.notesModule, name); }, &e)) {
    FreeLibrary(l.notesModule);
    l.notesModule = nullptr;
    return;
  }
  l.notes = e;
}

}  // namespace

SharedLibraries AcquireLibraries() {
  ModcaLibraries& l = libraries();
  std::lock_guard<std::mutex> hold(l.lock);
  if (l.documents++ == 0) {
    loadCodec(l);
    loadNotes(l);
  }
  return {l.codec, l.notes, l.notesModule != nullptr};
}

void ReleaseLibraries() {
  ModcaLibraries& l = libraries();
  std::lock_guard<std::mutex> hold(l.lock);
  if (l.documents == 0 || --l.documents > 0) return;
  if (l.jpegModule) FreeLibrary(l.jpegModule);
  if (l.notesModule) FreeLibrary(l.notesModule);
  l.jpegModule = l.notesModule = nullptr;
  l.codec = JpegCodec{};
  l.notes = NotesEntries{};
}

}  // namespace fmtmodca

const vyxfmt::FormatInfo& vyxfmt::ThisFormat() {
  static const FormatInfo info{1020,
                               "MO:DCA Files (*.MDA)",
                               "MO:DCA Files (*.MDA)",
                               fmtmodca::kModcaDescriptors,
                               1,
                               fmtmodca::modcaKindCallback,
                               fmtmodca::kModcaDocTags,
                               6,
                               fmtmodca::kOpenMode,
                               fmtmodca::createModca};
  return info;
}

VYXIF_EXPORTS(Modca);
