// Page memory: handles, pages and their tags, packed rationals, reference
// counts, the gray histogram, views, and the page operations by name of
// rtpagemem2.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "pagemem_util.h"
#include "qorb/rtpagemem2.h"
#include "win32/module.h"
#include "win32/resource.h"

using namespace pmtest;

namespace {

// The four handles are live at the same time, so the cross-kind checks fail because of the kind
// and not because a handle is dead. They are released in the reverse order of their creation:
// reader, palette, view, page.
TEST(PageMemoryHandles, AreSmallDistinctAndCheckedByKind) {
  int32_t page = 0, view = 0, palette = 0, reader = 0;
  ASSERT_EQ(VyxpPageNew(&page), 0);
  ASSERT_EQ(VyxpViewNew(&view, 1), 0);
  ASSERT_EQ(VyxpPaletteNew(0, &palette), 0);
  RECT none{0, 0, 0, 0};
  // An empty rectangle is enough to open a reader on a page with no tags and no data, so the test
  // needs no pixels.
  ASSERT_EQ(VyxpReaderOpen(page, view, 0, &none, &reader), 0);
  // The set drops duplicates: if page and view shared one number, only 3 entries would remain and
  // the size check would fail.
  std::set<int32_t> handles{page, view, palette, reader};
  EXPECT_EQ(handles.size(), 4u);
  for (int32_t h : handles) {
    EXPECT_GT(h, 0);
    EXPECT_LE(h, VYXP_HANDLE_MAX);  // room for a render mode word beside it
  }
  int32_t value = 0;
  // Each kind refuses the handles of the others.
  EXPECT_EQ(VyxpPageGet(view, 256, &value), VYXP_ERR_HANDLE);
  EXPECT_EQ(VyxpPageFree(palette), VYXP_ERR_HANDLE);
  EXPECT_EQ(VyxpViewGet(page, 274, 0, &value), VYXP_ERR_HANDLE);
  EXPECT_EQ(VyxpViewFree(reader), VYXP_ERR_HANDLE);
  EXPECT_EQ(VyxpPaletteFree(page), VYXP_ERR_HANDLE);
  EXPECT_EQ(VyxpReaderClose(view), VYXP_ERR_HANDLE);
  // Freed handles are dead.
  EXPECT_EQ(VyxpReaderClose(reader), 0);
  EXPECT_EQ(VyxpPaletteFree(palette), 0);
  EXPECT_EQ(VyxpViewFree(view), 0);
  EXPECT_EQ(VyxpPageFree(page), 0);
  // The second free of a freed page or view must answer with the handle error, and so must a set
  // or a get on a dead handle or on 0.
  EXPECT_EQ(VyxpPageFree(page), VYXP_ERR_HANDLE);
  EXPECT_EQ(VyxpViewFree(view), VYXP_ERR_HANDLE);
  EXPECT_EQ(VyxpPageSet(page, 256, 1), VYXP_ERR_HANDLE);
  EXPECT_EQ(VyxpPageGet(0, 256, &value), VYXP_ERR_HANDLE);
  // The missing output pointer is reported as a bad value, not as a bad handle.
  EXPECT_EQ(VyxpPageNew(nullptr), VYXP_ERR_VALUE);
}

TEST(PageMemoryHandles, AreNotGivenAgainSoonAfterAFree) {
  int32_t first = 0, second = 0;
  ASSERT_EQ(VyxpPageNew(&first), 0);
  ASSERT_EQ(VyxpPageFree(first), 0);
  ASSERT_EQ(VyxpPageNew(&second), 0);
  EXPECT_NE(first, second);  // a stale handle does not reach the new page
  // Freeing the stale handle must fail without touching the new page. The next free succeeds only
  // if the second page is still alive.
  EXPECT_EQ(VyxpPageFree(first), VYXP_ERR_HANDLE);
  EXPECT_EQ(VyxpPageFree(second), 0);
}

// The count on this thread goes 0, 1, 2, 1, 0, and a stop at 0 is refused. The first check
// therefore needs a thread that has no start outstanding when the test begins.
TEST(PageMemoryStart, CountsUsesPerThread) {
  EXPECT_EQ(VyxpStop(), VYXP_ERR_STATE);
  EXPECT_EQ(VyxpStart(), 0);
  EXPECT_EQ(VyxpStart(), 0);
  // The 1 is not the expected answer, so the check below passes only if the thread really ran. The
  // join also makes its write to the captured variable complete before the read.
  int32_t other = 1;
  std::thread([&] { other = VyxpStop(); }).join();
  EXPECT_EQ(other, VYXP_ERR_STATE);  // the uses belong to this thread
  EXPECT_EQ(VyxpStop(), 0);
  EXPECT_EQ(VyxpStop(), 0);
  EXPECT_EQ(VyxpStop(), VYXP_ERR_STATE);
}

TEST(PageTags, LongValuesArraysAndTheirElementWidths) {
  int32_t page = 0;
  ASSERT_EQ(VyxpPageNew(&page), 0);
  // The 77 is a marker: a get for a tag the page does not hold must fail and leave the output
  // alone.
  int32_t value = 77;
  EXPECT_EQ(VyxpPageGet(page, 256, &value), VYXP_ERR_TAG);
  EXPECT_EQ(value, 77);  // left as it was
  EXPECT_EQ(VyxpPageSet(page, 256, 2480), 0);
  EXPECT_EQ(VyxpPageSet(page, 5413, -1), 0);
  // This get goes through the Vyxm name for a value stored through the Vyxp name, so both names
  // must reach the same page.
  EXPECT_EQ(VyxmPageGet(page, 256, &value), 0);
  EXPECT_EQ(value, 2480);
  EXPECT_EQ(VyxpPageGet(page, 5413, &value), 0);
  EXPECT_EQ(value, -1);
  // Zero, a negative number and 65536, the first number too large for 16 bits, are refused as tags
  // for both set and get.
  for (int32_t bad : {0, -3, 65536}) {
    EXPECT_EQ(VyxpPageSet(page, bad, 1), VYXP_ERR_TAG) << bad;
    EXPECT_EQ(VyxpPageGet(page, bad, &value), VYXP_ERR_TAG) << bad;
  }

  // Arrays: SHORT tags take 2 bytes an element, BYTE tags 1, others 4.
  const uint16_t map[6] = {0, 0xFFFF, 0x1234, 0, 0x8000, 7};
  const uint8_t tables[5] = {0xFF, 0xD8, 0x00, 0xFF, 0xD9};
  const int32_t longs[3] = {-5, 70000, 3};
  struct Case {
    int32_t tag;
    const void* elements;
    int32_t count, width;
  } cases[] = {{320, map, 6, 2}, {347, tables, 5, 1}, {5000, longs, 3, 4}};
  // Each array is written, counted and read back twice: once with room to spare, once asking for a
  // single element. The width column gives the bytes an element takes in the caller's buffer.
  for (const Case& c : cases) {
    ASSERT_EQ(VyxpPageSetArray(page, c.tag, c.count, c.elements), 0) << c.tag;
    EXPECT_EQ(VyxpPageCount(page, c.tag), c.count);
    // The buffer has room for two elements more than the page holds, and the read asks for all of
    // them. For tag 320 that is 8 elements or 16 bytes, of which 12 are filled, so byte 12 must
    // still be 0xAA. The call returns the count held, 6, not the count asked for.
    std::vector<uint8_t> back(static_cast<size_t>(c.count + 2) * c.width, 0xAA);
    EXPECT_EQ(VyxpPageGetArray(page, c.tag, c.count + 2, back.data()), c.count) << c.tag;
    EXPECT_EQ(0, std::memcmp(back.data(), c.elements, static_cast<size_t>(c.count) * c.width)) << c.tag;
    EXPECT_EQ(back[static_cast<size_t>(c.count) * c.width], 0xAA) << "wrote past the values";
    // A shorter read copies only what was asked.
    std::vector<uint8_t> one(static_cast<size_t>(2) * c.width, 0xAA);
    EXPECT_EQ(VyxpPageGetArray(page, c.tag, 1, one.data()), 1);
    // The first byte of the second element must keep its filler after a read of one element.
    EXPECT_EQ(one[c.width], 0xAA);
  }
  // A single get on a tag that holds an array gives the first element, here -5 out of three.
  EXPECT_EQ(VyxpPageGet(page, 5000, &value), 0);
  EXPECT_EQ(value, -5);  // the first value
  EXPECT_EQ(VyxpPageSet(page, 5000, 9), 0);
  EXPECT_EQ(VyxpPageCount(page, 5000), 1);  // a long set leaves one value
  // An array set needs at least one element and a source pointer. Either one missing is a bad
  // value.
  EXPECT_EQ(VyxpPageSetArray(page, 5000, 0, longs), VYXP_ERR_VALUE);
  EXPECT_EQ(VyxpPageSetArray(page, 5000, 2, nullptr), VYXP_ERR_VALUE);
  EXPECT_EQ(VyxpPageGetArray(page, 4321, 1, &value), VYXP_ERR_TAG);
  // Walking the tags visits each one once, in ascending order.
  std::vector<int32_t> walked;
  // The walk starts from 0, which is not a valid tag, and passes each answer back in as the next
  // start. After the last tag the call returns a negative error, which ends the loop.
  for (int32_t t = VyxpPageNextTag(page, 0); t > 0; t = VyxpPageNextTag(page, t)) walked.push_back(t);
  // Only tags that were set successfully appear. The refused numbers and tag 4321, which was only
  // read, left no entry behind.
  EXPECT_EQ(walked, (std::vector<int32_t>{256, 320, 347, 5000, 5413}));
  EXPECT_EQ(VyxpPageNextTag(page, 5413), VYXP_ERR_TAG);
  EXPECT_EQ(VyxpPageNextTag(0, 0), VYXP_ERR_HANDLE);
  EXPECT_EQ(VyxpPageFree(page), 0);
}

TEST(PageData, AppendsUntilCompleteAndKeepsTheGrayHistogram) {
  // 8-bit gray, 5 x 3, the values counted as stored (PhotometricInterpretation 0 too).
  for (int32_t photometric : {0, 1}) {
    std::vector<uint8_t> data = {0, 0, 1, 255, 255, 7, 7, 7, 7, 0, 200, 200, 200, 200, 200};
    // The page stays open so that its 15 bytes can arrive in two calls. The split after 6 bytes
    // falls inside the second row of 5, so the counts must not depend on whole rows arriving
    // together.
    int32_t page = makePage({5, 3, 8, 1, photometric}, {}, false);
    EXPECT_EQ(VyxpPageAppend(page, data.data(), 6), 0);
    int32_t value = 0;
    EXPECT_EQ(VyxpPageGet(page, VYXP_TAG_HISTOGRAM, &value), VYXP_ERR_TAG);  // not before the end
    EXPECT_EQ(VyxpPageStoreHuge(page, data.data() + 6, 9), 0);
    EXPECT_EQ(VyxpPageEnd(page), 0);
    EXPECT_EQ(VyxpPageAppend(page, data.data(), 1), VYXP_ERR_STATE);
    // Filled with -1 so that an entry the read skipped cannot pass for a true count of 0.
    std::vector<int32_t> counts(256, -1);
    ASSERT_EQ(VyxpPageGetArray(page, VYXP_TAG_HISTOGRAM, 256, counts.data()), 256);
    std::vector<int32_t> expected(256, 0);
    // The counts come from the stored bytes: 0 three times, 1 once, 7 four times, 200 five times
    // and 255 twice, which makes the 15 pixels.
    for (uint8_t v : data) ++expected[v];
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(VyxpPageSet(page, VYXP_TAG_HISTOGRAM, 0), VYXP_ERR_TAG);  // read-only
    EXPECT_EQ(VyxpPageFree(page), 0);
  }
  // Pages that are not 8-bit gray have none.
  for (PageSpec s : {PageSpec{8, 1, 1, 1, 0}, PageSpec{2, 1, 8, 3, 2}, PageSpec{2, 1, 8, 1, 3}}) {
    // Six bytes are just what the page of 2 pixels with 3 samples needs, and more than the other
    // two need. Each page is ended, so the missing histogram is due to its format and not to an
    // open page.
    int32_t page = makePage(s, std::vector<uint8_t>(6, 1));
    int32_t value = 0;
    EXPECT_EQ(VyxpPageGet(page, VYXP_TAG_HISTOGRAM, &value), VYXP_ERR_TAG);
    EXPECT_EQ(VyxpPageFree(page), 0);
  }
  // This page is ended without any data, and the end alone is enough to make a later append fail.
  int32_t page = makePage({1, 1, 8, 1, 1}, {});
  EXPECT_EQ(VyxpPageAppend(page, "data", 4), VYXP_ERR_STATE);
  EXPECT_EQ(VyxpPageFree(page), 0);
  // The test switch makes the next store of any length fail once, as when
  // page memory runs out, through rtpagemem2's name too; nothing is stored.
  for (bool byName : {false, true}) {
    page = makePage({4, 1, 8, 1, 1}, {}, false);
    // This arms one failure with the code to return. The first store below consumes it, and the
    // second store, of the same length, goes through.
    VyxpTestFailNext(19, VYXP_ERR_MEMORY);
    EXPECT_EQ(byName ? VyxmPageStoreHuge(page, "abcd", 4) : VyxpPageStoreHuge(page, "abcd", 4), VYXP_ERR_MEMORY);
    EXPECT_EQ(VyxpPageStoreHuge(page, "wxyz", 4), 0);
    EXPECT_EQ(VyxpPageEnd(page), 0);
    // Any byte kept from the failed store would show up here: the rendered line must be "wxyz",
    // with no trace of "abcd".
    const Rendered stored = render(page, 0, RECT{0, 0, 4, 1}, 4, 0x7000000);  // 8-bit gray
    EXPECT_EQ(stored.result, 1);
    EXPECT_EQ(std::string(stored.bytes.begin(), stored.bytes.end()), "wxyz");
    EXPECT_EQ(VyxpPageFree(page), 0);
  }
  ASSERT_EQ(VyxpPageNew(&page), 0);
  // A null source with a count above 0 and a negative count are both bad values, even on a page
  // that is still open.
  EXPECT_EQ(VyxpPageAppend(page, nullptr, 4), VYXP_ERR_VALUE);
  EXPECT_EQ(VyxpPageAppend(page, "x", -1), VYXP_ERR_VALUE);
  EXPECT_EQ(VyxpPageFree(page), 0);
}

// The count holds the frees a page survives, not its holders. Set to 2, it goes to 1 and then to 0
// with the page still readable, and the third free removes the page.
TEST(PageReferences, EachHolderFreesThePageOnce) {
  int32_t page = 0;
  ASSERT_EQ(VyxpPageNew(&page), 0);
  EXPECT_EQ(VyxpPageSet(page, VYXP_TAG_REFCOUNT, 2), 0);
  int32_t value = 0;
  for (int32_t left : {1, 0}) {
    EXPECT_EQ(VyxpPageFree(page), 0);
    ASSERT_EQ(VyxpPageGet(page, VYXP_TAG_REFCOUNT, &value), 0) << "freed too early";
    EXPECT_EQ(value, left);
  }
  EXPECT_EQ(VyxpPageFree(page), 0);
  EXPECT_EQ(VyxpPageGet(page, VYXP_TAG_REFCOUNT, &value), VYXP_ERR_HANDLE);
}

// Terms that fit in 16 bits are kept when exact is 1 and reduced when it is 0. Terms that do not
// fit are reduced either way: 300000/1000 becomes 300/1. 100000/3 has no common factor, so the
// closest pair is taken: 65535/2 is 32767.5, against a true value of about 33333.3. Two negative
// signs cancel, so -3/-4 gives 3/4.
TEST(Rationals, PackNumeratorLowDenominatorHigh) {
  struct Case {
    int32_t n, d, exact;
    uint16_t wantN, wantD;
  } cases[] = {
      {300, 1, 1, 300, 1},       {300, 1, 0, 300, 1},      {600, 2, 1, 600, 2},  // exact keeps the terms
      {600, 2, 0, 300, 1},       {2, 4, 0, 1, 2},          {7, 0, 1, 7, 1},      // denominator 0 counts as 1
      {65535, 65535, 1, 65535, 65535}, {-3, -4, 1, 3, 4},
      {300000, 1000, 1, 300, 1}, {100000, 3, 1, 65535, 2},  // reduced, then the nearest that fits
  };
  for (const Case& c : cases) {
    const int32_t packed = VyxpRational(c.n, c.d, c.exact);
    EXPECT_EQ(VyxpRationalNumerator(packed), c.wantN) << c.n << "/" << c.d;
    EXPECT_EQ(VyxpRationalDenominator(packed), c.wantD) << c.n << "/" << c.d;
    EXPECT_EQ(VyxmRational(c.n, c.d, c.exact), packed);
  }
  // The layout is checked without the accessors: 300 in the low half plus 1 in the high half is
  // 65836.
  EXPECT_EQ(VyxpRational(300, 1, 1), 300 | 1 << 16);
}

TEST(Rationals, ResolutionSetThroughEitherLibraryReadsBackTheSame) {
  // rtpagemem2 loaded by name, as the image-processing manager loads it.
  const char* dir = getenv("VYX_MODULE_DIR");
  ASSERT_NE(dir, nullptr) << "VYX_MODULE_DIR names the modules folder";
  // RTLD_NOW resolves the library's symbols at load, so a missing one fails here and not at some
  // later call. RTLD_LOCAL keeps its names out of the global scope, so they are reached through
  // dlsym on this handle.
  void* lib = dlopen((std::string(dir) + "/rtpagemem2.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  const char* names[] = {"VyxmInitialize", "VyxmDone",    "VyxmPageNew",       "VyxmPageFree",
                         "VyxmPageGet",    "VyxmPageSet", "VyxmPageStoreHuge", "VyxmPageEnd"};
  for (const char* name : names) EXPECT_NE(dlsym(lib, name), nullptr) << name;
  // dlsym returns an untyped address, so the compiler cannot check these casts. If a signature
  // changes in the library, the matching cast must change with it.
  auto pageNew = reinterpret_cast<int32_t (*)(int32_t*)>(dlsym(lib, "VyxmPageNew"));
  auto pageSet = reinterpret_cast<int32_t (*)(int32_t, int32_t, int32_t)>(dlsym(lib, "VyxmPageSet"));
  auto pageGet = reinterpret_cast<int32_t (*)(int32_t, int32_t, int32_t*)>(dlsym(lib, "VyxmPageGet"));
  auto pageFree = reinterpret_cast<int32_t (*)(int32_t)>(dlsym(lib, "VyxmPageFree"));

  // Page a is made through the loaded library and page b through the linked one. Each gets its
  // resolution from its own side, and the loop then reads both pages with both getters.
  int32_t a = 0, b = 0;
  ASSERT_EQ(pageNew(&a), 0);
  ASSERT_EQ(VyxpPageNew(&b), 0);
  EXPECT_EQ(pageSet(a, 282, VyxmRational(300, 1, 1)), 0);
  EXPECT_EQ(VyxpPageSet(b, 282, VyxpRational(300, 1, 1)), 0);
  for (auto [page, get] : {std::pair{a, pageGet}, std::pair{b, pageGet}, std::pair{a, &VyxpPageGet},
                           std::pair{b, &VyxpPageGet}}) {
    int32_t packed = 0;
    ASSERT_EQ(get(page, 282, &packed), 0);
    EXPECT_EQ(VyxpRationalNumerator(packed), 300);
    EXPECT_EQ(VyxpRationalDenominator(packed), 1);
  }
  EXPECT_EQ(VyxpPageFree(a), 0);  // the same pages, whichever library frees them
  EXPECT_EQ(pageFree(b), 0);
  // The function pointers above are invalid once the library is closed, so the close comes after
  // the last call through them.
  dlclose(lib);
}

TEST(Views, HoldValuesAndRefuseBadOnes) {
  int32_t view = makeView({{274, 6}, {VYXP_VIEW_SCALE_X, VyxpRational(1, 2, 1)}, {1282, 200}, {4098, 1}, {4148, 7}});
  struct Case {
    int32_t tag, value, result;
  } cases[] = {{274, 0, VYXP_ERR_VALUE},  {274, 9, VYXP_ERR_VALUE}, {274, 8, 0},
               {1281, 256, VYXP_ERR_REFUSED}, {1493, -1, VYXP_ERR_REFUSED}, {1490, 255, 0},
               {4096, 0x10000, 0}, {4097, 3, 0}, {0, 1, VYXP_ERR_TAG}};
  // The sets run in order on one view. Tag 274 starts at 6, refuses 0 and 9, then takes 8, so 8 is
  // the value the reads below must find.
  for (const Case& c : cases) EXPECT_EQ(VyxpViewSet(view, c.tag, 0, 0, c.value), c.result) << c.tag;
  int32_t value = 0;
  // These reads mix values given at creation with ones set by the cases: 1282, 4098 and 4148 are
  // untouched by the cases, while 274 and 1490 come from accepted sets.
  for (auto [tag, want] : {std::pair{274, 8}, std::pair{1282, 200}, std::pair{4098, 1}, std::pair{4148, 7},
                           std::pair{1490, 255}}) {
    ASSERT_EQ(VyxpViewGet(view, tag, 0, &value), 0) << tag;
    EXPECT_EQ(value, want) << tag;
  }
  // A scale of 0/1 stands for 1/1 and one of 3/0 for 3/1: a 4 x 2 page
  // renders 4 x 6.
  const int32_t page = makePage({4, 2, 8, 1, 1}, std::vector<uint8_t>(8, 9));
  // The low half is the numerator. 0x10000 is therefore 0 over 1, and 3 is 3 over 0.
  const int32_t scaled = makeView({{4096, 0x10000}, {4097, 3}});
  // Width stays 4 x 1 = 4 and height becomes 2 x 3 = 6, and the render returns the 6 lines. One
  // line or one column beyond that is refused as a bad rectangle.
  EXPECT_EQ(render(page, scaled, RECT{0, 0, 4, 6}, 4, 0x7000000).result, 6);
  EXPECT_EQ(render(page, scaled, RECT{0, 0, 4, 7}, 4, 0x7000000).result, VYXP_ERR_RECT);
  EXPECT_EQ(render(page, scaled, RECT{0, 0, 5, 6}, 5, 0x7000000).result, VYXP_ERR_RECT);
  EXPECT_EQ(VyxpViewFree(scaled), 0);
  EXPECT_EQ(VyxpPageFree(page), 0);
  // A marker again: the failed get for a tag the view does not hold must leave the 5 in place.
  value = 5;
  EXPECT_EQ(VyxpViewGet(view, 286, 0, &value), VYXP_ERR_TAG);  // not held
  EXPECT_EQ(value, 5);
  EXPECT_EQ(VyxpViewFree(view), 0);
}

// The settings store: one set of values per page of a document.
TEST(PageSettings, SetForOnePageOrEveryPageAndReadPerPageOrAcrossPages) {
  int32_t view = 0, value = 0;
  ASSERT_EQ(VyxpViewNew(&view, 1), 0);
  EXPECT_EQ(VyxpViewGet(view, 274, VYXP_ALL_PAGES, &value), VYXP_ERR_TAG);  // nothing held yet
  // Every page, then page 2 alone: three pages known, the third differs.
  ASSERT_EQ(VyxpViewSet(view, 274, 0, 0, 2), 0);
  EXPECT_EQ(VyxpViewGet(view, 274, VYXP_ALL_PAGES, &value), 0);
  EXPECT_EQ(value, 2);
  // The third argument is the page index and the fourth, when 1, limits the set to that page. Page
  // 2 now has 3 while the other pages keep 2.
  ASSERT_EQ(VyxpViewSet(view, 274, 2, 1, 3), 0);
  // Page 7 was never named, so it reads the value given to every page. Asking across all pages
  // fails because they differ, yet still delivers the first page's 2. An index of -1 or 0x10000 is
  // a bad value and leaves the marker -9.
  struct Case {
    int32_t index, result, value;
  } cases[] = {{0, 0, 2}, {1, 0, 2}, {2, 0, 3}, {7, 0, 2}, {VYXP_ALL_PAGES, VYXP_ERR_STATE, 2},
               {-1, VYXP_ERR_VALUE, -9}, {0x10000, VYXP_ERR_VALUE, -9}};
  for (const Case& c : cases) {
    value = -9;
    EXPECT_EQ(VyxpViewGet(view, 274, c.index, &value), c.result) << c.index;
    EXPECT_EQ(value, c.value) << c.index;
  }
  // Page 0 alone takes another value: the first page's value comes with -5006.
  ASSERT_EQ(VyxpViewSet(view, 274, 0, 1, 4), 0);
  EXPECT_EQ(VyxpViewGet(view, 274, VYXP_ALL_PAGES, &value), VYXP_ERR_STATE);
  EXPECT_EQ(value, 4);
  // Every page again: the pages' own values go, all three agree.
  ASSERT_EQ(VyxpViewSet(view, 274, 0, 0, 1), 0);
  // Pages 0 and 2 had values of their own, 4 and 3. Both must now read 1, or the set for every
  // page left an override standing.
  for (int32_t index : {0, 2, VYXP_ALL_PAGES}) {
    EXPECT_EQ(VyxpViewGet(view, 274, index, &value), 0) << index;
    EXPECT_EQ(value, 1) << index;
  }
  // A flag of 0 with another index names that page alone (a reset of the
  // current page).
  ASSERT_EQ(VyxpViewSet(view, 1507, 1, 0, 1), 0);
  EXPECT_EQ(VyxpViewGet(view, 1507, 0, &value), VYXP_ERR_TAG);
  EXPECT_EQ(VyxpViewGet(view, 1507, 1, &value), 0);
  EXPECT_EQ(value, 1);
  value = -9;
  EXPECT_EQ(VyxpViewGet(view, 1507, VYXP_ALL_PAGES, &value), VYXP_ERR_STATE);  // page 0 holds none
  // Only page 1 holds this tag, so its value is the one delivered along with the error.
  EXPECT_EQ(value, 1);
  // The all-pages index serves for reading. A set that uses it is refused, even with the
  // single-page flag on.
  EXPECT_EQ(VyxpViewSet(view, 1507, VYXP_ALL_PAGES, 1, 1), VYXP_ERR_VALUE);
  EXPECT_EQ(VyxpViewFree(view), 0);
}

TEST(PageSettings, BrightnessAndContrastOutsideOneTo255AreRefusedAndNotStored) {
  int32_t view = makeView({{1282, 100}});
  // Logging starts after the view has been filled, so the set made by makeView is not among the
  // records compared below.
  ASSERT_EQ(VyxpTestLogViewSets(view, 1), 0);
  struct Case {
    int32_t tag, value, result;
  } cases[] = {{1282, 0, VYXP_ERR_REFUSED},   {1282, 256, VYXP_ERR_REFUSED}, {1281, 0, VYXP_ERR_REFUSED},
               {1491, -5, VYXP_ERR_REFUSED},  {1488, 300, VYXP_ERR_REFUSED}, {1282, 1, 0},
               {1281, 255, 0},                {4128, -128, 0},               {4148, -1, 0}};
  for (const Case& c : cases) {
    // Both start at -1, and a failed get leaves them so. That lets one comparison serve for a tag
    // that was held before and for one that was not.
    int32_t before = -1, after = -1;
    const bool held = VyxpViewGet(view, c.tag, 0, &before) == 0;
    EXPECT_EQ(VyxpViewSet(view, c.tag, 0, 1, c.value), c.result) << c.tag << " " << c.value;
    const bool heldAfter = VyxpViewGet(view, c.tag, 0, &after) == 0;
    if (c.result == 0) {
      EXPECT_EQ(after, c.value) << c.tag;
    } else {
      EXPECT_EQ(heldAfter, held) << c.tag;
      // A refusal must change nothing. Tag 1282 still reads 100 after 0 and 256 are refused, and
      // tag 1281, not yet held, must not come into being.
      EXPECT_EQ(after, held ? before : -1) << c.tag;
    }
  }
  EXPECT_EQ(VyxpMapError(VYXP_ERR_REFUSED), VYXP_ERR_REFUSED);
  // The test log saw every set in order, with its answer.
  VyxpViewSetRecord log[16];
  // Nine sets give nine records, refused ones included. The gets made between them add none.
  ASSERT_EQ(VyxpTestViewSets(view, log, 16), static_cast<int32_t>(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(log[i].tag, cases[i].tag);
    EXPECT_EQ(log[i].value, cases[i].value);
    EXPECT_EQ(log[i].index, 0);
    EXPECT_EQ(log[i].single, 1);
    EXPECT_EQ(log[i].result, cases[i].result);
  }
  // With logging off, the next set is stored but the log reads as empty: neither that set nor the
  // nine before it are reported.
  ASSERT_EQ(VyxpTestLogViewSets(view, 0), 0);
  EXPECT_EQ(VyxpViewSet(view, 1282, 0, 0, 7), 0);
  EXPECT_EQ(VyxpTestViewSets(view, log, 16), 0);
  // The test switch makes the next set fail once, as a refusal.
  VyxpTestFailNext(22, VYXP_ERR_REFUSED);
  EXPECT_EQ(VyxpViewSet(view, 1282, 0, 0, 50), VYXP_ERR_REFUSED);
  int32_t value = 0;
  // The value is still the 7 set while logging was off, so the forced failure stored nothing. The
  // same set then succeeds, since the switch works once.
  ASSERT_EQ(VyxpViewGet(view, 1282, 0, &value), 0);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(VyxpViewSet(view, 1282, 0, 0, 50), 0);
  EXPECT_EQ(VyxpViewFree(view), 0);
}

TEST(PageSettings, CopyGivesTheDestinationEveryPageOfTheSource) {
  int32_t source = makeView({{1282, 90}, {274, 1}});
  // A value for page 3 alone makes the source a document of four known pages, 0 to 3.
  ASSERT_EQ(VyxpViewSet(source, 274, 3, 1, 6), 0);
  int32_t copy = makeView({{1281, 40}, {286, 12}});
  ASSERT_EQ(VyxpViewCopy(copy, 0, source, 0, 0), 0);
  int32_t value = 0;
  EXPECT_EQ(VyxpViewGet(copy, 1281, 0, &value), VYXP_ERR_TAG);  // its own values are gone
  EXPECT_EQ(VyxpViewGet(copy, 286, 0, &value), VYXP_ERR_TAG);
  // Page 2 has no value of its own in the source, so the copy must bring over the value for every
  // page as well as the single override on page 3.
  ASSERT_EQ(VyxpViewGet(copy, 1282, 2, &value), 0);
  EXPECT_EQ(value, 90);
  ASSERT_EQ(VyxpViewGet(copy, 274, 3, &value), 0);
  EXPECT_EQ(value, 6);
  EXPECT_EQ(VyxpViewGet(copy, 274, VYXP_ALL_PAGES, &value), VYXP_ERR_STATE);  // four pages known
  EXPECT_EQ(value, 1);
  // The two stay apart afterwards.
  ASSERT_EQ(VyxpViewSet(copy, 1282, 0, 0, 200), 0);
  // The copy has just taken 200 for this tag. The source must still read 90, so the two views
  // cannot share one store.
  ASSERT_EQ(VyxpViewGet(source, 1282, 0, &value), 0);
  EXPECT_EQ(value, 90);
  // Copying a view onto itself succeeds. A source of 0, or a live page handle in place of a view,
  // is a bad handle.
  EXPECT_EQ(VyxpViewCopy(copy, 0, copy, 0, 0), 0);
  EXPECT_EQ(VyxpViewCopy(copy, 0, 0, 0, 0), VYXP_ERR_HANDLE);
  int32_t page = 0;
  ASSERT_EQ(VyxpPageNew(&page), 0);
  EXPECT_EQ(VyxpViewCopy(page, 0, source, 0, 0), VYXP_ERR_HANDLE);
  for (int32_t h : {source, copy}) EXPECT_EQ(VyxpViewFree(h), 0);
  EXPECT_EQ(VyxpPageFree(page), 0);
}

TEST(PageSettings, RenderingTakesTheFirstPagesSettings) {
  // A 2 x 1 gray page: a brightness of page 0 alone shows, one of page 1 does not.
  const int32_t page = makePage({2, 1, 8, 1, 1}, {100, 100});
  int32_t view = 0;
  ASSERT_EQ(VyxpViewNew(&view, 1), 0);
  // Both results below fit the level plus the setting minus 128: 100 + 10 = 110 for 138, and 100 -
  // 10 = 90 for 118. Taking page 1's setting of 200 instead would give 172.
  ASSERT_EQ(VyxpViewSet(view, VYXP_VIEW_BRIGHTNESS, 0, 0, 138), 0);
  ASSERT_EQ(VyxpViewSet(view, VYXP_VIEW_BRIGHTNESS, 1, 1, 200), 0);
  EXPECT_EQ(render(page, view, RECT{0, 0, 2, 1}, 2, 0x7000000).bytes[0], 110);
  // Page 0's own value takes precedence over the one set for every page, and the render must pick
  // it up at once.
  ASSERT_EQ(VyxpViewSet(view, VYXP_VIEW_BRIGHTNESS, 0, 1, 118), 0);
  EXPECT_EQ(render(page, view, RECT{0, 0, 2, 1}, 2, 0x7000000).bytes[0], 90);
  EXPECT_EQ(VyxpViewFree(view), 0);
  EXPECT_EQ(VyxpPageFree(page), 0);
}

// Every operation is found by its own ordinal (two operations given one
// ordinal would hide one of them).
TEST(PageMemoryOrdinals, EachOrdinalFindsItsOwnOperation) {
  HMODULE module = LoadLibraryA("rtpagemem");
  ASSERT_NE(module, nullptr);
// The include below expands this once for each operation in the list. If two shared an ordinal,
// the lookup by number would find one address and the lookup by name another. The null check is
// needed because two failed lookups would compare equal.
#define VYXP_OP(ord, name, ret, params, args)                                                 \
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(ord))),          \
            reinterpret_cast<void*>(GetProcAddress(module, "Vyxp" #name)))                    \
      << #name;                                                                               \
  EXPECT_NE(GetProcAddress(module, "Vyxp" #name), nullptr) << #name;
#include "qorb/rtpagemem.def"
#undef VYXP_OP
  FreeLibrary(module);
}

// The mapping loses detail: -5002, -5003 and -5004 all become -4501, so the original cannot be
// recovered from the result. Zero, positive counts and -4600 pass through unchanged, and the
// unlisted -70000 becomes -4464.
TEST(ErrorMapping, PageMemoryCodesBecomeFilterCodes) {
  struct Case {
    int32_t result, code;
  } cases[] = {{-5000, -4500}, {-5001, -4502}, {-5002, -4501}, {-5003, -4501}, {-5004, -4501},
               {-5005, -4456}, {-5006, -4433}, {-5007, -4522}, {-5008, -4459}, {-4600, -4600},
               {0, 0},         {12, 12},       {-70000, -4464}};
  for (const Case& c : cases) EXPECT_EQ(VyxpMapError(c.result), c.code) << c.result;
}

}  // namespace
