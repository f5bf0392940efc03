// Learning a schema from sample names.
#include <string>
#include <vector>

#include "fixture.h"
#include "qorb/vyx.h"

namespace {

using Learn = NamingContext;

// One run of the learner. Samples and added are read with the same index, so they must have the
// same length.
struct Learned {
  std::vector<const char*> samples;
  std::vector<int32_t> added;  // XXXAdd's answer for each sample
  int32_t scheme;              // XXXScheme's answer
  // Null when nothing can be learned; the output buffer must then stay as it was.
  const char* schema;
};

// The numbers are matched to pages 1, 2, 3 in rising order, whatever the order of the samples. 1,
// 3, 5 have step 2 and start at 1, hence p * 2 - 1; 7, 8 give p + 6; 5, 8 give p * 3 + 2. When the
// digits vary in width without padding, as in p9, p10, the format has no width.
TEST_F(Learn, LearnsPatternSchemasFromSamples) {
  const Learned cases[] = {
      {{"SCAN0001.TIF", "SCAN0003.TIF", "SCAN0005.TIF"}, {0, 0, 0}, 0, "SCAN%04ld.TIF, p * 2 - 1"},
      {{"SCAN0005.TIF", "scan0001.tif", "SCAN0003.TIF"}, {0, 0, 0}, 0, "SCAN%04ld.TIF, p * 2 - 1"},
      {{"img7.png", "img8.png"}, {0, 0}, 0, "img%01ld.png, p + 6"},
      {{"img1.png", "img2.png", "img3.png"}, {0, 0, 0}, 0, "img%01ld.png, p"},
      {{"p9", "p10", "p11"}, {0, 0, 0}, 0, "p%ld, p + 8"},
      {{"x0000", "x0001"}, {0, 0}, 0, "x%04ld, p - 1"},
      {{"a10.tif", "a20.tif", "a30.tif"}, {0, 0, 0}, 0, "a%02ld.tif, p * 10"},
      {{"a12.tif", "a22.tif"}, {0, 0}, 0, "a%02ld.tif, p * 10 + 2"},
      {{"a05.tif", "a08.tif"}, {0, 0}, 0, "a%02ld.tif, p * 3 + 2"},
      // Zero padding with varying width is refused.
      {{"a1.tif", "a01.tif"}, {0, -1}, -1, nullptr},
      {{"a01.tif", "a02.tif", "a100.tif"}, {0, 0, -1}, 0, "a%02ld.tif, p"},
      // Equal names, no number, or texts that differ elsewhere.
      {{"A1.tif", "a1.TIF"}, {0, -1}, -1, nullptr},
      {{"scanA.tif", "scanB.tif"}, {0, -1}, -1, nullptr},
      {{"a1.tif", "a2.tiff"}, {0, -1}, -1, nullptr},
      {{"a1.tif", "a2.tif", "b3.tif"}, {0, 0, -1}, 0, "a%01ld.tif, p"},
      {{"a1.tif", "a2.tif", "a99999999999.tif"}, {0, 0, -1}, 0, "a%01ld.tif, p"},
      // No progression.
      {{"a1.tif", "a2.tif", "a4.tif"}, {0, 0, 0}, -1, nullptr},
      // One sample is not enough.
      {{"a1.tif"}, {0}, -1, nullptr},
  };
  for (const Learned& c : cases) {
    SCOPED_TRACE(c.samples[0]);
    VyxNameBuilder* builder = nullptr;
    ASSERT_EQ(XXXNew(&builder), 0);
    // A refused sample does not spoil the builder: after a01 and a02 the a100 is rejected, and the
    // schema is still learned from the first two.
    for (size_t i = 0; i < c.samples.size(); ++i) EXPECT_EQ(XXXAdd(builder, c.samples[i]), c.added[i]) << c.samples[i];
    // The marker text shows whether a failing XXXScheme wrote to the buffer.
    char output[VYX_NAME_SCHEMA_MAX] = "unchanged";
    EXPECT_EQ(XXXScheme(builder, output, 0, ctx), c.scheme);
    if (c.schema) {
      EXPECT_STREQ(output, c.schema);
      EXPECT_EQ(text(NameSchema), c.schema);
    } else {
      EXPECT_STREQ(output, "unchanged");
    }
    EXPECT_EQ(XXXFree(builder), 0);
  }
}

TEST_F(Learn, ALearnedSchemaNamesTheSamplesPages) {
  VyxNameBuilder* builder = nullptr;
  ASSERT_EQ(XXXNew(&builder), 0);
  for (const char* sample : {"C:\\scans\\SCAN0001.TIF", "C:\\scans\\SCAN0003.TIF", "C:\\scans\\SCAN0005.TIF"})
    ASSERT_EQ(XXXAdd(builder, sample), 0);
  char output[VYX_NAME_SCHEMA_MAX];
  // With a context given, XXXScheme also fills its tags, so names can be built at once without a
  // separate translation.
  ASSERT_EQ(XXXScheme(builder, output, 0, ctx), 0);
  EXPECT_STREQ(output, "SCAN%04ld.TIF, p * 2 - 1");
  EXPECT_EQ(text(NamePrefix), "C:\\scans\\");
  EXPECT_EQ(text(NameFileRoot), "SCAN");
  EXPECT_EQ(text(NameSuffix), ".TIF");
  EXPECT_EQ(text(NamePatternFront), "SCAN%04ld");
  // The blank after the comma is kept in the list and does not disturb the evaluation.
  EXPECT_EQ(text(NameVariableFront), " p * 2 - 1");
  for (int32_t page : {1, 2, 3}) {
    ASSERT_EQ(VyxNameMakeNameEx(ctx, 0, nullptr, page), 0);
    // Pages 1, 2, 3 give 1, 3, 5, which are the samples again.
    EXPECT_EQ(text(FileName), "C:\\scans\\SCAN000" + std::to_string(2 * page - 1) + ".TIF");
  }
  EXPECT_EQ(XXXFree(builder), 0);
}

TEST(LearnBuilder, GrowsItsNumberListAndRefusesMissingBuilders) {
  VyxNameBuilder* builder = nullptr;
  ASSERT_EQ(XXXNew(&builder), 0);
  // Fifty numbers arrive in falling order, f1050 down to f1001. The smallest belongs to page 1,
  // hence p + 1000.
  for (int i = 50; i >= 1; --i) ASSERT_EQ(XXXAdd(builder, ("f" + std::to_string(1000 + i)).c_str()), 0) << i;
  char output[VYX_NAME_SCHEMA_MAX];
  // The context is optional: without one, only the buffer is filled.
  ASSERT_EQ(XXXScheme(builder, output, 0, nullptr), 0);
  EXPECT_STREQ(output, "f%04ld, p + 1000");
  EXPECT_EQ(XXXFree(builder), 0);
  EXPECT_EQ(XXXAdd(nullptr, "a1"), -1);
  EXPECT_EQ(XXXScheme(nullptr, output, 0, nullptr), -1);
  // Releasing a null builder succeeds, while adding to one or asking it for a schema answers -1.
  EXPECT_EQ(XXXFree(nullptr), 0);
}

}  // namespace
