// The reply handlers: statuses, numbers, model replies, the interfaceopen
// report, the key stack and the error handler's trace lines.
#include <gtest/gtest.h>

#include <string>

#include "recorder.h"
#include "sdkxml/wmqhandlers.h"
#include "trace.h"

namespace {

// The bytes attribute stays zero however long the text is, so these tests rest on the elements
// alone.
std::string Reply(const std::string& inside) {
  return "<task bytes='00000000000000000000' id='00000000000000000001' reply='00000000000000000000'>\n" + inside +
         "</task>\n";
}

std::string Status(const char* keyword) {
  return "\t<reportstatus>\n\t\t<status>" + std::string(keyword) + "</status>\n\t</reportstatus>\n";
}

TEST(ReplyHandlers, StatusOfAReply) {
  RecordingDevice device;
  // A reply without a status element counts as a success, while a status with an unknown word
  // gives -1 and is none. The status may also come after the data, so it is settled only when the
  // whole reply has been read.
  struct Case {
    const char* name;
    std::string reply;
    int32_t status;
    bool success;
  } cases[] = {
      {"success", Reply(Status("success")), 446, true},
      {"busy", Reply(Status("busy")), 256, false},
      {"no status element", Reply("\t<reportenum>\n\t</reportenum>\n"), 446, true},
      {"no keyword", Reply(Status("nonsense")), -1, false},
      {"status after data", Reply("\t<reportenum>\n\t\t<id>language</id>\n\t</reportenum>\n" + Status("busy")),
       256, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new handler, so a status read from one reply cannot stand in for a missing
    // one in the next.
    CWmqStatusHandler handler(&device);
    handler.ParseString(c.reply.c_str());
    EXPECT_EQ(handler.GetStatus(), c.status);
    EXPECT_EQ(handler.IsSuccess(), c.success);
  }
  EXPECT_STREQ(CWmqStatusHandler(&device).GetName(), "CWmqStatusHandler");
  EXPECT_STREQ(CWmqTaskHandler(&device).GetName(), "CWmqTaskHandler");
}

// Leading zeros do not make the number octal: "0042abc" gives 42, where octal would give 34, and
// reading stops at the first character that is no digit. Empty and null texts give 0, so a caller
// cannot tell them from a real zero.
TEST(ReplyHandlers, ParseNumber) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"00000000000000000159", 159}, {"00000000000000000000", 0}, {"", 0}, {"0042abc", 42}, {"7", 7},
               {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(CWmqTaskHandler::ParseNumber(c.text), c.value) << (c.text ? c.text : "null");
}

TEST(ReplyHandlers, KeysAndTheStack) {
  RecordingDevice device;
  // Notes, at the end of each element, its own key and the key of the element around it.
  struct Probe : CWmqTaskHandler {
    using CWmqTaskHandler::CWmqTaskHandler;
    int OnElementEnd(const char* name) override {
      // The base runs first, so the keys noted below are those that hold once it has closed the
      // element.
      CWmqTaskHandler::OnElementEnd(name);
      ends += std::string(name) + ":" + std::to_string(GetElementKey()) + ">" + std::to_string(ParentKey()) + " ";
      return sdk::kSAXContinue;
    }
    std::string ends;
  } probe(&device);
  EXPECT_EQ(probe.ParentKey(), -1) << "an empty stack";
  probe.ParseString(Reply("\t<nokeyword>\n\t\t<status>busy</status>\n\t</nokeyword>\n").c_str());
  // "status" has key 218 and stands in an element without a keyword, hence 218>-1; that element
  // stands in "task", key 0, hence -1>0; around "task" there is nothing, hence 0>-1. So -1 stands
  // both for an unknown name and for an empty stack.
  EXPECT_EQ(probe.ends, "status:218>-1 nokeyword:-1>0 task:0>-1 ");
  EXPECT_EQ(probe.ParentKey(), -1) << "balanced";
  // The line breaks and tabs that follow the status element do not replace its text.
  EXPECT_STREQ(probe.GetText(), "busy");
  EXPECT_EQ(probe.KeyOf("task"), 0);
}

TEST(ReplyHandlers, ModelReplies) {
  RecordingDevice device;
  auto str = [](const char* id, const char* value) {
    return "\t<string>\n\t\t<id>" + std::string(id) + "</id>\n\t\t<value>" + value + "</value>\n\t</string>\n";
  };
  // A value is taken as the model only inside a string element whose id was already read as
  // "model". The order matters: with the value first, nothing is taken. In the first case the
  // serial number goes by and only T6100 is kept.
  struct Case {
    const char* name;
    std::string reply;
    const char* model;
  } cases[] = {
      {"model", Reply(Status("success") + str("serialnumber", "SN-1") + str("model", "T6100")), "T6100"},
      {"value before id", Reply(Status("success") + "\t<string>\n\t\t<value>T6260</value>\n\t\t<id>model</id>\n"
                                                    "\t</string>\n"),
       ""},
      {"another id", Reply(Status("success") + str("language", "T6280")), ""},
      {"outside a string", Reply(Status("success") + "\t<report>\n\t\t<id>model</id>\n\t\t<value>T6310</value>\n"
                                                       "\t</report>\n"),
       ""},
      // An empty value is no model (not the text of the element before).
      {"empty value", Reply(Status("success") + "\t<string>\n\t\t<id>model</id>\n\t\t<value></value>\n\t</string>\n"),
       ""},
      {"value element without text", Reply(Status("success") + "\t<string>\n\t\t<id>model</id>\n\t\t<value/>\n\t</string>\n"),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CWmqGetModelHandler handler(&device);
    handler.ParseString(c.reply.c_str());
    EXPECT_EQ(handler.GetModel(), c.model);
    EXPECT_TRUE(handler.IsSuccess());
  }
  // Status and model are read independently: a busy reply that names a model gives both, so a
  // caller has to ask for the status as well as the model.
  CWmqGetModelHandler failing(&device);
  failing.ParseString(Reply(Status("busy") + str("model", "T6100")).c_str());
  EXPECT_EQ(failing.GetStatus(), 256);
  EXPECT_EQ(failing.GetModel(), "T6100");
  EXPECT_STREQ(failing.GetName(), "CWmqGetModelHandler");
}

TEST(ReplyHandlers, InterfaceOpenReport) {
  struct Case {
    const char* name;
    std::string reply;
    const char* event;
    // A process id of 0 is expected both for an element that says 0 and for a reply without the
    // element.
    int32_t pid;
  } cases[] = {
      {"event and no extension",
       Reply(Status("success") + "\t<reporteventname>\n\t\t<eventname>Local\\Ev.1</eventname>\n\t</reporteventname>\n"
                                 "\t<piddriverext>0</piddriverext>\n"),
       "Local\\Ev.1", 0},
      {"extension running", Reply(Status("success") + "\t<piddriverext>4321</piddriverext>\n"), "", 4321},
      {"event name elsewhere", Reply(Status("success") + "\t<report>\n\t\t<eventname>Other</eventname>\n\t</report>\n"),
       "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler stores what it reads in the device, so each case needs a new one; otherwise an
    // event name or process id of the case before would still be there.
    RecordingDevice device;
    CWmqInterfaceOpenReportHandler handler(&device);
    handler.ParseString(c.reply.c_str());
    EXPECT_STREQ(device.GetEventName(), c.event);
    EXPECT_EQ(device.GetDriverExtPid(), c.pid);
    EXPECT_TRUE(handler.IsSuccess());
  }
}

TEST(ReplyHandlers, ReaderErrorsGoToTheTrace) {
  TraceFile trace;
  RecordingDevice device;
  CWmqStatusHandler handler(&device);
  CWmqErrorhandler errors;
  // The reportstatus element is never closed, so the reader meets the wrong end tag and gives up,
  // which is reported once as a fatal error.
  handler.ParseString("<task><reportstatus></task>", &errors);
  EXPECT_EQ(trace.count("CWmqErrorhandler::OnFatalError : l:"), 1u) << trace.text();
  // 0x80004004 is E_ABORT, the code for a handler stopping the reader itself. It has a trace text
  // of its own, and the null locator shows that no position is needed for it.
  errors.OnError(nullptr, u"stopped", static_cast<HRESULT>(0x80004004u));
  EXPECT_EQ(trace.count("CWmqErrorhandler msg: parsing has been stopped by the handler."), 1u);
  EXPECT_STREQ(errors.GetName(), "CWmqErrorhandler");
}

}  // namespace
