// A module linked against TESTMOD, so that TESTMOD comes into the process as
// its dependency.
#include "win32/types.h"

extern "C" int TestModAdd(int a, int b);

VYX_EXPORT int TestDepAddTwice(int a, int b) { return TestModAdd(TestModAdd(a, b), b); }
