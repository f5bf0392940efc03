// The task text: the framing, the writer's elements, command bodies by the
// field-name conventions and letters, the three ways to send a command, the
// small fixed tasks and the XML-stream trace.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "install.h"
#include "ownroot.h"
#include "recorder.h"
#include "sdkxml/cmdfields.h"
#include "sdkxml/devicecommands.h"
#include "sdkxml/testsupport.h"
#include "sdkxml/xmlwriter.h"
#include "trace.h"

namespace {

// Checks, character for character, the XML tasks that the writer and the device produce.
// TestCommand turns a short list of fields into a command. Body and SetManyBody serialize one into
// a writer of their own, while the sending tests go through RecordingDevice, which keeps each task
// in tasks and returns its text without the frame from its own Body. Task numbers come from a
// counter shared by the whole process, so both fixtures reset it before a test; without that, the
// expected ids would depend on which tests ran earlier.
std::string Header(size_t bytes, unsigned id) {
  // The three numbers are padded to 20 digits, so the header has one fixed length:
  // 13+20+6+20+9+20+3 = 91 characters, which fits the buffer.
  char h[128];
  std::snprintf(h, sizeof h, "<task bytes='%020zu' id='%020u' reply='%020u'>\n", bytes, id, 0u);
  return h;
}

// Takes the length from the stream rather than stopping at the first zero byte, so the four zero
// bytes after a finished task stay in the string and can be compared.
std::string Stream(const CMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.GetBuffer()), s.GetSize());
}

// A command of hand-made fields: name, type, initial value.
struct Field {
  const char* name;
  CMDType type;
  intptr_t initial;
  // 0 picks the size from the type: 2 for CMD_WORD, 4 for CMD_DWORD, 1 for the rest. A CMD_ARRAY
  // field therefore has to give its own size if it is to hold text.
  uint32_t size = 0;
};
// A base class rather than a member of TestCommand: bases are built in the order listed, so the
// records are complete when CMD's constructor receives their address.
struct FieldRecords {
  explicit FieldRecords(const std::vector<Field>& fields) {
    for (const Field& f : fields) {
      const uint32_t size = f.size ? f.size : (f.type == CMD_WORD ? 2 : f.type == CMD_DWORD ? 4 : 1);
      records.push_back({nullptr, f.type, size, 0, f.name, f.initial});
    }
    // CMD is given a bare pointer and no count, so this record has to mark the end of the list.
    records.push_back({nullptr, CMD_END, 0, 0, nullptr, 0});
  }
  // Must not grow after construction: a push_back could move the array and leave the pointer
  // handed to CMD dangling.
  std::vector<CMDField> records;
};
class TestCommand : private FieldRecords, public CMD {
 public:
  TestCommand(const char* name, const std::vector<Field>& fields) : FieldRecords(fields), CMD(records.data()) {
    Init(name);
  }
  // Counts in the order of the field list given to the constructor; the index after the last field
  // is the CMD_END record.
  CMDField& operator[](size_t i) { return records[i]; }
};

// The body SerializeCommand writes for the command.
std::string Body(SDKXmlDeviceC& device, const CMD& command) {
  CXmlStreamWriter writer(1024);
  device.SerializeCommand(writer, command);
  return Stream(writer);
}

// The same for the setmany form. Nothing is sent, so device.tasks stays as it was.
std::string SetManyBody(SDKXmlDeviceC& device, const CMD& command) {
  CXmlStreamWriter writer(1024);
  device.SerializeSetMany(writer, command);
  return Stream(writer);
}

}  // namespace

namespace {

// Each test starts with no task numbered yet, as a fresh process does.
class TaskTest : public OwnRootTest {
 protected:
  void SetUp() override {
    OwnRootTest::SetUp();
    SDKXmlTestForgetTaskIds();
  }
};
// For tests that use only the writer and need neither a device nor a root folder of their own.
class Tasks : public ::testing::Test {
 protected:
  void SetUp() override { SDKXmlTestForgetTaskIds(); }
};

TEST_F(TaskTest, EventListRequestIsByteExact) {
  RecordingDevice device;
  InstallTestLib("wmq_echo", "driver.dll");
  ASSERT_TRUE(device.GetLink().Load("test", "driver.dll", "DriverEntry"));
  CMemoryStream reply(1024);
  ASSERT_EQ(device.GetEventList(reply), 0);
  EXPECT_TRUE(device.tasks.empty()) << "the event list never passes ExecuteCdb";
  // The echoing library answers the request it received: the first task of
  // this process.
  const std::string body = "<get>\n\t<id>eventlist</id>\n</get>\n</task>\n";
  // Building the string from a bare pointer stops at the first zero byte, so the four closing ones
  // do not show here. The 132 is the 91 characters of the header plus the 41 of body, the </task>
  // line included.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.GetBuffer())), Header(132, 1) + body);

  device.SendGet("eventlist");
  ASSERT_EQ(device.tasks.size(), 1u);
  EXPECT_EQ(device.tasks[0].bytes.size(), 136u) << "the length handed over counts the four zero bytes";
  // The bytes attribute still says 132 although 136 bytes are handed over: the closing zeros are
  // not counted in it. The id is 2 because the event list request took 1.
  EXPECT_EQ(device.tasks[0].bytes, Header(132, 2) + body + std::string(4, '\0'));
  EXPECT_EQ(device.tasks[0].flags, 0u);

  device.GetLink().Close();
  EXPECT_EQ(device.GetEventList(reply), 1) << "no library: no reply";
}

TEST_F(Tasks, TheFirstTaskOfAProcessHasId1) {
  CXmlStreamWriter writer(1024);
  writer.BeginTask();
  // BeginTask writes a byte count of 0 and EndTask puts in the real one. As the number has a fixed
  // width, the text behind it keeps its place.
  EXPECT_EQ(Stream(writer), Header(0, 1)) << "the first header counts nothing yet";
  writer.StartElement("get");
  writer.WriteElement("id", "eventlist", false, false);
  writer.EndElement(nullptr);
  writer.EndTask();
  EXPECT_EQ(Stream(writer), Header(132, 1) + "<get>\n\t<id>eventlist</id>\n</get>\n</task>\n" + std::string(4, '\0'));
}

TEST_F(Tasks, ThreadsTakeEveryIdOnce) {
  constexpr int kThreads = 4, kTasks = 200;
  // Sized before the threads start, so each thread appends only to its own inner vector and no
  // lock is needed.
  std::vector<std::vector<unsigned>> ids(kThreads);
  // Shared by the threads, hence atomic. They only count mismatches; the expectation is checked
  // after the join.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kTasks; ++i) {
        CXmlStreamWriter writer(1024);
        writer.BeginTask();
        writer.WriteElement("n", "x", false, false);
        writer.EndTask();
        ids[t].push_back(writer.GetTaskId());
        // The final header carries the id the task took.
        const std::string text = Stream(writer);
        // 91 is the header's length, and the 4 taken off are the zero bytes that EndTask appends
        // but does not count.
        if (text.compare(0, 91, Header(text.size() - 4, writer.GetTaskId())) != 0) ++wrong;
      }
    });
  for (auto& t : threads) t.join();
  std::set<unsigned> all;
  for (const auto& list : ids) all.insert(list.begin(), list.end());
  // 800 different ids with 1 as the smallest and 800 as the largest leave room for neither a
  // repeat nor a gap.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kTasks));
  EXPECT_EQ(*all.begin(), 1u);
  EXPECT_EQ(*all.rbegin(), static_cast<unsigned>(kThreads * kTasks));
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(Tasks, WriterElements) {
  // The output is far longer than 16 bytes, so the size given here is only a start and the buffer
  // has to grow.
  CXmlStreamWriter writer(16);
  writer.SetPrefix("k");
  writer.StartElement("a");
  // The third argument wraps the text in CDATA; the fourth, used in the next call, drops the text
  // and leaves an empty element.
  writer.WriteElement("b", "x<y&z", true, false);
  writer.WriteElement("c", "ignored", false, true);
  writer.WriteRawElement("d", "raw text");
  // A name given to EndElement is written as it is, even if it differs from the open element; null
  // writes the name StartElement was given.
  writer.EndElement("named");
  writer.SetPrefix(nullptr);  // null keeps the prefix
  writer.EndElement(nullptr);
  // The text must not be treated as a format string: the percent signs come out unchanged.
  writer.WriteText("%s %d 100%");
  EXPECT_EQ(Stream(writer),
            "<k::a>\n\t<k::b><![CDATA[x<y&z]]></k::b>\n\t<k::c></k::c>\n\t<k::d>raw text</k::d>\n</k::named>\n"
            "</k::a>\n%s %d 100%");
  // One start and two ends leave the depth at 0, not -1.
  EXPECT_EQ(writer.GetDepth(), 0);
  unsigned char* copy = nullptr;
  EXPECT_EQ(writer.CopyOut(&copy), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(copy), writer.GetSize()), Stream(writer));
  // CopyOut adds four zero bytes behind the GetSize() bytes, so reading past the size is valid
  // here. The caller owns the copy and releases it with free.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(copy) + writer.GetSize(), 4), std::string(4, '\0'));
  std::free(copy);
  // Texts of any length are written whole.
  const std::string long_text(5000, 'L');
  CXmlStreamWriter big(1024);
  big.WriteElement("t", long_text.c_str(), false, false);
  EXPECT_EQ(Stream(big), "<t>" + long_text + "</t>\n");
}

// "cmd_" is dropped, and so is "sorter1_" after it, but "sorter12abc" and "sorter_x" stay whole.
// "set_config" and "list_windowenbledlist" keep only the part before the underscore, while
// "enum_x" stays as it is.
TEST_F(TaskTest, ElementNamesComeFromCommandNames) {
  RecordingDevice device;
  struct Case {
    const char* command;
    const char* element;
  } cases[] = {{"cmd_sorter1_sortsizerule", "sortsizerule"}, {"cmd_sorter12abc", "sorter12abc"},
               {"enum_x", "enum_x"},   {"list_windowenbledlist", "list"},
               {"cmd_enum", "enum"},   {"set_config", "set"},
               {"ENUM_", "enum"},      {"region", "region"},
               {"cmd_sorter_x", "sorter_x"}};
  for (const Case& c : cases) {
    // A field holding 14263 counts as unset and writes no line, so only the element itself is left
    // to compare.
    TestCommand command(c.command, {{"a", CMD_WORD, 14263}, {"e_b", CMD_DWORD, 14263}});
    EXPECT_EQ(Body(device, command), std::string("<") + c.element + ">\n</" + c.element + ">\n") << c.command;
  }
}

// For x_ the w number is the whole width, prefix included: w6 with 0x turns 0x12 into 0x0012.
// Without a w the width is two digits per byte, so a word gives 00ab and a dword 000000ab; w0 pads
// nothing. A capital X makes prefix and digits upper case.
TEST_F(TaskTest, FieldsByTheirLetters) {
  RecordingDevice device;
  struct Case {
    const char* name;
    CMDType type;
    // The letter decides how the same bits are read: 0xFFFF is -1 under i_ but 65535 without a
    // letter. f_ splits a dword into its high and low words, so 0x20003 gives 2.3. b_ takes any
    // nonzero value as true, and e_ looks the number up and writes the plain number if no keyword
    // is found, as with 5000.
    uint32_t value;
    // Null means that no line is expected, as for an unknown letter or a c_ field without a child;
    // the element is then empty.
    const char* line;  // what SerializeCommand writes for the field
  } cases[] = {
      {"x_w6_0x_name", CMD_WORD, 0x12, "<name>0x0012</name>"},
      {"X_w8_0x_big", CMD_DWORD, 0x1F, "<big>0X00001F</big>"},
      {"x_short", CMD_WORD, 0xAB, "<short>00ab</short>"},
      {"x_long", CMD_DWORD, 0xAB, "<long>000000ab</long>"},
      {"x_w6_stamptextcolorhex", CMD_DWORD, 0xFF8000, "<stamptextcolorhex>ff8000</stamptextcolorhex>"},
      {"x_w0_bare", CMD_DWORD, 0x1F, "<bare>1f</bare>"},
      {"x_other_w2_ign", CMD_WORD, 0x5, "<ign>05</ign>"},
      {"i_negative", CMD_WORD, 0xFFFF, "<negative>-1</negative>"},
      {"plainword", CMD_WORD, 0xFFFF, "<plainword>65535</plainword>"},
      {"i_whole", CMD_DWORD, 0xFFFFFFFF, "<whole>-1</whole>"},
      {"f_version", CMD_DWORD, 0x10000, "<version>1.0</version>"},
      {"f_release", CMD_DWORD, 0x20003, "<release>2.3</release>"},
      {"b_on", CMD_WORD, 2, "<on>true</on>"},
      {"b_off", CMD_WORD, 0, "<off>false</off>"},
      {"e_key", CMD_WORD, 218, "<key>status</key>"},
      {"e_empty", CMD_WORD, 14264, "<empty></empty>"},
      {"e_unknown", CMD_WORD, 5000, "<unknown>5000</unknown>"},
      {"n_e_value_07", CMD_WORD, 446, "<value>success</value>"},
      {"q_unknownletter", CMD_WORD, 5, nullptr},
      {"c_nochild", CMD_DWORD, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestCommand command("cmd_t", {{c.name, c.type, static_cast<intptr_t>(c.value)}});
    EXPECT_EQ(Body(device, command), std::string("<t>\n") + (c.line ? std::string("\t") + c.line + "\n" : "") +
                                         "</t>\n");
  }
  // 14264 has no meaning in the set forms: it is looked up like any key.
  TestCommand empty("cmd_t", {{"e_empty", CMD_WORD, 14264}});
  EXPECT_EQ(SetManyBody(device, empty),
            "<setmany>\n\t<set>\n\t\t<id>empty</id>\n\t\t<valuecurrent>14264</valuecurrent>\n\t</set>\n</setmany>\n");
  CXmlStreamWriter writer(1024);
  device.SendFieldSet(writer, empty[0]);
  ASSERT_EQ(device.tasks.size(), 1u);
  EXPECT_EQ(device.Body(0), "<set>\n\t<id>empty</id>\n\t<valuecurrent>14264</valuecurrent>\n</set>\n");
}

TEST_F(TaskTest, TextFields) {
  RecordingDevice device;
  TestCommand command("cmd_t", {{"cdata_note", CMD_ARRAY, 0, 16},
                                {"plain", CMD_ARRAY, 0, 16},
                                {"cdata_empty", CMD_ARRAY, 0, 8},
                                {"angles", CMD_ARRAY, 0, 16}});
  // Field 2 is deliberately left unfilled, to show what an empty text does in each form.
  std::strcpy(reinterpret_cast<char*>(command[0].place), "!@");
  std::strcpy(reinterpret_cast<char*>(command[1].place), "!@");
  std::strcpy(reinterpret_cast<char*>(command[3].place), "a<b&c");
  // In this form "!@" stands for an empty text only in a cdata_ field; the plain field sends the
  // two characters. Without CDATA, < and & go out unescaped.
  EXPECT_EQ(Body(device, command),
            "<t>\n\t<note><![CDATA[]]></note>\n\t<plain>!@</plain>\n\t<empty><![CDATA[]]></empty>\n"
            "\t<angles>a<b&c</angles>\n</t>\n");
  // The set forms: "!@" empties, no CDATA; an empty text leaves no bytes.
  EXPECT_EQ(SetManyBody(device, command),
            "<setmany>\n\t<set>\n\t\t<id>note</id>\n\t\t<valuecurrent></valuecurrent>\n\t</set>\n"
            "\t<set>\n\t\t<id>plain</id>\n\t\t<valuecurrent></valuecurrent>\n\t</set>\n"
            "\t<set>\n\t\t<id>angles</id>\n\t\t<valuecurrent>a<b&c</valuecurrent>\n\t</set>\n</setmany>\n");
  TestCommand last("cmd_t", {{"a", CMD_WORD, 5}, {"text", CMD_ARRAY, 0, 8}});
  EXPECT_EQ(SetManyBody(device, last),
            "<setmany>\n\t<set>\n\t\t<id>a</id>\n\t\t<valuecurrent>5</valuecurrent>\n\t</set>\n</setmany>\n")
      << "an empty text as the last field";
  // One set per field: the CDATA stays, "!@" empties only with it; empty
  // texts send nothing.
  CXmlStreamWriter writer(1024);
  device.SendFieldsOneByOne(writer, command);
  ASSERT_EQ(device.tasks.size(), 3u);
  EXPECT_EQ(device.Body(0), "<set>\n\t<id>note</id>\n\t<valuecurrent><![CDATA[]]></valuecurrent>\n</set>\n");
  EXPECT_EQ(device.Body(1), "<set>\n\t<id>plain</id>\n\t<valuecurrent>!@</valuecurrent>\n</set>\n");
  EXPECT_EQ(device.Body(2), "<set>\n\t<id>angles</id>\n\t<valuecurrent>a<b&c</valuecurrent>\n</set>\n");
}

TEST_F(TaskTest, ChildCommandsAreWrittenInPlace) {
  RecordingDevice device;
  CmdDebug debug;
  // Only this field is set; the other three lines of the debug element below come from the initial
  // values of CmdDebug.
  debug.Set_logginglevel(1);
  CmdInterfaceOpen open;
  open.Set_c_debug(&debug);
  std::strcpy(reinterpret_cast<char*>(open.Place_callername()), "qorb");
  device.Send(open, EXEC_CMD_INTERFACEOPEN);
  ASSERT_EQ(device.tasks.size(), 1u);
  EXPECT_EQ(device.tasks[0].flags, 32u);
  EXPECT_EQ(device.Body(0),
            "<interfaceopen>\n\t<debug>\n\t\t<logging>task</logging>\n\t\t<logginglevel>1</logginglevel>\n"
            "\t\t<imagesfromscanner>off</imagesfromscanner>\n\t\t<imagestoapp>off</imagestoapp>\n\t</debug>\n"
            "\t<callername>qorb</callername>\n</interfaceopen>\n");
  // The packed bytes hold a mark, never the address.
  EXPECT_EQ(open.GetFields()[0].GetDword(), 1u);
  // Without a child the whole debug element disappears, rather than being written empty.
  open.Set_c_debug(nullptr);
  device.Send(open, EXEC_CMD_INTERFACEOPEN);
  EXPECT_EQ(device.Body(1), "<interfaceopen>\n\t<callername>qorb</callername>\n</interfaceopen>\n");
}

TEST_F(TaskTest, FixedTasks) {
  RecordingDevice device;
  // The second argument is a keyword number to look up; if it is 0, the third is written as a
  // decimal number, as in the next call.
  device.SetValue(184, 1053, 0);   // language = a keyword
  device.SetValue(455, 0, -5);     // adftimeout = a number
  device.SendGetKey(218);
  device.SendExport("yvlog", "C:\\logs\\a&b.zip", "100% <done>", true);
  ASSERT_EQ(device.tasks.size(), 4u);
  const char* language = CDictionary::GetValue(1053);
  // Stops the test here, because adding a null pointer to a std::string is undefined.
  ASSERT_NE(language, nullptr);
  EXPECT_EQ(device.Body(0), std::string("<set>\n\t<id>language</id>\n\t<valuecurrent>") + language +
                                "</valuecurrent>\n</set>\n");
  EXPECT_EQ(device.Body(1), "<set>\n\t<id>adftimeout</id>\n\t<valuecurrent>-5</valuecurrent>\n</set>\n");
  EXPECT_EQ(device.Body(2), "<get>\n\t<id>status</id>\n</get>\n");
  EXPECT_EQ(device.Body(3),
            "<export>\n\t<id>yvlog</id>\n\t<filename><![CDATA[C:\\logs\\a&b.zip]]></filename>\n"
            "\t<text><![CDATA[100% <done>]]></text>\n\t<saveimages>true</saveimages>\n</export>\n");
  for (const auto& task : device.tasks) EXPECT_EQ(task.flags, 0u);
}

TEST_F(TaskTest, SetManyOrOneSetPerField) {
  RecordingDevice device;
  TestCommand command("setconfig", {{"b_a", CMD_WORD, 1}, {"skipped", CMD_WORD, 14263}, {"i_b", CMD_DWORD, 7},
                                    {"e_c", CMD_WORD, 446}, {"d", CMD_DWORD, 9}});
  // SetUseSetMany returns the previous setting, so this call changes nothing and reads the
  // default. The later call with false returns true for the same reason.
  EXPECT_TRUE(device.SetUseSetMany(true)) << "on at construction";
  device.SendSetMany(command);
  ASSERT_EQ(device.tasks.size(), 1u);
  EXPECT_EQ(device.Body(0),
            "<setmany>\n\t<set>\n\t\t<id>a</id>\n\t\t<valuecurrent>true</valuecurrent>\n\t</set>\n"
            "\t<set>\n\t\t<id>b</id>\n\t\t<valuecurrent>7</valuecurrent>\n\t</set>\n"
            "\t<set>\n\t\t<id>c</id>\n\t\t<valuecurrent>success</valuecurrent>\n\t</set>\n"
            "\t<set>\n\t\t<id>d</id>\n\t\t<valuecurrent>9</valuecurrent>\n\t</set>\n</setmany>\n");

  EXPECT_TRUE(device.SetUseSetMany(false));
  device.tasks.clear();
  // The scanner lacks "b" (-4778): skipped; the others go.
  device.answer = [](const std::string& task) { return task.find("<id>b</id>") != std::string::npos ? -4778 : 0; };
  device.SendSetMany(command);
  // The refused task for "b" was recorded before its error came back, so it counts too, and "d" is
  // at index 3.
  ASSERT_EQ(device.tasks.size(), 4u);
  EXPECT_EQ(device.Body(0), "<set>\n\t<id>a</id>\n\t<valuecurrent>true</valuecurrent>\n</set>\n");
  EXPECT_EQ(device.Body(3), "<set>\n\t<id>d</id>\n\t<valuecurrent>9</valuecurrent>\n</set>\n");
  // Any other error ends the sending.
  device.tasks.clear();
  device.answer = [](const std::string& task) { return task.find("<id>b</id>") != std::string::npos ? -4769 : 0; };
  try {
    device.SendSetMany(command);
    ADD_FAILURE() << "the error passes on";
  } catch (int32_t code) {
    EXPECT_EQ(code, -4769);
  }
  // The two are "a", which went through, and "b", which failed; "c" and "d" were never sent.
  EXPECT_EQ(device.tasks.size(), 2u) << "nothing after the failing field";
}

TEST_F(TaskTest, DumpAndTraceLines) {
  TraceFile trace;
  RecordingDevice device;
  TestCommand command("cmd_t", {{"x_w6_0x_name", CMD_WORD, 0x12}, {"i_n", CMD_WORD, 0xFFFF}, {"unset", CMD_WORD, 14263},
                                {"cdata_note", CMD_ARRAY, 0, 8}, {"q_other", CMD_WORD, 1}, {"d", CMD_DWORD, 9}});
  std::strcpy(reinterpret_cast<char*>(command[3].place), "hi");
  // The dump differs from a task: it keeps the full command name cmd_t, indents with blanks
  // instead of tabs and ends lines with CR LF.
  device.DumpCommand(command, 1);
  const std::string text = trace.text();
  const char* lines[] = {"  <cmd_t>\r\n", "    <name>0x0012</name>\r\n", "    <n>-1</n>\r\n",
                         "    <note><![CDATA[hi]]></note>\r\n", "    <d>9</d>\r\n", "  </cmd_t>\r\n"};
  // Each search starts where the last line was found, so the order is checked as well, while other
  // trace text may stand in between.
  size_t at = 0;
  for (const char* line : lines) {
    const size_t found = text.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << text;
    if (found != std::string::npos) at = found;
  }
  // Neither a field holding 14263 nor one with an unknown letter may leave a line in the dump.
  EXPECT_EQ(trace.count("unset"), 0u);
  EXPECT_EQ(trace.count("other"), 0u);
}

TEST_F(TaskTest, TraceScopesAndLoggedTexts) {
  TraceFile trace;
  RecordingDevice device;
  device.SetValue(184, 1053, 0);
  device.SendGet("eventlist");
  // The name joins the task's element and its id. Each scope here is a temporary that ends with
  // its statement, so its opening and closing lines are already in the trace when the counts are
  // taken.
  EXPECT_EQ(SDKXmlDeviceC::TraceScope(device.tasks[0].bytes.c_str()).GetName(), "set.language");
  EXPECT_EQ(SDKXmlDeviceC::TraceScope(device.tasks[1].bytes.c_str()).GetName(), "get.eventlist");
  EXPECT_EQ(SDKXmlDeviceC::TraceScope("one line only\n").GetName(), "");
  { SDKXmlDeviceC::TraceScope scope(device.tasks[1].bytes.c_str()); }
  EXPECT_EQ(trace.count("<xid name=\"get.eventlist\">\r\n"), 2u) << "the named scope and the one above";
  // Four scopes were made but only three closed in the trace: the one with an empty name writes
  // nothing.
  EXPECT_EQ(trace.count("</xid>\r\n"), 3u);

  const char* reply =
      "<task bytes='0' id='1' reply='0'>\n\t<reportstatus>\n\t\t<status>success</status>\n\t</reportstatus>\n"
      "\t<reportenum>\n\t\t<id>language</id>\n\t</reportenum>\n</task>\n";
  device.LogReply(reply);
  EXPECT_EQ(trace.count("<reportenum>"), 0u) << "stops after </reportstatus>";
  // The shortened log still closes the task, so it stays well formed although the reportenum part
  // is left out.
  EXPECT_EQ(trace.count(" </task>\r\n"), 1u) << trace.text();
  device.SetLogFullReplies(true);
  device.LogReply(reply);
  // The counts run over the whole trace; one means that only this second, full log wrote the
  // element.
  EXPECT_EQ(trace.count("<reportenum>"), 1u);
  // The last line has no line feed, yet it must be logged and ended like the others.
  device.LogRequest("first\nsecond without line feed");
  EXPECT_EQ(trace.count("second without line feed\r\n"), 1u);
  // Null has to be accepted; the test only needs the call to return.
  device.LogRequest(nullptr);
}

}  // namespace
