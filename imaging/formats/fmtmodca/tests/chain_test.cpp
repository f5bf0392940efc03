// MO:DCA documents as the file filters use them: TIFF pages coded to Group
// 4 and packed into a document by the format manager's choice for the
// open-mode value 0xE0000, then read back through the file input filter
// and decoded to the source's lines.
#include "filetest.h"
#include "qorb/vyxif.h"

namespace filetest {
namespace {

TEST(ModcaChain, Group4PagesPackedAndReadBackAreTheSourcePages) {
  TempFolder dir;
  const std::string tif = dir.file("x.tif"), mda = dir.file("x.mda");
  PageSpec first;
  first.width = 250, first.rows = 60, first.compression = 1, first.rowsPerStrip = 60, first.seed = 3;
  PageSpec second = first;
  second.width = 64, second.rows = 33, second.rowsPerStrip = 33, second.seed = 4;
  writeTiff(tif, {first, second});
  {
    Chain chain("FILEINPUT," + tif + "|RASTORUN|RUNTOG4|FILEPACK", false);
    ASSERT_TRUE(chain.ok()) << chain.startResult();
    ASSERT_EQ(chain.setText(1664, mda), 0);
    ASSERT_EQ(chain.setLong(TAG_DOCOPENMODE, 0xE0000), 0);
    ASSERT_EQ(chain.setLong(4883, 1), 0);
    ASSERT_GE(chain.openStack(), 0);
    for (int page = 0; page < 2; ++page) ASSERT_EQ(chain.page(), 0) << page;
    chain.closeStack();
  }
  // A document of MO:DCA structured fields.
  FILE* f = std::fopen(mda.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  unsigned char head[5] = {};
  EXPECT_EQ(std::fread(head, 1, 5, f), 5u);
  std::fclose(f);
  EXPECT_EQ(head[2], 0xD3);
  EXPECT_EQ(head[3], 0xA8);
  EXPECT_EQ(head[4], 0xA8);

  Chain chain("FILEINPUT," + mda + "|G4TORUN|RUNTORAS");
  ASSERT_TRUE(chain.ok()) << chain.startResult();
  ASSERT_GE(chain.openStack(), 0);
  for (int page = 0; page < 2; ++page) ASSERT_EQ(chain.page(), 0) << page;
  chain.closeStack();
  const std::vector<std::vector<std::string>> zones = zonePieces();
  const std::vector<std::string> source = decoded(tif);
  ASSERT_EQ(zones.size(), 2u);
  ASSERT_EQ(source.size(), 2u);
  for (size_t i = 0; i < 2; ++i) EXPECT_TRUE(joined(zones[i]) == source[i]) << i;
}

}  // namespace
}  // namespace filetest
