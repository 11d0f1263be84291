/*
 * Wraps the COM calls on the distributors object so that callers work with standard strings and
 * vectors. Strings go in as BSTRs, name arrays come back as vectors, and the call results pass
 * through server::check. Upload and download hand over to the server functions and pass on only
 * the parts of the outcome that are needed here.
 */
#include "lists/DistributorCalls.h"

#include "logic/ServerCalls.h"
#include "common/RuntimeError.h"

namespace pellion::lists {

using platform::Bstr;
using platform::ComPtr;

namespace {

Bstr text(const std::u16string& value) { return Bstr(std::u16string_view(value)); }

// Takes over the array and destroys it, so the caller must not use it afterwards. A null array
// gives an empty vector. The starting bounds 0 and -1 keep the loop from running if the bounds
// cannot be read.
std::vector<std::u16string> texts(SAFEARRAY* array) {
    std::vector<std::u16string> values;
    if (!array) return values;
    LONG low = 0, high = -1;
    SafeArrayGetLBound(array, 1, &low);
    SafeArrayGetUBound(array, 1, &high);
    for (LONG i = low; i <= high; ++i) {
        BSTR value = nullptr;
        if (SUCCEEDED(SafeArrayGetElement(array, &i, &value)) && value) {
            // SafeArrayGetElement returns a copy of the BSTR, which has to be freed here. The
            // explicit length keeps embedded null characters.
            values.emplace_back(value, SysStringLen(value));
            SysFreeString(value);
        } else {
            // An empty string holds the place, so later names keep their index.
            values.emplace_back();
        }
    }
    SafeArrayDestroy(array);
    return values;
}

}  // namespace

ComPtr<dirvex::IABDistributors> newDistributors() {
    ComPtr<dirvex::IABDistributors> distributors;
    server::check(CoCreateInstance(dirvex::CLSID_ABDistributors, nullptr, CLSCTX_INPROC_SERVER,
                                   dirvex::IABDistributors::iid, distributors.putVoid()));
    server::require(distributors);
    return distributors;
}

std::vector<std::u16string> getAllDistributors(dirvex::IABDistributors* distributors) {
    SAFEARRAY* names = nullptr;
    server::check(server::require(ComPtr<dirvex::IABDistributors>(distributors))->getAllDistributors(&names));
    return texts(names);
}

bool isDistributorInEntry(dirvex::IABDistributors* distributors, const std::u16string& name,
                          const std::u16string& deviceType, LONG entryId) {
    LONG member = 0;
    // The temporary BSTRs live until the end of the full expression, so their pointers stay valid
    // throughout the call.
    server::check(distributors->isDistributorInEntry(text(name).get(), text(deviceType).get(), entryId, &member));
    return member != 0;
}

void addEntryToDistributor(dirvex::IABDistributors* distributors, const std::u16string& deviceType, LONG entryId,
                           const std::u16string& name) {
    server::check(distributors->addEntryToDistributor(text(deviceType).get(), entryId, text(name).get()));
}

void removeEntryFromDistributor(dirvex::IABDistributors* distributors, const std::u16string& deviceType,
                                LONG entryId, const std::u16string& name) {
    server::check(distributors->removeEntryFromDistributor(text(deviceType).get(), entryId, text(name).get()));
}

UploadOutcome uploadSynchronously(dirvex::IABProvider* provider) {
    const server::CommandOutcome written = server::uploadSynchronously(provider);
    // The state is read after the upload has returned, so it describes the provider as the upload
    // left it.
    return {written.result, written.lastError, server::state(provider)};
}

ABCommandResult downloadAgain(dirvex::IABProvider* provider) { return server::downloadSynchronously(provider).result; }

}  // namespace pellion::lists
