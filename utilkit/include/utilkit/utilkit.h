// The tools library `utilkit`: its object interfaces and its sixteen factory
// exports. Callers load the module by name, bind the exports (by name or by
// ordinal 1 to 16) and make and destroy every object through them.
//
// Texts cross these interfaces as narrow zero-terminated UTF-8 strings.
// Every object must be used on a thread that initialised COM.
#pragma once

#include <functional>
#include <exception>
#include <iosfwd>
#include <map>
#include <string>

#include "msxml/msxml.h"
#include "win32/types.h"

// The common root of the library's interfaces: the virtual destructor in
// slot 0, through which every Destroy export frees an object of any kind.
class QorbUtilkitObject {
 public:
  virtual ~QorbUtilkitObject() = default;
};

// --- XML parser ----------------------------------------------------------

class IQorbXmlContentHandler;

// The handler stack through which a content handler hands a subtree to
// another handler and takes it back.
class IQorbXmlContentController {
 public:
  virtual ~IQorbXmlContentController() = default;
  virtual IQorbXmlContentHandler* Current() = 0;
  // Puts the handler on top; answers the handler's SetController answer.
  virtual int Push(IQorbXmlContentHandler* handler) = 0;
  virtual void Pop() = 0;
};

// What a caller implements to receive a document. Texts are valid only
// during the call; every operation answers 0 to go on.
class IQorbXmlContentHandler {
 public:
  virtual ~IQorbXmlContentHandler() = default;
  virtual int StartDocument() = 0;
  virtual int EndDocument() = 0;
  virtual int SetValue(int32_t value) = 0;  // not called by the parser
  virtual int StartElement(const char* name) = 0;
  virtual int Characters(const char* text) = 0;
  virtual int EndElement(const char* name) = 0;
  virtual int StartAttributes(const char* element) = 0;
  virtual int Attribute(const char* name, const char* value) = 0;
  virtual int EndAttributes(const char* element) = 0;
  virtual int SetController(IQorbXmlContentController* controller) = 0;
};

// A caller's error handler; its answers go back to the reader unchanged.
class IQorbXmlErrorHandler {
 public:
  virtual ~IQorbXmlErrorHandler() = default;
  virtual HRESULT Error(ISAXLocator* locator, const WCHAR* message, HRESULT code) = 0;
  virtual HRESULT FatalError(ISAXLocator* locator, const WCHAR* message, HRESULT code) = 0;
  virtual HRESULT IgnorableWarning(ISAXLocator* locator, const WCHAR* message, HRESULT code) = 0;
};

class QorbXmlParserInterface : public QorbUtilkitObject {
 public:
  virtual HRESULT ParseFile(const char* path, IQorbXmlContentHandler* handler,
                            IQorbXmlErrorHandler* errors) = 0;
  virtual HRESULT ParseBuffer(const char* text, uint32_t length, IQorbXmlContentHandler* handler,
                              IQorbXmlErrorHandler* errors) = 0;
  virtual HRESULT ParseString(const char* text, IQorbXmlContentHandler* handler,
                              IQorbXmlErrorHandler* errors) = 0;
};

// --- XML writer ----------------------------------------------------------

// A set of attribute name/value pairs; the first value given for a name stays.
class IQorbXmlAttribute {
 public:
  virtual ~IQorbXmlAttribute() = default;
  virtual IQorbXmlAttribute* Add(const char* name, const char* value) = 0;
  virtual IQorbXmlAttribute* Add(const char* name, bool value) = 0;
  virtual IQorbXmlAttribute* Add(const char* name, uint32_t value) = 0;
  // LONG and int are one 32-bit type here, so their two forms are one.
  virtual IQorbXmlAttribute* Add(const char* name, LONG value) = 0;
  virtual IQorbXmlAttribute* AddHex(const char* name, uint32_t value) = 0;
  virtual IQorbXmlAttribute* AddHex(const char* name, LONG value) = 0;
  virtual void Clear() = 0;
};

// Attribute handles are 32-bit numbers made by CreateAttribute; 0 is none.
class QorbXmlWriterInterface : public QorbUtilkitObject {
 public:
  virtual HRESULT StartDocument(const char* prefix) = 0;
  virtual HRESULT StartDocument() = 0;
  virtual HRESULT EndDocument() = 0;
  virtual HRESULT StartElement(const char* name, uint32_t attributes) = 0;
  virtual HRESULT WriteElement(const char* name, signed char value, bool cdata, uint32_t attributes) = 0;
  virtual HRESULT WriteElement(const char* name, bool value, bool cdata, uint32_t attributes) = 0;
  virtual HRESULT WriteElement(const char* name, uint32_t value, bool cdata, uint32_t attributes) = 0;
  virtual HRESULT WriteElement(const char* name, int32_t value, bool cdata, uint32_t attributes) = 0;
  virtual HRESULT WriteElement(const char* name, const char* text, bool cdata, uint32_t attributes) = 0;
  virtual HRESULT EndElement(const char* name) = 0;
  virtual HRESULT EndElement() = 0;
  virtual HRESULT Characters(const char* text, bool cdata) = 0;
  virtual const char* GetOutput() = 0;
  // The text is new, owned by the caller, freed with delete[].
  virtual HRESULT GetOutput(char** out) = 0;
  virtual HRESULT SetOmitXMLDeclaration(bool value) = 0;
  virtual HRESULT GetOmitXMLDeclaration(bool* value) = 0;
  virtual HRESULT SetByteOrderMark(bool value) = 0;
  virtual HRESULT GetByteOrderMark(bool* value) = 0;
  virtual HRESULT SetDisableOutputEscaping(bool value) = 0;
  virtual HRESULT GetDisableOutputEscaping(bool* value) = 0;
  virtual HRESULT SetStandalone(bool value) = 0;
  virtual HRESULT GetStandalone(bool* value) = 0;
  virtual HRESULT SetIndent(bool value) = 0;
  virtual HRESULT GetIndent(bool* value) = 0;
  virtual HRESULT SetEncoding(const char* encoding) = 0;
  virtual HRESULT GetEncoding(char** encoding) = 0;
  virtual HRESULT SetVersion(const char* version) = 0;
  virtual HRESULT GetVersion(char** version) = 0;
  virtual HRESULT Flush() = 0;
  virtual void Reset() = 0;
  virtual uint32_t CreateAttribute(const char* name, bool value) = 0;
  virtual uint32_t CreateAttribute(const char* name, int32_t value, int format) = 0;
  virtual uint32_t CreateAttribute(const char* name, uint32_t value, int format) = 0;
  virtual uint32_t CreateAttribute(const char* name, const char* value) = 0;
  virtual uint32_t CreateAttribute() = 0;
  // Not a slot of the original table: the set a handle names (null when the
  // handle names no set of this writer). A handle is a 32-bit number and
  // cannot hold the set's address in a 64-bit process.
  virtual IQorbXmlAttribute* Attribute(uint32_t handle) = 0;
};

// --- DOM and XPath -------------------------------------------------------

class QorbXmlXPathInterface : public QorbUtilkitObject {
 public:
  virtual int Load(const char* path) = 0;
  virtual int LoadXml(const char* xml) = 0;
  virtual const char* SelectSingleNode(const char* xpath) = 0;
  virtual const char* SelectNodes(const char* xpath) = 0;
  virtual int ForEachNode(const char* xpath, std::function<int(IXMLDOMNodeList*)> function) = 0;
};

// --- Preset manager ------------------------------------------------------

// Preset files: INI files whose settings stand in the section "Preset". Open
// files are kept in memory and addressed by handles (0 is none).
class QorbPresetManagerInterface : public QorbUtilkitObject {
 public:
  virtual const char* GetVersion() = 0;
  // A new handle, or 0 when the file or a non-empty "Preset" section cannot be read.
  virtual uint32_t Open(const std::string& path) = 0;
  // Forgets the handle; always 0.
  virtual int Close(uint32_t handle) = 0;
  // Writes the "Preset" section to `path`; the file keeps its own path.
  virtual bool SaveAs(uint32_t handle, const std::string& path) = 0;
  virtual bool Save(uint32_t handle) = 0;
  // The key's value (exact key), valid until the handle is closed; "" when none.
  virtual const char* GetValue(uint32_t handle, const std::string& key) = 0;
  virtual void SetDefault(uint32_t handle) = 0;
  // Merge from the default preset into this one.
  virtual bool SyncWithDefault(uint32_t handle) = 0;
  // Keys of the first file (except "Preset Driver") whose value differs in
  // the second, with the second file's value.
  virtual std::map<std::string, std::string> Compare(uint32_t first, uint32_t second) = 0;
  // Appends the source's keys that the target lacks; true when any was added.
  virtual bool Merge(uint32_t source, uint32_t target) = 0;
};

// --- Log manager ---------------------------------------------------------

// Cleans a folder of ".log" files (subfolders included): a sorting operation
// splits the files into a keep list and a deletion list and reports them in
// XML; deleteFiles deletes what the deletion list holds.
class QorbLogManagerInterface : public QorbUtilkitObject {
 public:
  virtual std::string GetVersion() = 0;
  virtual void SetFolder(const std::string& folder) = 0;
  // Every file goes to the deletion list; answers its number of entries.
  virtual int removeAll() = 0;
  virtual int keepLatest() = 0;
  virtual int keepToday() = 0;
  virtual int keepThisWeek() = 0;
  virtual int keepThisMonth() = 0;
  // Keeps the newest (order 0) or largest (order 1) files that fit under
  // `megabytes`; at least one file is kept.
  virtual int removeByThreshold(uint32_t megabytes, int32_t order) = 0;
  virtual const std::string& GetReport() = 0;
  virtual const std::string& GetDeleteFilesReport() = 0;
  // Deletes the files of the deletion list that `filter` accepts (an empty
  // filter accepts every file).
  virtual int deleteFiles(std::function<bool(const std::string&)> filter) = 0;
  virtual int deleteFiles() = 0;
  // Receives one text for every file deleteFiles handles.
  virtual void SetFilter(std::function<void(const std::string&)> callback) = 0;
};

// --- Tag manager ---------------------------------------------------------

// What a number lookup of the tag manager answers when it finds nothing.
constexpr uint32_t kQorbTagNotFound = 0x19762112u;

// The tag store "vyxtags.xml": tag names and numbers, and the named values
// of each tag, looked up both ways.
class QorbTagManagerInterface : public QorbUtilkitObject {
 public:
  virtual const char* GetFileName() = 0;
  // Adds the file's tags to the store; true when it was read without error.
  virtual bool Load(const char* path) = 0;
  virtual const char* GetName(int32_t tag) = 0;
  virtual uint32_t GetId(const char* name) = 0;
  // The tag's number (low 16 bits), or kQorbTagNotFound.
  virtual uint32_t GetTagId(const char* name) = 0;
  // The number of the tag's value of that name, or kQorbTagNotFound.
  virtual int32_t GetValue(int32_t tag, const char* valueName) = 0;
  // The tag's name; a tag number 0..65535 not in the store gets the name
  // "0x" and four or more hexadecimal digits. Others answer "".
  virtual const char* GetTagName(int32_t tag) = 0;
  virtual const char* GetValueName(int32_t tag, int32_t value) = 0;
};

// --- Token parsers -------------------------------------------------------

// The error of a format that a token parser refuses, or one raised through
// Throw: a code and a value (the scan position of the offending character,
// or the caller's value). Thrown by value across the library's boundary.
class __attribute__((visibility("default"))) qorb_token_parser_exception : public std::exception {
 public:
  qorb_token_parser_exception(int32_t code, int32_t value) : code(code), value(value) {}
  // The message of the code, or "token parsing error occured" for a code
  // without one.
  const char* what() const noexcept override { return QorbTokenErrorText(code); }

  // The message of an error code, as what() answers it.
  static const char* QorbTokenErrorText(int32_t code) noexcept {
    static constexpr struct {
      int32_t code;
      const char* text;
    } table[] = {
        {1, "Invalid date format."},
        {2, "Invalid date delimiter."},
        {3, "Invalid date modifier."},
        {4, "Invalid time format."},
        {5, "Invalid time delimiter."},
        {6, "Invalid time modifier."},
        {8, "Invalid counter value."},
        {9, "Imprinter counter width is out of range."},
        {14, "Error in format string."},
        {20, "Invalid delimiter."},
        {23, "Too many newline tokens."},
        {24, "Newline token cannot be formatted,"},
        {26, "Unknown format specifier."},
        {28, "Missing format specifier."},
        {29, "Missing the literal character following the '\\'."},
        {30, "Output string length exceeds maximum of 40 characters."},
        {31, "Message string length exceeds maximum of 20 characters."},
        {32, "Too many message defined in template."},
        {34, "Length of fixed field exceeds 9 characters."},
        {36, "Invalid modifier."},
        {37, "Modifier not allowed."},
    };
    for (const auto& entry : table)
      if (entry.code == code) return entry.text;
    return "token parsing error occured";
  }

  int32_t code;
  int32_t value;
};

// Writes what a token stands for when a format is expanded. Texts are the
// token's specifier, modifier, delimiter and (literal texts only) text.
class QorbTokenParserCallback {
 public:
  virtual int WriteToken(const std::string& specifier, const std::string& modifier, const std::string& delimiter,
                         const std::string& text, std::ostream& out) = 0;

 protected:
  ~QorbTokenParserCallback() = default;
};

// Format strings of the imprinter, digital stamp and image address: parsed
// into token XML, rebuilt from it as format strings or templates, expanded
// through a callback. Each operation overwrites `result` and answers its
// length; ParseFormat and ProcessTemplate throw qorb_token_parser_exception
// for a refused format and then leave `result` as it was.
class QorbTokenParserInterface : public QorbUtilkitObject {
 public:
  virtual int ParseFormat(const char* format, std::string& result) = 0;
  virtual int ParseTokenXml(const char* xml, std::string& result) = 0;
  virtual int Convert(const char* xml, std::string& result) = 0;
  // A null callback gives the empty text without reading the format.
  virtual int ProcessTemplate(const char* format, std::string& result, QorbTokenParserCallback* callback) = 0;
  [[noreturn]] virtual void Throw(int32_t code, int32_t value) = 0;
};

// The extended parser's callback: which tokens a format may hold, and what
// each stands for.
class QorbTokenParserExCallback {
 public:
  virtual bool IsTokenAllowed(char specifier, char second, char third) = 0;
  virtual int WriteToken(const std::string& specifier, const std::string& modifier, const std::string& delimiter,
                         const std::string& text, std::ostream& out) = 0;

 protected:
  ~QorbTokenParserExCallback() = default;
};

// The parser with the image-address tokens 'A' to 'F' and the level 'L'.
// ParseFormat leaves out the tokens the callback refuses (a null callback
// allows all); ProcessTemplate refuses the format at such a token (code 27).
class QorbTokenParserExInterface : public QorbUtilkitObject {
 public:
  virtual int ParseFormat(const char* format, std::string& result, QorbTokenParserExCallback* callback) = 0;
  virtual int ParseTokenXml(const char* xml, std::string& result, QorbTokenParserExCallback* unused) = 0;
  virtual int Convert(const char* xml, std::string& result, QorbTokenParserExCallback* unused) = 0;
  virtual int ProcessTemplate(const char* format, std::string& result, QorbTokenParserExCallback* callback) = 0;
  [[noreturn]] virtual void Throw(int32_t code, int32_t value) = 0;
};

// --- Exports -------------------------------------------------------------
// Every Destroy export is one routine: it destroys an object of any kind of
// this library (null: nothing) and answers null.

extern "C" {
typedef QorbLogManagerInterface* QorbLogManagerFactory_CreateFn();
typedef QorbPresetManagerInterface* QorbPresetManagerFactory_CreateFn();
typedef QorbTokenParserInterface* QorbTokenParserFactory_CreateFn();
typedef QorbXmlParserInterface* QorbXmlParserFactory_CreateFn();
typedef QorbXmlWriterInterface* QorbXmlWriterFactory_CreateFn();
typedef QorbXmlXPathInterface* QorbXmlXPathFactory_CreateFn();
typedef QorbTagManagerInterface* QorbTagManagerFactory_CreateFn();
typedef QorbTokenParserExInterface* QorbTokenParserExFactory_CreateFn();
typedef void* QorbFactory_DestroyFn(void* object);
}
