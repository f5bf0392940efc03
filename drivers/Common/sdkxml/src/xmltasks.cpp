// The XML device's task bodies, senders and XML-stream trace.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "sdklib/debug.h"
#include "sdkxml/cmdfields.h"
#include "sdkxml/devicecommands.h"
#include "sdkxml/xmldevice.h"
#include "sdkxml/xmlwriter.h"
#include "win32/format.h"

namespace {

constexpr uint32_t kGrowStep = 1024;
constexpr uint32_t kXmlStream = 2048;  // trace code XML_STRM
constexpr int32_t kNotAvailable = -4778;

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// How a field's name says it is written.
struct FieldName {
  // What remains of the name once the prefixes and, for a typed field, the letter and option
  // segments are gone. It becomes the XML element name in SerializeCommand and the id of a typed
  // setting in the set tasks.
  std::string element;
  bool cdata = false;
  // Sends an untyped, non-text field through WriteRawElement with CMDGetText instead of as a
  // decimal number.
  bool xml = false;
  char letter = 0;  // 0: untyped
  // Set by a segment that starts with "0x". It adds the '#' flag to the format of the letters x
  // and X; the other letters ignore it.
  bool alternate = false;
  int width = -1;   // -1: the default of the field's size
};

// Strips the prefixes in a fixed order, cdata_, xml_, n_, then reads a type letter if the second
// character is '_'. With "x_0x_w8_status" the letter is x, the segment "0x" sets alternate, "w8"
// sets width 8, and the element is "status". Without a letter the rest is taken whole, so an
// untyped name may contain underscores.
FieldName ParseName(std::string name) {
  FieldName f;
  if (StartsWith(name, "cdata_")) {
    f.cdata = true;
    name.erase(0, 6);
  }
  if (StartsWith(name, "xml_")) {
    f.xml = true;
    name.erase(0, 4);
  }
  // An n_ name also loses its last '_' and what follows: "n_tray_2" becomes "tray". This way
  // several fields of one command can share an element name.
  if (StartsWith(name, "n_")) {
    name.erase(0, 2);
    const size_t last = name.rfind('_');
    if (last != std::string::npos) name.erase(last);
  }
  if (name.size() > 1 && name[1] == '_') {
    f.letter = name[0];
    size_t start = 2;
    // Each '_' ends a segment, and one that is neither an "0x" nor a "w<digits>" option is
    // dropped: "e_scan_mode" yields the element "mode". The element of a typed field therefore
    // can't contain an underscore.
    for (size_t end; (end = name.find('_', start)) != std::string::npos; start = end + 1) {
      const std::string segment = name.substr(start, end - start);
      if (StartsWith(segment, "0x")) {
        f.alternate = true;
      } else if (segment.size() > 1 && segment[0] == 'w' &&
                 segment.find_first_not_of("0123456789", 1) == std::string::npos) {
        f.width = std::stoi(segment.substr(1));
      }
    }
    f.element = name.substr(start);
  } else {
    f.element = name;
  }
  return f;
}

bool IsText(const CMDField& field) { return CMDGetType(field) == CMD_ARRAY || CMDGetType(field) == CMD_ARRAY2; }

// The text of a value by the letters x, X, b, e, f and i; false for other
// letters. emptyElement: EmptyElementValue writes no text (noText).
bool LetterText(const FieldName& f, const CMDField& field, uint32_t value, bool emptyElement, std::string& text,
                bool& noText) {
  noText = false;
  switch (f.letter) {
    case 'x':
    case 'X': {
      // Without a w segment the width follows the field's size: 8 digits for a CMD_DWORD, 4 for
      // others. An explicit w0 turns padding off, since the "0*" part is then left out and no
      // width argument may be passed.
      const int width = f.width >= 0 ? f.width : (CMDGetType(field) == CMD_DWORD ? 8 : 4);
      std::string format = "%";
      if (f.alternate) format += '#';
      if (width >= 1) format += "0*";
      format += f.letter;
      text = width >= 1 ? win32::format(format.c_str(), width, value) : win32::format(format.c_str(), value);
      return true;
    }
    case 'b':
      text = value ? "true" : "false";
      return true;
    case 'e': {
      // Only SerializeCommand asks for this case. The set tasks and the dump pass false, so there
      // the same value goes through the dictionary lookup like any other.
      if (emptyElement && value == EmptyElementValue) {
        noText = true;
        text.clear();
        return true;
      }
      const char* keyword = CDictionary::GetValue(static_cast<int32_t>(value));
      // A value without a dictionary entry is still sent, as its unsigned decimal number.
      text = keyword ? keyword : std::to_string(value);
      return true;
    }
    case 'f':
      // The high 16 bits are the whole part and the low 16 bits are printed as a plain number
      // after the point: 0x00010005 gives "1.5", and 0x0001000A gives "1.10".
      text = win32::format("%u.%u", value >> 16, value & 0xFFFF);
      return true;
    case 'i': {
      // A CMD_WORD is sign-extended from 16 bits first, so 0xFFFF is written as -1 and not as
      // 65535.
      const int32_t number = CMDGetType(field) == CMD_WORD ? static_cast<int16_t>(value) : static_cast<int32_t>(value);
      text = std::to_string(number);
      return true;
    }
    default:
      return false;
  }
}

// Untyped numbers are written as signed: 0xFFFFFFFF becomes "-1".
std::string Decimal(uint32_t value) { return std::to_string(static_cast<int32_t>(value)); }

// The element name of a command: its name without "cmd_", without a
// "sorter<digits>_" after that, "set" for "set_...", "list" for "list_...",
// "enum" for "enum_".
std::string ElementName(const char* command) {
  std::string name = command ? command : "";
  if (StartsWith(name, "cmd_")) name.erase(0, 4);
  // At least one digit and a following '_' are needed. "cmd_sorter12_set_x" loses "cmd_", then
  // "sorter12_", and ends as "set"; "sorter_x" has no digits and stays whole.
  if (StartsWith(name, "sorter")) {
    size_t digits = 6;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    if (digits > 6 && digits < name.size() && name[digits] == '_') name.erase(0, digits + 1);
  }
  if (StartsWith(name, "set_")) return "set";
  if (StartsWith(name, "list_")) return "list";
  if (name.size() == 5 && strncasecmp(name.c_str(), "enum_", 5) == 0) return "enum";
  return name;
}

}  // namespace

// Writes one element for the command and one inside it per field that is set, in field order.
// Child commands are written by recursion into the same writer, so they nest where their field
// stands. BeginTask and EndTask are left to the caller.
void SDKXmlDeviceC::SerializeCommand(CXmlStreamWriter& writer, const CMD& command) {
  const std::string element = ElementName(command.GetName());
  writer.StartElement(element.c_str());
  for (const CMDField* field = command.GetFields(); field && field->type != CMD_END; ++field) {
    const uint32_t value = CMDGetValue(*field);
    // NotSetValue marks a number or child the caller left alone. Text fields are exempt from this
    // test and are judged by their text pointer below.
    if (!IsText(*field) && value == NotSetValue) continue;
    const FieldName f = ParseName(field->name ? field->name : "");
    if (f.letter) {
      if (f.letter == 'c' || f.letter == 'l' || f.letter == 's') {
        if (CMD* child = CMDGetChild(*field)) SerializeCommand(writer, *child);
        continue;
      }
      std::string text;
      bool noText;
      if (LetterText(f, *field, value, true, text, noText))
        writer.WriteElement(f.element.c_str(), text.c_str(), false, noText);
    } else if (IsText(*field)) {
      const char* text = CMDGetArrayText(*field);
      if (!text) continue;
      // "!@" in a cdata_ field stands for an empty text. In a text field without that prefix it is
      // sent literally here, unlike in SerializeSetMany.
      if (f.cdata && std::strcmp(text, "!@") == 0) text = "";
      writer.WriteElement(f.element.c_str(), text, f.cdata, false);
    } else if (f.xml) {
      writer.WriteRawElement(f.element.c_str(), CMDGetText(*field));
    } else {
      writer.WriteElement(f.element.c_str(), Decimal(value).c_str(), false, false);
    }
  }
  writer.EndElement(nullptr);
}

// Puts every setting into one task: each becomes a "set" element with an "id" and a
// "valuecurrent", where SerializeCommand would use the field name as the element.
void SDKXmlDeviceC::SerializeSetMany(CXmlStreamWriter& writer, const CMD& command) {
  writer.StartElement("setmany");
  for (const CMDField* field = command.GetFields(); field && field->type != CMD_END; ++field) {
    const uint32_t value = CMDGetValue(*field);
    if (!IsText(*field) && value == NotSetValue) continue;
    const std::string name = field->name ? field->name : "";
    const FieldName f = ParseName(name);
    if (f.letter) {
      writer.StartElement("set");
      writer.WriteElement("id", f.element.c_str(), false, false);
      std::string text;
      bool noText;
      if (LetterText(f, *field, value, false, text, noText))
        writer.WriteElement("valuecurrent", text.c_str(), false, false);
      writer.EndElement(nullptr);
    } else if (IsText(*field)) {
      // An empty text drops its set: nothing of it is written.
      const char* text = CMDGetArrayText(*field);
      if (!text || !*text) continue;
      // Only cdata_ is removed, so the id of an untyped text keeps its underscores and any other
      // prefix.
      const std::string id = StartsWith(name, "cdata_") ? name.substr(6) : name;
      writer.StartElement("set");
      writer.WriteElement("id", id.c_str(), false, false);
      // As an empty text was skipped above, "!@" is the way to send a setting with an empty value.
      writer.WriteElement("valuecurrent", std::strcmp(text, "!@") == 0 ? "" : text, false, false);
      writer.EndElement(nullptr);
    } else {
      writer.StartElement("set");
      writer.WriteElement("id", name.c_str(), false, false);
      writer.WriteElement("valuecurrent", Decimal(value).c_str(), false, false);
      writer.EndElement(nullptr);
    }
  }
  writer.EndElement(nullptr);
}

// Sends a separate task for each set field, descending into c_ children, so that one refused
// setting does not stop the rest. The one writer serves all these tasks in turn.
void SDKXmlDeviceC::SendFieldsOneByOne(CXmlStreamWriter& writer, const CMD& command) {
  for (const CMDField* field = command.GetFields(); field && field->type != CMD_END; ++field) {
    if (IsText(*field)) {
      const char* text = CMDGetArrayText(*field);
      if (!text || !*text) continue;
    } else if (CMDGetValue(*field) == NotSetValue) {
      continue;
    }
    const char* name = field->name ? field->name : "";
    if (name[0] == 'c' && name[1] == '_') {
      if (CMD* child = CMDGetChild(*field)) SendFieldsOneByOne(writer, *child);
      continue;
    }
    try {
      SendFieldSet(writer, *field);
    } catch (int32_t code) {
      // The scanner lacks this setting: the others still go.
      if (code != kNotAvailable) throw;
    }
  }
}

// Builds and executes one complete "set" task for a single field. The prefixes cmd_ and cdata_ are
// removed before ParseName runs, which is why the local cdata flag is used below and not the one
// in f.
void SDKXmlDeviceC::SendFieldSet(CXmlStreamWriter& writer, const CMDField& field) {
  const uint32_t value = CMDGetValue(field);
  const char* text = CMDGetArrayText(field);
  if (IsText(field) ? (!text || !*text) : value == NotSetValue) return;
  std::string name = field.name ? field.name : "";
  if (StartsWith(name, "cmd_")) name.erase(0, 4);
  bool cdata = false;
  if (StartsWith(name, "cdata_")) {
    cdata = true;
    name.erase(0, 6);
  }
  writer.SetPrefix(nullptr);
  writer.BeginTask();
  writer.StartElement("set");
  const FieldName f = ParseName(name);
  if (f.letter) {
    writer.WriteElement("id", f.element.c_str(), false, false);
    std::string current;
    bool noText;
    if (LetterText(f, field, value, false, current, noText))
      writer.WriteElement("valuecurrent", current.c_str(), false, false);
  } else if (IsText(field)) {
    writer.WriteElement("id", name.c_str(), false, false);
    writer.WriteElement("valuecurrent", cdata && std::strcmp(text, "!@") == 0 ? "" : text, cdata, false);
  } else {
    writer.WriteElement("id", name.c_str(), cdata, false);
    writer.WriteElement("valuecurrent", Decimal(value).c_str(), cdata, false);
  }
  writer.EndElement(nullptr);
  writer.EndTask();
  writer.Flush();
  Execute(writer, 0);
}

// The task text travels as the command block, with no data buffer. The direction bits 0x18 in the
// flags must be 0, because Execute in xmlexecute.cpp takes only such a block for an XML task.
void SDKXmlDeviceC::Execute(CXmlStreamWriter& writer, uint32_t flags) {
  ExecuteCdb(writer.GetBuffer(), writer.GetSize(), nullptr, 0, flags);
}

void SDKXmlDeviceC::Send(const CMD& command, uint32_t executionCode) {
  DumpCommand(command, 0);
  CXmlStreamWriter writer(kGrowStep);
  writer.SetPrefix(nullptr);
  writer.BeginTask();
  SerializeCommand(writer, command);
  writer.EndTask();
  writer.Flush();
  // The low byte holds both the direction bits (0x18) and the command code (0xE7) that Execute
  // tests for the session and interface commands.
  Execute(writer, executionCode & 0xFF);
}

void SDKXmlDeviceC::SendSetMany(const CMD& command) {
  DumpCommand(command, 0);
  CXmlStreamWriter writer(kGrowStep);
  // One task per field is the fallback; it tolerates kNotAvailable, whereas a code thrown for the
  // single setmany task below reaches the caller.
  if (!m_bUseSetMany) {
    SendFieldsOneByOne(writer, command);
    return;
  }
  writer.SetPrefix(nullptr);
  writer.BeginTask();
  SerializeSetMany(writer, command);
  writer.EndTask();
  writer.Flush();
  Execute(writer, 0);
}

// A keywordValue other than 0 wins and value is then ignored; 0 means that value is sent as a
// number.
void SDKXmlDeviceC::SetValue(int32_t key, int32_t keywordValue, int32_t value) {
  CmdSet set;
  set.Set_e_id(static_cast<uint32_t>(key));
  if (keywordValue != 0)
    set.Set_e_valuecurrent(static_cast<uint32_t>(keywordValue));
  else
    set.Set_i_valuecurrent(static_cast<uint32_t>(value));
  Send(set, 0);
}

void SDKXmlDeviceC::SendGetKey(int32_t key) {
  const char* text = CDictionary::GetValue(key);
  // A key without a dictionary text is still sent, with an empty id.
  SendGet(text ? text : "");
}

// Returns nothing itself: the answer is fetched afterwards with GetReply.
void SDKXmlDeviceC::SendGet(const char* text) {
  CXmlStreamWriter writer(kGrowStep);
  writer.SetPrefix(nullptr);
  writer.BeginTask();
  writer.StartElement("get");
  writer.WriteElement("id", text, false, false);
  writer.EndElement(nullptr);
  writer.EndTask();
  writer.Flush();
  Execute(writer, 0);
}

void SDKXmlDeviceC::SendExport(const char* id, const char* fileName, const char* text, bool saveImages) {
  CXmlStreamWriter writer(kGrowStep);
  writer.SetPrefix(nullptr);
  writer.BeginTask();
  writer.StartElement("export");
  writer.WriteElement("id", id, false, false);
  // The file name and the text go out as CDATA, the id and the flag as ordinary text.
  writer.WriteElement("filename", fileName, true, false);
  writer.WriteElement("text", text, true, false);
  writer.WriteElement("saveimages", saveImages ? "true" : "false", false, false);
  writer.EndElement(nullptr);
  writer.EndTask();
  writer.Flush();
  Execute(writer, 0);
}

// Calls the library directly with the caller's stream instead of going through Execute, so the
// event thread's query gets no status check and leaves the handed-out image names alone. Returns 0
// if the call gave a reply, otherwise 1.
int32_t SDKXmlDeviceC::GetEventList(CMemoryStream& reply) {
  CXmlStreamWriter writer(kGrowStep);
  writer.SetPrefix(nullptr);
  writer.BeginTask();
  writer.StartElement("get");
  writer.WriteElement("id", "eventlist", false, false);
  writer.EndElement(nullptr);
  writer.EndTask();
  writer.Flush();
  return m_Link.Call(reinterpret_cast<const char*>(writer.GetBuffer()), &reply) ? 0 : 1;
}

// Returns the former setting, so a caller can put it back later.
bool SDKXmlDeviceC::SetUseSetMany(bool flag) {
  const bool previous = m_bUseSetMany;
  m_bUseSetMany = flag;
  return previous;
}

bool SDKXmlDeviceC::SetLogFullReplies(bool flag) {
  const bool previous = m_bLogFullReplies;
  m_bLogFullReplies = flag;
  return previous;
}

namespace {

// Each line of the text as one XML_STRM trace line; stopAtStatus ends after
// the line "</reportstatus>" with a line "</task>".
void LogLines(const char* text, bool stopAtStatus) {
  // The code is tested before any line is cut out, so an unwanted trace costs no copying.
  if (!text || !SDKDebugWritesCode(kXmlStream)) return;
  const char* start = text;
  while (*start) {
    const char* end = std::strchr(start, '\n');
    const std::string line = end ? std::string(start, end) : std::string(start);
    SDKDebugPrint(kXmlStream, "%s", line.c_str());
    if (stopAtStatus) {
      const size_t open = line.find('<');
      // The line may be indented, but nothing may follow the tag. The added "</task>" closes the
      // element whose remaining lines are left out.
      if (open != std::string::npos && line.compare(open, std::string::npos, "</reportstatus>") == 0) {
        SDKDebugPrint(kXmlStream, "%s", "</task>");
        return;
      }
    }
    if (!end) break;
    start = end + 1;
  }
}

}  // namespace

void SDKXmlDeviceC::LogRequest(const char* text) { LogLines(text, false); }

// Only the trace is shortened; Execute parses the full reply.
void SDKXmlDeviceC::LogReply(const char* text) { LogLines(text, !m_bLogFullReplies); }

// Names the group after the second line of the task, without its first and last character, plus
// the first id found: a line "<get>" with the id "eventlist" gives "get.eventlist". A text with
// fewer than two line breaks gets no name and no group.
SDKXmlDeviceC::TraceScope::TraceScope(const char* task) {
  const std::string text = task ? task : "";
  const size_t first = text.find('\n');
  const size_t second = first == std::string::npos ? first : text.find('\n', first + 1);
  if (second == std::string::npos) return;
  const std::string line = text.substr(first + 1, second - first - 1);
  if (line.size() >= 2) m_Name = line.substr(1, line.size() - 2);
  const size_t id = text.find("<id>");
  if (id != std::string::npos) {
    const size_t close = text.find("</id>", id + 4);
    if (close != std::string::npos) m_Name += "." + text.substr(id + 4, close - id - 4);
  }
  if (!m_Name.empty()) SDKDebugPrint(kXmlStream, "<xid name=\"%s\">", m_Name.c_str());
}

SDKXmlDeviceC::TraceScope::~TraceScope() {
  // Tests the same name as the constructor, so a closing line is written only where an opening one
  // was, also when an exception leaves the scope.
  if (!m_Name.empty()) SDKDebugPrint(kXmlStream, "%s", "</xid>");
}

// Traces a command in the shape of its XML, reading the field names as SerializeCommand does. Of
// the child letters only c is followed; l and s fields leave no line.
void SDKXmlDeviceC::DumpCommand(const CMD& command, int32_t level) {
  // The fields are read and formatted only for a log that takes the lines.
  if (!SDKDebugWritesCode(SDKDBG_IO_CMD)) return;
  const std::string indent(static_cast<size_t>(level > 0 ? level : 0) * 2, ' ');
  const std::string inner(static_cast<size_t>(level + 1 > 0 ? level + 1 : 0) * 2, ' ');
  SDKDebugPrint(SDKDBG_IO_CMD, "%s<%s>", indent.c_str(), command.GetName());
  for (const CMDField* field = command.GetFields(); field && field->type != CMD_END; ++field) {
    const uint32_t value = CMDGetValue(*field);
    if (!IsText(*field) && value == NotSetValue) continue;
    const FieldName f = ParseName(field->name ? field->name : "");
    const char* name = f.element.c_str();
    if (f.letter) {
      if (f.letter == 'c') {
        // Fields stand one step inside their command, so a child starts two steps in: at level 0
        // the command has no indent, its fields 2 spaces, a child command 4 and that child's
        // fields 6.
        if (CMD* child = CMDGetChild(*field)) DumpCommand(*child, level + 2);
      } else if (f.letter == 'i') {
        const int32_t number =
            CMDGetType(*field) == CMD_WORD ? static_cast<int16_t>(value) : static_cast<int32_t>(value);
        SDKDebugPrint(SDKDBG_IO_CMD, "%s<%s>%d</%s>", inner.c_str(), name, number, name);
      } else if (std::strchr("xXbef", f.letter)) {
        std::string text;
        bool noText;
        LetterText(f, *field, value, false, text, noText);
        SDKDebugPrint(SDKDBG_IO_CMD, "%s<%s>%s</%s>", inner.c_str(), name, text.c_str(), name);
      }
    } else if (IsText(*field)) {
      const char* text = CMDGetArrayText(*field);
      if (!text) continue;
      if (f.cdata && std::strcmp(text, "!@") == 0) text = "";
      SDKDebugPrint(SDKDBG_IO_CMD, "%s<%s>%s%s%s</%s>", inner.c_str(), name, f.cdata ? "<![CDATA[" : "", text,
                    f.cdata ? "]]>" : "", name);
    } else {
      SDKDebugPrint(SDKDBG_IO_CMD, "%s<%s>%s</%s>", inner.c_str(), name, Decimal(value).c_str(), name);
    }
  }
  SDKDebugPrint(SDKDBG_IO_CMD, "%s</%s>", indent.c_str(), command.GetName());
}
