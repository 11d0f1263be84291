/*
 * Wraps a provider's entry list and its single entries for automation clients. Calls pass to the
 * model object after text conversion, and each entry the model returns is wrapped in a new
 * CABEntry that the client owns. A model result of none becomes a null object with S_OK, so
 * clients must test the object and not just the return code.
 */
#include "CABEntries.h"

#include "ArrayDelivery.h"

namespace dirvex {

CABEntries::CABEntries() : EventSourceObject<IABEntries>(CLSID_ABEntries, DIID__IABEntriesEvents) {
    member(u"Item", dispid::Entries_Item, this, &CABEntries::get_Item);
    member(u"Create", dispid::Entries_Create, this, &CABEntries::Create);
    // VT_I4 has to agree with the element type that deliverIds creates.
    members_.add(u"getIdents", dispid::Entries_getIdents, binder::bindArray(this, &CABEntries::getIdents, VT_I4));
    member(u"Remove", dispid::Entries_Remove, this, &CABEntries::Remove);
    member(u"RemoveAll", dispid::Entries_RemoveAll, this, &CABEntries::RemoveAll);
}

// An unknown id is no error: the client gets S_OK and a null object. The result is cleared before
// the frame because that path, and a missing model, never reach newObject, which would otherwise
// clear it.
HRESULT CABEntries::get_Item(LONG idx, IABEntry** result) {
    if (!result) return E_POINTER;
    *result = nullptr;
    return frame("[CABEntries::get_Item]", [&] {
        auto& model = modelOf(model_);
        if (!model.exists(idx)) return S_OK;
        return newObject<CABEntry>(model.item(idx), result);
    });
}

// The new entry is still under construction; the client fills its fields and then calls Add on it.
HRESULT CABEntries::Create(IABEntry** result) {
    if (!result) return E_POINTER;
    return frame("[CABEntries::Create]", [&] { return newObject<CABEntry>(modelOf(model_).create(), result); });
}

HRESULT CABEntries::getIdents(SAFEARRAY** idents) {
    return frame("[CABEntries::getIdents]", [&] {
        std::vector<int> ids;
        modelOf(model_).idents(ids);
        return deliverIds(idents, ids);
    });
}

HRESULT CABEntries::Remove(LONG idx) {
    return frame("[CABEntries::Remove]", [&] {
        modelOf(model_).remove(idx);
        return S_OK;
    });
}

HRESULT CABEntries::RemoveAll() {
    return frame("[CABEntries::RemoveAll]", [&] {
        modelOf(model_).removeAll();
        return S_OK;
    });
}

CABEntry::CABEntry() : AutomationObject<IABEntry>(CLSID_ABEntry) {
    // Reading and writing share one name and one dispatch id, so the getter and the setter are
    // bound as a pair. Empty below works the same way.
    members_.add(u"Property", dispid::Entry_Property,
                 binder::property(binder::bind(this, &CABEntry::get_Property), binder::bind(this, &CABEntry::put_Property)));
    member(u"Add", dispid::Entry_Add, this, &CABEntry::Add);
    members_.add(u"Empty", dispid::Entry_Empty,
                 binder::property(binder::bind(this, &CABEntry::get_Empty), binder::bind(this, &CABEntry::put_Empty)));
    member(u"Match", dispid::Entry_Match, this, &CABEntry::Match);
    member(u"Clone", dispid::Entry_Clone, this, &CABEntry::Clone);
}

// An empty field reads as an empty text, so get is not called for it. A client that must tell the
// two apart asks Empty. The BSTR is detached and belongs to the caller, who frees it.
HRESULT CABEntry::get_Property(BSTR name, BSTR* result) {
    if (!result) return E_POINTER;
    return frame("[ABEntry::get_Property]", [&] {
        auto& model = modelOf(model_);
        const std::string field = narrow(name);
        *result = platform::Bstr(model.isEmpty(field) ? std::u16string() : model.get(field)).detach();
        return S_OK;
    });
}

HRESULT CABEntry::put_Property(BSTR name, BSTR value) {
    return frame("[CABEntry::put_Property]", [&] {
        modelOf(model_).set(narrow(name), wide(value));
        return S_OK;
    });
}

// The model's add yields an entry of its own, which is handed out in a new object; this object
// keeps the model it had.
HRESULT CABEntry::Add(IABEntry** result) {
    if (!result) return E_POINTER;
    return frame("[ CABEntry::Add]", [&] { return newObject<CABEntry>(modelOf(model_).add(), result); });
}

// Answers 1 or 0 as a LONG, not the -1 of a VARIANT_BOOL.
HRESULT CABEntry::get_Empty(BSTR name, LONG* result) {
    if (!result) return E_POINTER;
    return frame("[ CABEntry::get_Empty]", [&] {
        *result = modelOf(model_).isEmpty(narrow(name)) ? 1 : 0;
        return S_OK;
    });
}

// Any nonzero value counts as true, so 1 and -1 both mark the field empty; 0 passes false to the
// model.
HRESULT CABEntry::put_Empty(BSTR name, LONG value) {
    return frame("[ CABEntry::put_Empty]", [&] {
        modelOf(model_).setEmpty(narrow(name), value != 0);
        return S_OK;
    });
}

// When the model finds no match it returns an empty pointer, and the client gets S_OK with a null
// object.
HRESULT CABEntry::Match(IABEntry** result) {
    if (!result) return E_POINTER;
    return frame("[ CABEntry::Match]", [&] { return newObject<CABEntry>(modelOf(model_).match(), result); });
}

// The copy is wrapped in an object with its own reference count, so either one may be released
// first.
HRESULT CABEntry::Clone(IABEntry** result) {
    if (!result) return E_POINTER;
    return frame("[ CABEntry::Clone]", [&] { return newObject<CABEntry>(modelOf(model_).clone(), result); });
}

}  // namespace dirvex
