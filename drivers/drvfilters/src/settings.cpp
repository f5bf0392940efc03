// drvfilters' numbered defaults: the kit's settings table of the driver
// (section 150), in table order. A text entry holds its text's address.
// The kit reads the ids; this driver reads none of them itself. Among them:
// no image filters of its own (13100 = 0), so that the driver never loads
// a filter-configuration module itself.
#include <cstddef>

#include "drvfilters/driver.h"

namespace {

// Every row is an id, a number and a text pointer. Rows with a text carry 0 as their number, and
// rows with a number carry a null pointer. An empty text is still a pointer, so 12002 with ""
// differs from 3107, whose plain 0 comes with null. The ids are not sorted but each occurs once,
// so a new row needs an id not yet listed. Row 3000 repeats the text of row 3003, and nothing ties
// the two: editing one leaves the other as it was.
const SDKPropertyEntryC kSection150[] = {
    {13200, 0, nullptr},  {1001, 1, nullptr},     {1004, 1, nullptr},     {1002, 0, nullptr},
    {1003, 1, nullptr},   {1008, 0, nullptr},     {1007, 0, nullptr},     {1000, 1, nullptr},
    {5004, 300, nullptr}, {5002, 600, nullptr},   {5001, 100, nullptr},   {5010, 200, nullptr},
    {5003, 1, nullptr},   {5000, 0, nullptr},     {8004, 200, nullptr},   {8002, 600, nullptr},
    {8001, 100, nullptr}, {8010, 200, nullptr},   {8003, 10, nullptr},    {8000, 2, nullptr},
    {4005, 1, nullptr},   {4001, 148, nullptr},   {4003, 108, nullptr},   {4000, 256, nullptr},
    {4002, 128, nullptr}, {3303, 0, nullptr},     {1205, 0, nullptr},     {1201, 1, nullptr},
    {1204, 1, nullptr},   {1202, 1, nullptr},     {1203, 0, nullptr},     {1206, 1, nullptr},
    {1208, 0, nullptr},   {1207, 0, nullptr},     {1200, 0, nullptr},     {7004, 300, nullptr},
    {7002, 600, nullptr}, {7001, 100, nullptr},   {7010, 200, nullptr},   {7003, 1, nullptr},
    {7000, 0, nullptr},   {10004, 200, nullptr},  {10002, 1200, nullptr}, {10001, 100, nullptr},
    {10010, 200, nullptr}, {10003, 100, nullptr}, {10000, 2, nullptr},    {4101, 1, nullptr},
    {4100, 256, nullptr}, {12000, 36, nullptr},   {12004, 25000, nullptr}, {12003, 1000, nullptr},
    {12002, 0, ""},       {12001, 0, ""},         {1050, 0, "None"},      {11101, 500, nullptr},
    {11104, 10, nullptr}, {11103, 30, nullptr},   {11102, 1, nullptr},    {3301, 1, nullptr},
    {1105, 0, nullptr},   {1101, 1, nullptr},     {1104, 1, nullptr},     {1102, 1, nullptr},
    {1103, 0, nullptr},   {1108, 0, nullptr},     {1107, 0, nullptr},     {1100, 0, nullptr},
    {6004, 300, nullptr}, {6002, 600, nullptr},   {6001, 100, nullptr},   {6010, 200, nullptr},
    {6003, 1, nullptr},   {6000, 0, nullptr},     {9004, 200, nullptr},   {9002, 1200, nullptr},
    {9001, 100, nullptr}, {9010, 200, nullptr},   {9003, 100, nullptr},   {9000, 2, nullptr},
    {13100, 0, nullptr},  {13500, 0, nullptr},    {14000, 7, nullptr},    {3106, 0, "14"},
    {3107, 0, nullptr},   {3102, 0, "8 1/2"},     {3103, 0, nullptr},     {3104, 0, ""},
    {3105, 1, nullptr},   {3100, 0, ""},          {3101, 1, nullptr},     {3300, 4, nullptr},
    {3302, 1, nullptr},
    {3001, 0, "A4 - 210 x 297 mm,21.0cm,29.7cm"},
    {3002, 0, "Legal - 8.5 x 14 in,8.5in, 14in"},
    {3003, 0, "Letter - 8.5 x 11 in,8.5in, 11in"},
    {3000, 0, "Letter - 8.5 x 11 in,8.5in, 11in"},
    {13300, 0, nullptr},  {11100, 45, nullptr},   {13002, 0, nullptr},    {13000, 1, nullptr},
    {13001, 1, nullptr},  {11002, 0, nullptr},    {11001, 2048, nullptr}, {11000, 5, nullptr},
    {3203, 1, nullptr},   {3200, 16, nullptr},    {3202, 1, nullptr},     {3201, 16, nullptr},
    {999, 0, nullptr},
};
// Adding or dropping a row stops the build until this number is changed to match, so a row cannot
// get lost unnoticed in an edit.
static_assert(sizeof kSection150 / sizeof kSection150[0] == 110);

}  // namespace

// The table is built on the first call and the same pointer is returned from then on, so all
// driver objects of the process share one table.
const SDKPropertyPairC* SDK_DRIVERC::GetSettingsTable() {
  constexpr size_t count = sizeof kSection150 / sizeof kSection150[0];
  // Static, because the caller keeps a pointer to it after the return. It has room for two pairs
  // more than there are rows, 112 for 110, and grows along with the rows.
  static SDKPropertyPairC table[count + 2];
  // The initialiser of a local static runs once, even when threads make the first call together.
  // The fill is given the number of rows, not the size of the array, so whatever it writes besides
  // the rows has to fit in the two spare pairs.
  static const SDKPropertyPairC* const made = SDKFillPropertyTable(table, 150, kSection150, count);
  return made;
}
