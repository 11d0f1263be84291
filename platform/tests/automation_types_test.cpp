/*
 * Checks the automation value types through their public functions: GUID text, BSTR strings,
 * VARIANT conversion and SAFEARRAY storage. Each test stands alone and works from literal values
 * to exact results or error codes. Much of it is about ownership: which call hands out a copy, who
 * frees it, and whether objects held in nested containers are released. For that last question a
 * small class counts its living instances, and the count must be back at 0 once the containers are
 * gone.
 */
#include <gtest/gtest.h>

#include "platform/oleauto.h"

using namespace platform;

namespace {

TEST(Guid, BracedTextRoundTrips) {
    constexpr CLSID server{0xAA452D8A, 0xD754, 0x4114, {0x92, 0xBA, 0x32, 0x02, 0x09, 0x8C, 0xFA, 0xD7}};
    EXPECT_EQ(guidToString(server), "{AA452D8A-D754-4114-92BA-3202098CFAD7}");
    GUID back{};
    ASSERT_TRUE(guidFromString("{aa452d8a-d754-4114-92ba-3202098cfad7}", back));
    EXPECT_EQ(back, server);
    ASSERT_TRUE(guidFromString("AA452D8A-D754-4114-92BA-3202098CFAD7", back));
    EXPECT_EQ(back, server);
    // In turn: no text, a missing closing brace, a Z among the hex digits, and a hyphen moved to
    // the end so that the length of 36 is still right.
    for (const char* bad : {"", "{AA452D8A-D754-4114-92BA-3202098CFAD7", "{AA452D8A-D754-4114-92BA-3202098CFAZ7}",
                            "AA452D8AD754-4114-92BA-3202098CFAD7-"})
        EXPECT_FALSE(guidFromString(bad, back)) << bad;

    // 32 digits, 4 hyphens and 2 braces make 38 characters, and the terminator makes 39. The
    // returned count includes it, and a buffer of 38 is refused with 0.
    OLECHAR text[39];
    EXPECT_EQ(StringFromGUID2(server, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{AA452D8A-D754-4114-92BA-3202098CFAD7}");
    EXPECT_EQ(StringFromGUID2(server, text, 38), 0);
    CLSID parsed{};
    EXPECT_EQ(CLSIDFromString(text, &parsed), S_OK);
    EXPECT_EQ(parsed, server);
}

TEST(Bstr, NullIsTheEmptyText) {
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    // The length is stored and not searched for, so the inner null counts: 3 characters, 6 bytes,
    // and a further terminator at index 3.
    BSTR withNul = SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(SysStringLen(withNul), 3u);
    EXPECT_EQ(SysStringByteLen(withNul), 6u);
    EXPECT_EQ(withNul[3], u'\0');
    SysFreeString(withNul);
    SysFreeString(nullptr);

    Bstr empty;
    EXPECT_EQ(empty.wide(), u"");
    Bstr text("Grüße");
    // Counts UTF-16 units and not UTF-8 bytes: the two letters outside ASCII take two bytes each
    // in UTF-8 but one unit here.
    EXPECT_EQ(text.length(), 5u);
    EXPECT_EQ(text.utf8(), "Grüße");
    Bstr copy = text;
    // A copy has a buffer of its own, so both objects can free theirs.
    EXPECT_NE(copy.get(), text.get());
    EXPECT_EQ(copy.wide(), text.wide());
}

TEST(Variant, ConvertsTextsIntegersAndBooleans) {
    struct Case {
        Variant from;
        VARTYPE to;
        HRESULT result;
        std::u16string text;  // the converted value as text
    };
    // Blanks around a number are accepted, and 99999999999 is a number but above 2147483647, so it
    // overflows instead of mismatching. Any non-zero integer is True, and an empty variant becomes
    // 0 or the empty text.
    const Case cases[] = {
        {Variant(42), VT_BSTR, S_OK, u"42"},
        {Variant(u" -7 "), VT_I4, S_OK, u"-7"},
        {Variant(u"seven"), VT_I4, DISP_E_TYPEMISMATCH, u""},
        {Variant(u"99999999999"), VT_I4, DISP_E_OVERFLOW, u""},
        {Variant(true), VT_BSTR, S_OK, u"True"},
        {Variant(u"False"), VT_BOOL, S_OK, u"False"},
        {Variant(3), VT_BOOL, S_OK, u"True"},
        {Variant(), VT_I4, S_OK, u"0"},
        {Variant(), VT_BSTR, S_OK, u""},
    };
    for (const auto& c : cases) {
        Variant out;
        EXPECT_EQ(VariantChangeType(&out, &c.from, 0, c.to), c.result) << static_cast<int>(c.to);
        if (c.result == S_OK) {
            EXPECT_EQ(out.vt, c.to);
            EXPECT_EQ(out.toText(), c.text);
        }
    }
    // A reference is followed.
    LONG target = 5;
    VARIANT ref;
    VariantInit(&ref);
    // The variant only points at target and owns nothing, so it needs no clearing.
    ref.vt = VT_I4 | VT_BYREF;
    ref.plVal = &target;
    Variant out;
    EXPECT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
    EXPECT_EQ(out.toText(), u"5");
}

// Counts its references, to see that arrays and variants release objects.
class Counted final : public ComObject<IDispatch> {
public:
    // Counts living objects, not references: it falls back to 0 only when the last reference to
    // each has been released.
    static inline int alive = 0;
    Counted() { ++alive; }
    ~Counted() override { --alive; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};

TEST(SafeArray, VectorsOfTextsIntegersVariantsAndObjects) {
    SAFEARRAY* ids = SafeArrayCreateVector(VT_I4, 0, 3);
    ASSERT_NE(ids, nullptr);
    for (LONG i = 0; i < 3; ++i) {
        LONG value = 10 * i;
        ASSERT_EQ(SafeArrayPutElement(ids, &i, &value), S_OK);
    }
    // The vector holds 0, 10 and 20 at the indexes 0 to 2, so 3 is the first index out of range.
    LONG index = 3, value = 0, bound = 0;
    EXPECT_EQ(SafeArrayPutElement(ids, &index, &value), DISP_E_BADINDEX);
    index = 2;
    EXPECT_EQ(SafeArrayGetElement(ids, &index, &value), S_OK);
    EXPECT_EQ(value, 20);
    EXPECT_EQ(SafeArrayGetUBound(ids, 1, &bound), S_OK);
    EXPECT_EQ(bound, 2);
    // Dimensions are numbered from 1, and a vector has just that one.
    EXPECT_EQ(SafeArrayGetLBound(ids, 2, &bound), DISP_E_BADINDEX);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(ids, &data), S_OK);
    EXPECT_EQ(static_cast<LONG*>(data)[1], 10);
    // Access locks the array, so destroying it is refused and leaves it usable; after the unlock
    // the same call succeeds.
    EXPECT_EQ(SafeArrayDestroy(ids), DISP_E_ARRAYISLOCKED);
    SafeArrayUnaccessData(ids);
    EXPECT_EQ(SafeArrayDestroy(ids), S_OK);

    // Each pair is a count and a lower bound: columns run from 0 to 1 and rows from 1 to 3, so the
    // cell {1, 3} is the last corner.
    SAFEARRAYBOUND bounds[] = {{2, 0}, {3, 1}};  // (column, row) as a table of texts
    SAFEARRAY* table = SafeArrayCreate(VT_BSTR, 2, bounds);
    ASSERT_NE(table, nullptr);
    LONG cell[] = {1, 3};
    Bstr friendly(u"Friendly");
    // A text is passed as the BSTR itself, while the integers above were passed by address.
    ASSERT_EQ(SafeArrayPutElement(table, cell, friendly.get()), S_OK);
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(table, &copy), S_OK);
    // Destroyed before the copy is read, so the text found below must be the copy's own.
    SafeArrayDestroy(table);
    BSTR back = nullptr;
    ASSERT_EQ(SafeArrayGetElement(copy, cell, &back), S_OK);
    // The text read out belongs to the caller; adopt takes it over and frees it.
    EXPECT_EQ(Bstr::adopt(back).wide(), u"Friendly");
    LONG emptyCell[] = {0, 1};
    ASSERT_EQ(SafeArrayGetElement(copy, emptyCell, &back), S_OK);
    EXPECT_EQ(SysStringLen(back), 0u);
    SysFreeString(back);
    SafeArrayDestroy(copy);

    {
        auto object = makeObject<Counted>();
        SAFEARRAY* objects = SafeArrayCreateVector(VT_VARIANT, 0, 2);
        Variant holder(static_cast<IDispatch*>(object.get()));
        LONG i = 1;
        ASSERT_EQ(SafeArrayPutElement(objects, &i, &holder), S_OK);
        Variant wrapped;
        // From here wrapped owns the array and releases it at the end of the block, so there is no
        // call to destroy it.
        wrapped.vt = VT_ARRAY | VT_VARIANT;
        wrapped.parray = objects;
        Variant second = wrapped;  // a deep copy
        EXPECT_NE(second.parray, objects);
    }
    // Reaching 0 requires both arrays to have released their element, as each holds a reference to
    // the same object.
    EXPECT_EQ(Counted::alive, 0);
}

}  // namespace
