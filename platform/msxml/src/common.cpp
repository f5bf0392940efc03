/*
 * Converts text and file names, and runs libxml2 parses under fixed limits. ParseRun::run installs
 * its callbacks in the handler table and stores itself in the parser context, where the callbacks
 * find it again through runOf. Errors from libxml2 and from the limits meet in fail, which reports
 * them, records the first one that ends the parse and stops the parser. Depth, produced text and
 * the stopped state are not reset by run, so each parse needs a fresh ParseRun.
 */
#include "common.h"

#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <fstream>
#include <sstream>

#include "win32/path.h"
#include "win32/utf.h"

namespace msxml {

std::u16string wide(const xmlChar* text) {
  return text ? win32::toUtf16(cc(text)) : std::u16string();
}

std::u16string wide(const xmlChar* text, size_t length) {
  return text ? win32::toUtf16(std::string_view(cc(text), length)) : std::u16string();
}

std::string narrow(const WCHAR* text, int length) {
  if (!text) return std::string();
  if (length < 0) return win32::toUtf8(win32::wideView(text));
  return win32::toUtf8(std::u16string_view(text, static_cast<size_t>(length)));
}

std::string narrow(BSTR text) { return narrow(text, -1); }

BSTR newBstr(std::u16string_view text) {
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// Any nonzero value counts as true, so a caller's 1 reads back as VARIANT_TRUE, which is -1.
HRESULT putFlag(bool& field, VARIANT_BOOL value) {
  field = value != VARIANT_FALSE;
  return S_OK;
}

HRESULT getFlag(bool field, VARIANT_BOOL* value) {
  if (!value) return E_POINTER;
  *value = field ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

namespace {

// Folds ASCII capitals in `a` only, so `b` must be given in lower case.
bool equalsNoCase(std::u16string_view a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char16_t c = a[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != static_cast<char16_t>(b[i])) return false;
  }
  // Both texts must end together; otherwise "utf-8x" would match "utf-8".
  return i == a.size() && !b[i];
}

}  // namespace

Encoding encodingNamed(std::u16string_view name) {
  if (equalsNoCase(name, "utf-8") || equalsNoCase(name, "utf8")) return Encoding::Utf8;
  if (equalsNoCase(name, "utf-16") || equalsNoCase(name, "unicode")) return Encoding::Utf16;
  return Encoding::Unknown;
}

// Anything but Utf8 comes out as UTF-16, Unknown included, so callers must reject Unknown first.
// The unit 0x20AC becomes the bytes AC 20.
std::string encodeText(std::u16string_view text, Encoding encoding) {
  if (encoding == Encoding::Utf8) return win32::toUtf8(text);
  std::string bytes;
  bytes.reserve(2 * text.size());
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool startsWithNoCase(const std::string& s, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i) {
    if (i >= s.size()) return false;
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string localPath(const std::string& name) {
  if (startsWithNoCase(name, "file:")) {
    std::string rest = name.substr(5);
    if (rest.rfind("//", 0) == 0) {
      rest = rest.substr(2);
      // Drops nine of the ten matched characters, so the slash stays as the root of the path.
      if (startsWithNoCase(rest, "localhost/")) rest = rest.substr(9);
      else if (!rest.empty() && rest[0] != '/') return std::string();  // a file on another host
    }
    std::string out;
    for (size_t i = 0; i < rest.size(); ++i) {
      // A percent sign without two hex digits after it is kept as ordinary text.
      if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
        out += static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
        i += 2;
      } else {
        out += rest[i];
      }
    }
    return out;
  }
  // Any other "scheme:" (two letters or more, so not a drive letter) is a URL.
  size_t colon = name.find(':');
  if (colon != std::string::npos && colon >= 2) {
    bool scheme = true;
    for (size_t i = 0; i < colon; ++i) {
      char c = name[i];
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
      if (!ok) scheme = false;
    }
    // One character that a scheme cannot hold, such as a space before the colon, makes the whole
    // name a file name.
    if (scheme) return std::string();
  }
  // A file name, Windows form ("C:\\...", backslashes) included.
  return win32::hostPath(name);
}

HRESULT readStream(const VARIANT& source, std::string& bytes) {
  IUnknown* u = source.vt == VT_UNKNOWN ? source.punkVal : source.vt == VT_DISPATCH ? source.pdispVal : nullptr;
  void* p = nullptr;
  if (!u || FAILED(u->QueryInterface(IID_ISequentialStream, &p)) || !p) return E_INVALIDARG;
  auto* stream = static_cast<ISequentialStream*>(p);
  char buffer[8192];
  HRESULT hr;
  for (;;) {
    ULONG got = 0;
    hr = stream->Read(buffer, sizeof buffer, &got);
    // A read of zero bytes is the end, whatever success code comes with it. After a failure,
    // `bytes` still holds what was read before.
    if (FAILED(hr) || got == 0) break;
    bytes.append(buffer, got);
  }
  stream->Release();
  return FAILED(hr) ? hr : S_OK;
}

bool readFile(const std::string& path, std::string& bytes) {
  if (path.empty()) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  // An empty file sets the fail bit of `all`, not of `in`, so it counts as read and gives empty
  // bytes.
  if (in.bad()) return false;
  bytes = all.str();
  return true;
}

// --- ParseRun -------------------------------------------------------------

namespace {

bool isExternal(int type) {
  return type == XML_EXTERNAL_GENERAL_PARSED_ENTITY || type == XML_EXTERNAL_PARAMETER_ENTITY;
}

// External entities are refused at their declaration, even if no reference follows. Others go to
// libxml2's own handler, which stores them for later lookup.
void onEntityDecl(void* ctx, const xmlChar* name, int type, const xmlChar* publicId, const xmlChar* systemId,
                  xmlChar* content) {
  if (isExternal(type)) {
    runOf(ctx)->refuse(ctx, XML_E_FORBIDDEN,
                       std::string("External entity '") + cc(name) + "' is not allowed.");
    return;
  }
  xmlSAX2EntityDecl(ctx, name, type, publicId, systemId, content);
}

// Returning null gives libxml2 no input to read in place of the resource.
xmlParserInputPtr onResolveEntity(void* ctx, const xmlChar*, const xmlChar* systemId) {
  runOf(ctx)->refuse(ctx, XML_E_FORBIDDEN,
                     std::string("External resource '") + (systemId ? cc(systemId) : "") + "' is not loaded.");
  return nullptr;
}

void onNotationDecl(void* ctx, const xmlChar* name, const xmlChar* publicId, const xmlChar* systemId) {
  runOf(ctx)->notation(name, publicId, systemId);
}

void onUnparsedEntityDecl(void* ctx, const xmlChar* name, const xmlChar* publicId, const xmlChar* systemId,
                          const xmlChar* notation) {
  runOf(ctx)->unparsedEntity(name, publicId, systemId, notation);
}

// libxml2 ends its messages with a line break, which callers should not see.
std::string trimmed(const char* message) {
  std::string s = message ? message : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

HRESULT ParseRun::run(std::string_view bytes, xmlSAXHandler h, bool decoded, const std::string& url,
                      xmlDocPtr* doc) {
  if (doc) *doc = nullptr;
  xmlInitParser();
  // A document of 1000 bytes may produce 1048576 + 8000 = 1056576 units.
  limit_ = kExpansionBase + kExpansionPerInputByte * bytes.size();
  if (bytes.empty()) {
    // No context exists yet, so the error is reported with a null one and a fixed position.
    fail(nullptr, 3, XML_E_PARSEERROR, "The document is empty.", 1, 1);
    return code_;
  }
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return E_OUTOFMEMORY;
  xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size()));
  if (!ctxt) return E_OUTOFMEMORY;
  main_ = ctxt;
  // NOENT, despite its name, makes libxml2 replace entity references with their text.
  xmlCtxtUseOptions(ctxt, XML_PARSE_NOENT | XML_PARSE_NONET | (decoded ? XML_PARSE_IGNORE_ENC : 0));
  // libxml2 calls serror only when this magic value is set; the older error callbacks are cleared
  // so that onError is the single entry.
  h.initialized = XML_SAX2_MAGIC;
  h.serror = onError;
  h.error = nullptr;
  h.warning = nullptr;
  h.fatalError = nullptr;
  h.entityDecl = onEntityDecl;
  h.resolveEntity = onResolveEntity;
  h.externalSubset = nullptr;
  h.notationDecl = onNotationDecl;
  h.unparsedEntityDecl = onUnparsedEntityDecl;
  // These defaults keep and search the entity declarations, so they replace whatever the caller's
  // table held.
  h.internalSubset = xmlSAX2InternalSubset;
  h.getEntity = xmlSAX2GetEntity;
  h.getParameterEntity = xmlSAX2GetParameterEntity;
  *ctxt->sax = h;
  // Callbacks receive userData, and runOf casts it to a parser context, so it must be the context
  // itself.
  ctxt->userData = ctxt;
  ctxt->_private = this;
  ctxt->validate = 0;
  ctxt->loadsubset = 0;
  if (decoded) xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
  // The name is duplicated with libxml2's allocator because the context frees it.
  if (!url.empty() && ctxt->input && !ctxt->input->filename)
    ctxt->input->filename = reinterpret_cast<char*>(xmlStrdup(xc(url)));

  xmlParseDocument(ctxt);

  // Catches a malformed text for which no error was recorded; this goes straight to record, so
  // report is not called.
  if (!stopped_ && !ctxt->wellFormed && code_ == S_OK)
    record(XML_E_PARSEERROR, "The document is not well-formed.", line(), column());
  if (doc && code_ == S_OK) {
    *doc = ctxt->myDoc;
  } else if (ctxt->myDoc) {
    // Freeing the context does not free its document, so one that is not handed over must be freed
    // here.
    xmlFreeDoc(ctxt->myDoc);
  }
  ctxt->myDoc = nullptr;
  // Cleared before the context goes, so that line and column answer 0 instead of reading freed
  // memory.
  main_ = nullptr;
  xmlFreeParserCtxt(ctxt);
  return code_;
}

HRESULT ParseRun::report(int level, HRESULT code, const std::string&, int, int) {
  return level == 3 ? code : S_OK;
}

// Only the first call takes effect; later errors are often consequences of it.
void ParseRun::record(HRESULT code, const std::string& message, int line, int column) {
  if (code_ != S_OK) return;
  code_ = code;
  message_ = message;
  line_ = line;
  column_ = column;
}

void ParseRun::stop(void* ctx) {
  stopped_ = true;
  if (ctx) xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
  // A callback may run in a context other than the main one, and stopping only that one would let
  // the outer parse continue.
  if (main_ && main_ != ctx) xmlStopParser(main_);
}

// A fatal error stops the parse with its own code, whatever report answers. A lesser one stops it
// only when report answers a failure, and that answer becomes the result: E_FAIL for a warning
// ends the run with E_FAIL.
void ParseRun::fail(void* ctx, int level, HRESULT code, const std::string& message, int line, int column) {
  if (stopped_) return;
  HRESULT answer = report(level, code, message, line, column);
  if (level >= 3) {
    record(code, message, line, column);
    stop(ctx);
  } else if (FAILED(answer)) {
    record(answer, message, line, column);
    stop(ctx);
  }
}

void ParseRun::refuse(void* ctx, HRESULT code, const std::string& message) {
  fail(ctx, 3, code, message, line(), column());
}

// Skips report, since the handler itself asked for the stop. `hr` must be a failure code: with
// S_OK the parse would stop and still answer success.
void ParseRun::abort(void* ctx, HRESULT hr) {
  if (stopped_) return;
  record(hr, std::string(), line(), column());
  stop(ctx);
}

bool ParseRun::enter(void* ctx) {
  // Depth 256 is accepted and the 257th open element is refused; each enter needs a matching
  // leave.
  if (++depth_ > kMaxDepth) {
    refuse(ctx, XML_E_FORBIDDEN, "Elements are nested too deeply.");
    return false;
  }
  return !stopped_;
}

bool ParseRun::produce(void* ctx, size_t n) {
  // The total only grows over the parse, so many small expansions count the same as a large one.
  produced_ += n;
  if (produced_ > limit_) {
    refuse(ctx, XML_E_FORBIDDEN, "Entity references expand beyond the allowed size.");
    return false;
  }
  return !stopped_;
}

int ParseRun::line() const { return main_ && main_->input ? main_->input->line : 0; }

int ParseRun::column() const { return main_ && main_->input ? main_->input->col : 0; }

void ParseRun::onError(void* ctx, xmlErrorPtr e) {
  if (!ctx || !e) return;
  ParseRun* self = runOf(ctx);
  if (!self || self->stopped_) return;
  // Prefixes without a declaration are read as part of the name, as written.
  if (e->domain == XML_FROM_NAMESPACE && e->code == XML_NS_ERR_UNDEFINED_NAMESPACE) return;
  // Any level other than warning or error counts as fatal.
  int level = e->level == XML_ERR_WARNING ? 1 : e->level == XML_ERR_ERROR ? 2 : 3;
  HRESULT code = XML_E_PARSEERROR;
  if (e->code == XML_ERR_ENTITY_LOOP || e->code == XML_ERR_ENTITY_BOUNDARY ||
      e->code == XML_ERR_EXT_ENTITY_STANDALONE || e->code == XML_IO_NETWORK_ATTEMPT)
    code = XML_E_FORBIDDEN;
  // Comes last so that a validation error keeps its own code whatever its number.
  if (e->domain == XML_FROM_VALID) code = XML_E_VALIDATION;
  // libxml2 puts the column of a parser error in int2.
  self->fail(ctx, level, code, trimmed(e->message), e->line, e->int2);
}

}  // namespace msxml
