// The library called through DriverEntry with task texts framed as the
// driver frames them: interface and session, gets and sets, the state of a
// document scanner.
#include <set>

#include "fixture.h"
#include "win32/handle.h"
#include "win32/sync.h"

using scannertest::Reply;
using scannertest::ScannerTest;

namespace {

// Fetches the event list once and counts the events with exactly this name. Fetching clears the
// list, so other events in the same reply are lost to later calls: count one name per batch. A
// list too long for one reply would be counted only as far as its first part.
int countEvents(scannertest::Library& lib, const std::string& name) {
  std::string reply = lib.call("<get>\n\t<id>eventlist</id>\n</get>\n");
  int n = 0;
  // The position is set in the condition itself and then moved on by one, so the next search
  // starts behind the hit just counted and the loop ends when nothing more is found.
  for (size_t p = 0; (p = reply.find("<event>" + name + "</event>", p)) != std::string::npos; ++p) ++n;
  return n;
}

// Checks the reply as a parsed document first and then as plain text, because the order and line
// breaks of the status block are not visible through XPath.
TEST_F(ScannerTest, InterfaceOpenNamesTheEventAndNoDriverExtension) {
  auto& lib = install("");
  Reply open(lib.call("<interfaceopen>\n\t<callername>qorb</callername>\n</interfaceopen>\n"));
  ASSERT_TRUE(open.wellFormed()) << open.text();
  EXPECT_EQ(open.status(), "success");
  EXPECT_EQ(open.all("/task/reporteventname/eventname").size(), 1u);
  EXPECT_EQ(open.get("/task/piddriverext"), "0");
  // The status block closes on a line of its own, first in the reply.
  EXPECT_EQ(open.text().find("\t</reportstatus>\n"), open.text().find("</reportstatus>") - 1);
  // A missing status block would fail here, since npos is the largest value of its type. A missing
  // event name would pass, which is why the count of the eventname elements is checked before.
  EXPECT_LT(open.text().find("</reportstatus>"), open.text().find("<reporteventname>"));
}

// Takes a fresh library for each model through the whole cycle of interface open, session begin,
// session end and interface close, and compares the capabilities listed in the session reply with
// the table.
TEST_F(ScannerTest, SessionBeginDescribesEachModel) {
  struct Case {
    const char* model;
    bool flatbed, printer, colour, duplex;
  } cases[] = {{"T6100", false, false, true, true},  {"T6260", true, false, true, true},
               {"T6280", true, true, true, true},    {"T6310", false, true, true, true},
               {"T6100A", false, false, true, false}, {"T6100B", false, false, false, true},
               {"T6100C", false, false, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    // Lets go of the previous model's library before the next one is installed. On the first round
    // there is nothing to drop.
    lib_.reset();
    // Each model in a folder of its own: a copy of the library per model.
    std::string key = c.model;
    // Turns "T6100A" into the folder key "t6100a". The cast matters because std::tolower is
    // undefined for negative char values.
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    auto& lib = install(std::string("model = ") + c.model + "\nserialnumber = SN-" + c.model + "\n", "driver", key);
    ASSERT_EQ(status("<interfaceopen>\n\t<callername>qorb</callername>\n</interfaceopen>\n"), "success");
    Reply begin(lib.call(kSessionBegin));
    ASSERT_TRUE(begin.wellFormed()) << begin.text();
    EXPECT_EQ(begin.status(), "success");
    // The same bound is applied to the parts of a long event list, so a capability added to the
    // session reply has to fit in it as well.
    EXPECT_LT(begin.text().size(), 16384u);
    EXPECT_EQ(begin.get("/task/string[id='model']/value"), c.model);
    EXPECT_EQ(begin.get("/task/string[id='serialnumber']/value"), std::string("SN-") + c.model);
    auto papersource = begin.all("/task/reportenum[id='papersource']/value");
    // Counting instead of searching also catches duplicates: a model with a flatbed must list it
    // exactly once, one without it not at all. Colour and rear camera are checked the same way.
    EXPECT_EQ(std::count(papersource.begin(), papersource.end(), "flatbed"), c.flatbed ? 1 : 0);
    auto printer = begin.all("/task/reportenum[id='printer']/value");
    // Has to stop the test here, since front() on an empty vector is undefined. A model without a
    // printer still lists one value, "none".
    ASSERT_FALSE(printer.empty());
    EXPECT_EQ(printer.front() != "none", c.printer);
    auto formats = begin.all("/task/reportenum[id='imageformat']/value");
    EXPECT_EQ(std::count(formats.begin(), formats.end(), "rgb_24"), c.colour ? 1 : 0);
    auto cameras = begin.all("/task/reportenum[id='cameratype']/value");
    EXPECT_EQ(std::count(cameras.begin(), cameras.end(), "rear"), c.duplex ? 1 : 0);
    EXPECT_EQ(begin.get("/task/reportrange/range[id='sheetheight']/rangemax"), "480000");
    EXPECT_FALSE(begin.all("/task/supported/id[.='paperdetectable']").empty());
    EXPECT_FALSE(begin.all("/task/sortmultifeed").empty());
    EXPECT_EQ(status("<sessionend>\n</sessionend>\n"), "success");
    EXPECT_EQ(status("<interfaceclose>\n</interfaceclose>\n"), "success");
  }
}

// Each row checks one node of one reply, so an id whose reply has several interesting values, such
// as sheetheight with its maximum and its step, appears once for each of them.
TEST_F(ScannerTest, GetRepliesCarryWhatTheDriverReads) {
  auto& lib = install("model = T6260\nsheets = 4\n");
  openSession();
  struct Case {
    const char* id;
    const char* xpath;
    const char* expected;
  } cases[] = {
      {"paperdetected", "/task/reportenum[id='paperdetected']/valuecurrent", "true"},
      {"language", "/task/reportenum[id='language']/valuecurrent", "en_usa"},
      {"sheetheight", "/task/reportrange/range[id='sheetheight']/rangemax", "480000"},
      {"sheetheight", "/task/reportrange/range[id='sheetheight']/rangestep", "12"},
      {"imagecroppingregion", "/task/reportregion/imagewidth/following-sibling::rangemax[1]", "10200"},
      {"printer", "/task/reportenum[id='printer']/value[1]", "none"},
      {"adftimeout", "/task/reportrangedefault[id='adftimeout']/valuecurrent", "10"},
      {"lowpowermodetimeout", "/task/reportrangedefault[id='lowpowermodetimeout']/rangemax", "240"},
      {"powerofftimeout", "/task/reportrangedefault[id='powerofftimeout']/rangemin", "0"},
      {"edgefillleft", "/task/reportrange/range[id='edgefillleft']/rangemax", "14652"},
      {"edgefillbottom", "/task/reportrange/range[id='edgefillbottom']/rangemax", "480000"},
      {"papersource", "/task/reportenum[id='papersource']/value[3]", "flatbed"},
  };
  // The cropping region needs a sibling step in its path because its limits stand beside
  // imagewidth, not inside it: the first rangemax after imagewidth is the one for the width.
  for (const auto& c : cases) {
    Reply r(lib.call(get(c.id)));
    ASSERT_TRUE(r.wellFormed()) << r.text();
    EXPECT_EQ(r.status(), "success") << c.id;
    EXPECT_EQ(r.get(c.xpath), c.expected) << c.id << "\n" << r.text();
  }
  // A feature this model lacks is answered just like a name nobody knows. Two of these ids do
  // succeed on other models: stapledetection on the T6100C and printerfont on the T6280.
  for (const char* missing : {"stapledetection", "profilelist", "nosuchthing", "printerfont"})
    EXPECT_EQ(status(get(missing)), "notavailable") << missing;
  // A get that names no id is a faulty request, hence "fail" and not "notavailable".
  EXPECT_EQ(status("<get>\n</get>\n"), "fail");
}

// The positive side of the refusals above: the same ids succeed once the settings name a model
// that has the feature.
TEST_F(ScannerTest, ModelsDifferInWhatTheyOffer) {
  install("model = T6100C\n");
  openSession();
  EXPECT_EQ(status(get("stapledetection")), "success");
  lib_.reset();
  // The second install gets a folder key of its own, so it does not share the folder of the first
  // model. Its session must be opened anew, since the new library knows nothing of the old one's.
  install("model = T6280\n", "driver", "t6280");
  openSession();
  Reply printer(lib_->call(get("printer")));
  EXPECT_EQ(printer.get("/task/reportenum[id='printer']/value[1]"), "postimagerear");
  EXPECT_EQ(status(get("printerfont")), "success");
}

// Three answers are kept apart: "success", "notavailable" for a setting or listed value the model
// does not offer, and "fail" for a number out of range, a text where a number belongs, or a set
// without an id.
TEST_F(ScannerTest, SetsAreCheckedAgainstTheModel) {
  auto& lib = install("model = T6100B\n");
  openSession();
  struct Case {
    std::string body;
    const char* status;
  } cases[] = {
      {set("adfhandling", "fragile"), "success"},
      {set("adfhandling", "crumpled"), "notavailable"},
      {set("nosuchsetting", "1"), "notavailable"},
      {set("sheetheight", "13200"), "success"},
      {set("sheetheight", "999999"), "fail"},
      {set("sheetheight", "tall"), "fail"},
      {set("language", "fr_fra"), "success"},
      {set("language", "xx_xxx"), "notavailable"},
      {set("windowtag", "frontcolor_00"), "success"},
      {set("imageformat", "rgb_24"), "notavailable"},  // a grey-only model
      {set("imageformat", "gray_8"), "success"},
      {set("windowtag", "sidewaysbitonal_00"), "notavailable"},
      {"<set>\n\t<valuecurrent>1</valuecurrent>\n</set>\n", "fail"},
  };
  // The rows run in order within one session, so accepted values stay in force for the rows and
  // checks that follow.
  for (const auto& c : cases) EXPECT_EQ(status(c.body), c.status) << c.body;
  // The refused "xx_xxx" came after "fr_fra", and "crumpled" after "fragile". Reading the earlier
  // values back shows that a refused set leaves the setting as it was.
  EXPECT_EQ(Reply(lib.call(get("language"))).get("//valuecurrent"), "fr_fra");
  EXPECT_EQ(Reply(lib.call(get("adfhandling"))).get("//valuecurrent"), "fragile");

  // A set of an enumeration answers the value it replaced, so it can be put back.
  Reply first(lib.call(set("edgefill", "black")));
  // The first set meets the initial "none" and answers it; the second meets the "black" just
  // written and answers that.
  EXPECT_EQ(first.get("/task/reportenumdefault[id='edgefill']/valuecurrent"), "none");
  Reply second(lib.call(set("edgefill", "white")));
  EXPECT_EQ(second.get("/task/reportenumdefault[id='edgefill']/valuecurrent"), "black");
}

// An unknown field in the middle does not fail the whole request, but a known field with an
// unacceptable value, such as a sheetheight of 5, does.
TEST_F(ScannerTest, SetManyAppliesEveryKnownField) {
  auto& lib = install("");
  openSession();
  Reply r(lib.call("<setmany>\n\t<set>\n\t\t<id>adfhandling</id>\n\t\t<valuecurrent>thin</valuecurrent>\n\t</set>\n"
                   "\t<set>\n\t\t<id>unknownfield</id>\n\t\t<valuecurrent>7</valuecurrent>\n\t</set>\n"
                   "\t<set>\n\t\t<id>adftimeout</id>\n\t\t<valuecurrent>30</valuecurrent>\n\t</set>\n</setmany>\n"));
  EXPECT_EQ(r.status(), "success");
  EXPECT_EQ(Reply(lib.call(get("adfhandling"))).get("//valuecurrent"), "thin");
  EXPECT_EQ(Reply(lib.call(get("adftimeout"))).get("//valuecurrent"), "10");  // the default stays the default
  Reply bad(lib.call("<setmany>\n\t<set>\n\t\t<id>sheetheight</id>\n\t\t<valuecurrent>5</valuecurrent>\n\t</set>\n</setmany>\n"));
  EXPECT_EQ(bad.status(), "fail");
}

// The value holds an ampersand and angle brackets. If the reply carried them unescaped it would
// not parse, so the check for well-formedness proves the escaping, and XPath then returns the
// decoded text for comparison.
TEST_F(ScannerTest, TextsAreTakenUnescapedAndAnsweredEscaped) {
  auto& lib = install("");
  openSession();
  EXPECT_EQ(status(set("multifeedsound", "beep & <ding>")), "success");
  Reply r(lib.call(get("multifeedsound")));
  ASSERT_TRUE(r.wellFormed()) << r.text();
  EXPECT_EQ(r.get("//valuecurrent"), "beep & <ding>");
}

// Separates two kinds of refusal: a properly framed request for something unknown gets
// "notavailable", while a text that cannot be read as a task gets "fail".
TEST_F(ScannerTest, UnknownRequestsAndMalformedTexts) {
  auto& lib = install("");
  openSession();
  EXPECT_EQ(status("<frobnicate>\n\t<id>x</id>\n</frobnicate>\n"), "notavailable");
  EXPECT_EQ(status("<export>\n\t<id>nosuchlog</id>\n</export>\n"), "notavailable");
  const char* malformed[] = {"", "garbage", "<task>\n<get>\n", "<get>\n\t<id>eventlist</id>\n</get>\n",
                             "<task bytes='1'>\n<get>\n\t<id>x</get>\n</task>\n"};
  // These go through callRaw, so that no framing is added that would repair them. Even then the
  // answer must be a well-formed reply that a caller can parse.
  for (const char* text : malformed) {
    Reply r(lib.callRaw(text));
    EXPECT_TRUE(r.wellFormed()) << text;
    EXPECT_EQ(r.status(), "fail") << text;
  }
  // A null pointer in place of a text is answered with "fail" too, not with an empty reply.
  EXPECT_EQ(lib.callRaw(nullptr).find("<status>fail</status>") != std::string::npos, true);
}

// Walks through the states closed, interface open, session open and scanning, trying in each some
// requests that belong to another. The order of the lines is the test: a refused request must
// leave the state unchanged, or the next expectation fails.
TEST_F(ScannerTest, RequestsFollowTheScannersStates) {
  auto& lib = install("sheets = 2\n");
  EXPECT_EQ(status(kSessionBegin), "invalidstate");
  EXPECT_EQ(status(get("language")), "invalidstate");
  ASSERT_EQ(status("<interfaceopen>\n</interfaceopen>\n"), "success");
  EXPECT_EQ(status("<sessionend>\n</sessionend>\n"), "invalidstate");
  EXPECT_EQ(status("<scanbegin>\n</scanbegin>\n"), "invalidstate");
  ASSERT_EQ(status(kSessionBegin), "success");
  // A session alone is not enough for these two: no scan has begun yet, so there is no output to
  // fetch.
  EXPECT_EQ(status("<getoutput>\n</getoutput>\n"), "invalidstate");
  EXPECT_EQ(status("<calibraterun>\n</calibraterun>\n"), "invalidstate");
  EXPECT_EQ(status("<scanbegin>\n\t<useendofsheet>false</useendofsheet>\n</scanbegin>\n"), "success");
  // A second scanbegin during a scan is refused and does not disturb the running one, which the
  // scanend below still finds to end.
  EXPECT_EQ(status("<scanbegin>\n</scanbegin>\n"), "invalidstate");
  EXPECT_EQ(status("<scanend>\n</scanend>\n"), "success");
  // A close while the session is open ends it, as the device-selection driver does.
  EXPECT_EQ(status("<interfaceclose>\n</interfaceclose>\n"), "success");
  EXPECT_EQ(status(get("language")), "invalidstate");
  // Opening the interface again does not bring the old session back: scanbegin stays refused until
  // a new session begins.
  ASSERT_EQ(status("<interfaceopen>\n</interfaceopen>\n"), "success");
  EXPECT_EQ(status("<scanbegin>\n</scanbegin>\n"), "invalidstate");
  EXPECT_EQ(Reply(lib.call(kSessionBegin)).status(), "success");
}

// Needs only an open interface, no session, since the event list can be read in that state.
TEST_F(ScannerTest, EventListIsClearedByEachGet) {
  auto& lib = install("");
  ASSERT_EQ(status("<interfaceopen>\n</interfaceopen>\n"), "success");
  Reply first(lib.call(get("eventlist")));
  EXPECT_NE(first.text().find("<event>deviceonline"), std::string::npos);
  Reply second(lib.call(get("eventlist")));
  EXPECT_EQ(second.status(), "success");
  EXPECT_TRUE(second.all("//event").empty()) << second.text();
  // Unplugging leaves the event list readable, so the caller can learn of the loss, while a get of
  // a setting answers "disconnected". Plugging in again queues a new "deviceonline".
  lib.control("unplug");
  EXPECT_NE(lib.call(get("eventlist")).find("<event>deviceoffline"), std::string::npos);
  EXPECT_EQ(status(get("language")), "disconnected");
  lib.control("plug");
  EXPECT_NE(lib.call(get("eventlist")).find("<event>deviceonline"), std::string::npos);
}

TEST_F(ScannerTest, TheNamedEventIsSignalledWhenEventsArrive) {
  auto& lib = install("sheets = 1\n");
  Reply open(lib.call("<interfaceopen>\n</interfaceopen>\n"));
  std::string name = open.get("//eventname");
  ASSERT_FALSE(name.empty());
  // OpenEventA finds an existing event and creates none, so a handle here proves that the library
  // made the event under the name it announced.
  HANDLE event = OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str());
  ASSERT_NE(event, nullptr) << name;
  EXPECT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0);  // "deviceonline" at the open
  // A timeout of zero only asks for the state: the successful wait before has already consumed the
  // signal.
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // auto-reset
  ASSERT_EQ(status(kSessionBegin), "success");
  ASSERT_EQ(status("<scanbegin>\n</scanbegin>\n"), "success");
  EXPECT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0);
  // The signal carries no number, so the events are counted in the list: one sheet gives two of
  // them here. The call also empties the list before the unplug.
  EXPECT_EQ(countEvents(lib, "imageavailable"), 2);
  lib.control("unplug");
  EXPECT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0);
  EXPECT_EQ(countEvents(lib, "deviceoffline"), 1);
  CloseHandle(event);
  // A second copy of the library names an event of its own.
  std::string other = scannertest::installScanner("t6260", "driver", "");
  // The first library stays loaded meanwhile, so both events exist side by side and a shared name
  // would mix up their signals.
  scannertest::Library second(other);
  Reply open2(second.call("<interfaceopen>\n</interfaceopen>\n"));
  EXPECT_NE(open2.get("//eventname"), name);
  EXPECT_FALSE(open2.get("//eventname").empty());
}

// Queues more events than one reply may hold and fetches until the list is empty, checking that
// none is lost or repeated between the parts.
TEST_F(ScannerTest, LongEventListsComeInParts) {
  auto& lib = install("");
  ASSERT_EQ(status("<interfaceopen>\n</interfaceopen>\n"), "success");
  // Called for its side effect: it removes the "deviceonline" queued by the open, which would
  // otherwise make 601 of them.
  countEvents(lib, "deviceonline");
  // An event element takes 28 bytes for deviceoffline and 27 for deviceonline, so 600 of each need
  // 33000 bytes, more than two replies below 16384 bytes can carry.
  for (int i = 0; i < 600; ++i) {
    ASSERT_EQ(lib.control("unplug"), "ok");
    ASSERT_EQ(lib.control("plug"), "ok");
  }
  int offline = 0, online = 0, replies = 0;
  while (true) {
    std::string reply = lib.call(get("eventlist"));
    EXPECT_LT(reply.size(), 16384u);
    Reply r(reply);
    ASSERT_TRUE(r.wellFormed());
    auto events = r.all("//event");
    // An empty list marks the end. Leaving before the counter is raised keeps this last reply out
    // of the number of parts.
    if (events.empty()) break;
    ++replies;
    // The conditional picks the counter to raise. Anything that is not "deviceoffline" counts as
    // online, so a stray event would show as a wrong total.
    for (const auto& e : events) (e == "deviceoffline" ? offline : online)++;
  }
  EXPECT_EQ(offline, 600);
  EXPECT_EQ(online, 600);
  EXPECT_GT(replies, 1);
}

// Control lines work without an open interface. "ok" means accepted, and any other answer is a
// refusal. Refused are an unknown key, a value of the wrong kind, a fault not given in the
// accepted form, and unplug with a value.
TEST_F(ScannerTest, ControlRefusesBadLines) {
  auto& lib = install("");
  for (const char* line : {"colour = blue", "sheets = many", "delivery = pigeon", "fault = jam", "unplug = page 2"})
    EXPECT_NE(lib.control(line), "ok") << line;
  for (const char* line : {"sheets = 3", "delivery = genimage", "fault = paperjam getoutput 2", "model = T6310"})
    EXPECT_EQ(lib.control(line), "ok") << line;
}

}  // namespace

#include "win32/module.h"

namespace {

// The drivers load the library by the Windows path "%s\varnu\wmq_%s\lib\%s"
// under the system folder, through the stand-in's module loader.
TEST_F(ScannerTest, FoundByTheDriversLibraryPath) {
  // The folder is named t6100 while the settings say T6260. The session reply must name T6260,
  // which shows that the model comes from the settings and not from the path.
  scannertest::installScanner("t6100", "driver", "model = T6260\n");
  std::string path = scannertest::systemFolder() + "\\varnu\\wmq_t6100\\lib\\driver.dll";
  HMODULE module = LoadLibraryA(path.c_str());
  ASSERT_NE(module, nullptr) << path;
  using Entry = const char* (*)(const char*);
  auto entry = reinterpret_cast<Entry>(GetProcAddress(module, "DriverEntry"));
  ASSERT_NE(entry, nullptr);
  // The framed text is kept in a variable so that the pointer passed to the entry stays valid
  // during the call. Reply copies the answer, so the returned pointer is not needed afterwards.
  std::string open = scannertest::frameTask(1, "<interfaceopen>\n</interfaceopen>\n");
  EXPECT_EQ(Reply(entry(open.c_str())).status(), "success");
  std::string begin = scannertest::frameTask(2, kSessionBegin);
  EXPECT_EQ(Reply(entry(begin.c_str())).get("/task/string[id='model']/value"), "T6260");
  // Without a driver-extension copy installed, "driverext.dll" is not found.
  std::string ext = scannertest::systemFolder() + "\\varnu\\wmq_t6100\\lib\\driverext.dll";
  EXPECT_EQ(LoadLibraryA(ext.c_str()), nullptr);
  // Must come last, since the entry pointer leads into this module.
  EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
