// The tag manager on tag stores in a temporary folder: numbers in every base,
// lookups both ways, placeholder names, merging loads and refused files.
#include <string>

#include "support.h"
#include "win32/path.h"

using namespace utilkittest;

namespace {

constexpr uint32_t kNotFound = 0x19762112u;

class Tags : public UtilkitTest {
 protected:
  void SetUp() override {
    UtilkitTest::SetUp();
    tags = lib.tagCreate();
    ASSERT_NE(tags, nullptr);
  }
  void TearDown() override {
    lib.destroy(tags);
    UtilkitTest::TearDown();
  }
  std::string store(const std::string& name, const std::string& tagElements, const std::string& rootAttributes = "") {
    return dir.write(name, "<?xml version=\"1.0\"?>\n<oxlqorbtagstore" + rootAttributes + ">\n <tags>\n" +
                               tagElements + " </tags>\n</oxlqorbtagstore>\n");
  }
  QorbTagManagerInterface* tags = nullptr;
  TempDir dir;
};

// A "tag" element with its number text and "name=number" value pairs.
std::string tag(const std::string& name, const std::string& id, std::initializer_list<std::pair<const char*, const char*>> values = {}) {
  std::string s = "  <tag name=\"" + name + "\">\n   <id>" + id + "</id>\n";
  if (values.size()) {
    s += "   <tagvalues>\n";
    for (const auto& [n, v] : values) s += "    <tagvalue name=\"" + std::string(n) + "\"><value>" + v + "</value></tagvalue>\n";
    s += "   </tagvalues>\n";
  }
  return s + "  </tag>\n";
}

TEST_F(Tags, NewManagerIsEmpty) {
  EXPECT_STREQ(tags->GetFileName(), "");
  EXPECT_EQ(tags->GetTagId("Resolution"), kNotFound);
  EXPECT_EQ(static_cast<uint32_t>(tags->GetValue(1, "x")), kNotFound);
  EXPECT_STREQ(tags->GetValueName(1, 1), "");
}

TEST_F(Tags, NumbersInEveryBase) {
  const std::string p = store("vyxtags.xml", tag("Hex", "0x1001") + tag("HexUpper", "0X1A") + tag("Octal", "010") +
                                                 tag("Decimal", "1234") + tag("Padded", "  77  ") +
                                                 tag("Trailing", "12abc") + tag("Text", "none") +
                                                 tag("Negative", "-5"));
  ASSERT_TRUE(tags->Load(p.c_str()));
  EXPECT_STREQ(tags->GetFileName(), p.c_str());
  struct Case {
    const char* name;
    uint32_t id;
  } cases[] = {{"Hex", 4097},   {"HexUpper", 26}, {"Octal", 8}, {"Decimal", 1234}, {"Padded", 77},
               {"Trailing", 12}, {"Text", 0},     {"Negative", 65531}};
  for (const Case& c : cases) {
    EXPECT_EQ(tags->GetTagId(c.name), c.id) << c.name;
    EXPECT_EQ(tags->GetId(c.name), c.id) << c.name;
    EXPECT_STREQ(tags->GetTagName(static_cast<int32_t>(c.id)), c.name) << c.id;
    EXPECT_STREQ(tags->GetName(static_cast<int32_t>(c.id)), c.name) << c.id;
  }
  EXPECT_EQ(tags->GetTagId("hex"), kNotFound);  // names are case-sensitive
}

TEST_F(Tags, LargeNumbersAreStoredUnderTheirLow16Bits) {
  const std::string p = store("vyxtags.xml", tag("Big", "70000", {{"Huge", "4294967296"}, {"Low", "-3000000000"},
                                                                   {"Neg", "-0x10"}}) +
                                                 tag("Clamped", "0xFFFFFFFF") + tag("Small", "4464"));
  ASSERT_TRUE(tags->Load(p.c_str()));
  // 70000 goes under 4464, where the later "Small" replaces it by number.
  EXPECT_EQ(tags->GetTagId("Big"), 4464u);
  EXPECT_STREQ(tags->GetTagName(4464), "Small");
  // A number beyond 32 bits is held at the end of the range.
  EXPECT_EQ(tags->GetTagId("Clamped"), 0xFFFFu);
  EXPECT_STREQ(tags->GetTagName(0xFFFF), "Clamped");
  // Numbers outside 0..65535 are never found and make no placeholder that
  // would replace the tag under their low 16 bits.
  EXPECT_STREQ(tags->GetTagName(70000), "");
  EXPECT_STREQ(tags->GetTagName(-1), "");
  EXPECT_STREQ(tags->GetTagName(4464), "Small");
  EXPECT_STREQ(tags->GetTagName(0xFFFF), "Clamped");
  EXPECT_EQ(static_cast<uint32_t>(tags->GetValue(70000, "Huge")), kNotFound);
}

TEST_F(Tags, ValuesLookedUpBothWays) {
  const std::string p = store("vyxtags.xml",
                              tag("Colour", "0x0010", {{"BW", "0"}, {"Gray", "1"}, {"Color", "0x2"}, {"Minus", "-7"}}) +
                                  tag("NoValues", "17") +
                                  tag("Unnamed", "18", {{"First", "1"}}) + "  <tag name=\"Inherit\"><id>19</id><tagvalues>"
                                  "<tagvalue><value>5</value></tagvalue></tagvalues></tag>\n");
  ASSERT_TRUE(tags->Load(p.c_str()));
  struct Case {
    int32_t tag;
    const char* name;
    int32_t value;
  } cases[] = {{16, "BW", 0},  {16, "Gray", 1},  {16, "Color", 2}, {16, "Minus", -7},
               {16, "gray", static_cast<int32_t>(kNotFound)},     {16, "Missing", static_cast<int32_t>(kNotFound)},
               {17, "Gray", static_cast<int32_t>(kNotFound)},     {99, "Gray", static_cast<int32_t>(kNotFound)},
               {18, "First", 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(tags->GetValue(c.tag, c.name), c.value) << c.tag << " " << c.name;
    if (c.value != static_cast<int32_t>(kNotFound)) {
      EXPECT_STREQ(tags->GetValueName(c.tag, c.value), c.name);
    }
  }
  EXPECT_STREQ(tags->GetValueName(16, 3), "");
  EXPECT_STREQ(tags->GetValueName(17, 0), "");
  // A "tagvalue" without a name takes the last name seen: the tag's own.
  EXPECT_EQ(tags->GetValue(19, "Inherit"), 5);
  EXPECT_STREQ(tags->GetValueName(19, 5), "Inherit");
}

TEST_F(Tags, SameNumberTwice) {
  const std::string p = store("vyxtags.xml", tag("First", "42", {{"A", "1"}}) + tag("Second", "42"));
  ASSERT_TRUE(tags->Load(p.c_str()));
  EXPECT_STREQ(tags->GetTagName(42), "Second");
  EXPECT_EQ(tags->GetTagId("First"), 42u);
  EXPECT_EQ(tags->GetTagId("Second"), 42u);
  // By number the later tag (without values) answers.
  EXPECT_EQ(static_cast<uint32_t>(tags->GetValue(42, "A")), kNotFound);
}

TEST_F(Tags, PlaceholderNamesForUnknownNumbers) {
  struct Case {
    int32_t number;
    const char* name;
  } cases[] = {{1234, "0x04d2"}, {0, "0x0000"}, {0xABCD, "0xabcd"}, {0xFFFF, "0xffff"}, {7, "0x0007"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(tags->GetTagName(c.number), c.name);
    // The placeholder is now a tag of the store.
    EXPECT_EQ(tags->GetTagId(c.name), static_cast<uint32_t>(c.number)) << c.name;
    EXPECT_STREQ(tags->GetName(c.number), c.name);
  }
  // A later load replaces a placeholder.
  const std::string p = store("vyxtags.xml", tag("Real", "1234"));
  ASSERT_TRUE(tags->Load(p.c_str()));
  EXPECT_STREQ(tags->GetTagName(1234), "Real");
}

TEST_F(Tags, ForeignAttributes) {
  // On the root element any attribute is accepted.
  const std::string ok = store("ok.xml", tag("A", "1"), " version=\"2\" xmlns:q=\"urn:q\"");
  EXPECT_TRUE(tags->Load(ok.c_str()));
  // Element names as attribute names are ignored.
  const std::string named = dir.write("named.xml", "<oxlqorbtagstore><tags><tag name=\"B\" id=\"9\"><id>2</id></tag>"
                                                   "</tags></oxlqorbtagstore>");
  EXPECT_TRUE(tags->Load(named.c_str()));
  EXPECT_EQ(tags->GetTagId("B"), 2u);
  // The same foreign attribute as the last attribute of a tag stops the read;
  // what was read before stays.
  const std::string refused = dir.write("refused.xml", "<oxlqorbtagstore><tags><tag name=\"C\"><id>3</id></tag>"
                                                       "<tag version=\"2\"><id>4</id></tag></tags></oxlqorbtagstore>");
  EXPECT_FALSE(tags->Load(refused.c_str()));
  EXPECT_STREQ(tags->GetFileName(), refused.c_str());
  EXPECT_EQ(tags->GetTagId("C"), 3u);
  EXPECT_STREQ(tags->GetTagName(4), "0x0004");
  // Followed by "name", it is not the last one and the tag is accepted.
  const std::string before = dir.write("before.xml", "<oxlqorbtagstore><tag version=\"2\" name=\"D\"><id>5</id></tag>"
                                                     "</oxlqorbtagstore>");
  EXPECT_TRUE(tags->Load(before.c_str()));
  EXPECT_EQ(tags->GetTagId("D"), 5u);
}

TEST_F(Tags, FilesThatCannotBeRead) {
  const std::string first = store("first.xml", tag("A", "1"));
  ASSERT_TRUE(tags->Load(first.c_str()));
  const std::string missing = (dir.path / "missing.xml").string();
  const std::string malformed = dir.write("malformed.xml", "<oxlqorbtagstore><tags><tag name=\"B\"><id>2</id></tag>"
                                                           "<tag name=\"C\"><id>3</tags>");
  for (const std::string& p : {missing, malformed}) {
    EXPECT_FALSE(tags->Load(p.c_str())) << p;
    EXPECT_STREQ(tags->GetFileName(), p.c_str());
  }
  EXPECT_FALSE(tags->Load(nullptr));
  EXPECT_EQ(tags->GetTagId("A"), 1u);
  EXPECT_EQ(tags->GetTagId("B"), 2u);  // read before the error
}

TEST_F(Tags, ASecondLoadMerges) {
  const std::string first = store("first.xml", tag("Keep", "1", {{"On", "1"}}) + tag("Replace", "2", {{"Old", "1"}}));
  const std::string second = store("second.xml", tag("Replaced", "2", {{"New", "2"}}) + tag("Added", "3"));
  ASSERT_TRUE(tags->Load(first.c_str()));
  ASSERT_TRUE(tags->Load(second.c_str()));
  EXPECT_STREQ(tags->GetFileName(), second.c_str());
  EXPECT_EQ(tags->GetValue(1, "On"), 1);
  EXPECT_STREQ(tags->GetTagName(2), "Replaced");
  EXPECT_EQ(tags->GetValue(2, "New"), 2);
  EXPECT_EQ(static_cast<uint32_t>(tags->GetValue(2, "Old")), kNotFound);
  EXPECT_EQ(tags->GetTagId("Replace"), 2u);  // still found by its name
  EXPECT_EQ(tags->GetTagId("Added"), 3u);
}

// Each load converts its own path: Windows names under the mapped root,
// non-ASCII names and names longer than any fixed buffer are read.
TEST_F(Tags, PathsOfEveryForm) {
  const std::string windows = "C:\\ProgramData\\QORB Drivers\\vyxtags.xml";
  const std::string host = win32::hostPath(windows);
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::ofstream(host) << "<oxlqorbtagstore><tags>" << tag("Win", "1") << "</tags></oxlqorbtagstore>";
  EXPECT_TRUE(tags->Load(windows.c_str()));
  EXPECT_EQ(tags->GetTagId("Win"), 1u);
  std::filesystem::remove(host);

  std::filesystem::create_directory(dir.path / "d\xc3\xa9j\xc3\xa0");
  const std::string accented = store("d\xc3\xa9j\xc3\xa0/vyxtags.xml", tag("Accent", "2"));
  EXPECT_TRUE(tags->Load(accented.c_str()));
  EXPECT_EQ(tags->GetTagId("Accent"), 2u);

  std::filesystem::path deep = dir.path;
  while (deep.string().size() < 1100) deep /= std::string(100, 'd');
  std::filesystem::create_directories(deep);
  const std::string longPath = (deep / "vyxtags.xml").string();
  std::ofstream(longPath) << "<oxlqorbtagstore><tags>" << tag("Deep", "3") << "</tags></oxlqorbtagstore>";
  EXPECT_TRUE(tags->Load(longPath.c_str()));
  EXPECT_EQ(tags->GetTagId("Deep"), 3u);
}

}  // namespace
