// The XML device of the scanner-series drivers: the device that speaks the
// task protocol to the scanner library. It sits on the network device and
// the pass-through transports, all virtual bases, so that the driver object
// that derives from it is its own single device.
//
// It turns command structures into task texts (xmlwriter.h) and hands each
// task to the pass-through ExecuteCdb: command block = the task's bytes,
// command length = the stream's size (which counts the four zero bytes),
// no data, the task's execution code as flags. The driver object's
// ExecuteCdb routes the task to the scanner library.
//
// Field names of a command say how each field is written:
//   "cdata_" + rest      the text goes inside CDATA;
//   "xml_" + rest        the field references a text written raw;
//   "n_" name "_" suffix a repeated element: "n_" and the part from the
//                        last "_" on go ("n_e_value_01" is an "e_value");
//   t "_" qualifiers name  typed with letter t; qualifier segments end in
//                        "_": "0x..." the alternate form, "w" digits the
//                        width; the element is the text after the last "_";
//   anything else        untyped; the element is the field's name.
// Letters: x/X hexadecimal ("%", "#" with 0x, "0*" with a width of 1 or
// more; width 8 for a 32-bit field, 4 otherwise), b true/false, c/l/s a
// child command written in place, e a keyword's text (its number when the
// dictionary has none; EmptyElementValue an element without text), f
// "%u.%u" of the 16-bit halves, i signed decimal (16-bit fields
// sign-extended); other letters write nothing. Fields holding NotSetValue
// are never written.
#pragma once

#include <cstdint>
#include <string>

#include "sdklib/command.h"
#include "sdklib/transports.h"
#include "sdkxml/dictionary.h"
#include "sdkxml/wmqdriver.h"

class CXmlStreamWriter;

// Execution codes of a task (the flags of ExecuteCdb).
inline constexpr uint32_t EXEC_CMD_SESSIONBEGIN = 2;
inline constexpr uint32_t EXEC_CMD_SESSIONEND = 4;
inline constexpr uint32_t EXEC_CMD_INTERFACEOPEN = 32;
inline constexpr uint32_t EXEC_CMD_INTERFACECLOSE = 64;

class SDKXmlDeviceC : public virtual SDKNetworkDevC,
                      public virtual SDKSTIPassthroughC,
                      public virtual SDKScsiC,
                      public virtual SDKDevC {
 public:
  SDKXmlDeviceC();
  ~SDKXmlDeviceC() override;

  // --- Task bodies -------------------------------------------------------
  // The command as an element of its own name, its fields inside.
  void SerializeCommand(CXmlStreamWriter& writer, const CMD& command);
  // One "setmany" holding a "set" (id, valuecurrent) per field.
  void SerializeSetMany(CXmlStreamWriter& writer, const CMD& command);
  // One "set" task per field; a field refused with -4778 (the scanner
  // lacks it) is skipped, any other error ends the sending.
  void SendFieldsOneByOne(CXmlStreamWriter& writer, const CMD& command);
  void SendFieldSet(CXmlStreamWriter& writer, const CMDField& field);

  // --- Senders ---------------------------------------------------------------
  void Send(const CMD& command, uint32_t executionCode);
  // One "setmany" task while the use-setmany flag is on, else one "set"
  // task per field.
  void SendSetMany(const CMD& command);
  // Sets a keyword (keywordValue when not 0) or an integer value of the key.
  void SetValue(int32_t key, int32_t keywordValue, int32_t value);
  void SendGetKey(int32_t key);
  void SendGet(const char* text);
  void SendExport(const char* id, const char* fileName, const char* text, bool saveImages);
  // The event-list request, straight to the library link with the caller's
  // stream receiving the reply (neither traced nor checked): 0 when the
  // library gave a reply, 1 when not.
  int32_t GetEventList(CMemoryStream& reply);
  // Both answer the flag's previous value.
  bool SetUseSetMany(bool flag);
  bool SetLogFullReplies(bool flag);

  // --- The XML-stream trace ---------------------------------------------------
  // One trace line (XML_STRM) per line of the text.
  void LogRequest(const char* text);
  // As LogRequest, but it stops with a line "</task>" after the line
  // "</reportstatus>" unless full replies are logged.
  void LogReply(const char* text);
  // A group "<xid name=...>" ... "</xid>" around one task; the name is the
  // task's top element, with ".<id>" when the task holds an id element.
  class TraceScope {
   public:
    explicit TraceScope(const char* task);
    ~TraceScope();
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;
    const std::string& GetName() const { return m_Name; }

   private:
    std::string m_Name;
  };
  // A pseudo-XML picture of the command (IO_CMD), two blanks a level.
  void DumpCommand(const CMD& command, int32_t level);

  // --- State the reply handlers fill ------------------------------------------
  CDictionary& GetDictionary() { return m_Dictionary; }
  CWmqDriver& GetLink() { return m_Link; }
  const char* GetEventName() { return m_EventName.get(); }
  void SetEventName(const char* text) { m_EventName.assign(text); }
  int32_t GetDriverExtPid() const { return m_nDriverExtPid; }
  void SetDriverExtPid(int32_t pid) { m_nDriverExtPid = pid; }

 private:
  // Hands a finished task to ExecuteCdb.
  void Execute(CXmlStreamWriter& writer, uint32_t flags);

  CDictionary m_Dictionary;
  int32_t m_nDriverExtPid = 0;
  cch::managed_string m_EventName{260};
  CWmqDriver m_Link;
  bool m_bUseSetMany = true;
  bool m_bLogFullReplies = false;
};
