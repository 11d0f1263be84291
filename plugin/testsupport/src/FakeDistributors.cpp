// The fake server's distribution lists: the "Distributors" value of an
// entry split at ",", empty pieces dropped, nothing trimmed, names compared
// exactly; an edit rewrites the value as the server does.
#include <set>
#include <utility>

#include "fakedirvex/FakeDirvex.h"

namespace fakedirvex {

namespace {

using namespace dirvex;
using platform::ComPtr;

const std::u16string kProperty = u"Distributors";

std::u16string wide(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }

std::set<std::u16string> split(const std::u16string& value) {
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

std::u16string join(const std::set<std::u16string>& names) {
    std::u16string text;
    for (const auto& name : names) text += (text.empty() ? u"" : u",") + name;
    return text;
}

class FakeDistributors final : public platform::ComObject<IABDistributors> {
public:
    explicit FakeDistributors(FakeDirvex& fake) : fake_(fake) { fake_.objectMade(); }
    ~FakeDistributors() override { fake_.objectGone(); }

    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

    HRESULT getAllDistributors(SAFEARRAY** names) override {
        if (!names) return E_POINTER;
        if (fails("getAllDistributors")) return scripted("getAllDistributors");
        std::set<std::u16string> all;
        for (const char16_t* type : {u"DeviceWAB", u"DeviceOutlook"}) {
            FakeDirvex::Type* t = fake_.type(type);
            if (!t) continue;
            for (const auto& provider : t->providers)
                for (LONG id : provider->ids())
                    if (auto value = provider->value(id, kProperty); value && !value->empty())
                        all.merge(split(*value));
        }
        SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(all.size()));
        LONG i = 0;
        for (const auto& name : all) {
            platform::Bstr text{std::u16string_view(name)};
            SafeArrayPutElement(array, &i, text.get());
            ++i;
        }
        *names = array;
        return S_OK;
    }

    HRESULT isDistributorInEntry(BSTR distribname, BSTR devType, LONG entryId, LONG* result) override {
        if (!result) return E_POINTER;
        if (fails("isDistributorInEntry")) return scripted("isDistributorInEntry");
        std::optional<std::u16string>* value = nullptr;
        if (HRESULT hr = address(devType, entryId, value); FAILED(hr)) return hr;
        *result = value->has_value() && split(**value).count(wide(distribname)) ? 1 : 0;
        return S_OK;
    }

    HRESULT addEntryToDistributor(BSTR devType, LONG entryId, BSTR distribname) override {
        if (fails("addEntryToDistributor")) return scripted("addEntryToDistributor");
        std::optional<std::u16string>* value = nullptr;
        if (HRESULT hr = address(devType, entryId, value); FAILED(hr)) return hr;
        const std::u16string name = wide(distribname);
        fake_.note("addEntryToDistributor " + narrow(wide(devType)) + " " + std::to_string(entryId) + " " + narrow(name));
        if (value->has_value() && split(**value).count(name)) return S_OK;
        if (!value->has_value() || split(**value).empty())
            *value = name;
        else
            *value = **value + u"," + name;
        touch(devType, entryId);
        return S_OK;
    }

    HRESULT removeEntryFromDistributor(BSTR devType, LONG entryId, BSTR distribname) override {
        if (fails("removeEntryFromDistributor")) return scripted("removeEntryFromDistributor");
        std::optional<std::u16string>* value = nullptr;
        if (HRESULT hr = address(devType, entryId, value); FAILED(hr)) return hr;
        const std::u16string name = wide(distribname);
        fake_.note("removeEntryFromDistributor " + narrow(wide(devType)) + " " + std::to_string(entryId) + " " +
                   narrow(name));
        if (!value->has_value()) return S_OK;
        std::set<std::u16string> names = split(**value);
        if (!names.erase(name)) return S_OK;
        *value = join(names);
        touch(devType, entryId);
        return S_OK;
    }

private:
    bool fails(const char* member) const { return fake_.failingDistributors.count(member) != 0; }
    HRESULT scripted(const std::string& member) {
        fake_.note("FAILED Distributors." + member);
        return platform::reportError(AB_E_INTERNAL, IABDistributors::iid, u"FakeDirvex",
                                     u"Scripted failure: " + platform::utf8ToUtf16(member));
    }
    ProviderModel* firstProvider(BSTR devType) {
        FakeDirvex::Type* t = fake_.type(wide(devType));
        return t && !t->providers.empty() ? t->providers.front().get() : nullptr;
    }
    HRESULT address(BSTR devType, LONG entryId, std::optional<std::u16string>*& value) {
        if (!fake_.type(wide(devType)))
            return platform::reportError(AB_E_INTERNAL, IABDistributors::iid, u"FakeDirvex", u"Driver does not exists");
        ProviderModel* provider = firstProvider(devType);
        if (!provider)
            return platform::reportError(AB_E_INTERNAL, IABDistributors::iid, u"FakeDirvex",
                                         u"Unrecognized internal error.");
        ProviderModel::EntryData* entry = provider->find(entryId);
        if (!entry || entry->deleted)
            return platform::reportError(AB_E_INTERNAL, IABDistributors::iid, u"FakeDirvex",
                                         u"Entry not with id=" + platform::utf8ToUtf16(std::to_string(entryId)) +
                                             u" does not exists!.");
        const auto field = entry->values.find(kProperty);
        if (field == entry->values.end())
            return platform::reportError(AB_E_INTERNAL, IABDistributors::iid, u"FakeDirvex",
                                         u"No such field found: Distributors");
        value = &field->second;
        return S_OK;
    }
    void touch(BSTR devType, LONG entryId) {
        ProviderModel::EntryData* entry = firstProvider(devType)->find(entryId);
        if (!entry->isNew) entry->modified = true;
    }

    FakeDirvex& fake_;
};

class DistributorsFactory final : public platform::ComObject<IClassFactory> {
public:
    explicit DistributorsFactory(FakeDirvex& fake) : fake_(fake) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        return fake_.distributors()->QueryInterface(riid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    FakeDirvex& fake_;
};

}  // namespace

ComPtr<IABDistributors> FakeDirvex::distributors() { return ComPtr<IABDistributors>(new FakeDistributors(*this)); }

DistributorsClass::DistributorsClass(FakeDirvex& fake) {
    CoRegisterClassObject(CLSID_ABDistributors, platform::makeObject<DistributorsFactory>(fake).get(),
                          CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
}

DistributorsClass::~DistributorsClass() { CoRevokeClassObject(cookie_); }

}  // namespace fakedirvex
