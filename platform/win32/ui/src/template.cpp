// Reading and writing the two binary forms of dialog templates.
#include "win32/ui/template.h"

#include "win32/utf.h"

namespace win32::ui {

// The style bit (DS_SETFONT) that says a template carries its font.
constexpr DWORD kTemplateHasFont = 0x40u;

// Maps the predefined class numbers of a template to window class names. An unknown number gives
// an empty string, which the caller has to check for.
std::string classOfOrdinal(WORD ordinal) {
  switch (ordinal) {
    case 0x80: return "Button";
    case 0x81: return "Edit";
    case 0x82: return "Static";
    case 0x83: return "ListBox";
    case 0x84: return "ScrollBar";
    case 0x85: return "ComboBox";
    default: return "";
  }
}

namespace {

// Appends values to out, low byte first whatever the host's byte order, in the form that Reader
// takes back.
class Writer {
 public:
  std::vector<uint8_t> out;
  // 0x1234 is stored as the bytes 34 12; dword likewise puts its low word first.
  void word(uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  void dword(uint32_t v) {
    word(static_cast<uint16_t>(v));
    word(static_cast<uint16_t>(v >> 16));
  }
  void byte(uint8_t v) { out.push_back(v); }
  // Stored as UTF-16 with a zero word at the end, so an empty string is a single zero word.
  void text(const std::string& s) {
    for (char16_t c : toUtf16(s)) word(c);
    word(0);
  }
  void nameOrOrdinal(const NameOrOrdinal& n) {
    if (n.isOrdinal) {
      // 0xFFFF is not a valid UTF-16 character, so it marks that a number follows instead of text.
      word(0xFFFF);
      word(n.ordinal);
    } else {
      text(n.text);
    }
  }
  void alignDword() {
    while (out.size() % 4) out.push_back(0);
  }
};

// Reads from a buffer that it does not own, which must outlive it. A read past the end gives 0 and
// clears ok, so a caller can read a run of fields and test ok once afterwards.
class Reader {
 public:
  Reader(const uint8_t* d, size_t n) : data(d), size(n) {}
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  // Once false it stays false, and later reads give 0 without moving pos.
  bool ok = true;

  bool has(size_t n) {
    // The second test catches a sum that wraps around, which would otherwise look small enough to
    // fit.
    if (pos + n > size || pos + n < pos) ok = false;
    return ok;
  }
  uint16_t word() {
    if (!has(2)) return 0;
    uint16_t v = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
    pos += 2;
    return v;
  }
  uint32_t dword() {
    uint32_t lo = word();
    return lo | (static_cast<uint32_t>(word()) << 16);
  }
  uint8_t byte() {
    if (!has(1)) return 0;
    return data[pos++];
  }
  std::string text() {
    std::u16string s;
    for (;;) {
      uint16_t c = word();
      // Testing ok ends the loop on text that is cut off before its zero word.
      if (!ok || c == 0) break;
      s.push_back(c);
    }
    return toUtf8(s);
  }
  NameOrOrdinal nameOrOrdinal() {
    if (!has(2)) return {};
    // Looks ahead without moving pos, because a word other than 0xFFFF is already the first
    // character of the text.
    uint16_t first = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
    if (first == 0xFFFF) {
      pos += 2;
      return NameOrOrdinal::number(word());
    }
    return NameOrOrdinal::of(text());
  }
  // Rounds up to a multiple of 4, counted from the start of the template: 5 becomes 8 and 8 stays.
  // This may step past the end; the next read then fails in has.
  void alignDword() { pos = (pos + 3) & ~size_t{3}; }
};

bool readItem(Reader& r, bool extended, DialogItem& item) {
  r.alignDword();
  if (extended) {
    item.helpId = r.dword();
    item.exStyle = r.dword();
    item.style = r.dword();
  } else {
    item.style = r.dword();
    item.exStyle = r.dword();
  }
  item.x = static_cast<int16_t>(r.word());
  item.y = static_cast<int16_t>(r.word());
  item.cx = static_cast<int16_t>(r.word());
  item.cy = static_cast<int16_t>(r.word());
  // The id takes 4 bytes in the extended form and 2 in the classic one. A classic 0xFFFF therefore
  // reads as 65535, an extended 0xFFFFFFFF as -1.
  item.id = extended ? static_cast<int32_t>(r.dword()) : static_cast<int32_t>(r.word());
  item.cls = r.nameOrOrdinal();
  item.title = r.nameOrOrdinal();
  // The creation data: a word with its size in bytes, then the data.
  uint16_t extra = r.word();
  // has runs before the copy, so a size that reaches past the buffer clears ok instead of reading
  // beyond it.
  if (extra && r.has(extra)) {
    item.creationData.assign(r.data + r.pos, r.data + r.pos + extra);
    r.pos += extra;
  }
  return r.ok;
}

std::optional<DialogTemplate> read(Reader& r) {
  DialogTemplate t;
  if (!r.has(4)) return std::nullopt;
  uint16_t version = r.word();
  uint16_t signature = r.word();
  // The extended form opens with the words 1 and 0xFFFF. A classic template has its style in those
  // four bytes.
  t.extended = version == 1 && signature == 0xFFFF;
  uint16_t count;
  if (t.extended) {
    t.helpId = r.dword();
    t.exStyle = r.dword();
    t.style = r.dword();
  } else {
    // The four bytes just tested are the classic style, so they are read again from the start.
    r.pos = 0;
    t.style = r.dword();
    t.exStyle = r.dword();
  }
  count = r.word();
  t.x = static_cast<int16_t>(r.word());
  t.y = static_cast<int16_t>(r.word());
  t.cx = static_cast<int16_t>(r.word());
  t.cy = static_cast<int16_t>(r.word());
  t.menu = r.nameOrOrdinal();
  t.cls = r.nameOrOrdinal();
  t.title = r.text();
  if (t.style & kTemplateHasFont) {
    t.pointSize = r.word();
    if (t.extended) {
      t.weight = r.word();
      t.italic = r.byte();
      t.charSet = r.byte();
    }
    t.face = r.text();
  }
  // Stops before the items when the header is cut short, as a truncated header leaves fields at 0.
  if (!r.ok) return std::nullopt;
  for (uint16_t i = 0; i < count; ++i) {
    DialogItem item;
    if (!readItem(r, t.extended, item)) return std::nullopt;
    t.items.push_back(std::move(item));
  }
  return t;
}

}  // namespace

// Must write the fields in the order and widths that read expects; a change to one needs the same
// change in the other.
std::vector<uint8_t> writeDialogTemplate(const DialogTemplate& t) {
  Writer w;
  if (t.extended) {
    w.word(1);
    w.word(0xFFFF);
    w.dword(t.helpId);
    w.dword(t.exStyle);
    w.dword(t.style);
  } else {
    w.dword(t.style);
    w.dword(t.exStyle);
  }
  // The count is a 16-bit word, so a template can hold at most 65535 items.
  w.word(static_cast<uint16_t>(t.items.size()));
  w.word(static_cast<uint16_t>(t.x));
  w.word(static_cast<uint16_t>(t.y));
  w.word(static_cast<uint16_t>(t.cx));
  w.word(static_cast<uint16_t>(t.cy));
  w.nameOrOrdinal(t.menu);
  w.nameOrOrdinal(t.cls);
  w.text(t.title);
  if (t.style & kTemplateHasFont) {
    w.word(t.pointSize);
    if (t.extended) {
      w.word(t.weight);
      w.byte(t.italic);
      w.byte(t.charSet);
    }
    w.text(t.face);
  }
  for (const DialogItem& item : t.items) {
    // Items start on a 4-byte boundary. The padding goes before an item and not after it, so the
    // last one is followed by none.
    w.alignDword();
    if (t.extended) {
      w.dword(item.helpId);
      w.dword(item.exStyle);
      w.dword(item.style);
    } else {
      w.dword(item.style);
      w.dword(item.exStyle);
    }
    w.word(static_cast<uint16_t>(item.x));
    w.word(static_cast<uint16_t>(item.y));
    w.word(static_cast<uint16_t>(item.cx));
    w.word(static_cast<uint16_t>(item.cy));
    if (t.extended)
      w.dword(static_cast<uint32_t>(item.id));
    else
      w.word(static_cast<uint16_t>(item.id));
    w.nameOrOrdinal(item.cls);
    w.nameOrOrdinal(item.title);
    w.word(static_cast<uint16_t>(item.creationData.size()));
    w.out.insert(w.out.end(), item.creationData.begin(), item.creationData.end());
  }
  return w.out;
}

// Gives nullopt for null data and for a template that is cut off at any point; no partial result
// is returned.
std::optional<DialogTemplate> readDialogTemplate(const uint8_t* data, size_t size) {
  if (!data) return std::nullopt;
  Reader r(data, size);
  return read(r);
}

// Parses the whole template to find where it ends, for a caller that knows just an upper limit.
// Bytes after the last item are not counted, and 0 means null or unreadable data.
size_t dialogTemplateSize(const uint8_t* data, size_t limit) {
  if (!data) return 0;
  Reader r(data, limit);
  if (!read(r)) return 0;
  return r.pos;
}

}  // namespace win32::ui
