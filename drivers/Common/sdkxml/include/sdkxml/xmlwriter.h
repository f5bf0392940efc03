// The task text of the scanner library: a fixed-width header, the body
// lines and "</task>", then four zero bytes that are not counted:
//
//   <task bytes='%020d' id='%020d' reply='%020d'>\n     (always 91 bytes)
//   body lines: an element at depth d after d tabs, one element per line
//   </task>\n
//   \0\0\0\0
//
// bytes counts the text from the header through the line feed after
// "</task>", id is the task's number (one counter for the process, the
// first task has id 1), reply is 0. Nothing is escaped: the library reads
// the framing, not strict XML, so texts go out as they stand. Texts, tags
// and lines of any length are written whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdkxml/memstream.h"

// The process's task counter: answers the next task number (1 for the first
// task of the process). Lost increments never happen, on any thread.
uint32_t NextTaskId();

class CXmlStreamWriter : public CMemoryStream {
 public:
  explicit CXmlStreamWriter(uint32_t growStep) : CMemoryStream(growStep) {}
  ~CXmlStreamWriter() override = default;

  // A non-null text becomes the element prefix ("<prefix::name>"); null
  // changes nothing.
  virtual int32_t SetPrefix(const char* text);
  virtual int32_t Flush();
  // Depth tabs, the start tag, unless noText the text (inside CDATA when
  // cdata), the end tag, a line feed.
  virtual int32_t WriteElement(const char* name, const char* text, bool cdata, bool noText);
  // Depth tabs, the start tag, a line feed; the element stays open.
  virtual int32_t StartElement(const char* name);
  // As WriteElement with a text copied byte for byte.
  virtual int32_t WriteRawElement(const char* name, const char* text);
  // Closes an element: with no name the innermost open one (taken off the
  // stack), with a name that name (the stack stays as it is).
  virtual int32_t EndElement(const char* name);
  // Appends the text as it stands ("%" is an ordinary character).
  virtual int32_t WriteText(const char* text);
  // A new zero-filled block of size + 4 bytes holding the stream's bytes;
  // the caller frees it with free(). Null when no memory is left.
  virtual int32_t CopyOut(unsigned char** copy);

  // Empties the stream, takes the next task number and writes its header.
  void BeginTask();
  // Writes the header for the stream's current size at the start.
  void WriteTaskHeader(uint32_t id);
  // "</task>\n", the final header with the task's own id, four zero bytes.
  void EndTask();

  uint32_t GetTaskId() const { return m_dwTaskId; }
  int32_t GetDepth() const { return m_nDepth; }

 private:
  void Tabs();
  void Tag(const char* name, bool end);

  std::unique_ptr<std::string> m_pPrefix;
  std::vector<std::string> m_Names;
  int32_t m_nDepth = 0;
  uint32_t m_dwTaskId = 0;
};
