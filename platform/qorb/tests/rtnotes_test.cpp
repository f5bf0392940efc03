// The annotation library as its callers use it: loaded by the name
// "rtnotes.dll", its entries bound by name; lists and their order, the
// attributes of each item kind, the environment's defaults, and a list
// exported in blocks and imported back into an equal list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qorb/rtnotes.h"
#include "qorb/vyx.h"
#include "win32/module.h"
#include "win32/ui/gdi.h"

namespace {

// The library loaded by a name, its entries bound by name.
struct Notes : VyxNoteEntries {
  // These two values stand when the load fails: complete() then answers false and the destructor
  // has nothing to free.
  HMODULE module = nullptr;
  bool bound = false;
  explicit Notes(const char* name) {
    module = LoadLibraryA(name);
    // The lambda looks each name up through the module member, so module must be assigned before
    // the binding starts.
    if (module) bound = VyxNoteBindEntries([this](const char* entry) { return GetProcAddress(module, entry); }, this);
  }
  ~Notes() {
    // LoadLibraryA counts its loads per module, so this gives back one reference. A second Notes
    // on the same library can go while lib() keeps its entries usable.
    if (module) FreeLibrary(module);
  }
  bool complete() const { return module && bound; }
};

// The load happens on the first call and is shared by the tests. Each test asserts complete()
// before it does anything else, because calling an entry that was not bound would crash the test
// program instead of failing one test.
Notes& lib() {
  static Notes notes("rtnotes.dll");
  return notes;
}

// An environment with one list, freed at the end of the test.
struct Fixture {
  VyxNoteEnv* env = nullptr;
  VyxNoteList* list = nullptr;
  // EXPECT and not ASSERT here: gtest's fatal assertions leave the function with a plain return,
  // which does not compile in a constructor, nor in add(), number() or text(), which return
  // values.
  Fixture() {
    EXPECT_EQ(lib().EnvNew(&env), 0);
    EXPECT_EQ(lib().New(env, &list), 0);
  }
  // Tests may leave lists and items behind, or put another list into `list`; what still belongs to
  // the environment goes with it here.
  ~Fixture() { lib().EnvFree(env); }
  // Puts the new item in front of the current first one, so successive calls build the list
  // backwards: positions 1, 2, 3 read back as 3, 2, 1. On an empty list ItemFirst answers null and
  // the item simply becomes the only one.
  VyxNoteItem* add(int32_t kind, int32_t position) {
    VyxNoteItem* item = nullptr;
    EXPECT_EQ(lib().ItemNew(list, kind, &item), 0);
    EXPECT_EQ(lib().ItemSet(item, VYX_NOTE_POSITION, position, 0), 0);
    EXPECT_EQ(lib().ItemAdd(list, item, lib().ItemFirst(list)), 0);
    return item;
  }
};

// The start value of v is one the tests never store, so an entry that answers 0 without writing
// anything shows up in the comparison that follows. The index matters for VYX_NOTE_POINT, where it
// picks the point.
int32_t number(VyxNoteItem* item, int32_t attribute, int32_t index = 0) {
  int32_t v = -12345;
  EXPECT_EQ(lib().ItemGet(item, attribute, &v, index), 0) << attribute;
  return v;
}

// Follows the links from the first item until ItemNext answers null, so the result shows order and
// length together; an empty list gives an empty vector.
std::vector<int32_t> positions(VyxNoteList* list) {
  std::vector<int32_t> out;
  for (VyxNoteItem* i = lib().ItemFirst(list); i; i = lib().ItemNext(i)) out.push_back(number(i, VYX_NOTE_POSITION));
  return out;
}

// Asks twice: a null buffer gets the length without the terminator, then a buffer one byte larger
// gets the text. For "AB\rX" the first answer is 4 and the second call passes 5.
std::string text(VyxNoteItem* item) {
  const int32_t n = lib().ItemGet(item, VYX_NOTE_STRING, nullptr, 0);
  EXPECT_GE(n, 0);
  // Filled with 'x' so that the check for a zero at the end proves that the entry wrote the
  // terminator itself.
  std::string s(static_cast<size_t>(n) + 1, 'x');
  EXPECT_EQ(lib().ItemGet(item, VYX_NOTE_STRING, s.data(), n + 1), n);
  EXPECT_EQ(s.back(), '\0');
  s.pop_back();
  return s;
}

// The structure starts zeroed and strncpy copies at most LF_FACESIZE - 1 characters, so the face
// name keeps a terminator and the bytes behind it are zero. That matters because Seen compares
// fonts byte by byte.
LOGFONTA font(int32_t height, int32_t weight, uint8_t italic, const char* face) {
  LOGFONTA f{};
  f.lfHeight = height;
  f.lfWeight = weight;
  f.lfItalic = italic;
  f.lfQuality = 2;
  f.lfPitchAndFamily = 49;
  std::strncpy(f.lfFaceName, face, LF_FACESIZE - 1);
  return f;
}

// Everything an item holds, as the entries answer it.
struct Seen {
  int32_t kind, position, corner2, corner3, flag, flag2;
  std::string text;
  bool hasFont;
  std::vector<uint8_t> font;
  std::vector<int32_t> points;
  bool operator==(const Seen&) const = default;
};

// The kind decides what else is read: text and font from the two text kinds, points from a
// polyline. Asking an item for something its kind does not carry is answered with VYX_ERR_PARAM,
// which would fail the expectations inside number() and text().
Seen seen(VyxNoteItem* item) {
  Seen s{number(item, VYX_NOTE_KIND), number(item, VYX_NOTE_POSITION), number(item, VYX_NOTE_CORNER2),
         number(item, VYX_NOTE_CORNER3), number(item, VYX_NOTE_FLAG), number(item, VYX_NOTE_FLAG2), {}, false, {}, {}};
  if (s.kind == VYX_NOTE_TEXT || s.kind == VYX_NOTE_TEXTCRLF) {
    s.text = text(item);
    // Zeroed first, so that the bytes copied below are defined even when the item has no font.
    LOGFONTA f{};
    // A text without a font is a normal state, answered with VYX_ERR_NOTFOUND, so the answer is
    // recorded and not expected to be 0.
    s.hasFont = lib().ItemGet(item, VYX_NOTE_FONT, &f, 0) == 0;
    const auto* b = reinterpret_cast<const uint8_t*>(&f);
    s.font.assign(b, b + sizeof f);
  }
  if (s.kind == VYX_NOTE_POLYLINE)
    for (int32_t i = 0; i < number(item, VYX_NOTE_POINTCOUNT); ++i) s.points.push_back(number(item, VYX_NOTE_POINT, i));
  return s;
}

std::vector<Seen> seenAll(VyxNoteList* list) {
  std::vector<Seen> out;
  for (VyxNoteItem* i = lib().ItemFirst(list); i; i = lib().ItemNext(i)) out.push_back(seen(i));
  return out;
}

// The block's header is addressed in 16-bit words with the low byte first, and higher bits of v
// are dropped. Word 1 set to 0x7FFF puts 0xFF at byte 2 and 0x7F at byte 3.
void setWord(std::vector<uint8_t>& block, int n, uint32_t v) {
  block[static_cast<size_t>(2 * n)] = static_cast<uint8_t>(v);
  block[static_cast<size_t>(2 * n + 1)] = static_cast<uint8_t>(v >> 8);
}
// The reverse of setWord. Putting the word together from bytes keeps the result independent of the
// host's byte order and of alignment.
uint32_t word(const std::vector<uint8_t>& block, int n) {
  return block[static_cast<size_t>(2 * n)] | uint32_t{block[static_cast<size_t>(2 * n + 1)]} << 8;
}

// The list's head and its items exported in blocks of `size` bytes, their
// data put one after the other.
std::vector<uint8_t> exportList(VyxNoteList* list, uint32_t size, int* blocks = nullptr) {
  // Words of the header used here: 0 is the operation, 1 the size of the whole block including the
  // header, 3 is 1 while more items follow, and 6 is the number of data bytes Attach put behind
  // the header.
  std::vector<uint8_t> out, block(size, 0);
  setWord(block, 0, VYX_NOTE_EXPORTHEAD);
  setWord(block, 1, size);
  // The head comes from an operation of its own and is put first, since importBytes hands over
  // head and items as one run of bytes.
  EXPECT_EQ(lib().Attach(list, block.data()), 0);
  out.insert(out.end(), block.begin() + VYX_NOTE_BLOCKHEAD, block.begin() + VYX_NOTE_BLOCKHEAD + word(block, 6));
  int count = 0;
  // Starts the item export from a clean header, without what the head's export left there. Inside
  // the loop only words 0 and 1 are written again, so whatever else Attach leaves in the header
  // goes back to it on the next call.
  std::fill(block.begin(), block.begin() + VYX_NOTE_BLOCKHEAD, 0);
  do {
    setWord(block, 0, VYX_NOTE_EXPORT);
    setWord(block, 1, size);
    const int32_t r = lib().Attach(list, block.data());
    EXPECT_EQ(r, 0);
    // After an error word 3 may still hold 1 from an earlier block, so without this exit the loop
    // might not end.
    if (r < 0) break;
    out.insert(out.end(), block.begin() + VYX_NOTE_BLOCKHEAD, block.begin() + VYX_NOTE_BLOCKHEAD + word(block, 6));
    ++count;
  } while (word(block, 3) == 1);
  if (blocks) *blocks = count;
  return out;
}

// Hands over all bytes in a single block and returns Attach's answer unchecked, because several
// callers expect a refusal. The byte count travels in a 16-bit word, so the bytes must number at
// most 65535.
int32_t importBytes(VyxNoteList* list, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> block(VYX_NOTE_BLOCKHEAD + bytes.size(), 0);
  setWord(block, 0, VYX_NOTE_IMPORT);
  setWord(block, 6, static_cast<uint32_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), block.begin() + VYX_NOTE_BLOCKHEAD);
  return lib().Attach(list, block.data());
}

// A list with one item of each kind and every attribute given.
void fill(Fixture& f) {
  // Since add() inserts in front, the finished list reads: "\r\n" text, rectangle, polyline, text
  // with font. The ASSERTs below leave only fill() when they fail, not the test that called it.
  VyxNoteItem* t = f.add(VYX_NOTE_TEXT, VyxNotePoint(10, 20));
  const LOGFONTA courier = font(-200, 700, 1, "Courier New");
  ASSERT_EQ(lib().ItemSet(t, VYX_NOTE_FONT, reinterpret_cast<intptr_t>(&courier), 0), 0);
  // The length -1 takes the string up to its terminator, here 5 bytes, since the last letter takes
  // two.
  ASSERT_EQ(lib().ItemSet(t, VYX_NOTE_STRING, reinterpret_cast<intptr_t>("Caf\xC3\xA9"), -1), 0);
  ASSERT_EQ(lib().ItemSet(t, VYX_NOTE_FLAG2, 0, 0), 0);
  ASSERT_EQ(lib().ItemSet(t, VYX_NOTE_CORNER2, VyxNotePoint(10, 20), 0), 0);
  // The coordinates are chosen to need both bytes: 300 does not fit in one, and 65535 in the upper
  // half makes the packed number negative (0xFFFF0001), so a lost byte or a wrong sign would show
  // after the round trip.
  VyxNoteItem* p = f.add(VYX_NOTE_POLYLINE, 0);
  for (int32_t pt : {VyxNotePoint(1, 2), VyxNotePoint(300, 2), VyxNotePoint(1, 65535)})
    ASSERT_EQ(lib().ItemSet(p, VYX_NOTE_ADDPOINT, pt, 0), 0);
  VyxNoteItem* r = f.add(VYX_NOTE_RECTANGLE, 0);
  ASSERT_EQ(lib().ItemSet(r, VYX_NOTE_CORNER2, VyxNotePoint(5, 6), 0), 0);
  ASSERT_EQ(lib().ItemSet(r, VYX_NOTE_CORNER3, VyxNotePoint(50, 60), 0), 0);
  ASSERT_EQ(lib().ItemSet(r, VYX_NOTE_FLAG, 7, 0), 0);
  VyxNoteItem* c = f.add(VYX_NOTE_TEXTCRLF, VyxNotePoint(0, 100));
  // The length is given as 10, counting the "\r\n" as two bytes and leaving the terminator out.
  ASSERT_EQ(lib().ItemSet(c, VYX_NOTE_STRING, reinterpret_cast<intptr_t>("line\r\nnext"), 10), 0);
}

TEST(RtNotes, FoundByItsDllNameWithEveryEntry) {
  ASSERT_TRUE(lib().complete());
  // Windows module names ignore case, so this must reach the module that is already loaded and
  // answer the same handle, not load a second copy.
  Notes upper("RTNOTES.DLL");
  EXPECT_TRUE(upper.complete());
  EXPECT_EQ(upper.module, lib().module);
}

TEST(RtNotes, ListOrderAddRemoveDeleteAndTheChangedMark) {
  ASSERT_TRUE(lib().complete());
  Fixture f;
  int32_t v = -1;
  EXPECT_EQ(lib().Get(f.list, VYX_NOTE_LIST_CHANGED, &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(lib().ItemFirst(f.list), nullptr);
  // Added in front of the first: the newest item comes first.
  VyxNoteItem* a = f.add(VYX_NOTE_RECTANGLE, 1);
  // a and b are kept because they later serve as insertion points and are removed, deleted or put
  // back; the third item is only needed for the order.
  VyxNoteItem* b = f.add(VYX_NOTE_RECTANGLE, 2);
  f.add(VYX_NOTE_RECTANGLE, 3);
  EXPECT_EQ(positions(f.list), (std::vector<int32_t>{3, 2, 1}));
  // Null places an item last, another item in front of that one.
  VyxNoteItem* last = nullptr;
  // ItemNew makes an item that is in no list yet. It can be given attributes at once, and only
  // ItemAdd puts it in its place.
  ASSERT_EQ(lib().ItemNew(f.list, VYX_NOTE_POLYLINE, &last), 0);
  ASSERT_EQ(lib().ItemSet(last, VYX_NOTE_POSITION, 4, 0), 0);
  ASSERT_EQ(lib().ItemAdd(f.list, last, nullptr), 0);
  VyxNoteItem* mid = nullptr;
  ASSERT_EQ(lib().ItemNew(f.list, VYX_NOTE_TEXT, &mid), 0);
  ASSERT_EQ(lib().ItemSet(mid, VYX_NOTE_POSITION, 5, 0), 0);
  // The list reads 3, 2, 1, 4 at this point; putting 5 in front of b, whose position is 2, gives
  // 3, 5, 2, 1, 4.
  ASSERT_EQ(lib().ItemAdd(f.list, mid, b), 0);
  EXPECT_EQ(positions(f.list), (std::vector<int32_t>{3, 5, 2, 1, 4}));
  EXPECT_EQ(lib().Get(f.list, VYX_NOTE_LIST_COUNT, &v), 0);
  EXPECT_EQ(v, 5);
  // Added twice, or to another list, or in front of a foreign item: refused.
  EXPECT_EQ(lib().ItemAdd(f.list, a, nullptr), VYX_ERR_PARAM);
  VyxNoteList* other = nullptr;
  ASSERT_EQ(lib().New(f.env, &other), 0);
  VyxNoteItem* stranger = nullptr;
  // Made for the other list, so f.list must refuse it although both lists share an environment and
  // the item is in neither.
  ASSERT_EQ(lib().ItemNew(other, VYX_NOTE_TEXT, &stranger), 0);
  EXPECT_EQ(lib().ItemAdd(f.list, stranger, nullptr), VYX_ERR_PARAM);
  EXPECT_EQ(lib().ItemAdd(other, stranger, a), VYX_ERR_PARAM);
  // Both adds were refused, so the item still belongs to the caller and is deleted directly.
  EXPECT_EQ(lib().ItemDelete(stranger), 0);
  // Removed items belong to the caller again and may come back.
  ASSERT_EQ(lib().Set(f.list, VYX_NOTE_LIST_CHANGED, 0), 0);
  EXPECT_EQ(lib().ItemRemove(f.list, b), 0);
  // Once out of the list, the item cannot be removed again, and ItemNext must no longer lead to
  // its former neighbour, the item with position 1.
  EXPECT_EQ(lib().ItemRemove(f.list, b), VYX_ERR_PARAM);
  EXPECT_EQ(lib().ItemNext(b), nullptr);
  EXPECT_EQ(lib().Get(f.list, VYX_NOTE_LIST_CHANGED, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(positions(f.list), (std::vector<int32_t>{3, 5, 1, 4}));
  // b goes to the end, giving 3, 5, 1, 4, 2. Deleting a while it is still in the list also has to
  // unlink it, which leaves 3, 5, 4, 2.
  EXPECT_EQ(lib().ItemAdd(f.list, b, nullptr), 0);
  EXPECT_EQ(lib().ItemDelete(a), 0);
  EXPECT_EQ(positions(f.list), (std::vector<int32_t>{3, 5, 4, 2}));
  // A change to an item of the list marks the list.
  ASSERT_EQ(lib().Set(f.list, VYX_NOTE_LIST_CHANGED, 0), 0);
  ASSERT_EQ(lib().ItemSet(last, VYX_NOTE_ADDPOINT, 9, 0), 0);
  EXPECT_EQ(lib().Get(f.list, VYX_NOTE_LIST_CHANGED, &v), 0);
  EXPECT_EQ(v, 1);
  // The count follows from the items, so it can be read but not set.
  EXPECT_EQ(lib().Set(f.list, VYX_NOTE_LIST_COUNT, 0), VYX_ERR_PARAM);
  // A list with items is freed only with them; the environment frees the rest.
  EXPECT_EQ(lib().Free(f.list, 0), VYX_ERR_BUSY);
  EXPECT_EQ(lib().Free(other, 0), 0);
  // The refused call above must have left the list whole, since it is freed here with its items.
  EXPECT_EQ(lib().Free(f.list, VYX_NOTE_FREEITEMS), 0);
  // The old pointer is dead now, so a new list takes its place; its one item is left for the
  // fixture's EnvFree.
  ASSERT_EQ(lib().New(f.env, &f.list), 0);
  f.add(VYX_NOTE_TEXT, 1);
}

TEST(RtNotes, AttributesOfEachKind) {
  ASSERT_TRUE(lib().complete());
  Fixture f;
  const LOGFONTA arial = font(-50, 400, 0, "Helvetica");
  struct Case {
    int32_t attribute;
    intptr_t value;
    // What the index means depends on the attribute: for VYX_NOTE_STRING it is the byte count,
    // with -1 meaning up to the terminator, and for VYX_NOTE_POINT it is the number of the point,
    // counted from 0.
    int32_t index;
    bool text, polyline, rectangle;  // where Set answers 0
  };
  // The rows run in this order on one item and build on each other. The added point makes index 0
  // valid and index 1 not; with one point held, a count of 2 or -1 is refused and a count of 1 is
  // accepted.
  const Case cases[] = {
      {VYX_NOTE_POSITION, 7, 0, true, true, true},
      {VYX_NOTE_CORNER2, 7, 0, true, true, true},
      {VYX_NOTE_CORNER3, 7, 0, true, true, true},
      {VYX_NOTE_FLAG, 7, 0, true, true, true},
      {VYX_NOTE_FLAG2, 7, 0, true, true, true},
      {VYX_NOTE_KIND, VYX_NOTE_TEXT, 0, false, false, false},
      {VYX_NOTE_STRING, reinterpret_cast<intptr_t>("ab"), -1, true, false, false},
      {VYX_NOTE_STRING, 0, -1, false, false, false},
      {VYX_NOTE_STRING, reinterpret_cast<intptr_t>("ab"), -2, false, false, false},
      {VYX_NOTE_FONT, reinterpret_cast<intptr_t>(&arial), 0, true, false, false},
      {VYX_NOTE_FONT, 0, 0, false, false, false},
      {VYX_NOTE_ADDPOINT, 7, 0, false, true, false},
      {VYX_NOTE_POINT, 8, 0, false, true, false},   // the point added above
      {VYX_NOTE_POINT, 8, 1, false, false, false},  // no second point
      {VYX_NOTE_POINTCOUNT, 2, 0, false, false, false},
      {VYX_NOTE_POINTCOUNT, 1, 0, false, true, false},
      {VYX_NOTE_POINTCOUNT, -1, 0, false, false, false},
      {5, 1, 0, false, false, false},
      {0, 1, 0, false, false, false},
  };
  for (int32_t kind : {VYX_NOTE_TEXT, VYX_NOTE_TEXTCRLF, VYX_NOTE_POLYLINE, VYX_NOTE_RECTANGLE}) {
    // A new item for each kind, so the polyline starts without points and the rows about points
    // give the answers they name.
    VyxNoteItem* item = f.add(kind, 0);
    for (const Case& c : cases) {
      // Both text kinds share the `text` column.
      const bool ok = kind == VYX_NOTE_POLYLINE ? c.polyline : kind == VYX_NOTE_RECTANGLE ? c.rectangle : c.text;
      EXPECT_EQ(lib().ItemSet(item, c.attribute, c.value, c.index), ok ? 0 : VYX_ERR_PARAM)
          << "kind " << kind << " attribute " << c.attribute << " index " << c.index;
    }
    // The row that tried to set the kind was refused and must not have changed it.
    EXPECT_EQ(number(item, VYX_NOTE_KIND), kind);
    EXPECT_EQ(number(item, VYX_NOTE_CORNER3), 7);
    int32_t v = 0;
    // A number needs somewhere to go, so null is refused here, unlike for VYX_NOTE_STRING, where
    // it asks for the length.
    EXPECT_EQ(lib().ItemGet(item, VYX_NOTE_POSITION, nullptr, 0), VYX_ERR_PARAM);
    if (kind == VYX_NOTE_POLYLINE) {
      // The refused counts left the single point alone, and its value is the 8 that replaced the 7
      // it was added with.
      EXPECT_EQ(number(item, VYX_NOTE_POINTCOUNT), 1);
      EXPECT_EQ(number(item, VYX_NOTE_POINT, 0), 8);
      EXPECT_EQ(lib().ItemGet(item, VYX_NOTE_POINT, &v, 1), VYX_ERR_PARAM);
      EXPECT_EQ(lib().ItemGet(item, VYX_NOTE_STRING, nullptr, 0), VYX_ERR_PARAM);
    } else {
      EXPECT_EQ(lib().ItemGet(item, VYX_NOTE_POINTCOUNT, &v, 0), VYX_ERR_PARAM);
    }
  }
}

TEST(RtNotes, TextAppendsFontsAndDefaults) {
  ASSERT_TRUE(lib().complete());
  Fixture f;
  VyxNoteItem* t = f.add(VYX_NOTE_TEXT, 0);
  LOGFONTA got{};
  // A text that has no font yet answers VYX_ERR_NOTFOUND, while a kind that cannot have one
  // answers VYX_ERR_PARAM, as the rectangle does at the end of this test.
  EXPECT_EQ(lib().ItemGet(t, VYX_NOTE_FONT, &got, 0), VYX_ERR_NOTFOUND);
  EXPECT_EQ(text(t), "");
  ASSERT_EQ(lib().ItemSet(t, VYX_NOTE_STRING, reinterpret_cast<intptr_t>("AB"), -1), 0);
  // Setting the string adds to what is there. The count 2 takes "\rX" from "\rXYZ", so the text
  // becomes "AB\rX".
  ASSERT_EQ(lib().ItemSet(t, VYX_NOTE_STRING, reinterpret_cast<intptr_t>("\rXYZ"), 2), 0);
  EXPECT_EQ(text(t), "AB\rX");
  // A buffer no larger than the text gets nothing; the length is answered.
  char small[4] = {'q', 'q', 'q', 'q'};
  // The text has 4 bytes and would need 5 with its terminator, so the 4-byte buffer must stay
  // untouched.
  EXPECT_EQ(lib().ItemGet(t, VYX_NOTE_STRING, small, 4), 4);
  EXPECT_EQ(std::string(small, 4), "qqqq");
  // A face name without a terminator is cut to 31 characters.
  LOGFONTA wide = font(-100, 700, 1, "");
  // Overwrites all LF_FACESIZE bytes, including the terminator that font() left in place.
  std::memset(wide.lfFaceName, 'F', LF_FACESIZE);
  ASSERT_EQ(lib().ItemSet(t, VYX_NOTE_FONT, reinterpret_cast<intptr_t>(&wide), 0), 0);
  ASSERT_EQ(lib().ItemGet(t, VYX_NOTE_FONT, &got, 0), 0);
  EXPECT_EQ(std::string(got.lfFaceName), std::string(31, 'F'));
  EXPECT_EQ(got.lfHeight, -100);
  EXPECT_EQ(got.lfWeight, 700);
  EXPECT_EQ(got.lfItalic, 1);
  // Defaults: what new items start from; no kind, points or count.
  const LOGFONTA times = font(-30, 400, 0, "Times New Roman");
  // Set after t was made, so the checks for these defaults look at items added below.
  ASSERT_EQ(lib().ItemSetDefault(f.env, VYX_NOTE_FONT, reinterpret_cast<intptr_t>(&times), 0), 0);
  ASSERT_EQ(lib().ItemSetDefault(f.env, VYX_NOTE_FLAG2, 3, 0), 0);
  for (int32_t a : {VYX_NOTE_KIND, VYX_NOTE_ADDPOINT, VYX_NOTE_POINT, VYX_NOTE_POINTCOUNT})
    EXPECT_EQ(lib().ItemSetDefault(f.env, a, 1, 0), VYX_ERR_PARAM) << a;
  int32_t v = 0;
  ASSERT_EQ(lib().ItemGetDefault(f.env, VYX_NOTE_FLAG2, &v, 0), 0);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(lib().ItemGetDefault(f.env, VYX_NOTE_KIND, &v, 0), VYX_ERR_PARAM);
  VyxNoteItem* n = f.add(VYX_NOTE_TEXTCRLF, 0);
  EXPECT_EQ(number(n, VYX_NOTE_FLAG2), 3);
  ASSERT_EQ(lib().ItemGet(n, VYX_NOTE_FONT, &got, 0), 0);
  EXPECT_STREQ(got.lfFaceName, "Times New Roman");
  VyxNoteItem* r = f.add(VYX_NOTE_RECTANGLE, 0);
  EXPECT_EQ(number(r, VYX_NOTE_FLAG2), 3);
  EXPECT_EQ(lib().ItemGet(r, VYX_NOTE_FONT, &got, 0), VYX_ERR_PARAM);
}

TEST(RtNotes, ExportedBytesImportBackIntoAnEqualList) {
  ASSERT_TRUE(lib().complete());
  Fixture f;
  fill(f);
  // The exported head carries this mark, so it is cleared here for the copy to come out unmarked
  // after the import.
  ASSERT_EQ(lib().Set(f.list, VYX_NOTE_LIST_CHANGED, 0), 0);
  const std::vector<Seen> before = seenAll(f.list);
  // Stops the test if fill() gave up halfway, before the sizes below are compared.
  ASSERT_EQ(before.size(), 4u);
  // In one block of 0x7FFF bytes, and in blocks that hold one item each
  // (the largest has 108 bytes):
  // the same bytes.
  int blocks = 0;
  const std::vector<uint8_t> bytes = exportList(f.list, 0x7FFF, &blocks);
  EXPECT_EQ(blocks, 1);
  // The 12-byte head, four fixed parts of 96 bytes, two texts of 5 and 10 bytes and three points
  // of 4 bytes make 423. Texts are stored without terminator or padding.
  EXPECT_EQ(bytes.size(), 12u + 4 * 96 + 5 + 10 + 3 * 4);
  // The records have 106, 96, 108 and 101 bytes. With room for 108, each fits alone but no two fit
  // together, hence four blocks.
  EXPECT_EQ(exportList(f.list, VYX_NOTE_BLOCKHEAD + 108, &blocks), bytes);
  EXPECT_EQ(blocks, 4);
  // A block too small for the next item.
  std::vector<uint8_t> tiny(VYX_NOTE_BLOCKHEAD + 95, 0);
  // The room of 95 bytes is one less than an item's fixed part, so no item of any kind could fit.
  setWord(tiny, 0, VYX_NOTE_EXPORT);
  setWord(tiny, 1, static_cast<uint32_t>(tiny.size()));
  EXPECT_EQ(lib().Attach(f.list, tiny.data()), VYX_ERR_NOBLOCK);
  setWord(tiny, 0, 9);
  EXPECT_EQ(lib().Attach(f.list, tiny.data()), VYX_ERR_PARAM);
  // Imported into a new list: the same items in the same order, not changed.
  VyxNoteList* copy = nullptr;
  ASSERT_EQ(lib().New(f.env, &copy), 0);
  ASSERT_EQ(importBytes(copy, bytes), 0);
  EXPECT_EQ(seenAll(copy), before);
  int32_t v = -1;
  EXPECT_EQ(lib().Get(copy, VYX_NOTE_LIST_CHANGED, &v), 0);
  EXPECT_EQ(v, 0);
  // Items alone append to a list (and mark it); 0 bytes change nothing.
  const std::vector<uint8_t> items(bytes.begin() + 12, bytes.end());
  // Without its first 12 bytes the export is records only, which Attach accepts as well.
  ASSERT_EQ(importBytes(copy, items), 0);
  EXPECT_EQ(importBytes(copy, {}), 0);
  // The second import goes behind the items already there and keeps its own order, so the expected
  // list is the first one written twice.
  std::vector<Seen> twice = before;
  twice.insert(twice.end(), before.begin(), before.end());
  EXPECT_EQ(seenAll(copy), twice);
  EXPECT_EQ(lib().Get(copy, VYX_NOTE_LIST_CHANGED, &v), 0);
  EXPECT_EQ(v, 1);
  // Import from another environment, whose lists share nothing with this one.
  VyxNoteEnv* env2 = nullptr;
  VyxNoteList* far = nullptr;
  ASSERT_EQ(lib().EnvNew(&env2), 0);
  ASSERT_EQ(lib().New(env2, &far), 0);
  ASSERT_EQ(importBytes(far, bytes), 0);
  EXPECT_EQ(seenAll(far), before);
  // Takes the list `far` and its items along; the fixture's environment is freed separately.
  EXPECT_EQ(lib().EnvFree(env2), 0);
}

// The bytes of one rectangle, as the format describes them.
TEST(RtNotes, RecordLayoutOfARectangle) {
  ASSERT_TRUE(lib().complete());
  Fixture f;
  VyxNoteItem* r = f.add(VYX_NOTE_RECTANGLE, 0);
  // Each byte has a different value, so a swapped byte or coordinate would show: the point (0x102,
  // 0x304) is stored as 2, 1, 4, 3.
  ASSERT_EQ(lib().ItemSet(r, VYX_NOTE_CORNER2, VyxNotePoint(0x102, 0x304), 0), 0);
  ASSERT_EQ(lib().ItemSet(r, VYX_NOTE_CORNER3, VyxNotePoint(0x506, 0x708), 0), 0);
  ASSERT_EQ(lib().ItemSet(r, VYX_NOTE_FLAG, -2, 0), 0);
  // The list keeps the number it is given, not just 0 or 1, and the 5 has to appear in the head at
  // offset 8.
  ASSERT_EQ(lib().Set(f.list, VYX_NOTE_LIST_CHANGED, 5), 0);
  std::vector<uint8_t> expected = {'V', 'X', 'N', 'L', 1, 0, 0, 0, 5, 0, 0, 0};
  std::vector<uint8_t> item(96, 0);
  // The record starts with its own length, 96 for an item without text or points, and has its kind
  // at offset 4.
  item[0] = 96;
  item[4] = 4;
  // From offset 8 come position, both corners and the flag, 4 bytes each with the low byte first;
  // -2 becomes FE FF FF FF.
  const uint8_t numbers[] = {0, 0, 0, 0, 2, 1, 4, 3, 6, 5, 8, 7, 0xFE, 0xFF, 0xFF, 0xFF};
  std::copy(std::begin(numbers), std::end(numbers), item.begin() + 8);
  expected.insert(expected.end(), item.begin(), item.end());
  EXPECT_EQ(exportList(f.list, 0x7FFF), expected);
}

TEST(RtNotes, DamagedBytesImportNothing) {
  ASSERT_TRUE(lib().complete());
  Fixture f;
  fill(f);
  const std::vector<uint8_t> good = exportList(f.list, 0x7FFF);
  // The newest item first: the "\r\n" text (106 bytes), the rectangle (96),
  // the polyline (108), the text with a font (101).
  const size_t crlf = 12, rectangle = crlf + 106, polyline = rectangle + 96, text = polyline + 108;
  struct Case {
    const char* what;
    size_t at;
    int value;      // -1: the bytes end at `at`
  };
  // Records start at 12, 118, 214 and 322, and the bytes end at 423. The point count lies at
  // offset 92 of a record, so 0x40 in its top byte turns 3 into 0x40000003. Four times that wraps
  // to 12 in 32 bits, the true size of the points, so the check must not rely on a 32-bit product.
  const Case cases[] = {
      {"cut inside the head", 8, -1},
      {"cut inside an item's fixed part", crlf + 50, -1},
      {"cut inside the last text", text + 98, -1},
      {"cut inside the points", polyline + 100, -1},
      {"another version", 4, 2},
      {"record length one more", text, 96 + 5 + 1},
      {"record length below the fixed part", text, 40},
      {"unknown kind", polyline + 4, 5},
      {"kind in the high byte", polyline + 5, 1},
      {"unknown flag", text + 6, 3},
      {"a font on a rectangle", rectangle + 6, 1},
      {"point count beyond the bytes", polyline + 95, 0x40},
  };
  for (const Case& c : cases) {
    // Each case damages a new copy, so an answer can be put down to a single change.
    std::vector<uint8_t> bad = good;
    if (c.value < 0)
      bad.resize(c.at);
    else
      bad[c.at] = static_cast<uint8_t>(c.value);
    VyxNoteList* list = nullptr;
    ASSERT_EQ(lib().New(f.env, &list), 0);
    EXPECT_EQ(importBytes(list, bad), VYX_ERR_BADFORMAT) << c.what;
    // Several cases damage a later record, with whole ones in front of it. The list must still be
    // empty, so an import takes either everything or nothing.
    EXPECT_EQ(lib().ItemFirst(list), nullptr) << c.what;
    EXPECT_EQ(lib().Free(list, 0), 0);
  }
  // Records of a consistent length holding what their kind does not carry.
  struct Raw {
    int kind, flags;
    // The record below is built with exactly this many bytes behind its fixed part, so its length
    // adds up and only the kind can make it wrong.
    uint32_t textBytes, points;
    bool valid;
  };
  const Raw raws[] = {{VYX_NOTE_POLYLINE, 0, 2, 0, false}, {VYX_NOTE_RECTANGLE, 0, 0, 1, false},
                      {VYX_NOTE_TEXT, 0, 2, 1, false},     {VYX_NOTE_POLYLINE, 0, 0, 2, true},
                      {VYX_NOTE_TEXTCRLF, 1, 2, 0, true}};
  for (const Raw& r : raws) {
    // The fixed part is zeroed and the rest filled with 'a'. The largest record here has 96 + 8 =
    // 104 bytes, so its length fits in the one byte written below.
    std::vector<uint8_t> rec(96 + r.textBytes + 4 * r.points, 'a');
    std::fill(rec.begin(), rec.begin() + 96, 0);
    rec[0] = static_cast<uint8_t>(rec.size());
    rec[4] = static_cast<uint8_t>(r.kind);
    rec[6] = static_cast<uint8_t>(r.flags);
    rec[88] = static_cast<uint8_t>(r.textBytes);
    rec[92] = static_cast<uint8_t>(r.points);
    VyxNoteList* list = nullptr;
    ASSERT_EQ(lib().New(f.env, &list), 0);
    EXPECT_EQ(importBytes(list, rec), r.valid ? 0 : VYX_ERR_BADFORMAT) << r.kind << " " << r.textBytes << " " << r.points;
    EXPECT_EQ(lib().ItemFirst(list) != nullptr, r.valid);
    // The valid rows leave an item in the list, which a plain Free would refuse as busy.
    EXPECT_EQ(lib().Free(list, VYX_NOTE_FREEITEMS), 0);
  }
  // A face name without a terminator.
  std::vector<uint8_t> bad = good;
  // Offsets 56 to 87 are the 32 bytes of the face name. ItemSet cuts such a name to 31 characters,
  // but an import refuses it.
  std::fill(bad.begin() + text + 56, bad.begin() + text + 88, 'F');
  VyxNoteList* list = nullptr;
  ASSERT_EQ(lib().New(f.env, &list), 0);
  EXPECT_EQ(importBytes(list, bad), VYX_ERR_BADFORMAT);
  // An import that says where else to put the items.
  std::vector<uint8_t> block(VYX_NOTE_BLOCKHEAD, 0);
  setWord(block, 0, VYX_NOTE_IMPORT);
  // An import expects word 2 to be 0, as importBytes leaves it.
  setWord(block, 2, 1);
  EXPECT_EQ(lib().Attach(list, block.data()), VYX_ERR_PARAM);
  EXPECT_EQ(lib().Attach(nullptr, block.data()), VYX_ERR_PARAM);
  EXPECT_EQ(lib().Attach(list, nullptr), VYX_ERR_PARAM);
}

}  // namespace
