/*
 * Unit tests for the COM runtime calls, the task allocator, BSTR strings and VARIANT conversion.
 * COM state belongs to a thread, so tests that depend on the initialisation count run on a fresh
 * std::thread, while the others pair CoInitialize with CoUninitialize on the test thread. Thing
 * and ThingFactory provide a class of known behaviour, and Thing::alive, shared by the tests,
 * shows whether every reference was given back. The conversion tests turn a VARIANT into a short
 * string so that one comparison covers both type and value.
 */
#include <cstring>
#include <thread>

#include "support.h"

using namespace msxmltest;

namespace {

// Registered only inside RegisteredClassesAreCreatedUntilRevoked, so creating it elsewhere must
// answer REGDB_E_CLASSNOTREG.
const CLSID kTestClass = {0x1A2B3C4D, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};

// A plain counted object and a factory that makes it.
class Thing final : public IUnknown {
 public:
  // Tests compare this with absolute values, so a Thing leaked by one test would also upset the
  // counts in another.
  static int alive;
  Thing() { ++alive; }
  ~Thing() { --alive; }
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown) {
      AddRef();
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // The new count is copied to a local because refs is gone once the object deletes itself. A
  // Thing on the stack must therefore never be released down to zero.
  ULONG Release() override {
    ULONG n = --refs;
    if (n == 0) delete this;
    return n;
  }
  // Starts at one: whoever creates the object owns the first reference.
  ULONG refs = 1;
};
int Thing::alive = 0;

// Lives on the stack of the test that registers it, so its counting methods return a constant and
// nothing deletes it. The registration has to be revoked before the factory goes out of scope.
class ThingFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** out) override {
    // The new object starts at one reference, a successful QueryInterface makes it two, and
    // Release leaves the caller's one. For an unsupported interface the same Release drops the
    // count to zero and deletes the object, so the failure path does not leak.
    Thing* t = new Thing;
    HRESULT hr = t->QueryInterface(riid, out);
    t->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace

// The outer thread guarantees a count of zero at the start, whatever the test thread has already
// done.
TEST(Com, FirstInitialiseAnswersOkLaterOnesFalseUntilBalanced) {
  std::thread([] {
    EXPECT_EQ(win32::comInitCount(), 0u);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // S_FALSE still counts as an initialisation and needs its own CoUninitialize.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    // A different threading model is refused and not counted, which is why the count below is 2
    // and not 3.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(win32::comInitCount(), 2u);
    // Another thread starts from scratch.
    std::thread([] {
      EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
      CoUninitialize();
    }).join();
    CoUninitialize();
    CoUninitialize();
    CoUninitialize();  // one too many does no harm
    EXPECT_EQ(win32::comInitCount(), 0u);
    // S_OK rather than S_FALSE shows that the surplus call left the count at zero instead of
    // wrapping it round.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
  }).join();
}

TEST(Com, CreationNeedsComOnTheThread) {
  msxml::registerClasses();
  std::thread([] {
    // A non-null start value, so the null check after the failed call proves that the output was
    // overwritten.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IID_ISAXXMLReader, &p),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IID_ISAXXMLReader, &p), S_OK);
    ASSERT_NE(p, nullptr);
    static_cast<ISAXXMLReader*>(p)->Release();
    CoUninitialize();
    EXPECT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IID_ISAXXMLReader, &p),
              CO_E_NOTINITIALIZED);
  }).join();
}

TEST(Com, CreationErrors) {
  msxml::registerClasses();
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  // Serves only as a non-null outer object for the aggregation case.
  Thing outer;
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IID_ISAXXMLReader, nullptr), E_POINTER);
  EXPECT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, &outer, CLSCTX_ALL, IID_ISAXXMLReader, &p),
            CLASS_E_NOAGGREGATION);
  // The class exists but does not offer this interface, which is a different answer from an
  // unknown class.
  EXPECT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IID_IMXWriter, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  // The reader is an in-process server only.
  EXPECT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_LOCAL_SERVER, IID_ISAXXMLReader, &p),
            REGDB_E_CLASSNOTREG);
  CoUninitialize();
}

TEST(Com, RegisteredClassesAreCreatedUntilRevoked) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  ThingFactory factory;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kTestClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  IUnknown* thing = nullptr;
  ASSERT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&thing)), S_OK);
  // Exactly one object exists and the caller holds its only reference, so the single Release below
  // brings the count to zero.
  EXPECT_EQ(Thing::alive, 1);
  EXPECT_EQ(OleRun(thing), S_OK);
  EXPECT_EQ(OleRun(nullptr), E_INVALIDARG);
  thing->Release();
  EXPECT_EQ(Thing::alive, 0);
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  // A cookie is good for one revocation; the second use finds no registration.
  EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&thing)),
            REGDB_E_CLASSNOTREG);
  CoUninitialize();
}

TEST(Com, TestSwitchMakesCreationFail) {
  msxml::registerClasses();
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  void* p = nullptr;
  // With a class given, only that class fails: the SAXAttributes60 creation below still succeeds.
  win32::comFailCreation(REGDB_E_CLASSNOTREG, &CLSID_DOMDocument30);
  EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument30, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(CLSID_SAXAttributes60, nullptr, CLSCTX_ALL, IID_IMXAttributes, &p), S_OK);
  static_cast<IUnknown*>(p)->Release();
  // Without a class the failure also reaches SAXAttributes60, which the previous setting let
  // through.
  win32::comFailCreation(E_OUTOFMEMORY);
  EXPECT_EQ(CoCreateInstance(CLSID_SAXAttributes60, nullptr, CLSCTX_ALL, IID_IMXAttributes, &p), E_OUTOFMEMORY);
  // Before the failed call p still held the address of the object released above, so null here
  // means the call cleared it.
  EXPECT_EQ(p, nullptr);
  // The setting stays in force across calls, so S_OK is needed to switch it off again before the
  // test ends.
  win32::comFailCreation(S_OK);
  EXPECT_EQ(CoCreateInstance(CLSID_SAXAttributes60, nullptr, CLSCTX_ALL, IID_IMXAttributes, &p), S_OK);
  static_cast<IUnknown*>(p)->Release();
  CoUninitialize();
}

TEST(Com, GuidsAreRandomVersionFour) {
  GUID a, b;
  ASSERT_EQ(CoCreateGuid(&a), S_OK);
  ASSERT_EQ(CoCreateGuid(&b), S_OK);
  EXPECT_FALSE(a == b);
  for (const GUID& g : {a, b}) {
    // The top four bits of Data3 carry the GUID version, 4 for random ones.
    EXPECT_EQ(g.Data3 >> 12, 4);
    // The top two bits must be binary 10, so the byte lies between 0x80 and 0xBF; 0xA7 & 0xC0, for
    // example, gives 0x80.
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
  }
  EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
  EXPECT_TRUE(IsEqualGUID(IID_IUnknown, IID_IUnknown));
  EXPECT_FALSE(IsEqualGUID(IID_IUnknown, IID_IDispatch));
}

TEST(Com, TaskMemory) {
  auto* p = static_cast<char*>(CoTaskMemAlloc(8));
  ASSERT_NE(p, nullptr);
  // Seven letters and the terminator fill the eight bytes exactly.
  std::memcpy(p, "abcdefg", 8);
  // The block may move, so the old pointer is replaced; the contents must come along.
  p = static_cast<char*>(CoTaskMemRealloc(p, 64));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "abcdefg");
  CoTaskMemFree(p);
  CoTaskMemFree(nullptr);
}

TEST(Bstr, KeepsLengthAndEmbeddedZeros) {
  const char16_t text[] = u"ab\0cd";
  // The explicit length carries the copy past the zero in the middle; five units of two bytes give
  // the byte length of 10.
  BSTR b = SysAllocStringLen(text, 5);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 5u);
  EXPECT_EQ(SysStringByteLen(b), 10u);
  EXPECT_EQ(b[2], u'\0');
  EXPECT_EQ(b[4], u'd');
  EXPECT_EQ(b[5], u'\0');  // terminated after the length
  SysFreeString(b);

  BSTR c = SysAllocString(u"h\u00e9llo");
  // Without a length the text is measured up to its terminator, and the accented letter is one
  // UTF-16 unit.
  EXPECT_EQ(SysStringLen(c), 5u);
  EXPECT_EQ(std::u16string(c), u"h\u00e9llo");
  SysFreeString(c);
  BSTR blank = SysAllocStringLen(nullptr, 3);  // room for three units, zeroed
  EXPECT_EQ(SysStringLen(blank), 3u);
  EXPECT_EQ(blank[0], u'\0');
  SysFreeString(blank);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

namespace {

VARIANT fromI4(LONG v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}

VARIANT fromBool(bool b) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, so a C++ bool cannot simply be assigned; describe reports other
  // values as "bad".
  x.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  return x;
}

// Joins type and value, so -42 as VT_I4 becomes "i4:-42" and a right value of the wrong type still
// fails the comparison. Types not listed show only their number.
std::string describe(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY: return "empty";
    case VT_I4: return "i4:" + std::to_string(v.lVal);
    case VT_UI4: return "ui4:" + std::to_string(v.ulVal);
    case VT_I2: return "i2:" + std::to_string(v.iVal);
    case VT_UI1: return "ui1:" + std::to_string(v.bVal);
    case VT_BOOL: return std::string("bool:") + (v.boolVal == VARIANT_TRUE ? "true" : v.boolVal == VARIANT_FALSE ? "false" : "bad");
    case VT_BSTR: return "bstr:" + u8(v.bstrVal);
    case VT_R8: return "r8:" + std::to_string(v.dblVal);
    default: return "vt" + std::to_string(v.vt);
  }
}

}  // namespace

TEST(Variant, ChangeType) {
  // One conversion: out is compared only when hr is a success. Range limits decide the overflow
  // rows: 300 exceeds the 255 of VT_UI1, and -1 has no unsigned form. A zeroed VARIANT is VT_EMPTY
  // and converts to an empty string or 0.
  struct Case {
    VARIANT in;
    USHORT flags;
    VARTYPE to;
    HRESULT hr;
    std::string out;
  } cases[] = {
      {fromI4(-42), 0, VT_BSTR, S_OK, "bstr:-42"},
      {fromI4(300), 0, VT_UI1, DISP_E_OVERFLOW, ""},
      {fromI4(-1), 0, VT_UI4, DISP_E_OVERFLOW, ""},
      {fromI4(7), 0, VT_BOOL, S_OK, "bool:true"},
      {fromI4(0), 0, VT_BOOL, S_OK, "bool:false"},
      {fromBool(true), 0, VT_BSTR, S_OK, "bstr:-1"},
      {fromBool(true), VARIANT_ALPHABOOL, VT_BSTR, S_OK, "bstr:True"},
      {fromBool(false), VARIANT_ALPHABOOL, VT_BSTR, S_OK, "bstr:False"},
      {fromBool(true), 0, VT_I4, S_OK, "i4:-1"},
      {textVariant(" 123 "), 0, VT_I4, S_OK, "i4:123"},
      {textVariant("2.5"), 0, VT_I4, S_OK, "i4:2"},  // halves go to the even neighbour
      {textVariant("3.5"), 0, VT_I4, S_OK, "i4:4"},
      {textVariant("-70000"), 0, VT_I2, DISP_E_OVERFLOW, ""},
      {textVariant("4294967295"), 0, VT_UI4, S_OK, "ui4:4294967295"},
      {textVariant("12abc"), 0, VT_I4, DISP_E_TYPEMISMATCH, ""},
      {textVariant(""), 0, VT_I4, DISP_E_TYPEMISMATCH, ""},
      {textVariant("TRUE"), 0, VT_BOOL, S_OK, "bool:true"},
      {textVariant("false"), 0, VT_BOOL, S_OK, "bool:false"},
      {textVariant("0"), 0, VT_BOOL, S_OK, "bool:false"},
      {textVariant("maybe"), 0, VT_BOOL, DISP_E_TYPEMISMATCH, ""},
      {textVariant("x"), 0, VT_BSTR, S_OK, "bstr:x"},
      {VARIANT{}, 0, VT_BSTR, S_OK, "bstr:"},
      {VARIANT{}, 0, VT_I4, S_OK, "i4:0"},
  };
  // Taken by non-const reference because each input is cleared at the end of its round, which
  // frees the strings held by the table.
  for (auto& c : cases) {
    VARIANT out;
    VariantInit(&out);
    std::string before = describe(c.in);
    HRESULT hr = VariantChangeType(&out, &c.in, c.flags, c.to);
    EXPECT_EQ(hr, c.hr) << before << " to " << c.to;
    if (SUCCEEDED(hr)) EXPECT_EQ(describe(out), c.out) << before;
    else EXPECT_EQ(out.vt, VT_EMPTY) << before;
    VariantClear(&out);
    VariantClear(&c.in);
  }
}

TEST(Variant, ChangeInPlaceAndClearReleases) {
  VARIANT v = textVariant("17");
  // Source and destination are the same variant, so the string must be read before the number
  // replaces it.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(describe(v), "i4:17");

  Thing* t = new Thing;
  VARIANT u;
  VariantInit(&u);
  u.vt = VT_UNKNOWN;
  // The variant takes over the reference from new without AddRef, so the count is still 1 until
  // VariantCopy raises it to 2.
  u.punkVal = t;
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &u), S_OK);
  EXPECT_EQ(t->refs, 2u);
  VARIANT text;
  VariantInit(&text);
  EXPECT_EQ(VariantChangeType(&text, &u, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
  VariantClear(&copy);
  EXPECT_EQ(t->refs, 1u);
  // This drops the last reference and deletes the object, so from here on only the static counter
  // may be read, not t.
  VariantClear(&u);
  EXPECT_EQ(u.vt, VT_EMPTY);
  EXPECT_EQ(Thing::alive, 0);
}
