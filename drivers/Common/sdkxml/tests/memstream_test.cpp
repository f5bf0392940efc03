// The memory stream: growth, caller's buffers, reads, seeks, formatting,
// attaching and detaching; the line layout of CDataStream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sdkxml/memstream.h"

namespace {

// Exercises CMemoryStream, which keeps size, capacity and position apart and grows as it is
// written, and CDataStream, which packs image lines together or spreads them to their stride.
// Refused calls throw an int; Thrown turns it into a value to compare, kSoftware except for a
// failed allocation, which gives 777. Many cases read size, position or content again after a
// refusal, because a failing call has to leave the stream as it was.
constexpr int kSoftware = -4433;

// Answers 0 when nothing is thrown. Only an int is caught; an exception of another type passes
// through and fails the test.
template <class F>
int Thrown(F f) {
  try {
    f();
  } catch (int code) {
    return code;
  }
  return 0;
}

// Takes its length from the stream's size, so zero bytes count and no terminator is needed.
std::string Content(const CMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.GetBuffer()), s.GetSize());
}

TEST(MemoryStream, GrowsInStepsOfItsGrowStep) {
  // The capacity is the initial size plus as many whole steps as the data needs: 100 + 2 * 1024 =
  // 2148 for 1500 bytes, and 0 + 3 * 512 = 1536. An exact fit of 1024 does not grow.
  struct Case {
    uint32_t initial, step, written, capacity;
  } cases[] = {
      {1024, 1024, 1500, 2048}, {1024, 1024, 1024, 1024}, {1024, 1024, 1, 1024},
      {100, 1024, 1500, 2148},  {0, 512, 1500, 1536},     {4096, 16, 10, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.initial << "/" << c.step << " <- " << c.written);
    CMemoryStream s(c.initial, c.step);
    std::vector<char> data(c.written, 'a');
    s.Write(data.data(), c.written);
    EXPECT_EQ(s.GetCapacity(), c.capacity);
    EXPECT_EQ(s.GetSize(), c.written);
    EXPECT_EQ(s.GetPosition(), c.written);
  }
  CMemoryStream single(1024);
  std::vector<char> data(700, 'b');
  single.Write(data.data(), 700);
  single.Write(data.data(), 700);
  EXPECT_EQ(single.GetCapacity(), 2048u);
  EXPECT_EQ(Content(single), std::string(1400, 'b'));
}

TEST(MemoryStream, CallersBufferWithoutGrowStepRefusesToGrow) {
  char buffer[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  CMemoryStream s(buffer, sizeof buffer, 0);
  EXPECT_EQ(s.GetSize(), 8u) << "a stream to read";
  s.Seek(6, 0);
  // Position 6 plus 3 bytes passes the end at 8. The write is refused whole, without storing the
  // two bytes that would fit.
  EXPECT_EQ(Thrown([&] { s.Write("xyz", 3); }), kSoftware);
  EXPECT_EQ(std::string(buffer, 8), "abcdefgh");
  EXPECT_EQ(s.GetPosition(), 6u);
  EXPECT_EQ(s.GetSize(), 8u);
  EXPECT_EQ(s.GetBuffer(), reinterpret_cast<unsigned char*>(buffer));
  s.Write("xy", 2);  // within the buffer
  EXPECT_EQ(std::string(buffer, 8), "abcdefxy");
  char out[8];
  s.Seek(0, 0);
  EXPECT_EQ(s.Read(out, 8), 8u);
}

TEST(MemoryStream, AttachedBufferForWritingGrowsAndComesBack) {
  // Comes from malloc because the stream may replace it while growing, and because the result is
  // handed to free in the end.
  auto* buffer = static_cast<char*>(std::malloc(4));
  CMemoryStream s(buffer, 4, 8);
  EXPECT_EQ(s.GetSize(), 0u) << "a stream to write";
  s.WriteString("0123456789");
  EXPECT_EQ(s.GetCapacity(), 12u);
  // After growing from 4 to 12 bytes the block may lie elsewhere, so the detached pointer is the
  // one to free, not the first one.
  void* back = s.Detach();
  EXPECT_EQ(s.GetBuffer(), nullptr);
  EXPECT_EQ(s.GetSize() + s.GetCapacity() + s.GetPosition(), 0u);
  EXPECT_EQ(std::string(static_cast<char*>(back), 10), "0123456789");
  std::free(back);
  // Attach on a stream that holds a buffer is refused.
  CMemoryStream owner(16);
  // The buffer is allocated by the first write, so without this byte the stream would hold nothing
  // and Attach would have no reason to refuse.
  owner.WriteByte('x');
  char other[4];
  EXPECT_EQ(Thrown([&] { owner.Attach(other, 4, 0); }), kSoftware);
}

TEST(MemoryStream, ReadsAndSeeks) {
  CMemoryStream s(16);
  s.WriteString("abcdef");
  char out[8] = {};
  s.Seek(2, 0);
  EXPECT_EQ(s.Read(out, 3), 3u);
  EXPECT_EQ(std::string(out, 3), "cde");
  EXPECT_EQ(s.Read(out, 8), 1u) << "only what is left";
  EXPECT_EQ(s.Read(out, 8), 0u) << "at the end";
  EXPECT_EQ(s.Read(out, 0), 0u);
  EXPECT_EQ(Thrown([&] { s.Read(nullptr, 1); }), kSoftware);

  // Origin 0 counts from the start, 1 from the position, 2 from the end; 3 is refused. From
  // position 4 in 6 bytes, -2 from the end gives 4 and -7 would give -1. A target beyond the end,
  // such as 100, is allowed.
  struct Case {
    int32_t offset, origin;
    int64_t position;  // -1: refused
  } cases[] = {{0, 0, 0}, {4, 0, 4}, {-1, 0, -1}, {-2, 2, 4}, {-7, 2, -1}, {1, 1, 5}, {-4, 1, 0}, {-5, 1, -1}, {0, 3, -1},
               {100, 0, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
    s.Seek(4, 0);
    if (c.position < 0) {
      EXPECT_EQ(Thrown([&] { s.Seek(c.offset, c.origin); }), kSoftware);
      EXPECT_EQ(s.GetPosition(), 4u) << "the position stays";
    } else {
      EXPECT_EQ(s.Seek(c.offset, c.origin), static_cast<uint32_t>(c.position));
    }
  }
  // A write beyond the end grows the stream to there.
  s.Seek(20, 0);
  // The byte lands at position 20, which makes the size 21 although only 6 bytes were written
  // before.
  s.WriteByte('z');
  EXPECT_EQ(s.GetSize(), 21u);
  EXPECT_EQ(s.GetBuffer()[20], 'z');
}

TEST(MemoryStream, WritesThatFailChangeNothing) {
  CMemoryStream s(16);
  s.WriteString("abc");
  EXPECT_EQ(Thrown([&] { s.Write(nullptr, 1); }), kSoftware);
  s.Write(nullptr, 0);  // nothing to write
  EXPECT_EQ(Content(s), "abc");

  // A stream whose allocator fails throws the positive 777.
  struct NoMemory : CMemoryStream {
    NoMemory() : CMemoryStream(16) {}
    void* Alloc(uint32_t) override { return nullptr; }
  } failing;
  EXPECT_EQ(Thrown([&] { failing.WriteByte(1); }), 777);
  // If the capacity were set despite the failure, the next write would believe it had room in a
  // null buffer.
  EXPECT_EQ(failing.GetCapacity(), 0u);
  EXPECT_EQ(failing.GetSize(), 0u);
  EXPECT_EQ(failing.GetBuffer(), nullptr);

  // A stream that cannot grow never claims room it does not have.
  CMemoryStream fixed(64, 0);
  EXPECT_EQ(Thrown([&] { fixed.WriteByte(1); }), kSoftware);
  EXPECT_EQ(fixed.GetCapacity(), 0u);
  EXPECT_EQ(Thrown([&] { fixed.WriteByte(1); }), kSoftware);
}

TEST(MemoryStream, PrintfWritesWholeTextsOnly) {
  CMemoryStream s(64);
  // "%ld" takes a 32-bit value here, as on Windows, where long has 32 bits.
  s.Printf("%s=%ld;", "a", int32_t{-1});
  EXPECT_EQ(Content(s), "a=-1;");
  std::string wide(1500, 'w');
  s.Printf("%s", wide.c_str());
  // A text over the limit is dropped whole, not cut to the 1023 characters that fit.
  EXPECT_EQ(Content(s), "a=-1;") << "1500 characters write nothing";
  s.Printf("%hd", 1);
  EXPECT_EQ(Content(s), "a=-1;") << "a refused format writes nothing";
  std::string most(1023, 'm');
  s.Printf("%s", most.c_str());
  EXPECT_EQ(s.GetSize(), 5u + 1023u) << "1023 characters fit";
}

TEST(MemoryStream, ReleaseResetAndClear) {
  CMemoryStream s(32);
  s.WriteString("hello");
  s.Clear();
  EXPECT_EQ(s.GetSize(), 0u);
  EXPECT_EQ(s.GetCapacity(), 32u) << "Clear keeps the buffer";
  s.Reset(16, 8);
  EXPECT_EQ(s.GetCapacity(), 32u) << "large enough: cleared only";
  // 100 is more than the 32 bytes held, so the buffer is given up at once and the new size applies
  // at the next write.
  s.Reset(100, 8);
  EXPECT_EQ(s.GetCapacity(), 0u);
  EXPECT_EQ(s.GetBuffer(), nullptr);
  s.WriteByte('x');
  EXPECT_EQ(s.GetCapacity(), 100u) << "the next write allocates the minimum";
  s.Release();
  EXPECT_EQ(s.GetGrowStep(), 0u);
  EXPECT_EQ(s.GetBuffer(), nullptr);
}

// Three lines of 3 bytes at a stride of 4.
class DataStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const unsigned char spread[] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
    s.Write(spread, sizeof spread);
    s.SetLayout(3, 3, 4, 8);
  }
  // Returns a copy, so bytes taken before a second alignment can be compared with those after it.
  std::vector<unsigned char> Bytes(size_t n) { return std::vector<unsigned char>(s.GetBuffer(), s.GetBuffer() + n); }
  CDataStream s{8};
};

TEST_F(DataStreamTest, LineAlignPacksTheLinesOnce) {
  EXPECT_EQ(s.LineAlign(), 9u);
  EXPECT_EQ(Bytes(9), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(s.GetSize(), 9u);
  EXPECT_EQ(s.GetAlignState(), 1);
  // The align state makes this call do nothing. Packing the packed bytes again would take the
  // second line from offset 4 and start it with 5 instead of 4.
  EXPECT_EQ(s.LineAlign(), 9u);
  EXPECT_EQ(Bytes(9), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8, 9})) << "nothing moves again";
}

TEST_F(DataStreamTest, StrideAlignSpreadsThemBack) {
  s.LineAlign();
  EXPECT_EQ(s.StrideAlign(), 12u);
  // Only the three data bytes of each line are compared with known values; the fourth byte of the
  // stride is left open.
  const auto spread = Bytes(12);
  for (int line = 0; line < 3; ++line)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(spread[line * 4 + i], line * 3 + i + 1);
  EXPECT_EQ(s.GetAlignState(), 2);
  EXPECT_EQ(s.StrideAlign(), 12u);
  EXPECT_EQ(Bytes(12), spread) << "nothing moves again";
  EXPECT_EQ(s.GetSize(), 12u);
}

TEST_F(DataStreamTest, EqualSpacingMovesNothingAndBadLayoutsAreRefused) {
  // Lines of 4 bytes at a stride of 4 are already both packed and spread, so both calls answer 3 *
  // 4 = 12 and the state stays 0.
  s.SetLayout(4, 3, 4, 8);
  EXPECT_EQ(s.LineAlign(), 12u);
  EXPECT_EQ(s.StrideAlign(), 12u);
  EXPECT_EQ(s.GetAlignState(), 0);
  s.SetLayout(3, 5, 4, 8);  // 20 bytes do not lie in the buffer
  EXPECT_EQ(Thrown([&] { s.LineAlign(); }), kSoftware);
  EXPECT_EQ(Thrown([&] { s.StrideAlign(); }), kSoftware);
  s.SetLayout(5, 2, 4, 8);  // lines wider than their stride
  EXPECT_EQ(Thrown([&] { s.LineAlign(); }), kSoftware);
  EXPECT_EQ(s.GetAlignState(), 0);
}

}  // namespace
