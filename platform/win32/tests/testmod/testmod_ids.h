// Ids shared by the test module's source, its resource script and the tests.
#pragma once

#define IDS_TESTMOD_FIRST 100
#define IDS_TESTMOD_GREETING 101
#define IDS_TESTMOD_UNICODE 102
#define IDS_TESTMOD_LAST_IN_BLOCK 111
#define IDS_TESTMOD_NEXT_BLOCK 112
#define IDS_TESTMOD_GERMAN_ONLY 200
#define IDR_TESTMOD_DATA 300
