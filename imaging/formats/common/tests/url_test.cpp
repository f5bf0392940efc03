// URLs through the I/O layer and the internet library, against HTTP and FTP
// servers on 127.0.0.1: documents opened by the format manager, and the
// layer's reads and moves in HTTP data and in FTP data, whose position the
// layer keeps itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pageread.h"
#include "qorb/rttags.h"
#include "servers.h"
#include "vyxfmt/io.h"
#include "win32/utf.h"

namespace {

const std::string kUrlFormats = VYXFMT_TEST_DIR;

// Bytes that differ at every position, so that a read at the wrong place shows.
std::string urlPattern(size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 13 + i / 241) & 0xFF);
  return out;
}

// A document of the test format holding `page`.
std::string trwDocument(const std::string& page) {
  const uint32_t length = static_cast<uint32_t>(page.size());
  std::string out = "TRW1";
  out.append(reinterpret_cast<const char*>(&length), 4);
  return out + page;
}

struct UrlDocument {
  int32_t list = 0;
  int32_t doc = 0;
  UrlDocument() {
    EXPECT_EQ(VyxtListCreate(&list), 0);
    EXPECT_EQ(VyxtListFill(list, (kUrlFormats + "\\*").c_str()), 1);
    EXPECT_EQ(VyxtDocCreate(&doc, list), 0);
    // Open only: a name that does not open is never created.
    EXPECT_EQ(VyxtItemSetLong(VyxtSetFind(VyxtDocTags(doc), TAG_DOCFLAGS), 0x00002), 0);
  }
  ~UrlDocument() {
    EXPECT_EQ(VyxtDocFree(doc), 0);
    EXPECT_EQ(VyxtListFree(list), 0);
  }
  int32_t open(const std::string& name, const char16_t* location = nullptr) {
    const std::u16string wide = win32::toUtf16(name);
    EXPECT_EQ(VyxtTagUnicodeSet(VyxtSetFind(VyxtDocTags(doc), TAG_DOCFILENAME), wide.c_str(), -1), 0);
    EXPECT_EQ(VyxtItemSetAddress(VyxtSetFind(VyxtDocTags(doc), TAG_DOCLOCATION), reinterpret_cast<intptr_t>(location)),
              0);
    return VyxtDocOpen(doc);
  }
  std::string page() { return ReadManagerPage(doc, 1, 3000); }
};

TEST(UrlDocuments, HttpDocumentsReadWholeAndAgainFromTheCache) {
  inettest::HttpServer server;
  const std::string page = urlPattern(70000);  // beyond one fetch block
  server.put("/page.trw", trwDocument(page));
  server.put("/docs/near.trw", trwDocument("beside the location"));
  UrlDocument d;
  ASSERT_EQ(d.open(server.url("/page.trw")), 0);
  EXPECT_EQ(VyxtDocPageCount(d.doc), 1);
  EXPECT_EQ(d.page(), page);
  ASSERT_EQ(VyxtDocClose(d.doc), 0);
  EXPECT_EQ(server.requests("/page.trw"), 1);
  // Opened again, the document comes from the cache.
  ASSERT_EQ(d.open(server.url("/page.trw")), 0);
  EXPECT_EQ(d.page(), page);
  ASSERT_EQ(VyxtDocClose(d.doc), 0);
  EXPECT_EQ(server.requests("/page.trw"), 1);
  // A name relative to a location.
  const std::u16string base = win32::toUtf16(server.url("/docs/"));
  ASSERT_EQ(d.open("near.trw", base.c_str()), 0);
  EXPECT_EQ(d.page(), "beside the location");
  ASSERT_EQ(VyxtDocClose(d.doc), 0);
  EXPECT_EQ(vyxfmt::OpenRecordCount(), 0);
}

TEST(UrlDocuments, FtpDocumentsRead) {
  inettest::FtpServer server;
  const std::string page = urlPattern(40000);
  server.put("/scan.trw", trwDocument(page));
  UrlDocument d;
  ASSERT_EQ(d.open(server.url("/scan.trw")), 0);
  EXPECT_EQ(d.page(), page);
  // Read twice: the second pass moves back, which reopens the data.
  EXPECT_EQ(d.page(), page);
  ASSERT_EQ(VyxtDocClose(d.doc), 0);
  EXPECT_EQ(server.requests("/scan.trw"), 1);
  EXPECT_EQ(vyxfmt::OpenRecordCount(), 0);
}

TEST(UrlDocuments, UrlsThatDoNotComeWholeFailToOpen) {
  inettest::HttpServer http;
  inettest::FtpServer ftp;
  const std::string whole = trwDocument(urlPattern(9000));
  http.putCut("/cut.trw", whole, 4000);
  ftp.putCut("/cut.trw", whole, 4000);
  const std::string names[] = {http.url("/cut.trw"), http.url("/missing.trw"), ftp.url("/cut.trw"),
                               ftp.url("/missing.trw")};
  UrlDocument d;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Twice: a failed transfer left nothing behind that a second open takes.
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(d.open(name), VYX_ERR_OPEN);
      EXPECT_EQ(VyxtDocError(d.doc), VYX_ERR_OPEN);
    }
  }
  EXPECT_EQ(http.requests("/cut.trw"), 2);
  EXPECT_EQ(ftp.requests("/cut.trw"), 2);
  // The same document then opens a whole one.
  http.put("/whole.trw", whole);
  ASSERT_EQ(d.open(http.url("/whole.trw")), 0);
  EXPECT_EQ(d.page().size(), 9000u);
  ASSERT_EQ(VyxtDocClose(d.doc), 0);
  EXPECT_EQ(vyxfmt::OpenRecordCount(), 0);
}

// Moves and reads through the layer's table: the same cases for HTTP data
// (moved by the internet library) and FTP data (the layer reads forward,
// or opens the data again to go back).
TEST(UrlIO, MovesAndReadsInHttpAndFtpData) {
  inettest::HttpServer http;
  inettest::FtpServer ftp;
  const std::string body = urlPattern(20000);
  http.put("/data.bin", body);
  ftp.put("/data.bin", body);
  struct Move {
    int32_t distance;
    int32_t method;
  };
  const Move moves[] = {
      {0, 1},       // where it is
      {100, 0},     // ahead
      {50, 1},      // ahead from here
      {-60, 1},     // back from here
      {0, 0},       // back to the start
      {-10, 2},     // from the end, not yet known
      {0, 2},       // the end, now known
      {-20000, 2},  // the start, from the end
      {12345, 0},   // far ahead
      {-12345, 1},  // back to the start from here
      {19999, 0},   // the last byte
  };
  const VyxIOFuncs& t = vyxfmt::WideTable();
  for (const std::string& url : {http.url("/data.bin"), ftp.url("/data.bin")}) {
    SCOPED_TRACE(url);
    const std::u16string name = win32::toUtf16(url);
    const int32_t h = t.Open(name.c_str(), 0, 0, 0, 0);
    ASSERT_GT(h, 0);
    int64_t position = 0;
    for (const Move& m : moves) {
      SCOPED_TRACE(testing::Message() << m.distance << " from " << m.method);
      const int64_t target = (m.method == 0 ? 0 : m.method == 1 ? position : 20000) + m.distance;
      ASSERT_EQ(t.Seek(h, m.distance, m.method), target);
      char piece[16];
      const int32_t got = t.Read(h, piece, sizeof piece);
      const size_t expected = std::min<size_t>(sizeof piece, body.size() - static_cast<size_t>(target));
      ASSERT_EQ(got, static_cast<int32_t>(expected));
      EXPECT_EQ(std::string(piece, expected), body.substr(static_cast<size_t>(target), expected));
      position = target + got;
    }
    EXPECT_EQ(t.Write(h, "x", 1), VYX_ERR_ACCESS) << "URLs are read only";
    EXPECT_EQ(t.Close(h), 0);
  }
  EXPECT_EQ(http.requests("/data.bin"), 1);
  EXPECT_EQ(ftp.requests("/data.bin"), 1);
  EXPECT_EQ(vyxfmt::OpenRecordCount(), 0);
}

}  // namespace
