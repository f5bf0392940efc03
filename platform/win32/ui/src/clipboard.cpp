// The clipboard of the process.
#include "win32/ui/clipboard.h"

#include <cstring>

#include "gdiobj.h"
#include "internal.h"
#include "win32/errors.h"
#include "win32/memory.h"
#include "win32/utf.h"

using namespace win32::ui;

namespace {

// The state behind the whole clipboard API. The open flag is separate from openWindow because the
// clipboard can be opened with a null window. The helpers below do not lock, so their callers must
// hold the mutex.
struct Clipboard {
  std::recursive_mutex mutex;
  bool open = false;
  std::thread::id openThread;
  HWND openWindow = nullptr;
  HWND owner = nullptr;
  std::vector<std::pair<UINT, HANDLE>> formats;  // in the order they were set; null = rendered later
  UINT rendering = 0;                            // the format being rendered by the owner
  std::vector<std::string> names;                // registered formats from 0xC000
};

Clipboard& board() {
  // Allocated once and never deleted, so the mutex and the lists stay usable for calls made while
  // static objects are being destroyed at exit.
  static Clipboard* c = new Clipboard;
  return *c;
}

constexpr DWORD kNotOpen = 1418;  // ERROR_CLIPBOARD_NOT_OPEN

bool openHere() {
  Clipboard& c = board();
  return c.open && c.openThread == std::this_thread::get_id();
}

// Frees a handle the clipboard owns. Bitmaps and palettes are GDI objects; handles of the other
// formats are treated as global memory. A null handle marks a format not yet rendered and has
// nothing to free.
void release(UINT format, HANDLE h) {
  if (!h) return;
  if (format == CF_BITMAP || format == CF_PALETTE)
    DeleteObject(static_cast<HGDIOBJ>(h));
  else
    GlobalFree(h);
}

// A null result means the format is absent; a pointer to a null handle means it is promised but
// not rendered. The pointer leads into the vector, so it must not be kept across an insertion or
// an unlock.
HANDLE* slot(UINT format) {
  for (auto& f : board().formats)
    if (f.first == format) return &f.second;
  return nullptr;
}

HGLOBAL globalOf(const void* data, size_t size) {
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!g) return nullptr;
  std::memcpy(GlobalLock(g), data, size);
  GlobalUnlock(g);
  return g;
}

// A format made from another one that is there.
HANDLE synthesize(UINT format) {
  // A promised format counts as missing here, since there are no bytes to convert yet.
  auto present = [](UINT f) -> HANDLE {
    HANDLE* s = slot(f);
    return s && *s ? *s : nullptr;
  };
  switch (format) {
    case CF_TEXT: {
      HANDLE u = present(CF_UNICODETEXT);
      if (!u) return nullptr;
      const char16_t* w = static_cast<const char16_t*>(GlobalLock(u));
      // The block may be larger than its text or lack a terminator, so the scan stops at the first
      // zero or at the end. A block of 7 bytes gives n = 3 whole units.
      size_t n = GlobalSize(u) / 2;
      size_t len = 0;
      while (len < n && w[len]) ++len;
      std::string text = win32::toUtf8(std::u16string_view(w, len));
      GlobalUnlock(u);
      return globalOf(text.c_str(), text.size() + 1);
    }
    case CF_UNICODETEXT: {
      HANDLE t = present(CF_TEXT);
      if (!t) return nullptr;
      const char* s = static_cast<const char*>(GlobalLock(t));
      std::string text(s, strnlen(s, GlobalSize(t)));
      GlobalUnlock(t);
      std::u16string w = win32::toUtf16(text);
      // Room for the terminator, at two bytes per unit: "Hi" takes (2 + 1) * 2 = 6 bytes.
      return globalOf(w.c_str(), (w.size() + 1) * 2);
    }
    case CF_DIB: {
      HANDLE b = present(CF_BITMAP);
      if (!b) return nullptr;
      BITMAP bm;
      if (!GetObjectA(static_cast<HGDIOBJ>(b), sizeof bm, &bm)) return nullptr;
      // Depths other than 1 are written as 24 bits, which need no colour table. A monochrome
      // bitmap needs 2 entries of 4 bytes, so its pixels start 8 bytes after the header.
      int bits = bm.bmBitsPixel == 1 ? 1 : 24;
      int colors = bits == 1 ? 2 : 0;
      size_t image = static_cast<size_t>(dibStride(bm.bmWidth, bits)) * static_cast<size_t>(bm.bmHeight);
      std::vector<uint8_t> dib(sizeof(BITMAPINFOHEADER) + 4 * colors + image);
      auto* info = reinterpret_cast<BITMAPINFO*>(dib.data());
      info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      info->bmiHeader.biWidth = bm.bmWidth;
      info->bmiHeader.biHeight = bm.bmHeight;
      info->bmiHeader.biPlanes = 1;
      info->bmiHeader.biBitCount = static_cast<WORD>(bits);
      info->bmiHeader.biCompression = BI_RGB;
      if (GetDIBits(nullptr, static_cast<HBITMAP>(b), 0, static_cast<UINT>(bm.bmHeight), dib.data() + sizeof(BITMAPINFOHEADER) + 4 * colors,
                    info, DIB_RGB_COLORS) <= 0)
        return nullptr;
      return globalOf(dib.data(), dib.size());
    }
    case CF_BITMAP: {
      HANDLE d = present(CF_DIB);
      if (!d) return nullptr;
      const auto* info = static_cast<const BITMAPINFO*>(GlobalLock(d));
      const BITMAPINFOHEADER& h = info->bmiHeader;
      // The pixels follow the header and whatever stands between: three 4-byte masks (12 bytes)
      // for BI_BITFIELDS, otherwise 4 bytes per colour entry, such as 64 bytes for 16 entries.
      size_t table = h.biCompression == BI_BITFIELDS ? 12 : static_cast<size_t>(colorTableEntries(h)) * 4;
      HBITMAP bmp = CreateDIBitmap(nullptr, &h, CBM_INIT, reinterpret_cast<const uint8_t*>(info) + h.biSize + table,
                                   info, DIB_RGB_COLORS);
      GlobalUnlock(d);
      return bmp;
    }
    default:
      return nullptr;
  }
}

}  // namespace

namespace win32::ui {

// A window that goes while it owns formats rendered later renders them all first.
void clipboardWindowGoing(HWND hwnd) {
  bool delayed = false;
  {
    std::lock_guard<std::recursive_mutex> g(board().mutex);
    if (board().owner != hwnd) return;
    for (auto& f : board().formats)
      if (!f.second) delayed = true;
  }
  // Sent with the mutex released, because the handler calls back into the clipboard and may do so
  // from another thread. The owner is checked again afterwards, as it can change in the meantime.
  if (delayed) send(hwnd, WM_RENDERALLFORMATS, 0, 0);
  std::lock_guard<std::recursive_mutex> g(board().mutex);
  Clipboard& c = board();
  if (c.owner != hwnd) return;
  c.owner = nullptr;
  // What was not rendered is gone.
  std::vector<std::pair<UINT, HANDLE>> kept;
  for (auto& f : c.formats)
    if (f.second) kept.push_back(f);
  c.formats.swap(kept);
  if (c.openWindow == hwnd) c.openWindow = nullptr;
}

}  // namespace win32::ui

BOOL OpenClipboard(HWND owner) {
  std::lock_guard<std::recursive_mutex> g(board().mutex);
  Clipboard& c = board();
  // Opening again from the same thread with the same window succeeds but is not counted, so one
  // CloseClipboard ends it. Another window is refused even on the same thread.
  if (c.open && !(c.openThread == std::this_thread::get_id() && c.openWindow == owner)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  c.open = true;
  c.openThread = std::this_thread::get_id();
  c.openWindow = owner;
  return TRUE;
}

BOOL CloseClipboard() {
  std::lock_guard<std::recursive_mutex> g(board().mutex);
  if (!openHere()) {
    SetLastError(kNotOpen);
    return FALSE;
  }
  board().open = false;
  board().openWindow = nullptr;
  return TRUE;
}

BOOL EmptyClipboard() {
  HWND previous;
  {
    std::lock_guard<std::recursive_mutex> g(board().mutex);
    if (!openHere()) {
      SetLastError(kNotOpen);
      return FALSE;
    }
    previous = board().owner;
  }
  // The old owner is told before its handles are freed, and without the mutex held so that it can
  // call back in.
  if (previous && IsWindow(previous)) send(previous, WM_DESTROYCLIPBOARD, 0, 0);
  std::lock_guard<std::recursive_mutex> g(board().mutex);
  for (auto& f : board().formats) release(f.first, f.second);
  board().formats.clear();
  // Ownership passes to the window given to OpenClipboard. If that was null there is no owner, and
  // a format promised with a null handle cannot be rendered.
  board().owner = board().openWindow;
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  std::lock_guard<std::recursive_mutex> g(board().mutex);
  Clipboard& c = board();
  // The owner may set the format it is asked to render without opening.
  bool rendering = c.rendering == format || c.rendering == 0xFFFFFFFFu;
  if (!openHere() && !rendering) {
    SetLastError(kNotOpen);
    return nullptr;
  }
  // While nothing is being rendered, rendering is 0, so format 0 gets past the open check above
  // and has to be refused here.
  if (format == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (HANDLE* s = slot(format)) {
    // The clipboard owns the handle it stores and frees it on replacement. Setting the same handle
    // again must not free it, or the slot would be left with a dead handle.
    if (*s != data) release(format, *s);
    *s = data;
  } else {
    c.formats.emplace_back(format, data);
  }
  return data;
}

HANDLE GetClipboardData(UINT format) {
  HWND owner = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(board().mutex);
    if (!openHere()) {
      SetLastError(kNotOpen);
      return nullptr;
    }
    HANDLE* s = slot(format);
    if (s && *s) return *s;
    if (s && !*s) owner = board().owner;
  }
  if (owner && IsWindow(owner)) {
    // Rendered now by the owner.
    {
      std::lock_guard<std::recursive_mutex> g(board().mutex);
      // This lets SetClipboardData accept the format from the owner's handler even if it runs on a
      // thread that has not opened the clipboard.
      board().rendering = format;
    }
    send(owner, WM_RENDERFORMAT, format, 0);
    std::lock_guard<std::recursive_mutex> g(board().mutex);
    board().rendering = 0;
    // Looked up afresh because the handler may have changed the vector. The slot is still null if
    // the owner rendered nothing.
    HANDLE* s = slot(format);
    return s ? *s : nullptr;
  }
  std::lock_guard<std::recursive_mutex> g(board().mutex);
  // The format is promised but no living owner can render it. Stopping here also avoids a second
  // entry for the same format.
  if (slot(format)) return nullptr;
  HANDLE made = synthesize(format);
  // Storing the result lets later calls return the same handle and leaves EmptyClipboard to free
  // it. From then on the made format is also counted and enumerated.
  if (made) board().formats.emplace_back(format, made);
  return made;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  std::lock_guard<std::recursive_mutex> g(board().mutex);
  // A promised format counts as available, and asking does not cause it to be rendered.
  if (slot(format)) return TRUE;
  switch (format) {
    case CF_TEXT: return slot(CF_UNICODETEXT) != nullptr;
    case CF_UNICODETEXT: return slot(CF_TEXT) != nullptr;
    case CF_DIB: return slot(CF_BITMAP) != nullptr;
    case CF_BITMAP: return slot(CF_DIB) != nullptr;
    default: return FALSE;
  }
}

int CountClipboardFormats() {
  std::lock_guard<std::recursive_mutex> g(board().mutex);
  return static_cast<int>(board().formats.size());
}

UINT EnumClipboardFormats(UINT format) {
  std::lock_guard<std::recursive_mutex> g(board().mutex);
  if (!openHere()) {
    SetLastError(kNotOpen);
    return 0;
  }
  auto& f = board().formats;
  if (format == 0) return f.empty() ? 0 : f.front().first;
  // With formats 1 and 13 stored, 0 gives 1, 1 gives 13, and 13 gives 0. The last format and an
  // unknown one both fall through to the end with ERROR_SUCCESS.
  for (size_t i = 0; i + 1 < f.size(); ++i)
    if (f[i].first == format) return f[i + 1].first;
  SetLastError(ERROR_SUCCESS);
  return 0;
}

HWND GetClipboardOwner() {
  std::lock_guard<std::recursive_mutex> g(board().mutex);
  return board().owner;
}

HWND GetOpenClipboardWindow() {
  std::lock_guard<std::recursive_mutex> g(board().mutex);
  return board().open ? board().openWindow : nullptr;
}

UINT RegisterClipboardFormatA(LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> g(board().mutex);
  auto& n = board().names;
  // The id is 0xC000 plus the position in the list, so the first two names get 0xC000 and 0xC001.
  // Names are only ever appended, which keeps the ids stable; a name differing only in case gets
  // the existing id.
  for (size_t i = 0; i < n.size(); ++i)
    if (equalsNoCase(n[i], name)) return static_cast<UINT>(0xC000 + i);
  n.push_back(name);
  return static_cast<UINT>(0xC000 + n.size() - 1);
}
