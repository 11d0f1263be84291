// Automation: BSTR texts, VARIANT, SAFEARRAY, IDispatch with calls by name,
// and the per-thread error information.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com.h"

// --- BSTR --------------------------------------------------------------------
// UTF-16 text with its length in front; a null BSTR is the empty text.

using BSTR = OLECHAR*;

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);  // null text: length zeros
BOOL SysReAllocString(BSTR* target, const OLECHAR* text);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

// --- VARIANT and SAFEARRAY ---------------------------------------------------

using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_INT = 22,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct IDispatch;
struct SAFEARRAY;
struct VARIANT;

struct VARIANT {
    VARTYPE vt = VT_EMPTY;
    WORD wReserved1 = 0, wReserved2 = 0, wReserved3 = 0;
    union {
        std::int64_t llVal = 0;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        int intVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        VARIANT_BOOL* pboolVal;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        void* byref;
    };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;

#define V_VT(v) ((v)->vt)
#define V_I4(v) ((v)->lVal)
#define V_BOOL(v) ((v)->boolVal)
#define V_BSTR(v) ((v)->bstrVal)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_DISPATCH(v) ((v)->pdispVal)
#define V_ARRAY(v) ((v)->parray)

void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* target, const VARIANT* source);
// Converts between texts, integers, booleans and object pointers; a
// reference is followed first.
HRESULT VariantChangeType(VARIANT* target, const VARIANT* source, USHORT flags, VARTYPE type);

struct SAFEARRAYBOUND {
    ULONG cElements = 0;
    LONG lLbound = 0;
};

// Dimensions and indexes are given left to right; the leftmost index runs
// fastest through the data.
struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};

SAFEARRAY* SafeArrayCreate(VARTYPE type, UINT dims, const SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lowerBound, ULONG elements);
HRESULT SafeArrayDestroy(SAFEARRAY* array);
HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** target);
UINT SafeArrayGetDim(SAFEARRAY* array);
UINT SafeArrayGetElemsize(SAFEARRAY* array);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* type);
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);  // dim from 1
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
// Elements are copied in and out (texts, variants and references deeply).
HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indexes, void* element);
HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indexes, const void* element);
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
HRESULT SafeArrayLock(SAFEARRAY* array);
HRESULT SafeArrayUnlock(SAFEARRAY* array);

// --- IDispatch -----------------------------------------------------------------

using DISPID = LONG;
using LCID = DWORD;
struct ITypeInfo;

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x800;

struct DISPPARAMS {
    VARIANTARG* rgvarg = nullptr;  // in reverse order: the last argument first
    DISPID* rgdispidNamedArgs = nullptr;
    UINT cArgs = 0;
    UINT cNamedArgs = 0;
};

struct EXCEPINFO {
    WORD wCode = 0;
    WORD wReserved = 0;
    BSTR bstrSource = nullptr;
    BSTR bstrDescription = nullptr;
    BSTR bstrHelpFile = nullptr;
    DWORD dwHelpContext = 0;
    void* pvReserved = nullptr;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*) = nullptr;
    SCODE scode = 0;
};

struct IDispatch : IUnknown {
    static constexpr IID iid{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    using base_interface = IUnknown;
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT* argumentError) = 0;

protected:
    ~IDispatch() = default;
};
inline constexpr IID IID_IDispatch = IDispatch::iid;

// --- error information ---------------------------------------------------------

struct IErrorInfo : IUnknown {
    static constexpr IID iid{0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
    using base_interface = IUnknown;
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;

protected:
    ~IErrorInfo() = default;
};

struct ICreateErrorInfo : IUnknown {
    static constexpr IID iid{0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
    using base_interface = IUnknown;
    virtual HRESULT SetGUID(REFGUID guid) = 0;
    virtual HRESULT SetSource(LPOLESTR source) = 0;
    virtual HRESULT SetDescription(LPOLESTR description) = 0;
    virtual HRESULT SetHelpFile(LPOLESTR helpFile) = 0;
    virtual HRESULT SetHelpContext(DWORD helpContext) = 0;

protected:
    ~ICreateErrorInfo() = default;
};

struct ISupportErrorInfo : IUnknown {
    static constexpr IID iid{0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
    using base_interface = IUnknown;
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};

HRESULT CreateErrorInfo(ICreateErrorInfo** info);
// The calling thread's current error; GetErrorInfo hands it over and clears
// it (S_FALSE and null when there is none).
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);

namespace platform {

// --- owning wrappers -----------------------------------------------------------

class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::u16string_view text);
    explicit Bstr(std::string_view utf8);
    explicit Bstr(const char* utf8) : Bstr(std::string_view(utf8)) {}
    static Bstr adopt(BSTR text);
    Bstr(const Bstr& other);
    Bstr(Bstr&& other) noexcept;
    Bstr& operator=(Bstr other) noexcept;
    ~Bstr();

    BSTR get() const { return text_; }
    BSTR detach();
    BSTR* put();  // for out parameters; frees the current text first
    UINT length() const { return SysStringLen(text_); }
    std::u16string wide() const;
    std::string utf8() const;

private:
    BSTR text_ = nullptr;
};

class Variant : public VARIANT {
public:
    Variant() = default;
    Variant(LONG value);
    Variant(bool value);
    Variant(std::u16string_view text);
    Variant(const char16_t* text) : Variant(std::u16string_view(text ? text : u"")) {}
    Variant(const char* utf8);
    Variant(IDispatch* object);  // takes a new reference
    Variant(const VARIANT& other);
    Variant(const Variant& other) : Variant(static_cast<const VARIANT&>(other)) {}
    Variant& operator=(const Variant& other);
    ~Variant();
    void clear() { VariantClear(this); }
    // Converted copies; the fallback when the value does not convert.
    LONG toLong(LONG fallback = 0) const;
    std::u16string toText() const;
};

// --- calls by name -------------------------------------------------------------

// Calls a member by name (case-insensitive); arguments in their natural
// order. A member the object does not have answers DISP_E_MEMBERNOTFOUND.
HRESULT invokeByName(IDispatch* object, std::u16string_view name, WORD flags, const std::vector<Variant>& arguments,
                     VARIANT* result = nullptr, EXCEPINFO* exception = nullptr);
HRESULT invokeByName(IDispatch* object, std::string_view name, WORD flags, const std::vector<Variant>& arguments,
                     VARIANT* result = nullptr, EXCEPINFO* exception = nullptr);
// Calls a member by its DISPID; arguments in their natural order.
HRESULT invokeById(IDispatch* object, DISPID member, WORD flags, const std::vector<Variant>& arguments,
                   VARIANT* result = nullptr);

// The members an object offers for late binding, for its IDispatch: names
// are matched without regard to case; an unknown DISPID answers
// DISP_E_MEMBERNOTFOUND. Handlers get the arguments in their natural order.
// An exception a handler throws never leaves invoke: the converter, called
// inside the catch block, answers it as an error result (by default
// resultOfCurrentException).
class DispatchTable {
public:
    using Handler = std::function<HRESULT(WORD flags, const std::vector<VARIANT*>& arguments, VARIANT* result)>;
    using Converter = std::function<HRESULT()>;
    DispatchTable() = default;
    explicit DispatchTable(Converter convert) : convert_(std::move(convert)) {}
    void add(std::u16string name, DISPID id, Handler handler);
    HRESULT getIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const;
    HRESULT invoke(DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result) const noexcept;

private:
    struct Member {
        std::u16string name;
        DISPID id;
        Handler handler;
    };
    std::vector<Member> members_;
    Converter convert_;
};

// Inside a catch block: the exception being handled as an error result,
// its text the thread's error information (E_OUTOFMEMORY for running out of
// memory, E_FAIL for any other exception, E_UNEXPECTED for what is none).
HRESULT resultOfCurrentException(std::u16string_view source = {}) noexcept;

// Makes the thread's current error from these parts (the usual way a
// method reports a failure) and answers code.
HRESULT reportError(HRESULT code, REFIID interfaceId, std::u16string_view source, std::u16string_view description);

// The description of the thread's current error (taken, as GetErrorInfo
// does); empty when there is none.
std::u16string takeErrorDescription();

}  // namespace platform
