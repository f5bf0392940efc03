// Test helpers: COM on the test thread, object creation and a content and
// error handler that records what it receives as readable lines.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "msxml/msxml.h"
#include "win32/utf.h"

namespace msxmltest {

// Null turns into "(null)", which lets a test tell a null pointer from empty text. The length must
// not be negative for a non-null pointer, as it is cast to an unsigned size.
inline std::string u8(const WCHAR* text, int length) {
  return text ? win32::toUtf8(std::u16string_view(text, static_cast<size_t>(length))) : std::string("(null)");
}
// Takes the length from the string itself. A null BSTR shows as "(null)" here, although COM
// generally treats it as an empty string.
inline std::string u8(BSTR text) { return text ? win32::toUtf8(win32::wideView(text)) : std::string("(null)"); }

// A BSTR owned by the test.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const std::string& s) {
    std::u16string w = win32::toUtf16(s);
    // Allocates by length, so an empty string becomes a real, empty BSTR and not a null one.
    b_ = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
  }
  ~Bstr() { SysFreeString(b_); }
  // Two copies would free the same string twice.
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  // Lends the string: the callee must not free it. A temporary such as Bstr("utf-8") lasts until
  // the call it is passed to has returned.
  operator BSTR() const { return b_; }
  // For getters that return a new string. The old value is freed first, so one Bstr can be passed
  // to several getters in turn without a leak, and the new string is then owned here.
  BSTR* out() {
    SysFreeString(b_);
    b_ = nullptr;
    return &b_;
  }
  std::string str() const { return u8(b_); }

 private:
  BSTR b_ = nullptr;
};

// A variant holding a new BSTR; the caller clears it.
inline VARIANT textVariant(const std::string& s) {
  VARIANT v;
  VariantInit(&v);
  std::u16string w = win32::toUtf16(s);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
  return v;
}

// An interface pointer released at the end of the scope.
template <class T>
using Ptr = win32::ComPtr<T>;

template <class T>
HRESULT create(REFCLSID clsid, REFIID iid, Ptr<T>& out) {
  // The cast hides the type from the compiler, so iid has to be the id of T itself.
  return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, reinterpret_cast<void**>(out.out()));
}

// A folder of its own under the system's temporary folder, removed at the end.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // mkdtemp() replaces the X characters in place, which is why the name is a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/msxmltestXXXXXX";
    path = mkdtemp(name);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string write(const std::string& file, const std::string& bytes) const {
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before its path is returned. Binary mode keeps the bytes as given, zeros included.
    std::ofstream(path / file, std::ios::binary) << bytes;
    return (path / file).string();
  }
};

// A byte stream in memory.
class MemoryStream final : public IStream {
 public:
  // Shared by both directions: Read takes from readAt onwards and Write appends at the end, so a
  // test can fill it beforehand or inspect it afterwards.
  std::string bytes;
  size_t readAt = 0;
  // Starts at 1 for the owner. Release never deletes, so a stream can live on the stack, and a
  // test compares the count with 1 to find references not given back.
  int refs = 1;
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
      AddRef();
      *out = static_cast<IStream*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT Read(void* data, ULONG size, ULONG* read) override {
    // Gives at most what is left. With 5 bytes and a size of 3, the calls return 3, 2 and then 0;
    // the end shows as a count of 0, still with S_OK. readAt must not pass the size, or the
    // unsigned subtraction would wrap.
    size_t n = std::min<size_t>(size, bytes.size() - readAt);
    std::memcpy(data, bytes.data() + readAt, n);
    readAt += n;
    *read = static_cast<ULONG>(n);
    return S_OK;
  }
  HRESULT Write(const void* data, ULONG size, ULONG* written) override {
    bytes.append(static_cast<const char*>(data), size);
    *written = size;
    return S_OK;
  }
};

// A variant that lends `u` (it is never cleared).
inline VARIANT unknownVariant(IUnknown* u) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  // No AddRef goes with the pointer, so VariantClear would release a reference that was never
  // taken.
  v.punkVal = u;
  return v;
}

// Fixture: COM initialised for each test.
class ComTest : public ::testing::Test {
 protected:
  void SetUp() override {
    msxml::registerClasses();
    // Also accepts S_FALSE, which means that COM was already initialised on this thread. That case
    // needs its CoUninitialize too, and TearDown calls it.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  }
  void TearDown() override { CoUninitialize(); }
};

// Records content and error events as lines such as "start a [b=1 c=2]",
// "chars |x|", "end a", and answers what `answer` says for each line
// (S_OK when it has no opinion).
class Recorder final : public ISAXContentHandler, public ISAXErrorHandler {
 public:
  std::vector<std::string> lines;
  // Left empty, it means S_OK for everything. It can also look at or change the recorder, because
  // it runs in the middle of the event.
  std::function<HRESULT(const std::string&)> answer;
  // Kept without a reference, so it is meant for use while events are arriving.
  ISAXLocator* locator = nullptr;
  // The position of the latest error, fatal error or warning; clearing the lines does not reset
  // it.
  int errorLine = 0, errorColumn = 0;

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_ISAXContentHandler) {
      *out = static_cast<ISAXContentHandler*>(this);
      return S_OK;
    }
    if (riid == IID_ISAXErrorHandler) {
      *out = static_cast<ISAXErrorHandler*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  // One count for both interfaces, starting at 1 for the owner; reaching 0 destroys nothing.
  int refs = 1;

  HRESULT note(const std::string& line) {
    // The line is stored before the answer is asked for, so the callback finds it as lines.back(),
    // and an event answered with a failure is still on record.
    lines.push_back(line);
    return answer ? answer(line) : S_OK;
  }
  HRESULT putDocumentLocator(ISAXLocator* l) override {
    locator = l;
    return S_OK;
  }
  HRESULT startDocument() override { return note("startDocument"); }
  HRESULT endDocument() override { return note("endDocument"); }
  HRESULT startPrefixMapping(const WCHAR* p, int pn, const WCHAR* u, int un) override {
    return note("prefix " + u8(p, pn) + "=" + u8(u, un));
  }
  HRESULT endPrefixMapping(const WCHAR* p, int pn) override { return note("endprefix " + u8(p, pn)); }
  HRESULT startElement(const WCHAR* uri, int un, const WCHAR* local, int ln, const WCHAR* q, int qn,
                       ISAXAttributes* attributes) override {
    std::string s = "start " + u8(q, qn);
    // The local name and the namespace are written only when they add something: "a" without a
    // namespace is just "start a", while "p:a" becomes "start p:a local=a uri=urn:p".
    if (u8(local, ln) != u8(q, qn)) s += " local=" + u8(local, ln);
    if (un > 0) s += " uri=" + u8(uri, un);
    int n = 0;
    attributes->getLength(&n);
    if (n > 0) {
      s += " [";
      for (int i = 0; i < n; ++i) {
        const WCHAR *an, *av;
        int anl, avl;
        attributes->getQName(i, &an, &anl);
        attributes->getValue(i, &av, &avl);
        s += (i ? " " : "") + u8(an, anl) + "=" + u8(av, avl);
      }
      s += "]";
    }
    return note(s);
  }
  HRESULT endElement(const WCHAR*, int, const WCHAR*, int, const WCHAR* q, int qn) override {
    return note("end " + u8(q, qn));
  }
  HRESULT characters(const WCHAR* c, int n) override { return note("chars |" + u8(c, n) + "|"); }
  HRESULT ignorableWhitespace(const WCHAR* c, int n) override { return note("blank |" + u8(c, n) + "|"); }
  HRESULT processingInstruction(const WCHAR* t, int tn, const WCHAR* d, int dn) override {
    return note("pi " + u8(t, tn) + " " + u8(d, dn));
  }
  HRESULT skippedEntity(const WCHAR* n, int nn) override { return note("skipped " + u8(n, nn)); }

  HRESULT error(ISAXLocator* l, const WCHAR*, HRESULT) override { return noteError("error", l); }
  HRESULT fatalError(ISAXLocator* l, const WCHAR*, HRESULT) override { return noteError("fatal", l); }
  HRESULT ignorableWarning(ISAXLocator* l, const WCHAR*, HRESULT) override { return noteError("warning", l); }
  HRESULT noteError(const std::string& kind, ISAXLocator* l) {
    // The position is stored before note(), so the answer function already sees the new values.
    // The message and code passed to the handler are not recorded.
    l->getLineNumber(&errorLine);
    l->getColumnNumber(&errorColumn);
    return note(kind);
  }

  // Lines joined with " / " without startDocument and endDocument.
  std::string content() const {
    // Text stays in the pieces in which it was delivered; merged() is the one to use where the
    // splitting does not matter.
    std::string s;
    for (const auto& l : lines) {
      if (l == "startDocument" || l == "endDocument") continue;
      if (!s.empty()) s += " / ";
      s += l;
    }
    return s;
  }
  // Character events merged into one line each, the rest as in content().
  std::string merged() const {
    std::string s, text;
    bool inText = false;
    // Writes the collected text as one event. It does nothing outside a run of text, so it can be
    // called before every other line.
    auto flush = [&] {
      if (!inText) return;
      if (!s.empty()) s += " / ";
      s += "chars |" + text + "|";
      text.clear();
      inText = false;
    };
    for (const auto& l : lines) {
      if (l == "startDocument" || l == "endDocument") continue;
      if (l.rfind("chars |", 0) == 0) {
        // Cuts off the 7 characters of "chars |" and the closing bar: "chars |ab|" gives substr(7,
        // 2), "ab". Followed by "chars |c|", it comes out as "chars |abc|".
        text += l.substr(7, l.size() - 8);
        // A separate flag, because an event with empty text also counts as text and must show as
        // "chars ||".
        inText = true;
        continue;
      }
      flush();
      if (!s.empty()) s += " / ";
      s += l;
    }
    // Text at the very end has no later line that would write it out.
    flush();
    return s;
  }
};

}  // namespace msxmltest
