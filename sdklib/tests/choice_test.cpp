// Tag values, restriction lists and choice sets.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "qorb/vyx.h"
#include "sdklib/choice.h"
#include "sdklib/restrict.h"
#include "sdklib/tagvalues.h"
#include "taghelpers.h"

namespace {

// Reducing divides out the common factor but leaves the signs where they stand, so 6/-4 becomes
// 3/-2 and -9/-6 becomes -3/-2. A zero denominator is read as 1. A very large denominator costs
// precision: for 1/3000000 both parts are divided by ten in integers, which gives 0/300000, and
// 7/5000001 likewise ends as 0/500000.
TEST(Rational, Reduction) {
  struct Case {
    int32_t num, den, wantNum, wantDen;
  } cases[] = {
      {0, 0, 0, 1},       {3, 0, 3, 1},           {6, 4, 3, 2},          {-6, 4, -3, 2},
      {6, -4, 3, -2},     {1, 3000000, 0, 300000}, {7, 5000001, 0, 500000}, {300, 1, 300, 1},
      {-9, -6, -3, -2},   {INT32_MIN, 2, INT32_MIN / 2, 1},
  };
  for (const auto& c : cases) EXPECT_TRUE(IsRat(SDKRatC(c.num, c.den), c.wantNum, c.wantDen)) << c.num << "/" << c.den;
}

// Wide takes 64-bit parts and halves them together until both fit in 32 bits. 4294967296/3 goes to
// 2147483648/1, still one too large, then to 1073741824/0, and the zero denominator is read as 1.
// 6000000000/3000000000 needs two halvings to 1500000000/750000000 and then reduces to 2/1.
TEST(Rational, WideConstructionHalvesUntilBothFit) {
  struct Case {
    int64_t num, den;
    int32_t wantNum, wantDen;
  } cases[] = {
      {4294967296LL, 3, 1073741824, 1},
      {10, 4, 5, 2},
      {-4294967296LL, 1, INT32_MIN, 1},  // halved once: the denominator reaches 0, then 1
      {6000000000LL, 3000000000LL, 2, 1},
  };
  for (const auto& c : cases) EXPECT_TRUE(IsRat(SDKRatC::Wide(c.num, c.den), c.wantNum, c.wantDen)) << c.num;
}

TEST(Rational, ArithmeticIn64Bits) {
  // The square of this value is 10000000000, which takes three halvings to fit: 5000000000,
  // 2500000000, 1250000000. The denominator 1 drops to 0 on the way and comes back as 1, so an
  // overflowing product gives a smaller number rather than an error. The overflowing sum below is
  // 4294967294 and is halved once, to INT32_MAX.
  const SDKRatC big(100000, 1);
  struct Case {
    const char* what;
    SDKRatC result;
    int32_t num, den;
  } cases[] = {
      {"product overflowing 32 bits", big * big, 1250000000, 1},
      {"product", SDKRatC(2, 3) * SDKRatC(3, 4), 1, 2},
      {"sum", SDKRatC(1, 3) + SDKRatC(1, 6), 1, 2},
      {"sum, equal denominators", SDKRatC(1, 4) + SDKRatC(1, 4), 1, 2},
      {"sum overflowing 32 bits", SDKRatC(INT32_MAX, 1) + SDKRatC(INT32_MAX, 1), INT32_MAX, 1},
      {"difference", SDKRatC(1, 2) - SDKRatC(1, 3), 1, 6},
      {"difference below zero", SDKRatC(1, 3) - SDKRatC(1, 2), -1, 6},
      {"quotient", SDKRatC::Divide(SDKRatC(1, 3), SDKRatC(2, 3)), 1, 2},
      {"quotient by zero", SDKRatC::Divide(SDKRatC(5, 1), SDKRatC(0, 1)), 5, 1},
  };
  // A division by zero does not throw: 5 divided by 0/1 gives the dividend 5/1 back.
  for (const auto& c : cases) EXPECT_TRUE(IsRat(c.result, c.num, c.den)) << c.what;
  // Comparisons by 64-bit cross products.
  EXPECT_TRUE(SDKRatC(1, 3) <= SDKRatC(2, 6));
  // The cross products are 1 * 6 and 2 * 3, both 6, so neither value is the greater one although
  // their parts differ.
  EXPECT_FALSE(SDKRatC(1, 3) > SDKRatC(2, 6));
  EXPECT_TRUE(SDKRatC(INT32_MAX, 1) > SDKRatC(INT32_MAX - 1, 1));
  EXPECT_TRUE(SDKRatC(-1, 2) <= SDKRatC(1, 1000000));
  // Equality of the kit: 1/2 and 2/4 are the same value.
  EXPECT_TRUE(SDKRatC::Raw(1, 2).Same(SDKRatC::Raw(2, 4)));
  // Raw keeps the pair unreduced, so Same has to compare by value: 1 * 3 is 3 and 2 * 2 is 4,
  // hence not equal.
  EXPECT_FALSE(SDKRatC::Raw(1, 2).Same(SDKRatC::Raw(2, 3)));
}

// Reading as a long cuts towards zero, so -7/2 gives -3 and not -4. Two pairs need care before the
// division: a zero denominator answers the numerator, and INT32_MIN / -1, whose quotient does not
// fit in 32 bits, answers INT32_MIN.
TEST(Rational, ReadAsLongAndAssignments) {
  struct Case {
    SDKRatC r;
    int32_t want;
  } cases[] = {{SDKRatC(7, 2), 3}, {SDKRatC(-7, 2), -3}, {SDKRatC::Raw(9, 0), 9}, {SDKRatC::Raw(INT32_MIN, -1), INT32_MIN}};
  for (const auto& c : cases) EXPECT_EQ(c.r.AsLong(), c.want) << c.r.num << "/" << c.r.den;
  // Plain assignment copies the pair as it stands, so 4/2 stays 4/2; only AssignReduced brings it
  // to 2/1. Code that looks at num and den directly must know which of the two was used.
  SDKRatC plain;
  EXPECT_TRUE(IsRat(plain, 0, 1));
  plain = SDKRatC::Raw(4, 2);
  EXPECT_TRUE(IsRat(plain, 4, 2));
  SDKRatC reduced;
  reduced.AssignReduced(SDKRatC::Raw(4, 2));
  EXPECT_TRUE(IsRat(reduced, 2, 1));
}

// Having no text is a state of its own, apart from the empty string: HasText tells it, while Get
// still returns a readable "". The state survives copying, and assigning a null pointer brings it
// back.
TEST(TextValue, OwnedCopiesAndNoText) {
  SDKAsciiC none;
  EXPECT_FALSE(none.HasText());
  EXPECT_STREQ(none.Get(), "");
  SDKAsciiC copy(none);
  EXPECT_FALSE(copy.HasText());
  char source[] = "Front";
  SDKAsciiC text(source);
  // The source is changed after the construction; a value that had kept the pointer would now read
  // "Xront".
  source[0] = 'X';
  EXPECT_STREQ(text.Get(), "Front");
  SDKAsciiC other;
  other = text;
  // Giving the first value a new text must leave the one assigned from it alone, so the two cannot
  // share a buffer.
  text = "Back";
  EXPECT_STREQ(other.Get(), "Front");
  other = static_cast<const char*>(nullptr);
  EXPECT_FALSE(other.HasText());
  const SDKAsciiChoiceItemC item("Gray");
  EXPECT_EQ(item.GetValue(), 0);
  EXPECT_EQ(item.GetValue2(), 0);
  const SDKAsciiChoiceItemC full("Gray", 3, 4);
  const SDKAsciiChoiceItemC dup(full);
  EXPECT_STREQ(dup.GetText(), "Gray");
  // This compares addresses, not texts: the copied item holds "Gray" in storage of its own, so
  // either item can go first.
  EXPECT_NE(dup.GetText(), full.GetText());
  EXPECT_EQ(dup.GetValue2(), 4);
}

// The lists behave as sets: adding a value that is already there changes nothing, and one removal
// takes it out completely. Equality is that of the value type, by value for rationals and by exact
// characters for texts.
TEST(Restrictions, ListsKeepUniqueValues) {
  SDKRatRestrictionsC longs;
  longs.AddExcluded(SDKRatC::Raw(5, 1));
  longs.AddExcluded(SDKRatC::Raw(5, 1));
  EXPECT_EQ(longs.GetExcluded()->GetCount(), 1);
  longs.RemoveExcluded(SDKRatC::Raw(5, 1));
  EXPECT_EQ(longs.GetExcluded()->GetCount(), 0);
  // 1/2 and 2/4 are one value.
  SDKRatRestrictionsC rats;
  rats.AddExcluded(SDKRatC::Raw(1, 2));
  rats.RemoveExcluded(SDKRatC::Raw(2, 4));
  EXPECT_EQ(rats.GetExcluded()->GetCount(), 0);
  // A stored 1/3 is found when asked for as 2/6, so callers need not reduce a value before they
  // look it up.
  rats.AddIncluded(SDKRatC::Raw(1, 3));
  EXPECT_TRUE(rats.HasIncluded());
  EXPECT_TRUE(rats.IsIncluded(SDKRatC::Raw(2, 6)));
  rats.ClearIncluded();
  EXPECT_FALSE(rats.HasIncluded());
  // Texts compare exactly.
  SDKAsciiRestrictionsC texts;
  texts.AddExcluded(SDKAsciiChoiceItemC("Front"));
  EXPECT_TRUE(texts.IsExcluded(SDKAsciiChoiceItemC("Front")));
  EXPECT_FALSE(texts.IsExcluded(SDKAsciiChoiceItemC("front")));
  texts.AddExcluded(SDKAsciiChoiceItemC("front"));
  EXPECT_EQ(texts.GetExcluded()->GetCount(), 2);
}

// The values of a choice set as longs, in order.
std::vector<int32_t> Longs(SDKChoiceBaseC& c) {
  // The loop stays below GetCount because list sets throw for a position past their end.
  std::vector<int32_t> values;
  for (int32_t i = 0; i < c.GetCount(); ++i) values.push_back(c.GetLong(i));
  return values;
}

TEST(ChoiceSets, RangesWithoutRestrictions) {
  // The pairs are the lowest value, the highest, the step and the default. The count is (100 - 0)
  // / 10 + 1, that is 11, as both ends belong to the range. The named positions answer the ends
  // and the step without the caller working out an index.
  SDKChoiceRangeC whole(0, 1, 100, 1, 10, 1, 50, 1, 1, nullptr);
  EXPECT_EQ(whole.GetCount(), 11);
  EXPECT_EQ(whole.GetFlags(), SDK_CHOICE_RANGE);
  EXPECT_TRUE(IsRat(whole.GetRational(SDK_POS_LAST), 100, 1));
  EXPECT_TRUE(IsRat(whole.GetRational(SDK_POS_FIRST), 0, 1));
  EXPECT_TRUE(IsRat(whole.GetRational(SDK_POS_STEP), 10, 1));
  EXPECT_EQ(whole.GetLong(-3), 10);
  EXPECT_EQ(whole.GetLongDefault(0), 50);

  // A step of 0 means a continuous range, which is still counted: 1201 positions make 1200 equal
  // parts between the ends. Position 600 is therefore 1 + 600/1200, or 3/2.
  SDKChoiceRangeC continuous(1, 1, 2, 1, 0, 1, 1, 1, 1, nullptr);
  EXPECT_EQ(continuous.GetCount(), 1201);
  EXPECT_TRUE(IsRat(continuous.GetRational(600), 3, 2));
  EXPECT_TRUE(IsRat(continuous.GetRational(SDK_POS_LAST), 2, 1));

  // The ends are 1/2 and 3/2 and the step 1/4, so there are 1 / (1/4) + 1 = 5 positions. The
  // values come back reduced: position 2 is 1/2 + 2/4 and reads 1/1.
  SDKChoiceRangeC quarters(1, 2, 3, 2, 1, 4, 1, 1, 1, nullptr);
  ASSERT_EQ(quarters.GetCount(), 5);
  const int32_t want[5][2] = {{1, 2}, {3, 4}, {1, 1}, {5, 4}, {3, 2}};
  for (int32_t i = 0; i < 5; ++i) EXPECT_TRUE(IsRat(quarters.GetRational(i), want[i][0], want[i][1])) << i;
}

// Included values narrow the list first and excluded ones are then taken out; what is left keeps
// the order of the list, not that of the restriction, so including {4, 1} gives {1, 4}. A default
// that is gone is replaced by the first value left. If nothing is left, the value at position
// count / 2 of the full list stays: for four values position 2, the value 3.
TEST(ChoiceSets, ListsAndRangesApplyRestrictions) {
  static const int32_t four[] = {1, 2, 3, 4};
  static const int32_t three[] = {1, 2, 3};
  struct Case {
    const char* what;
    std::vector<int32_t> excluded, included;
    std::vector<int32_t> want;
    int32_t wantDefault;
  } cases[] = {
      {"no restriction", {}, {}, {1, 2, 3, 4}, 2},
      {"exclude one", {2}, {}, {1, 3, 4}, 1},
      {"exclude a value not listed", {9}, {}, {1, 2, 3, 4}, 2},
      {"exclude all gives the middle value", {1, 2, 3, 4}, {}, {3}, 3},
      {"include some", {}, {4, 1}, {1, 4}, 1},
      {"include and exclude", {1}, {1, 3}, {3}, 3},
  };
  for (const auto& c : cases) {
    SDKRatRestrictionsC holder;
    for (int32_t v : c.excluded) holder.AddExcluded(SDKRatC::Raw(v, 1));
    for (int32_t v : c.included) holder.AddIncluded(SDKRatC::Raw(v, 1));
    SDKChoiceListLongC list(4, four, 2, &holder);
    EXPECT_EQ(Longs(list), c.want) << c.what;
    EXPECT_EQ(list.GetLongDefault(0), c.wantDefault) << c.what;
  }
  // Included values that are not listed: the middle value of the full list.
  SDKRatRestrictionsC none;
  // Neither 5 nor 6 is listed, so no candidate is left and position 3 / 2 = 1 of the full list is
  // kept. The requested default 1 gives way to that value 2.
  none.AddIncluded(SDKRatC::Raw(5, 1));
  none.AddIncluded(SDKRatC::Raw(6, 1));
  SDKChoiceListLongC middle(3, three, 1, &none);
  EXPECT_EQ(Longs(middle), std::vector<int32_t>{2});
  EXPECT_EQ(middle.GetLongDefault(0), 2);

  // A range with one exclusion becomes a list.
  SDKRatRestrictionsC five;
  // The excluded 5 is also the default, so the default moves to 0, the first value left. The flags
  // now say list while IsRange still answers true, so the two are not interchangeable. Ten values
  // remain at positions 0 to 9, and position 10 throws.
  five.AddExcluded(SDKRatC::Raw(5, 1));
  SDKChoiceRangeC range(0, 1, 10, 1, 1, 1, 5, 1, 1, &five);
  EXPECT_EQ(range.GetFlags(), SDK_CHOICE_LIST);
  EXPECT_TRUE(range.IsRange());
  EXPECT_EQ(Longs(range), (std::vector<int32_t>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10}));
  EXPECT_EQ(range.GetLongDefault(0), 0);
  EXPECT_EQ(Thrown([&] { range.GetLong(10); }), VYX_ERR_PARAM);
  // Several exclusions on a range with fractional steps.
  SDKRatRestrictionsC halves;
  // The candidates are 1/4, 1/2, 3/4 and 1. Excluding 2/4 removes 1/2, because the match is by
  // value, and with it the default.
  halves.AddExcluded(SDKRatC::Raw(2, 4));
  halves.AddExcluded(SDKRatC::Raw(1, 1));
  SDKChoiceRangeC quarters(1, 4, 1, 1, 1, 4, 1, 2, 1, &halves);
  ASSERT_EQ(quarters.GetCount(), 2);
  EXPECT_TRUE(IsRat(quarters.GetRational(0), 1, 4));
  EXPECT_TRUE(IsRat(quarters.GetRational(1), 3, 4));
  EXPECT_TRUE(IsRat(quarters.GetRationalDefault(0), 1, 4));
  // Excluding every value of a range keeps its middle candidate.
  SDKRatRestrictionsC all;
  // There are five candidates, 0 to 4, so the one kept is at position 5 / 2 = 2.
  for (int32_t v = 0; v <= 4; ++v) all.AddExcluded(SDKRatC::Raw(v, 1));
  SDKChoiceRangeC gone(0, 1, 4, 1, 1, 1, 0, 1, 1, &all);
  EXPECT_EQ(Longs(gone), std::vector<int32_t>{2});
  // More than 63999 positions: every restriction is ignored.
  SDKChoiceRangeC wide(0, 1, 100000, 1, 1, 1, 5, 1, 1, &five);
  // The restriction passed in still excludes 5, yet position 5 reads 5; had it been applied, 6
  // would stand there.
  EXPECT_EQ(wide.GetFlags(), SDK_CHOICE_RANGE);
  EXPECT_EQ(wide.GetCount(), 100001);
  EXPECT_EQ(wide.GetLong(5), 5);
}

TEST(ChoiceSets, RationalAndTextLists) {
  const SDKRatC values[] = {SDKRatC(1, 2), SDKRatC(1, 1), SDKRatC(3, 2)};
  SDKRatRestrictionsC holder;
  // 2/2 matches the listed 1/1, which is the default as well, so 1/2 takes its place as default.
  holder.AddExcluded(SDKRatC::Raw(2, 2));
  SDKChoiceListRatC rats(3, values, 1, 1, &holder);
  ASSERT_EQ(rats.GetCount(), 2);
  EXPECT_TRUE(IsRat(rats.GetRational(1), 3, 2));
  EXPECT_TRUE(IsRat(rats.GetRationalDefault(0), 1, 2));

  const SDKAsciiChoiceItemC items[] = {{"Front", 1, 10}, {"Back", 2, 20}, {"Both", 3, 30}};
  SDKChoiceListAsciiC plain(3, items, SDKAsciiChoiceItemC("Back"), nullptr);
  // The two lengths count differently: GetAsciiLen gives 5 for the five letters of "Front", while
  // GetLengthDefault gives 5 for the four letters of "Back", one more than the text. Do not swap
  // them when sizing a buffer.
  EXPECT_EQ(plain.GetAsciiLen(0), 5);
  EXPECT_EQ(plain.GetLengthDefault(), 5);
  EXPECT_STREQ(plain.GetAsciiDefault(), "Back");
  // It starts at -1 so that both writes show: 30 for a text that is found, and 0 for one that is
  // not.
  intptr_t second = -1;
  EXPECT_EQ(plain.FindAscii("Both", &second), 3);
  EXPECT_EQ(second, 30);
  EXPECT_EQ(plain.FindAscii("Side", &second), 0);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(plain.GetItem(1)->GetValue(), 2);

  SDKAsciiRestrictionsC texts;
  texts.AddExcluded(SDKAsciiChoiceItemC("Back"));
  texts.AddExcluded(SDKAsciiChoiceItemC("front"));  // case counts: Front stays
  SDKChoiceListAsciiC narrowed(3, items, SDKAsciiChoiceItemC("Back"), &texts);
  ASSERT_EQ(narrowed.GetCount(), 2);
  EXPECT_STREQ(narrowed.GetAscii(0), "Front");
  EXPECT_STREQ(narrowed.GetAscii(1), "Both");
  EXPECT_STREQ(narrowed.GetAsciiDefault(), "Front");
  // The answer is the item's own first value and not its position: "Both" now stands at position 1
  // but still gives 3. The second value may be left out by passing null.
  EXPECT_EQ(narrowed.FindAscii("Both", nullptr), 3);
}

// Lists made over values of their own copy them, whether the set holds
// them inside itself (short lists) or in an array of its own: the caller's
// values may change or go afterwards. Restrictions apply to both; a switch
// to free or delete the array never frees values held inside the set.
TEST(ChoiceSets, ListsOverCopiedValues) {
  // The counts run from a single value to 40 so that short and long lists are both built; how the
  // values are stored must not show in the results.
  for (int32_t count : {1, 2, 16, 17, 40}) {
    SCOPED_TRACE(count);
    std::vector<int32_t> values;
    for (int32_t i = 0; i < count; ++i) values.push_back(10 * (i + 1));
    const std::vector<int32_t> want = values;
    for (bool restricted : {false, true}) {
      SDKRatRestrictionsC holder;
      holder.AddExcluded(SDKRatC::Raw(10, 1));  // the first value, the default
      std::unique_ptr<SDKChoiceBaseC> set(SDKNewLongList(count, values.data(), 10, restricted ? &holder : nullptr));
      std::vector<int32_t> copy = values;
      // The caller's array is overwritten once the set exists. A set still reading it would answer
      // -1 from here on.
      values.assign(values.size(), -1);
      set->SetFreeArray(true);
      set->SetDeleteArray(true);
      // With one value, excluding it leaves nothing, and position 1 / 2 = 0 brings back that same
      // 10. Only from two values on does the exclusion take effect and the default move to 20.
      if (!restricted || count == 1) {
        EXPECT_EQ(Longs(*set), want);  // (a single value excluded stays: the middle value)
        EXPECT_EQ(set->GetLongDefault(0), 10);
      } else {
        EXPECT_EQ(Longs(*set), std::vector<int32_t>(want.begin() + 1, want.end()));
        EXPECT_EQ(set->GetLongDefault(0), 20);
      }
      // The second pass builds its set from the same array, so the values overwritten above have
      // to be put back first.
      values = copy;
    }
  }
}

// A text list over a shared table keeps the table alive and reads it as it
// was handed over; restrictions narrow the set into an array of its own,
// leaving the table as it is.
TEST(ChoiceSets, TextListsOverASharedTable) {
  std::shared_ptr<SDKAsciiChoiceItemC[]> table(new SDKAsciiChoiceItemC[3]{{"Front", 1, 10}, {"Back", 2, 20}, {"Both", 3, 30}});
  std::unique_ptr<SDKChoiceBaseC> all(SDKNewSharedAsciiList(table, 3, table[1], nullptr));
  // Only the first two entries of the table belong to this set, so "Both" is its default without
  // being one of its choices.
  std::unique_ptr<SDKChoiceBaseC> two(SDKNewSharedAsciiList(table, 2, SDKAsciiChoiceItemC("Both"), nullptr));
  SDKAsciiRestrictionsC texts;
  texts.AddExcluded(SDKAsciiChoiceItemC("Back"));
  std::unique_ptr<SDKChoiceBaseC> narrowed(SDKNewSharedAsciiList(table, 3, table[1], &texts));
  // A weak pointer tells whether the table still lives without keeping it alive itself.
  const std::weak_ptr<SDKAsciiChoiceItemC[]> watch = table;
  table.reset();  // the owner replaces its table: the sets keep the one they share
  EXPECT_FALSE(watch.expired());
  // Neither switch may release the shared table: the other two sets go on reading it below.
  all->SetDeleteArray(true);
  all->SetFreeArray(true);
  ASSERT_EQ(all->GetCount(), 3);
  EXPECT_STREQ(all->GetAscii(2), "Both");
  EXPECT_STREQ(all->GetAsciiDefault(), "Back");
  intptr_t second = 0;
  EXPECT_EQ(all->FindAscii("Both", &second), 3);
  EXPECT_EQ(second, 30);
  ASSERT_EQ(two->GetCount(), 2);
  EXPECT_STREQ(two->GetAscii(SDK_POS_LAST), "Back");
  EXPECT_STREQ(two->GetAsciiDefault(), "Both");  // the default need not be listed
  ASSERT_EQ(narrowed->GetCount(), 2);
  EXPECT_STREQ(narrowed->GetAscii(0), "Front");
  EXPECT_STREQ(narrowed->GetAscii(1), "Both");
  EXPECT_STREQ(narrowed->GetAsciiDefault(), "Front");
  all.reset();
  two.reset();
  EXPECT_FALSE(watch.expired());  // the narrowed set still holds it
  narrowed.reset();
  EXPECT_TRUE(watch.expired());
  // No table: an empty list.
  std::unique_ptr<SDKChoiceBaseC> none(SDKNewSharedAsciiList(nullptr, 4, SDKAsciiChoiceItemC("A"), nullptr));
  // The count of 4 passed with the null table is ignored, while the default text is still kept and
  // answered.
  EXPECT_EQ(none->GetCount(), 0);
  EXPECT_STREQ(none->GetAsciiDefault(), "A");
}

TEST(ChoiceSets, PositionsPastTheLastChoice) {
  static const int32_t longs[] = {4, 5, 6};
  const SDKRatC rats[] = {SDKRatC(1, 2)};
  const SDKAsciiChoiceItemC items[] = {{"A"}, {"B"}};
  SDKChoiceListLongC longList(3, longs, 4, nullptr);
  SDKChoiceListRatC ratList(1, rats, 1, 2, nullptr);
  SDKChoiceListAsciiC textList(2, items, SDKAsciiChoiceItemC("A"), nullptr);
  struct Case {
    const char* what;
    std::function<void()> call;
    int32_t want;
  } cases[] = {
      {"long list past the end", [&] { longList.GetLong(3); }, VYX_ERR_PARAM},
      {"long list step position", [&] { longList.GetLong(SDK_POS_STEP); }, VYX_ERR_PARAM},
      {"rational list past the end", [&] { ratList.GetRational(1); }, VYX_ERR_PARAM},
      {"text list past the end", [&] { textList.GetAscii(2); }, VYX_ERR_PARAM},
      {"text list item past the end", [&] { textList.GetItem(7); }, VYX_ERR_PARAM},
      {"text list length past the end", [&] { textList.GetAsciiLen(2); }, VYX_ERR_PARAM},
      {"long list value of a text", [&] { longList.GetAscii(0); }, VYX_ERR_PARAM},
      {"long list last", [&] { EXPECT_EQ(longList.GetLong(SDK_POS_LAST), 6); }, 0},
      {"text list last", [&] { EXPECT_STREQ(textList.GetAscii(-2), "B"); }, 0},
  };
  // A wanted 0 means that the call threw nothing. The two calls that read the last choice check
  // its value inside the lambda, so they report a wrong value themselves.
  for (const auto& c : cases) EXPECT_EQ(Thrown(c.call), c.want) << c.what;
  // Single values answer their value at every position.
  SDKChoiceOneLongC one(9);
  EXPECT_EQ(one.GetLong(77), 9);
  EXPECT_EQ(one.GetLong(SDK_POS_STEP), 9);
  SDKChoiceOneAsciiC text("Only");
  EXPECT_STREQ(text.GetAscii(5), "Only");
  EXPECT_EQ(text.GetLengthDefault(), 5);
  // The single text answers its default length but throws when asked for the length at a position,
  // even position 0.
  EXPECT_EQ(Thrown([&] { text.GetAsciiLen(0); }), VYX_ERR_PARAM);
  // Restricting an empty list has nothing to fall back on.
  SDKRatRestrictionsC holder;
  // The holder has no values in it; passing one at all is enough to fail on an empty list, since
  // there is no middle value to keep. Without a holder an empty set can be made.
  EXPECT_EQ(Thrown([&] { SDKChoiceListLongC empty(0, longs, 0, &holder); }), VYX_ERR_SOFTWARE);
}

}  // namespace
