/*
 * Serves distributor calls by parsing and rewriting one comma-separated text value per entry in
 * the fake's provider stores. The per-entry methods go through lookUp, which yields a pointer to
 * the stored value and remembers the provider; the two that edit write through that pointer and
 * then call touch, which relies on the remembered provider. Scripted failures are checked before
 * anything is looked up, so a failing call changes no entry. Creation through COM ends in the same
 * distributors() function, by way of the registered factory. Objects and factory hold the fake and
 * the script by reference, so both must outlive them.
 */
#include "fakedirvex/FakeDistributors.h"

#include <utility>
#include <vector>

#include "platform/automation.h"

namespace fakedirvex {
namespace {

using namespace dirvex;
using platform::Bstr;
using platform::ComPtr;

const std::u16string kProperty = u"Distributors";
const std::vector<std::u16string> kPcTypes = {u"DeviceWAB", u"DeviceOutlook"};

std::u16string wide(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }

// A value split at every ",", empty pieces dropped, nothing trimmed.
std::set<std::u16string> split(const std::u16string& value) {
    // The set drops duplicates and sorts by code unit: "b,,a,b" gives {a, b}. A piece keeps its
    // spaces, so " a" and "a" are two names.
    std::set<std::u16string> names;
    std::size_t start = 0;
    while (start <= value.size()) {
        const std::size_t comma = value.find(u',', start);
        const std::size_t end = comma == std::u16string::npos ? value.size() : comma;
        if (end > start) names.insert(value.substr(start, end - start));
        if (comma == std::u16string::npos) break;
        start = comma + 1;
    }
    return names;
}

class FakeDistributorsObject final : public platform::DispatchObject<IABDistributors> {
public:
    FakeDistributorsObject(FakeDirvex& fake, DistributorsScript& script) : fake_(fake), script_(script) {
        fake_.objectMade();
    }
    ~FakeDistributorsObject() override { fake_.objectGone(); }

    // Reads all providers of both PC types, while the per-entry methods look only at the first
    // provider of a type. Entries marked deleted are left out by ids(), and a name shared by
    // several entries appears once, in sorted order.
    HRESULT getAllDistributors(SAFEARRAY** names) override {
        if (!names) return E_POINTER;
        if (script_.failing.count("getAllDistributors")) return scripted("getAllDistributors");
        std::set<std::u16string> all;
        for (const std::u16string& type : kPcTypes) {
            FakeDirvex::Type* found = fake_.type(type);
            if (!found) continue;
            for (const auto& provider : found->providers)
                for (LONG id : provider->ids()) {
                    const auto value = provider->value(id, kProperty);
                    if (value) all.merge(split(*value));
                }
        }
        SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(all.size()));
        LONG i = 0;
        for (const std::u16string& name : all) {
            Bstr text{std::u16string_view(name)};
            SafeArrayPutElement(array, &i, text.get());
            ++i;
        }
        *names = array;
        return S_OK;
    }
    HRESULT isDistributorInEntry(BSTR distribname, BSTR devType, LONG entryId, LONG* result) override {
        if (!result) return E_POINTER;
        // Counted before the scripted failure, so calls that fail by script count too.
        ++script_.isDistributorInEntryCalls;
        if (script_.failing.count("isDistributorInEntry")) return scripted("isDistributorInEntry");
        std::optional<std::u16string>* value = nullptr;
        if (const HRESULT found = lookUp(devType, entryId, value); FAILED(found)) return found;
        *result = value->has_value() && split(**value).count(wide(distribname)) ? 1 : 0;
        return S_OK;
    }
    HRESULT addEntryToDistributor(BSTR devType, LONG entryId, BSTR distribname) override {
        if (script_.failing.count("addEntryToDistributor")) return scripted("addEntryToDistributor");
        std::optional<std::u16string>* value = nullptr;
        if (const HRESULT found = lookUp(devType, entryId, value); FAILED(found)) return found;
        const std::u16string name = wide(distribname);
        // A name already listed is a success without a write, so the entry isn't marked modified.
        if (value->has_value() && split(**value).count(name)) return S_OK;
        // A value such as "," holds no names and is replaced outright; "A,B" plus "C" becomes
        // "A,B,C", keeping the existing order.
        if (!value->has_value() || split(**value).empty())
            *value = name;
        else
            *value = **value + u"," + name;
        touch(entryId);
        return S_OK;
    }
    HRESULT removeEntryFromDistributor(BSTR devType, LONG entryId, BSTR distribname) override {
        if (script_.failing.count("removeEntryFromDistributor")) return scripted("removeEntryFromDistributor");
        std::optional<std::u16string>* value = nullptr;
        if (const HRESULT found = lookUp(devType, entryId, value); FAILED(found)) return found;
        if (!value->has_value()) return S_OK;
        std::set<std::u16string> names = split(**value);
        if (!names.erase(wide(distribname))) return S_OK;
        // Rebuilt from the set, so a removal also sorts the rest and drops duplicates: "C,A,B"
        // without "A" becomes "B,C". Removing the last name leaves an empty text, not an absent
        // value.
        std::u16string joined;
        for (const std::u16string& name : names) joined += (joined.empty() ? u"" : u",") + name;
        *value = joined;
        touch(entryId);
        return S_OK;
    }

private:
    // The entry (dev_type, entry_id) of the first provider of the type.
    HRESULT lookUp(BSTR devType, LONG entryId, std::optional<std::u16string>*& value) {
        FakeDirvex::Type* type = fake_.type(wide(devType));
        if (!type) return failure(u"Driver does not exists");
        if (type->providers.empty()) return failure(u"Unrecognized internal error.");
        // Kept for touch, which must find the entry in the same store.
        provider_ = type->providers.front().get();
        ProviderModel::EntryData* entry = provider_->find(entryId);
        if (!entry || entry->deleted)
            return failure(u"Entry not with id=" + platform::utf8ToUtf16(std::to_string(entryId)) +
                           u" does not exists!.");
        // An unset property still has its key here, with no value; a missing key means the entry
        // was made without that property in its schema.
        const auto field = entry->values.find(kProperty);
        if (field == entry->values.end()) return failure(u"No such field found: " + kProperty);
        value = &field->second;
        return S_OK;
    }
    // Call only after lookUp has succeeded: provider_ and the found entry are used unchecked. A
    // new entry keeps modified false, since isNew already marks it.
    void touch(LONG entryId) {
        ProviderModel::EntryData* entry = provider_->find(entryId);
        if (!entry->isNew) entry->modified = true;
    }
    HRESULT failure(const std::u16string& description) {
        return platform::reportError(AB_E_INTERNAL, IABDistributors::iid, u"FakeDirvex", description);
    }
    HRESULT scripted(const std::string& member) {
        fake_.note("FAILED Distributors." + member);
        return failure(u"Scripted failure: " + platform::utf8ToUtf16(member));
    }

    FakeDirvex& fake_;
    DistributorsScript& script_;
    ProviderModel* provider_ = nullptr;
};

class DistributorsFactory final : public platform::ComObject<IClassFactory> {
public:
    DistributorsFactory(FakeDirvex& fake, DistributorsScript& script) : fake_(fake), script_(script) {}
    // The temporary pointer keeps the object alive through QueryInterface; if that refuses riid,
    // the object is destroyed as the statement ends.
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** object) override {
        return distributors(fake_, script_)->QueryInterface(riid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    FakeDirvex& fake_;
    DistributorsScript& script_;
};

}  // namespace

ComPtr<IABDistributors> distributors(FakeDirvex& fake, DistributorsScript& script) {
    return ComPtr<IABDistributors>(new FakeDistributorsObject(fake, script));
}

ServedDistributors::ServedDistributors(FakeDirvex& fake) {
    // COM keeps its own reference to the factory until the revoke, so the temporary may go.
    // REGCLS_MULTIPLEUSE lets the one registration serve repeated creations.
    CoRegisterClassObject(CLSID_ABDistributors, platform::makeObject<DistributorsFactory>(fake, script).get(),
                          CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
}

ServedDistributors::~ServedDistributors() { CoRevokeClassObject(cookie_); }

}  // namespace fakedirvex
