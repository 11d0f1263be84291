/*
 * Walks the entries of the PC stores, edits the distributor names they hold and uploads the stores
 * that changed. DistributorStores finds stores by a position counted from 1 and passes
 * single-entry edits on to the distributor calls. Those edits are not yet written when add or
 * remove returns: a caller reports each changed position to StoreEdits::touched and then calls
 * write. A StoreEdits destroyed before write has settled it reads the touched stores again, which
 * drops the edits.
 */
#include "lists/DistributorStores.h"

#include <algorithm>

#include "control/Dialogs.h"
#include "logic/ServerCalls.h"
#include "control/SharedModules.h"
#include "lists/DistributorCalls.h"
#include "lists/LocalEntryList.h"
#include "logic/abstractViewLogic.h"
#include "platform/debug.h"

namespace pellion::lists {

using platform::ComPtr;

namespace {

template <class T>
T& must(const std::shared_ptr<T>& object) {
    if (!object) server::throwObjectNotSet();
    return *object;
}

}  // namespace

// The separator is tested first, so " ," counts as HoldsSeparator. An empty name counts as Blank,
// because all_of is true for an empty range.
NameProblem checkDistributorName(const std::u16string& name) {
    if (name.find(u',') != std::u16string::npos) return NameProblem::HoldsSeparator;
    const bool blank = std::all_of(name.begin(), name.end(), [](char16_t c) { return c == u' ' || c == u'\t'; });
    return blank ? NameProblem::Blank : NameProblem::None;
}

DistributorStores::DistributorStores(std::shared_ptr<abstractViewLogic> pcLogic,
                                     ComPtr<dirvex::IABDistributors> lists)
    : pcLogic_(std::move(pcLogic)), lists_(std::move(lists)) {}

// Missing logic or providers count as no stores, so the loops over positions do nothing; provider
// and deviceType throw in the same situation.
LONG DistributorStores::count() const {
    auto providers = pcLogic_ ? pcLogic_->GetProviders() : nullptr;
    return providers ? providers->count() : 0;
}

ComPtr<dirvex::IABProvider> DistributorStores::provider(LONG position) const {
    return must(must(pcLogic_).GetProviders()).item(position);
}

std::u16string DistributorStores::deviceType(LONG position) const {
    return must(must(pcLogic_).getProviderTypes()).item(position);
}

std::vector<LONG> DistributorStores::ids(LONG position) const {
    ComPtr<dirvex::IABProvider> store = provider(position);
    return server::idents(server::entries(server::require(store)).get());
}

// The ids of a store are collected before its first visit, and one PcEntry is reused for them. A
// visitor that needs an entry after it returns has to copy it.
void DistributorStores::forEachEntry(const std::function<void(const PcEntry&)>& visit) const {
    const LONG stores = count();
    for (LONG position = 1; position <= stores; ++position) {
        PcEntry entry{position, deviceType(position), 0};
        for (LONG id : ids(position)) {
            entry.id = id;
            visit(entry);
        }
    }
}

std::vector<std::u16string> DistributorStores::allDistributors() const {
    return getAllDistributors(server::require(lists_));
}

bool DistributorStores::isIn(const std::u16string& name, const PcEntry& entry) const {
    return isDistributorInEntry(server::require(lists_), name, entry.deviceType, entry.id);
}

void DistributorStores::add(const PcEntry& entry, const std::u16string& name) const {
    addEntryToDistributor(server::require(lists_), entry.deviceType, entry.id, name);
}

void DistributorStores::remove(const PcEntry& entry, const std::u16string& name) const {
    removeEntryFromDistributor(server::require(lists_), entry.deviceType, entry.id, name);
}

// Stops at the first entry that holds the name, so only a name held nowhere costs a pass over all
// stores.
bool DistributorStores::isHeldAnywhere(const std::u16string& name) const {
    bool held = false;
    const LONG stores = count();
    for (LONG position = 1; position <= stores && !held; ++position) {
        PcEntry entry{position, deviceType(position), 0};
        for (LONG id : ids(position)) {
            entry.id = id;
            if (isIn(name, entry)) {
                held = true;
                break;
            }
        }
    }
    return held;
}

StoreEdits::StoreEdits(const DistributorStores& stores, DialogPresenter& dialogs, QWidget* owner)
    : stores_(stores), dialogs_(dialogs), owner_(owner) {}

StoreEdits::~StoreEdits() {
    if (settled_) return;
    // A failure left the edits made so far in the server's memory only.
    try {
        downloadAgain(0);
    } catch (...) {
        OutputDebugStringA("Pellion: the changed PC stores could not be read again");
    }
}

// Keeps each position once, in the order of first change, so a store with many edited entries is
// uploaded once.
void StoreEdits::touched(LONG position) {
    if (std::find(positions_.begin(), positions_.end(), position) == positions_.end()) positions_.push_back(position);
}

// Uploads in touched order and stops at the first failure. With positions 2, 5 and 7 and a failure
// at 5, store 2 stays written while 5 and 7 are read again.
WriteOutcome StoreEdits::write() {
    for (std::size_t i = 0; i < positions_.size(); ++i) {
        ComPtr<dirvex::IABProvider> store = provider(positions_[i]);
        LocalEntryList written;
        written.Create(store.get());
        const server::CommandOutcome outcome = server::uploadSynchronously(store.get());
        if (outcome.result == CommandFinished) continue;
        // A write that ended any other way than finished did not happen:
        // the user is told so, whatever the command called it.
        CheckUploadResult(dialogs_, CommandFailed, outcome.lastError, server::state(store.get()), written, owner_,
                          ShowStatus::No);
        // Set before the download, so that the destructor does not start a second one if this one
        // throws.
        settled_ = true;
        downloadAgain(i);
        return WriteOutcome::Failed;
    }
    settled_ = true;
    return WriteOutcome::Written;
}

ComPtr<dirvex::IABProvider> StoreEdits::provider(LONG position) const { return stores_.provider(position); }

void StoreEdits::downloadAgain(std::size_t from) {
    for (std::size_t i = from; i < positions_.size(); ++i) {
        server::downloadSynchronously(provider(positions_[i]).get());
    }
}

}  // namespace pellion::lists
