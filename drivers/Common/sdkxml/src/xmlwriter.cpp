// The task writer.
#include "sdkxml/xmlwriter.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sdkxml/testsupport.h"

namespace {
// Builds indented XML in the writer's buffer and frames a task in an element whose number comes
// from one counter shared by all writers. BeginTask empties the buffer, draws the number and
// writes a header; elements follow, indented by the current depth; EndTask closes the task, goes
// back to write the header again with the final size, and adds four zero bytes at the end. EndTask
// therefore relies on an earlier BeginTask, both for the number and for the header's place.
std::atomic<uint32_t> taskCounter{0};
}  // namespace

uint32_t NextTaskId() { return taskCounter.fetch_add(1) + 1; }

void SDKXmlTestForgetTaskIds() { taskCounter = 0; }

int32_t CXmlStreamWriter::SetPrefix(const char* text) {
  if (text) m_pPrefix = std::make_unique<std::string>(text);
  return 0;
}

int32_t CXmlStreamWriter::Flush() { return 0; }

void CXmlStreamWriter::Tabs() {
  for (int32_t i = 0; i < m_nDepth; ++i) WriteByte('\t');
}

void CXmlStreamWriter::Tag(const char* name, bool end) {
  WriteString(end ? "</" : "<");
  if (m_pPrefix) {
    WriteString(m_pPrefix->c_str());
    WriteString("::");
  }
  WriteString(name ? name : "");
  WriteByte('>');
}

int32_t CXmlStreamWriter::WriteElement(const char* name, const char* text, bool cdata, bool noText) {
  Tabs();
  Tag(name, false);
  if (!noText) {
    if (cdata) WriteString("<![CDATA[");
    WriteString(text ? text : "");
    if (cdata) WriteString("]]>");
  }
  Tag(name, true);
  WriteByte('\n');
  return 0;
}

int32_t CXmlStreamWriter::StartElement(const char* name) {
  Tabs();
  Tag(name, false);
  WriteByte('\n');
  ++m_nDepth;
  m_Names.emplace_back(name ? name : "");
  return 0;
}

int32_t CXmlStreamWriter::WriteRawElement(const char* name, const char* text) {
  Tabs();
  Tag(name, false);
  if (text) Write(text, static_cast<uint32_t>(std::strlen(text)));
  Tag(name, true);
  WriteByte('\n');
  return 0;
}

int32_t CXmlStreamWriter::EndElement(const char* name) {
  if (m_nDepth > 0) --m_nDepth;
  Tabs();
  if (name) {
    Tag(name, true);
  } else {
    std::string innermost;
    if (!m_Names.empty()) {
      innermost = std::move(m_Names.back());
      m_Names.pop_back();
    }
    Tag(innermost.c_str(), true);
  }
  WriteByte('\n');
  return 0;
}

int32_t CXmlStreamWriter::WriteText(const char* text) {
  if (text) WriteString(text);
  return 0;
}

int32_t CXmlStreamWriter::CopyOut(unsigned char** copy) {
  if (!copy) return 0;
  *copy = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(GetSize()) + 4, 1));
  // The copy has four zero bytes after the data, is released with free, and is null when the
  // allocation failed.
  if (*copy && GetSize()) std::memcpy(*copy, GetBuffer(), GetSize());
  return 0;
}

void CXmlStreamWriter::BeginTask() {
  Clear();
  m_dwTaskId = NextTaskId();
  WriteTaskHeader(m_dwTaskId);
}

void CXmlStreamWriter::WriteTaskHeader(uint32_t id) {
  char header[96];
  // Padding the numbers to 20 digits makes every header 91 bytes long, so the one EndTask writes
  // covers the first exactly and the elements behind it stay intact.
  std::snprintf(header, sizeof header, "<task bytes='%020u' id='%020u' reply='%020u'>\n", GetSize(), id, 0u);
  Seek(0, 0);
  WriteString(header);
}

void CXmlStreamWriter::EndTask() {
  WriteString("</task>\n");
  WriteTaskHeader(m_dwTaskId);
  Seek(0, 2);
  const unsigned char zeros[4] = {0, 0, 0, 0};
  Write(zeros, sizeof zeros);
}
