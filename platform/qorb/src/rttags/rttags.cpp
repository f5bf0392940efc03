// The ordinal table of the tag library.
#include "qorb/rttags.h"
#include "win32/module.h"

extern "C" VYX_ORDINAL_TABLE_ATTRIBUTES const VyxOrdinalEntry VyxOrdinalTable[] = {
#define VYXT_OP(ord, name, ret, params, args) {ord, "Vyxt" #name},
#include "qorb/rttags.def"
#undef VYXT_OP
    {0, nullptr}};
