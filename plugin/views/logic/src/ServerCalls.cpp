/*
 * Turns the COM calls of the address book server into plain C++ values and exceptions. Failed
 * results go through check, which throws a RuntimeError, so callers need not test an HRESULT.
 * Strings and id arrays are copied into standard types before they are returned. Open, Upload and
 * Download share one helper that creates the command, runs it to its end and then reads its last
 * error.
 */
#include "logic/ServerCalls.h"

#include "common/RuntimeError.h"

namespace pellion::server {

using platform::Bstr;
using platform::ComPtr;
using namespace dirvex;

namespace {

// Takes over the array and destroys it, so the caller must not touch it afterwards. A null array
// gives an empty list.
std::vector<LONG> longs(SAFEARRAY* array) {
    std::vector<LONG> values;
    if (!array) return values;
    // The bounds are inclusive: 0 and 2 mean 2 - 0 + 1 = 3 values. The starting values 0 and -1
    // give a count of 0 if the bounds cannot be read.
    LONG low = 0, high = -1;
    SafeArrayGetLBound(array, 1, &low);
    SafeArrayGetUBound(array, 1, &high);
    values.reserve(static_cast<std::size_t>(high - low + 1));
    LONG* data = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(array, reinterpret_cast<void**>(&data)))) {
        values.assign(data, data + (high - low + 1));
        // Has to come before SafeArrayDestroy, which fails on an array that is still locked.
        SafeArrayUnaccessData(array);
    }
    SafeArrayDestroy(array);
    return values;
}

Bstr text(const std::u16string& value) { return Bstr(std::u16string_view(value)); }

}  // namespace

// Any success code passes, S_FALSE included. The fallback text keeps the exception from having an
// empty description.
void check(HRESULT result) {
    if (SUCCEEDED(result)) return;
    std::string description = platform::utf16ToUtf8(platform::takeErrorDescription());
    if (description.empty()) description = "Automation error";
    throw views::RuntimeError(result, std::move(description), "Dirvex");
}

ABProviderStates state(IABProvider* provider) {
    ABProviderStates result = ProviderNotAvail;
    check(require(ComPtr<IABProvider>(provider))->get_State(&result));
    return result;
}

namespace {

// The member pointer selects which command the provider makes. The last error is read after the
// run and from the same command, so it belongs to this run.
template <class Command>
CommandOutcome runAndRead(IABProvider* provider, HRESULT (IABProvider::*make)(Command**)) {
    ComPtr<Command> command;
    check((require(ComPtr<IABProvider>(provider))->*make)(command.put()));
    CommandOutcome outcome;
    outcome.result = runSynchronously(command.get());
    outcome.lastError = lastError(command.get());
    return outcome;
}

}  // namespace

CommandOutcome openSynchronously(IABProvider* provider) { return runAndRead(provider, &IABProvider::Open); }
CommandOutcome uploadSynchronously(IABProvider* provider) { return runAndRead(provider, &IABProvider::Upload); }
CommandOutcome downloadSynchronously(IABProvider* provider) { return runAndRead(provider, &IABProvider::Download); }

void throwObjectNotSet() {
    throw views::RuntimeError(views::kErrObjectNotSet, "Object variable or With block variable not set");
}

std::vector<LONG> idents(IABProviders* providers) {
    SAFEARRAY* array = nullptr;
    check(providers->getIdents(&array));
    return longs(array);
}

std::vector<LONG> idents(IABEntries* entries) {
    SAFEARRAY* array = nullptr;
    check(entries->getIdents(&array));
    return longs(array);
}

// check catches a failed call, and require a call that succeeds but delivers no object.
ComPtr<IABEntries> entries(IABProvider* provider) {
    ComPtr<IABEntries> result;
    check(provider->get_Entries(result.put()));
    require(result);
    return result;
}

ComPtr<IABSchema> schema(IABProvider* provider) {
    ComPtr<IABSchema> result;
    check(provider->get_Schema(result.put()));
    require(result);
    return result;
}

// Unlike entries and schema, this hands a null result on as it is, so callers put it through
// require before using it.
ComPtr<IABEntry> item(IABEntries* entries, LONG id) {
    ComPtr<IABEntry> result;
    check(entries->get_Item(id, result.put()));
    return result;
}

std::u16string deviceType(IABProvider* provider) {
    Bstr result;
    check(provider->get_DeviceType(result.put()));
    return result.wide();
}

std::u16string name(IABProvider* provider) {
    Bstr result;
    check(provider->get_name(result.put()));
    return result.wide();
}

std::u16string uid(IABProvider* provider) {
    Bstr result;
    check(provider->get_UID(result.put()));
    return result.wide();
}

// A null definition is passed on to the caller here too.
ComPtr<IABPropDef> propDef(IABSchema* schema, const std::u16string& name) {
    ComPtr<IABPropDef> result;
    check(schema->get_PropDef(text(name).get(), result.put()));
    return result;
}

LONG length(IABPropDef* def) {
    LONG result = 0;
    check(def->get_Length(&result));
    return result;
}

std::u16string property(IABEntry* entry, const std::u16string& name) {
    Bstr result;
    check(entry->get_Property(text(name).get(), result.put()));
    return result.wide();
}

void setProperty(IABEntry* entry, const std::u16string& name, const std::u16string& value) {
    check(entry->put_Property(text(name).get(), text(value).get()));
}

bool isEmpty(IABEntry* entry, const std::u16string& name) {
    LONG result = 0;
    check(entry->get_Empty(text(name).get(), &result));
    return result != 0;
}

// Sets the server's empty flag, the one isEmpty reads, instead of storing an empty string.
void clear(IABEntry* entry, const std::u16string& name) { check(entry->put_Empty(text(name).get(), 1)); }

}  // namespace pellion::server
