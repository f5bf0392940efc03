// Shared pieces of the XML services: reference counting, text conversions,
// class registration and the guarded libxml2 parse used by SAX and DOM.
#pragma once

#include <libxml/parser.h>

#include <atomic>
#include <string>
#include <string_view>

#include "msxml/msxml.h"

namespace msxml {

// Reference counting for an object that implements the interfaces I...
template <class... I>
class Object : public I... {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  Object() = default;
  virtual ~Object() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// Hands out one more reference to `object` through `out`.
template <class T>
HRESULT answer(T* object, void** out) {
  object->AddRef();
  *out = object;
  return S_OK;
}

std::u16string wide(const xmlChar* text);
std::u16string wide(const xmlChar* text, size_t length);
std::string narrow(const WCHAR* text, int length = -1);
std::string narrow(BSTR text);
inline int units(const std::u16string& s) { return static_cast<int>(s.size()); }
// A new BSTR (null on allocation failure).
BSTR newBstr(std::u16string_view text);
inline const xmlChar* xc(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
inline const char* cc(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// Boolean properties: VARIANT_BOOL in and out.
HRESULT putFlag(bool& field, VARIANT_BOOL value);
HRESULT getFlag(bool field, VARIANT_BOOL* value);

// The encodings the services write.
enum class Encoding { Utf8, Utf16, Unknown };
Encoding encodingNamed(std::u16string_view name);
// Text as bytes: UTF-8, or UTF-16 little-endian (no byte-order mark).
std::string encodeText(std::u16string_view text, Encoding encoding);

// A local file name from a path or a "file:" URL; empty when the name is a
// URL of another scheme (nothing is ever fetched from a network).
std::string localPath(const std::string& nameOrUrl);
// Reads what a stream object (VT_UNKNOWN or VT_DISPATCH holding an
// ISequentialStream) has to its end; E_INVALIDARG when the variant is none.
HRESULT readStream(const VARIANT& source, std::string& bytes);
// Reads a whole file; false when it cannot be read.
bool readFile(const std::string& path, std::string& bytes);

// One guarded parse of a text in memory. Derived classes receive the
// errors; the base keeps the first fatal one.
class ParseRun {
 public:
  virtual ~ParseRun() = default;

  // Parses `bytes` with `handler` (whose serror, entityDecl, resolveEntity,
  // externalSubset, unparsedEntityDecl and notationDecl this class sets);
  // `decoded` text ignores the encoding it declares. Answers the first
  // fatal error's code, or S_OK.
  // With `doc`, the document libxml2 built is handed over (null when none);
  // otherwise it is freed.
  HRESULT run(std::string_view bytes, xmlSAXHandler handler, bool decoded, const std::string& url,
              xmlDocPtr* doc = nullptr);

  // Error report: level 1 warning, 2 error, 3 fatal. Answers what the parse
  // should do: S_OK goes on, a failure stops it.
  virtual HRESULT report(int level, HRESULT code, const std::string& message, int line, int column);
  // Declarations the DTD handler may want.
  virtual void notation(const xmlChar*, const xmlChar*, const xmlChar*) {}
  virtual void unparsedEntity(const xmlChar*, const xmlChar*, const xmlChar*, const xmlChar*) {}

  // Book-keeping the callbacks do; each answers false (and stops the parse
  // with a fatal error) when a bound is exceeded.
  bool enter(void* ctx);
  void leave() { --depth_; }
  bool produce(void* ctx, size_t units);

  // Reports an error found by us or libxml2 and stops the parse when it is
  // fatal or the report answers a failure.
  void fail(void* ctx, int level, HRESULT code, const std::string& message, int line, int column);
  // Stops the parse with a fatal error of our own.
  void refuse(void* ctx, HRESULT code, const std::string& message);
  // Stops the parse because a handler answered `hr`.
  void abort(void* ctx, HRESULT hr);
  bool stopped() const { return stopped_; }
  xmlParserCtxtPtr context() const { return main_; }
  int line() const;
  int column() const;

  HRESULT firstCode() const { return code_; }
  const std::string& firstMessage() const { return message_; }
  int firstLine() const { return line_; }
  int firstColumn() const { return column_; }

 private:
  static void onError(void* ctx, xmlErrorPtr error);
  void stop(void* ctx);
  void record(HRESULT code, const std::string& message, int line, int column);

  xmlParserCtxtPtr main_ = nullptr;
  size_t limit_ = 0;
  size_t produced_ = 0;
  int depth_ = 0;
  bool stopped_ = false;
  HRESULT code_ = S_OK;
  std::string message_;
  int line_ = 0;
  int column_ = 0;
};

// The ParseRun a libxml2 callback belongs to.
inline ParseRun* runOf(void* ctx) {
  return static_cast<ParseRun*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

// Class factories.
HRESULT createReader(REFIID riid, void** out);
HRESULT createWriter(REFIID riid, void** out);

HRESULT createAttributes(REFIID riid, void** out);
HRESULT createDocument(REFIID riid, void** out);

}  // namespace msxml
