// The driver's built-in table of default device properties: one
// process-wide array of pairs {id, value}. Id -1 opens a section (the value
// is its number), -2 marks a free pair, an id with the top bit set holds a
// text (the value is the text's address), any other id a number, and {0, 0}
// ends the table. The table has one section, 150.
#include "drvcore/settings.h"

#include <cstddef>

namespace {

// One source line of the table. The id is written plain here; BuildTable marks the text ids
// through SDKTextProperty, so the mark must not be added by hand.
struct EntryC {
  int32_t id;
  // BuildTable ignores this number when the entry has a text, which is why the text entries simply
  // carry 0.
  uint32_t number;
  // The table keeps this address and not a copy of the characters, so the text must live as long
  // as the process, as string literals do. A null pointer is what makes the entry a number.
  const char* text;
};

// Section 150, in table order; a text entry has a text, a number none.
const EntryC kSection150[] = {
    {1050, 0, "None"},
    {10010, 200, nullptr},
    {9010, 200, nullptr},
    {8010, 200, nullptr},
    {7010, 50, nullptr},
    {7011, 75, nullptr},
    {7012, 100, nullptr},
    {7013, 150, nullptr},
    {7014, 200, nullptr},
    {7015, 240, nullptr},
    {7016, 250, nullptr},
    {7017, 300, nullptr},
    {7018, 400, nullptr},
    {7019, 500, nullptr},
    {7020, 600, nullptr},
    {7021, 1200, nullptr},
    {6010, 50, nullptr},
    {6011, 75, nullptr},
    {6012, 100, nullptr},
    {6013, 150, nullptr},
    {6014, 200, nullptr},
    {6015, 240, nullptr},
    {6016, 250, nullptr},
    {6017, 300, nullptr},
    {6018, 400, nullptr},
    {6019, 500, nullptr},
    {6020, 600, nullptr},
    {6021, 1200, nullptr},
    {5010, 50, nullptr},
    {5011, 75, nullptr},
    {5012, 100, nullptr},
    {5013, 150, nullptr},
    {5014, 200, nullptr},
    {5015, 240, nullptr},
    {5016, 250, nullptr},
    {5017, 300, nullptr},
    {5018, 400, nullptr},
    {5019, 500, nullptr},
    {5020, 600, nullptr},
    {5021, 1200, nullptr},
    {3001, 0, "A3 - 297 x 420 mm,29.7cm,42.0cm"},
    {3002, 0, "A4 - 210 x 297 mm,21.0cm,29.7cm"},
    {3003, 0, "A5 - 148 x 210 mm,14.8cm,21.0cm"},
    {3004, 0, "A6 - 105 x 148 mm,10.5cm,14.8cm"},
    {3005, 0, "A7 - 74 x 105 mm,7.4cm,10.5cm"},
    {3006, 0, "B4 (ISO) - 250 x 353 mm,25.0cm,35.3cm"},
    {3007, 0, "B4 (JIS) - 257 x 364 mm,25.7cm,36.4cm"},
    {3008, 0, "B5 (ISO) - 176 x 250 mm,17.6cm,25.0cm"},
    {3009, 0, "B5 (JIS) - 182 x 257 mm,18.2cm,25.7cm"},
    {3010, 0, "B6 (ISO) - 125 x 176 mm,12.5cm,17.6cm"},
    {3011, 0, "B6 (JIS) - 128 x 182 mm,12.8cm,18.2cm"},
    {3012, 0, "B7 (ISO) - 88 x 125 mm,8.8cm,12.5cm"},
    {3013, 0, "B7 (JIS) - 91 x 128 mm,9.1cm,12.8cm"},
    {3014, 0, "B8 (JIS) - 64 x 91 mm,6.4cm,9.1cm"},
    {3015, 0, "C4 - 229 x 324 mm,22.9cm,32.4cm"},
    {3016, 0, "C5 - 162 x 229 mm,16.2cm,22.9cm"},
    {3017, 0, "C6 - 114 x 162 mm,11.4cm,16.2cm"},
    {3018, 0, "C7 - 81 x 114 mm,8.1cm,11.4cm"},
    {3019, 0, "Passport Photo- 125 x 90 mm, 12.5cm,9.0cm"},
    {3020, 0, "Passport - 125 x 180 mm, 12.5cm,18.0cm"},
    {3021, 0, "Double Letter - 11 x 17 in,11in,17in"},
    {3022, 0, "Executive - 7.25 x 10.5 in,7.25in,10.5in"},
    {3023, 0, "Legal - 8.5 x 14 in,8.5in, 14in"},
    {3024, 0, "Letter - 8.5 x 11 in,8.5in, 11in"},
    {3025, 0, "Statement - 5.5 x 8.5 in,5.5in,8.5in"},
    {13200, 0, nullptr},
    {13150, 0, nullptr},
    {1001, 1, nullptr},
    {1004, 9, nullptr},
    {1002, 1, nullptr},
    {1003, 1, nullptr},
    {1008, 0, nullptr},
    {1007, 200, nullptr},
    {1000, 1, nullptr},
    {5004, 200, nullptr},
    {5002, 1200, nullptr},
    {5001, 100, nullptr},
    {5003, 100, nullptr},
    {5000, 1, nullptr},
    {8004, 200, nullptr},
    {8002, 1200, nullptr},
    {8001, 100, nullptr},
    {8003, 100, nullptr},
    {8000, 2, nullptr},
    {12060, 1, nullptr},
    {4005, 1, nullptr},
    {4001, 150, nullptr},
    {4003, 115, nullptr},
    {4000, 256, nullptr},
    {4002, 128, nullptr},
    {3303, 0, nullptr},
    {1205, 128, nullptr},
    {1201, 1, nullptr},
    {1204, 65, nullptr},
    {1202, 1, nullptr},
    {1203, 1, nullptr},
    {1206, 1, nullptr},
    {1208, 0, nullptr},
    {1207, 200, nullptr},
    {1200, 1, nullptr},
    {7004, 200, nullptr},
    {7002, 1200, nullptr},
    {7001, 100, nullptr},
    {7003, 100, nullptr},
    {7000, 1, nullptr},
    {10004, 200, nullptr},
    {10002, 1200, nullptr},
    {10001, 100, nullptr},
    {10003, 100, nullptr},
    {10000, 2, nullptr},
    {4101, 0, nullptr},
    {4100, 100, nullptr},
    {12000, 36, nullptr},
    {12004, 25000, nullptr},
    {12003, 2000, nullptr},
    {12002, 0, "100000001111111111111111111100000000"},
    {12001, 0, "060202025D0000305641524E552020207534323030205363616E6E657220202030313030"},
    {11101, 500, nullptr},
    {11104, 10, nullptr},
    {11103, 30, nullptr},
    {11102, 1, nullptr},
    {3301, 1, nullptr},
    {1105, 128, nullptr},
    {1101, 1, nullptr},
    {1104, 65, nullptr},
    {1102, 1, nullptr},
    {1103, 1, nullptr},
    {1108, 0, nullptr},
    {1107, 200, nullptr},
    {1100, 1, nullptr},
    {6004, 200, nullptr},
    {6002, 1200, nullptr},
    {6001, 100, nullptr},
    {6003, 100, nullptr},
    {6000, 1, nullptr},
    {9004, 200, nullptr},
    {9002, 1200, nullptr},
    {9001, 100, nullptr},
    {9003, 100, nullptr},
    {9000, 2, nullptr},
    {14010, 1, nullptr},
    {13100, 0, nullptr},
    {13500, 0, nullptr},
    {14000, 0, nullptr},
    {14001, 0, "Halvex"},
    {12050, 1, nullptr},
    {3106, 0, "360"},
    {3107, 0, nullptr},
    {3102, 0, "12"},
    {3103, 0, nullptr},
    {3104, 0, "1"},
    {3105, 0, nullptr},
    {3100, 0, "1"},
    {3101, 0, nullptr},
    {3300, 1, nullptr},
    {3302, 0, nullptr},
    {3000, 0, "Letter - 8.5 x 11 in,8.5in, 11in"},
    {13300, 0, nullptr},
    {11100, 16061, nullptr},
    {15000, 0, "0"},
    {13002, 0, nullptr},
    {13000, 1, nullptr},
    {13001, 0, nullptr},
    {11001, 2048, nullptr},
    {11000, 5, nullptr},
    {3203, 1, nullptr},
    {3200, 1, nullptr},
    {3202, 1, nullptr},
    {3201, 1, nullptr},
    {999, 65535, nullptr},
};

// Turns the section's entries into the pairs that callers read: the section pair at index 0, entry
// i at index i + 1, and the end pair last. The first entry, 1050 with "None", becomes the text
// pair at index 1, and the second, 10010 with 200, the number pair at index 2.
SDKPropertyPairC* BuildTable() {
  // The count is taken from the array, so a new entry needs no other change. The two extra pairs
  // are the section's opening and the end; no free pair is written, and the table has no room to
  // grow.
  constexpr size_t count = sizeof kSection150 / sizeof kSection150[0];
  // Static storage keeps the table valid after the return. It is not const: a caller that writes
  // through the pointer changes the table for the whole process.
  static SDKPropertyPairC table[count + 2];
  table[0] = {SDK_PROP_SECTION, 150};
  for (size_t i = 0; i < count; ++i) {
    const EntryC& e = kSection150[i];
    // The text pointer decides the kind, not the number: 3106 has number 0 and the text "360" and
    // becomes a text pair, while 13200 has number 0 and no text and becomes the number 0.
    if (e.text)
      table[i + 1] = {SDKTextProperty(e.id), reinterpret_cast<intptr_t>(e.text)};
    else
      table[i + 1] = {e.id, static_cast<intptr_t>(e.number)};
  }
  // Index count + 1 is the last element. A reader that walks the table relies on this pair to
  // stop, so it must stay behind every entry.
  table[count + 1] = {SDK_PROP_END, 0};
  return table;
}

}  // namespace

// Hands every caller the same table, which belongs to the driver and must not be freed.
SDKPropertyPairC* DrvcoreSettingsTable() {
  // A static local is initialised once, even when several threads call at the same time, so
  // BuildTable runs on the first call only. Running it again would write the defaults over any
  // value changed since.
  static SDKPropertyPairC* table = BuildTable();
  return table;
}
