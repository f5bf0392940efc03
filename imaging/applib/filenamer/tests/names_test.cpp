// Building names, validation, parent directories, directory creation and
// hostile schemas.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "fixture.h"
#include "qorb/vyx.h"
#include "win32/path.h"

namespace {

using Names = NamingContext;

struct NameCase {
  const char* schema;
  const char* root;
  int32_t longNames;
  int32_t page;
  int32_t batch;
  int32_t result;
  const char* fileName;
  const char* tempName;
  const char* tempSuffix;
  const char* dirName;
};

TEST_F(Names, BuildsNamesForPages) {
  const NameCase cases[] = {
      // The root is cut until the 8.3 name validates; the extension differs
      // from the suffix ".%03d", so the temporary suffix is derived from it.
      {"$$$$$$$$.###;", "ABCDEFGHIJ", 0, 5, 0, 0, ".\\ABCDEFGH.005", ".\\ABCDEFGH.IIN", ".IIN", "."},
      // Without ';' front pages are numbered 2p-1.
      {"$$$$$$$$.###", "ABCDEFGHIJ", 0, 5, 0, 0, ".\\ABCDEFGH.009", ".\\ABCDEFGH.IIR", ".IIR", "."},
      {"$$$$$$$$.###", "ABCDEFGHIJ", 0, -5, 0, 0, ".\\ABCDEFGH.010", ".\\ABCDEFGH.IJI", ".IJI", "."},
      // A front-only schema has no back side: prefix and suffix alone.
      {"$$$$####;", "SCAN", 0, -3, 0, VYX_ERR_NAMEINVALID, "", "", "", ""},
      {"$$$$####;", "SCAN", 1, 7, 0, 0, ".\\SCAN0007", ".\\SCAN0007", "", "."},
      {"####\\$$$$####;", "SCAN", 1, 7, 12, 0, ".\\0012\\SCAN0007", ".\\0012\\SCAN0007", "", ".\\0012"},
      {"%04d\\%s-%03d,p/50*50+1,r,p", "doc", 1, 120, 0, 0, ".\\0101\\doc-120", ".\\0101\\doc-120", "", ".\\0101"},
      // Long names are not shortened: a name that does not validate fails.
      {"$$$$$$$$.###;", "A|B", 1, 1, 0, VYX_ERR_NAMEINVALID, "", "", "", ""},
      // "p+" is p; a trailing operator is ignored.
      {"%04d,p+", "", 1, 9, 0, 0, ".\\0009", ".\\0009", "", "."},
      {"%04d,+p", "", 1, 9, 0, VYX_ERR_NAMEEXPR, "", "", "", ""},
      {"%04d,p*+2", "", 1, 9, 0, VYX_ERR_NAMEEXPR, "", "", "", ""},
      {"%04d,p/0", "", 1, 9, 0, VYX_ERR_NAMEDIVZERO, "", "", "", ""},
      // Strictly left to right, no precedence; an operand after an operand replaces it.
      {"%d,p*2/50*50+1", "", 1, 30, 0, 0, ".\\51", ".\\51", "", "."},
      {"%d-%d,1+p*2,p 7", "", 1, 4, 0, 0, ".\\10-7", ".\\10-7", "", "."},
      {"%d,0-b-p", "", 1, 4, 3, 0, ".\\-7", ".\\-7", "", "."},
      // Quoted texts; an opening quote without a closing one gives no argument.
      {"%s_%s,\"x y\" tail,r", "R", 1, 1, 0, 0, ".\\x y_R", ".\\x y_R", "", "."},
      {"%s_%s,\"open", "R", 1, 1, 0, 0, ".\\_", ".\\_", "", "."},
      // A barcode marker validates although '<' and '>' are forbidden, and stays.
      {"$<bc>####;", "A", 1, 2, 0, 0, ".\\A<bc>0002", ".\\A<bc>0002", "", "."},
      // Under 8.3 names the marker counts as its characters: the root is cut.
      {"$<bc>####;", "A", 0, 2, 0, 0, ".\\<bc>0002", ".\\<bc>0002", "", "."},
      {"<barcode>\\<BC>$;", "Q", 1, 2, 0, 0, ".\\<barcode>\\<BC>Q", ".\\<barcode>\\<BC>Q", "", ".\\<barcode>"},
      {"<x>$;", "Q", 1, 2, 0, VYX_ERR_NAMEINVALID, "", "", "", ""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.schema);
    SCOPED_TRACE(c.page);
    ASSERT_EQ(VyxNameDone(ctx), 0);
    ASSERT_EQ(VyxNameInit(&ctx), 0) << "fresh context";
    set(NameFileRoot, c.root);
    setNumber(NameLongNames, c.longNames);
    ASSERT_EQ(VyxNameTranslateSchema(ctx, c.schema), 0);
    EXPECT_EQ(VyxNameMakeNameEx(ctx, c.batch, nullptr, c.page), c.result);
    EXPECT_EQ(text(FileName), c.fileName);
    EXPECT_EQ(text(TempName), c.tempName);
    EXPECT_EQ(text(NameTempSuffix), c.tempSuffix);
    EXPECT_EQ(text(DirName), c.dirName);
  }
}

TEST_F(Names, TheRootArgumentThePageTagAndThePrefix) {
  ASSERT_EQ(VyxNameTranslateSchema(ctx, "$$$$####;"), 0);
  set(NameFileRoot, "TAG");
  set(NameSuffix, ".tif");
  setNumber(NamePage, 3);
  ASSERT_EQ(VyxNameFile(ctx, 0), 0);
  EXPECT_EQ(text(FileName), ".\\TAG0003.tif");
  // The temporary suffix is kept while the extension is the suffix.
  EXPECT_EQ(text(NameTempSuffix), "");
  EXPECT_EQ(text(TempName), ".\\TAG0003");
  ASSERT_EQ(VyxNameMakeName(ctx, 0, "ARG", 4), 0);
  EXPECT_EQ(text(FileName), ".\\ARG0004.tif");
  set(NamePrefix, "C:/scans/");
  ASSERT_EQ(VyxNameFileEx(ctx, 5), 0);
  EXPECT_EQ(text(FileName), "C:/scans/TAG0005.tif");
  EXPECT_EQ(text(DirName), "C:/scans");
  set(NamePrefix, "C:\\");
  ASSERT_EQ(VyxNameFileEx(ctx, 5), 0);
  EXPECT_EQ(text(DirName), "C:\\");
  // A prefix that fills the buffer leaves no room for the separator.
  set(NamePrefix, std::string(260, 'd'));
  EXPECT_EQ(VyxNameFileEx(ctx, 5), VYX_ERR_NAMEPREFIX);
  set(NamePrefix, "");
  // Every tag of the format must be there.
  ASSERT_EQ(VyxNameDone(ctx), 0);
  ASSERT_EQ(VyxNameInit(&ctx), 0);
  EXPECT_EQ(VyxNameFile(ctx, 1), VYX_ERR_NAMEINVALID);  // empty patterns: the name ".\" is no file
}

struct Validation {
  const char* name;
  bool short83;   // VyxNameValidateName
  bool longRule;  // VyxNameValidateNameEx with long names
  bool shortEx;   // VyxNameValidateNameEx with 8.3 names
};

TEST_F(Names, ValidatesNamesUnderBothRules) {
  const Validation cases[] = {
      {"", true, true, true},
      {"ABCDEFGH.TIF", true, true, true},
      {"ABCDEFGHI.TIF", false, true, false},
      {"ABCDEFGH.TIFF", false, true, false},
      {"A.B.C", false, true, false},
      {"long name with spaces.tiff", false, true, false},
      {"./a", true, true, true},
      {"../a", true, true, true},
      {".\\a\\..\\b", true, true, true},
      {"./", false, false, false},
      {".hidden", false, false, false},
      {"a/.x", false, false, false},
      {"C:\\dir\\FILE.TIF", true, true, true},
      {"C:FILE.TIF", true, true, true},
      {"C:\\a:b", false, false, false},
      {"\\\\server\\share", true, true, true},
      {"\\\\server\\sh|re", true, false, false},
      {"http://host/dir/file.tif", true, true, true},
      {"ftp://host/a*b", false, false, false},
      {"a\\\\b", false, false, false},
      {"dir\\", true, true, true},
      {"a?b", false, false, false},
      {"a\"b", false, false, false},
      {"a<b>", false, false, false},
      {"/root/x", true, true, true},
  };
  for (const Validation& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VyxNameValidateName(c.name), c.short83 ? 1 : 0);
    setNumber(NameLongNames, 1);
    EXPECT_EQ(VyxNameValidateNameEx(ctx, c.name), c.longRule ? 1 : 0);
    setNumber(NameLongNames, 0);
    EXPECT_EQ(VyxNameValidateNameEx(ctx, c.name), c.shortEx ? 1 : 0);
  }
  set(FileName, "TOOLONGNAME.TIF");
  EXPECT_EQ(VyxNameValidateNameTag(ctx, FileName), 0);
  setNumber(NameLongNames, 1);
  EXPECT_EQ(VyxNameValidateNameTag(ctx, FileName), 1);
}

TEST_F(Names, ParentDirectoriesOfResults) {
  struct Parent {
    const char* prefix;
    const char* schema;
    const char* fileName;
    const char* dirName;
  } cases[] = {
      {"", "name;", ".\\name", "."},  // the separator is the second character: no parent
      {"x\\", "name;", "x\\name", "."},
      {"a\\b", "c.tif;", "a\\b\\c.tif", "a\\b"},
      {"C:", "x.tif;", "C:\\x.tif", "C:\\"},
      {"C:/scans/", "f;", "C:/scans/f", "C:/scans"},
      {"http://h/", "a;", "http://h/a", "http://h"},
      {"\\", "x.tif;", "\\x.tif", "."},
      {"\\\\server\\share\\", "f;", "\\\\server\\share\\f", "\\\\server\\share"},
  };
  setNumber(NameLongNames, 1);
  for (const Parent& c : cases) {
    SCOPED_TRACE(c.fileName);
    set(NamePrefix, c.prefix);
    set(NameSuffix, "");
    ASSERT_EQ(VyxNameTranslateSchema(ctx, c.schema), 0);
    ASSERT_EQ(VyxNameMakeNameEx(ctx, 0, "", 1), 0);
    EXPECT_EQ(text(FileName), c.fileName);
    EXPECT_EQ(text(DirName), c.dirName);
  }
}

TEST_F(Names, MakeDirCreatesEveryMissingLevelOrAnswers4505) {
  set(DirName, "C:\\scans\\one\\two\\three");
  ASSERT_EQ(VyxNameMakeDir(ctx), 0);
  struct stat info {};
  ASSERT_EQ(stat(win32::hostPath("C:\\scans\\one\\two\\three").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(VyxNameMakeDir(ctx), 0);  // already there
  // A file in the way: no level can be made.
  std::ofstream(win32::hostPath("C:\\scans\\file")) << "x";
  set(DirName, "C:\\scans\\file\\sub\\deeper");
  EXPECT_EQ(VyxNameMakeDir(ctx), VYX_ERR_NAMEMKDIR);
  // The directory of a built name.
  set(NamePrefix, "C:\\scans\\batch1\\");
  set(NameSuffix, ".tif");
  ASSERT_EQ(VyxNameTranslateSchema(ctx, "####\\$$$$####;"), 0);
  ASSERT_EQ(VyxNameMakeNameEx(ctx, 4, "DOC", 2), 0);
  EXPECT_EQ(text(DirName), "C:\\scans\\batch1\\0004");
  ASSERT_EQ(VyxNameMakeDir(ctx), 0);
  EXPECT_EQ(stat(win32::hostPath("C:\\scans\\batch1\\0004").c_str(), &info), 0);
  EXPECT_EQ(VyxNameMakeDir(nullptr), VYX_ERR_BADTAG);
}

TEST_F(Names, HostileSchemasAnswer4408OrAHarmlessName) {
  struct Hostile {
    const char* schema;
    int32_t result;
    const char* fileName;
  } cases[] = {
      {"%*s%s", VYX_ERR_NAMEINVALID, ""},  // no arguments: ".\" is no name
      {"%*s%s,r", 0, ".\\ROOT"},        // '*' takes a number (none: 0), %s the root, the next %s nothing
      {"%*s%s,5,r,r", 0, ".\\ ROOTROOT"},
      {"%I64d%s", 0, ".\\0"},           // the size changes nothing; no arguments: 0 and ""
      {"%I64d%s,p,r", 0, ".\\7ROOT"},
      {"%n", VYX_ERR_NAMEEXPR, ""},
      {"%p", VYX_ERR_NAMEEXPR, ""},
      {"%f,p", VYX_ERR_NAMEEXPR, ""},
      {"% d,p", VYX_ERR_NAMEEXPR, ""},
      {"%d%d%d%d%d%d%d%d%d,p", VYX_ERR_NAMEEXPR, ""},
      {"%d%d%d%d%d%d%d%d,p,p,p,p,p,p,p,p", 0, ".\\77777777"},
      {"abc%", VYX_ERR_NAMEEXPR, ""},
      {"%s,p", 0, ".\\"},               // a number does not feed %s
      {"%-.*s,2,r", VYX_ERR_NAMEEXPR, ".\\RO"},  // the suffix ".*s" prints; the temporary name "%-" is refused
      {"%-*d_,0-6,p", 0, ".\\7     _"},
      {"%999999999d,p", 0, nullptr},
      {"%c,0", 0, ".\\"},
      {"%s%s%s%s%s%s%s%s,r,r,r,r,r,r,r,r,r,r", 0, ".\\ROOTROOTROOTROOTROOTROOTROOTROOT"},
  };
  setNumber(NameLongNames, 1);
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.schema);
    set(FileName, "");
    set(NameSuffix, "");
    set(NameTempSuffix, "");
    ASSERT_EQ(VyxNameTranslateSchema(ctx, (std::string(c.schema) + ";").c_str()), 0);
    const int32_t r = VyxNameMakeNameEx(ctx, 0, "ROOT", 7);
    if (c.result == 0 && c.fileName && std::string(c.fileName) == ".\\") {
      EXPECT_EQ(r, VYX_ERR_NAMEINVALID);  // the name ".\" is not a file
      continue;
    }
    EXPECT_EQ(r, c.result);
    if (c.fileName) {
      EXPECT_EQ(text(FileName), c.fileName);
    }
    EXPECT_LE(text(FileName).size(), 260u);
  }
}

int32_t rewriteList(const char* list, char* buffer, int32_t size, int32_t page, int32_t batch, int32_t, intptr_t user) {
  auto* seen = reinterpret_cast<std::string*>(user);
  *seen = std::string(list) + "|" + std::to_string(page) + "|" + std::to_string(batch);
  if (std::string(list).find("@17") == std::string::npos) return 0;
  std::snprintf(buffer, static_cast<size_t>(size), "\"%s\",r,p", "Box17");
  return 1;
}

TEST_F(Names, TheVariableCallbackRewritesArgumentListsFirst) {
  std::string seen;
  setNumber(NameVarCallback, reinterpret_cast<intptr_t>(&rewriteList));
  setNumber(NameVarUser, reinterpret_cast<intptr_t>(&seen));
  ASSERT_EQ(VyxNameTranslateSchema(ctx, "%s\\%s%04d,@17,r,@0"), 0);
  ASSERT_EQ(VyxNameMakeNameEx(ctx, 2, "DOC", 5), 0);
  EXPECT_EQ(seen, "@17,r,@0|4|2");
  EXPECT_EQ(text(FileName), ".\\Box17\\DOC0005");
  // Unchanged lists are parsed as they are: "@..." gives 0.
  setNumber(NameVarCallback, 0);
  ASSERT_EQ(VyxNameTranslateSchema(ctx, "%04d\\%s%04d,@17,r,@0"), 0);
  ASSERT_EQ(VyxNameMakeNameEx(ctx, 2, "DOC", 5), 0);
  EXPECT_EQ(text(FileName), ".\\0000\\DOC0000");
}

}  // namespace
