// DirvexLib 1.0: what a client of the address-book server binds to. Its
// interfaces are dual: typed methods for early binding, and IDispatch with
// the DISPIDs below for late binding and for the events.
#pragma once

#include "dirvex/ABTypes.h"
#include "platform/connpt.h"
#include "platform/oleauto.h"

namespace dirvex {

// --- library, classes, interfaces and event interfaces ---------------------

inline constexpr GUID LIBID_DirvexLib{0xB36B1E8A, 0x45F4, 0x4186, {0x8F, 0x36, 0x34, 0xF7, 0x3F, 0x76, 0xC5, 0xC8}};
// A CLSID names a class to create, an IID an interface to ask an object for. Built clients carry
// their own copies of these values, so changing a digit cuts them off even though everything here
// still compiles.
inline constexpr GUID CLSID_ABServer{0xAA452D8A, 0xD754, 0x4114, {0x92, 0xBA, 0x32, 0x02, 0x09, 0x8C, 0xFA, 0xD7}};
inline constexpr GUID CLSID_ABEntry{0x0ECF58F2, 0xFBB0, 0x49D4, {0x88, 0x92, 0xBB, 0x1D, 0x80, 0x75, 0x95, 0x54}};
inline constexpr GUID CLSID_ABProviders{0xE9B1D554, 0xB77E, 0x4BB8, {0xAB, 0xEC, 0xAE, 0x87, 0x87, 0x0E, 0xA1, 0x8B}};
inline constexpr GUID CLSID_ABEntries{0x41B58CB3, 0xB01F, 0x44BB, {0x8A, 0x4E, 0xCD, 0xC6, 0xC8, 0x54, 0x97, 0x26}};
inline constexpr GUID CLSID_ABProvider{0x08D9DC81, 0x8723, 0x4D2A, {0xBD, 0x9E, 0xFD, 0x91, 0x9A, 0x36, 0x25, 0x76}};
inline constexpr GUID CLSID_ABOpen{0x7D769D22, 0x0078, 0x48E9, {0x95, 0x81, 0xAB, 0x1B, 0x5E, 0x2A, 0xBA, 0x68}};
inline constexpr GUID CLSID_ABClose{0x84FE0CA7, 0x45E9, 0x42E7, {0x93, 0x5B, 0x1E, 0x0A, 0x1D, 0xFC, 0xE1, 0x45}};
inline constexpr GUID CLSID_ABLookForProviders{0x2163BC45, 0xB6B7, 0x4A9D, {0x84, 0x62, 0x8E, 0x42, 0x46, 0x88, 0x12, 0x91}};
inline constexpr GUID CLSID_ABDownload{0xFC8D9447, 0x0BA3, 0x492C, {0x9A, 0x7E, 0xDD, 0xC6, 0x0F, 0x3E, 0xB9, 0x19}};
inline constexpr GUID CLSID_ABUpload{0x5DD89F46, 0x7E3E, 0x4EA4, {0x9D, 0x5D, 0xC4, 0xC8, 0xB6, 0x22, 0x42, 0x1F}};
inline constexpr GUID CLSID_ABDistributors{0x34187056, 0x262D, 0x44F2, {0x8B, 0x50, 0x0D, 0x57, 0x60, 0x4B, 0xC5, 0x4F}};
inline constexpr GUID CLSID_ABSchema{0xCAF988F7, 0x3DE3, 0x4395, {0xAD, 0xC6, 0xD7, 0x39, 0x37, 0xB6, 0x1C, 0x1B}};
inline constexpr GUID CLSID_ABPropDef{0x819C61C0, 0x7FCA, 0x498B, {0x9D, 0xF4, 0x16, 0xF1, 0xD5, 0x8F, 0xA5, 0x83}};
// Shares its first three groups with CLSID_ABUpload and differs from IID_IABCommand only in the
// last byte, 0x1C against 0x1D. Compare whole identifiers, never just their beginning.
inline constexpr GUID CLSID_ABCommand{0x5DD89F46, 0x7E3E, 0x4EA4, {0x9D, 0x51, 0xC4, 0xC8, 0xB6, 0x3A, 0x4A, 0x1C}};
inline constexpr GUID IID_IABServer{0x4CFE2408, 0x0146, 0x4F1E, {0x81, 0xFF, 0x89, 0x4B, 0x9C, 0x33, 0xB3, 0xEE}};
inline constexpr GUID IID_IABProviders{0xC0ED93C2, 0x4CB2, 0x4AC9, {0xB9, 0x57, 0x82, 0xA0, 0x7E, 0x75, 0xB3, 0xC1}};
// The DIID identifiers name event interfaces. They have no struct below, because a client's sink
// receives events through IDispatch::Invoke, told apart by the Event_ DISPIDs. Those numbers are
// unique only within one event interface: 1 is DevicesListChanged here but ConnectionError for a
// provider.
inline constexpr GUID DIID__IABProvidersEvents{0x936AFEB9, 0x1EA1, 0x434D, {0x82, 0xDE, 0x3F, 0xAB, 0x72, 0xF4, 0x56, 0x55}};
inline constexpr GUID IID_IABProvider{0xF7CCADDC, 0x7B28, 0x4473, {0x91, 0x98, 0xFE, 0xDC, 0x8B, 0xA3, 0x10, 0x4E}};
inline constexpr GUID DIID__IABProviderEvents{0xA1BFE68F, 0x1AD6, 0x4C9B, {0x9A, 0xD2, 0xC6, 0x89, 0xAD, 0x84, 0x05, 0xE0}};
inline constexpr GUID IID_IABEntries{0x1C1BA955, 0xCE7E, 0x44E1, {0x81, 0x5A, 0x17, 0x98, 0x89, 0xB5, 0x2D, 0x69}};
inline constexpr GUID DIID__IABEntriesEvents{0x17E4A276, 0xAEF1, 0x4C0C, {0xAD, 0x85, 0xE3, 0x43, 0xAB, 0x61, 0x0D, 0xC5}};
inline constexpr GUID IID_IABEntry{0xE4358794, 0xE643, 0x4457, {0xBD, 0x9A, 0xB1, 0xB8, 0x03, 0xA5, 0x1A, 0x84}};
inline constexpr GUID IID_IABSchema{0xF9A34372, 0xB3EA, 0x44F6, {0x9B, 0x8F, 0x0D, 0x93, 0x96, 0x1D, 0x40, 0x04}};
inline constexpr GUID IID_IABPropDef{0xFF21F4F3, 0x7786, 0x4CC3, {0xB0, 0xC0, 0xF9, 0x3D, 0x88, 0x39, 0xA1, 0xB6}};
inline constexpr GUID IID_IABOpen{0x9E86CD8D, 0xA43B, 0x465E, {0x9C, 0x40, 0xD8, 0x5C, 0x8A, 0xC2, 0xC3, 0x9F}};
inline constexpr GUID DIID__IABOpenEvents{0xBD4FBAA3, 0xF66F, 0x498C, {0x8E, 0x5B, 0x73, 0x3C, 0x69, 0x5F, 0x37, 0xBD}};
inline constexpr GUID IID_IABClose{0x1BAF9B7D, 0x3D42, 0x427E, {0xA0, 0x37, 0xFF, 0xB9, 0x2B, 0x42, 0xF6, 0x79}};
inline constexpr GUID DIID__IABCloseEvents{0x753849AF, 0x0B73, 0x464B, {0x9F, 0xB7, 0xF3, 0xDB, 0x69, 0xD7, 0xED, 0x3A}};
inline constexpr GUID IID_IABDownload{0x29E44B46, 0x966A, 0x4C20, {0xAC, 0x9C, 0xBE, 0x56, 0x54, 0xD3, 0x9C, 0x12}};
inline constexpr GUID DIID__IABDownloadEvents{0x056AE24A, 0x629D, 0x4E90, {0xAF, 0x3A, 0x61, 0xEB, 0x20, 0x7D, 0x37, 0x13}};
inline constexpr GUID IID_IABUpload{0xB2609B08, 0xD716, 0x4362, {0x8C, 0x2E, 0x6A, 0x0E, 0x8F, 0x81, 0xDB, 0x9F}};
inline constexpr GUID DIID__IABUploadEvents{0xC5A3B783, 0xAA0C, 0x4AFA, {0xA0, 0xF9, 0x7F, 0xF9, 0x53, 0xC9, 0x1F, 0x82}};
inline constexpr GUID IID_IABLookForProviders{0xFCDF73E7, 0xAEC5, 0x4A98, {0x83, 0xDA, 0x95, 0x9A, 0x7B, 0xA1, 0x0C, 0x44}};
inline constexpr GUID DIID__IABLookForProvidersEvents{0x6C5008BD, 0xC746, 0x4C3E, {0x8B, 0x59, 0x33, 0xEB, 0x74, 0xD3, 0xB8, 0xD2}};
inline constexpr GUID IID_IABCommand{0x5DD89F46, 0x7E3E, 0x4EA4, {0x9D, 0x51, 0xC4, 0xC8, 0xB6, 0x3A, 0x4A, 0x1D}};
// Differs from DIID__IABUploadEvents only in the last byte, 0x83 against 0x82.
inline constexpr GUID DIID__IABCommandEvents{0xC5A3B783, 0xAA0C, 0x4AFA, {0xA0, 0xF9, 0x7F, 0xF9, 0x53, 0xC9, 0x1F, 0x83}};
inline constexpr GUID IID_IABDistributors{0xC3066CC2, 0x8CA6, 0x4338, {0x87, 0x50, 0x56, 0xC2, 0x02, 0x7E, 0x75, 0x2F}};
inline constexpr GUID DIID__IABDistributorsEvents{0x34ADCC4B, 0x5456, 0x44F1, {0x87, 0xEF, 0x2D, 0x7F, 0x9F, 0xA8, 0xA4, 0x62}};

// The failure result of every method; the error information carries the text.
inline constexpr HRESULT AB_E_INTERNAL = hr(0x80040264);

// --- DISPIDs ----------------------------------------------------------------

namespace dispid {
// IABServer
inline constexpr DISPID Server_Providers = 1;
// IABProviders
inline constexpr DISPID Providers_Item = 1, Providers_DeviceType = 2, Providers_getIdents = 3,
                        Providers_LookForProviders = 4;
// IABProvider
inline constexpr DISPID Provider_Entries = 1, Provider_name = 2, Provider_Open = 3, Provider_Close = 4,
                        Provider_Download = 5, Provider_Upload = 6, Provider_Schema = 7, Provider_State = 8,
                        Provider_UID = 9, Provider_DeviceType = 10;
// IABEntries
inline constexpr DISPID Entries_Item = 1, Entries_Create = 2, Entries_getIdents = 3, Entries_Remove = 4,
                        Entries_RemoveAll = 5;
// IABEntry
inline constexpr DISPID Entry_Property = 1, Entry_Add = 2, Entry_Empty = 3, Entry_Match = 4, Entry_Clone = 5;
// IABSchema
inline constexpr DISPID Schema_Count = 1, Schema_Item = 2, Schema_PropDef = 3;
// IABPropDef
inline constexpr DISPID PropDef_name = 1, PropDef_Length = 2, PropDef_Validate = 3;
// Every command interface
inline constexpr DISPID Command_Cancel = 1, Command_Start = 2, Command_Status = 3, Command_LastErrorCode = 4;
// IABDistributors
inline constexpr DISPID Distributors_getAllDistributors = 1, Distributors_isDistributorInEntry = 2,
                        Distributors_addEntryToDistributor = 3, Distributors_removeEntryFromDistributor = 4;

// _IABProvidersEvents
inline constexpr DISPID Event_DevicesListChanged = 1;
// _IABProviderEvents
inline constexpr DISPID Event_ConnectionError = 1, Event_EntriesChanged = 2;
// Every command's events
inline constexpr DISPID Event_Progress = 1, Event_Finished = 2;
}  // namespace dispid

// --- interfaces -------------------------------------------------------------

struct IABProviders;
// Declared ahead because the methods below take pointers to interfaces that are defined later; the
// command interfaces come last, from a macro. IABCommand is not in this list since no method here
// returns it.
struct IABProvider;
struct IABEntries;
struct IABEntry;
struct IABSchema;
struct IABPropDef;
struct IABOpen;
struct IABClose;
struct IABDownload;
struct IABUpload;
struct IABLookForProviders;

// The start of the path a client follows: a device type gives an IABProviders, an id there gives
// an IABProvider, and that leads to its entries, its schema and its commands. As in the other
// interfaces, the order of the virtual methods is the vtable layout that early-bound clients were
// built against, so inserting or moving one breaks them.
struct IABServer : IDispatch {
    static constexpr IID iid = IID_IABServer;
    using base_interface = IDispatch;
    // By the COM rules the input string stays the caller's, while a returned interface pointer
    // carries a reference that the caller must release. The same holds for the other methods that
    // return interfaces.
    virtual HRESULT get_Providers(BSTR deviceType, IABProviders** result) = 0;

protected:
    // Protected, so code that holds an interface pointer cannot delete the object through it; its
    // lifetime goes by AddRef and Release. The other interfaces do the same.
    ~IABServer() = default;
};

struct IABProviders : IDispatch {
    static constexpr IID iid = IID_IABProviders;
    using base_interface = IDispatch;
    // Null (and S_OK) for an id that does not exist.
    virtual HRESULT get_Item(LONG idx, IABProvider** result) = 0;
    // A returned BSTR belongs to the caller, who frees it with SysFreeString.
    virtual HRESULT get_DeviceType(BSTR* result) = 0;
    // A one-dimensional array of LONG (VT_I4), lower bound 0.
    virtual HRESULT getIdents(SAFEARRAY** idents) = 0;
    // Returns a command object, not the outcome of a search. The client runs it through Start and
    // follows it through Status or the command's events.
    virtual HRESULT LookForProviders(IABLookForProviders** result) = 0;

protected:
    ~IABProviders() = default;
};

struct IABProvider : IDispatch {
    static constexpr IID iid = IID_IABProvider;
    using base_interface = IDispatch;
    virtual HRESULT get_Entries(IABEntries** result) = 0;
    virtual HRESULT get_name(BSTR* result) = 0;
    // This and the next three methods each hand out a command of their own type. The HRESULT here
    // speaks only for obtaining the command; how the operation itself ended is told by the
    // command's ABCommandResult.
    virtual HRESULT Open(IABOpen** result) = 0;
    virtual HRESULT Close(IABClose** result) = 0;
    virtual HRESULT Download(IABDownload** result) = 0;
    virtual HRESULT Upload(IABUpload** result) = 0;
    virtual HRESULT get_Schema(IABSchema** result) = 0;
    virtual HRESULT get_State(ABProviderStates* result) = 0;
    virtual HRESULT get_UID(BSTR* result) = 0;
    virtual HRESULT get_DeviceType(BSTR* result) = 0;

protected:
    ~IABProvider() = default;
};

struct IABEntries : IDispatch {
    static constexpr IID iid = IID_IABEntries;
    using base_interface = IDispatch;
    virtual HRESULT get_Item(LONG idx, IABEntry** result) = 0;
    virtual HRESULT Create(IABEntry** result) = 0;
    // The array is the caller's to destroy, with SafeArrayDestroy.
    virtual HRESULT getIdents(SAFEARRAY** idents) = 0;
    virtual HRESULT Remove(LONG idx) = 0;
    virtual HRESULT RemoveAll() = 0;

protected:
    ~IABEntries() = default;
};

struct IABEntry : IDispatch {
    static constexpr IID iid = IID_IABEntry;
    using base_interface = IDispatch;
    // Reading and writing share one DISPID, Entry_Property (1). A late-bound call tells them apart
    // by the Invoke flags, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT, so both accessors must
    // keep the same name argument. get_Empty and put_Empty share Entry_Empty (3) in the same way.
    virtual HRESULT get_Property(BSTR name, BSTR* result) = 0;
    virtual HRESULT put_Property(BSTR name, BSTR value) = 0;
    virtual HRESULT Add(IABEntry** result) = 0;
    virtual HRESULT get_Empty(BSTR name, LONG* result) = 0;
    virtual HRESULT put_Empty(BSTR name, LONG value) = 0;
    virtual HRESULT Match(IABEntry** result) = 0;
    virtual HRESULT Clone(IABEntry** result) = 0;

protected:
    ~IABEntry() = default;
};

// Offers two ways to a property definition: by number through get_Item, with get_Count for the
// total, or by name through get_PropDef.
struct IABSchema : IDispatch {
    static constexpr IID iid = IID_IABSchema;
    using base_interface = IDispatch;
    virtual HRESULT get_Count(LONG* result) = 0;
    virtual HRESULT get_Item(LONG idx, IABPropDef** result) = 0;
    virtual HRESULT get_PropDef(BSTR name, IABPropDef** result) = 0;

protected:
    ~IABSchema() = default;
};

struct IABPropDef : IDispatch {
    static constexpr IID iid = IID_IABPropDef;
    using base_interface = IDispatch;
    virtual HRESULT get_name(BSTR* result) = 0;
    virtual HRESULT get_Length(LONG* result) = 0;
    // The verdict on the text comes back in result, apart from the HRESULT, which reports whether
    // the call itself worked. A client has to look at both.
    virtual HRESULT Validate(BSTR text, ABValidateResult* result) = 0;

protected:
    ~IABPropDef() = default;
};

// The members every command interface has; each command interface adds
// only its own identifier.
struct ABCommandMembers : IDispatch {
    // Has no result parameter, so a successful return does not say how the command ended; that is
    // read from get_Status, where CommandCanceling (3) and CommandCanceled (6) are separate
    // values.
    virtual HRESULT Cancel() = 0;
    // sync 0: returns at once; otherwise when the command has ended.
    virtual HRESULT Start(LONG sync, ABCommandResult* result) = 0;
    virtual HRESULT get_Status(ABCommandResult* result) = 0;
    virtual HRESULT get_LastErrorCode(LONG* result) = 0;

protected:
    ~ABCommandMembers() = default;
};

// Pastes the name into the identifier: IABOpen gets the iid IID_IABOpen. The base is given as
// IDispatch because ABCommandMembers has no identifier of its own and cannot be asked for. The
// closing brace has no semicolon, since each use supplies it.
#define DIRVEX_COMMAND_INTERFACE(Name)              \
    struct Name : ABCommandMembers {                \
        static constexpr IID iid = IID_##Name;      \
        using base_interface = IDispatch;           \
                                                    \
    protected:                                      \
        ~Name() = default;                          \
    }
DIRVEX_COMMAND_INTERFACE(IABOpen);
DIRVEX_COMMAND_INTERFACE(IABClose);
DIRVEX_COMMAND_INTERFACE(IABDownload);
DIRVEX_COMMAND_INTERFACE(IABUpload);
DIRVEX_COMMAND_INTERFACE(IABLookForProviders);
// A sibling of the five above, not their base: an IABOpen pointer does not convert to IABCommand,
// although the methods and their order are the same.
DIRVEX_COMMAND_INTERFACE(IABCommand);
#undef DIRVEX_COMMAND_INTERFACE

// A distributor is addressed by its name, an entry by device type and entry id together.
struct IABDistributors : IDispatch {
    static constexpr IID iid = IID_IABDistributors;
    using base_interface = IDispatch;
    // A one-dimensional array of BSTR (VT_BSTR), lower bound 0.
    virtual HRESULT getAllDistributors(SAFEARRAY** names) = 0;
    // The distributor's name comes first here but last in the two methods below. Both strings are
    // BSTR, so swapping them compiles. A late-bound call passes positional arguments in reverse:
    // entryId is rgvarg[0], devType rgvarg[1] and distribname rgvarg[2].
    virtual HRESULT isDistributorInEntry(BSTR distribname, BSTR devType, LONG entryId, LONG* result) = 0;
    virtual HRESULT addEntryToDistributor(BSTR devType, LONG entryId, BSTR distribname) = 0;
    virtual HRESULT removeEntryFromDistributor(BSTR devType, LONG entryId, BSTR distribname) = 0;

protected:
    ~IABDistributors() = default;
};

}  // namespace dirvex
