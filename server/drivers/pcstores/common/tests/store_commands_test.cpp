// The open, close and open-check that the PC stores' drivers share, on a
// device of the test's own: the states they go through, the schema they lay
// out, and the driver's failures with the store's name and codes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/CommandException.h"
#include "pcstores/StoreCommands.h"

namespace {

// The shared commands raise the failure type their store kind names. kStore names this one and
// expectFailure catches nothing else, so a command that threw its base class or another type would
// pass the handler by and fail the test.
class StoreFailure : public drv::CommandException {
public:
    StoreFailure(const std::string& message, int code) : drv::CommandException(message, code) {}
};

// The name opens the failure texts, as in "WAB not available". 1312 is the code expected from an
// open that is refused and 1313 the one from a transfer on a device that is not open; the tests
// below repeat both as literals, so change them together.
constexpr pcstores::StoreKind<StoreFailure> kStore{"WAB", PCContactStore::WAB, 1312, 1313};
constexpr std::uint16_t kEveryState = DS::Unchanged | DS::Modified | DS::New | DS::Deleted;

std::size_t entryCount(const DS::DataStore& store) {
    std::vector<int> ids;
    store.idents(ids, kEveryState);
    return ids.size();
}

// The device's state and every state it was set to, as listeners see them.
struct RecordingDevice {
    ABProviderStates state() const { return state_; }
    // Records the state even when it equals the current one, so a needless set shows up in the
    // exact comparisons of changes.
    void setState(ABProviderStates state) {
        state_ = state;
        changes.push_back(state);
    }
    DS::DataStore& data() { return store; }

    // The starting state bypasses setState, which leaves changes holding nothing but what the
    // command under test did.
    explicit RecordingDevice(ABProviderStates state) : state_(state) {}
    ABProviderStates state_;
    std::vector<ABProviderStates> changes;
    DS::DataStore store;
};

template <class Call>
void expectFailure(Call call, const std::string& message, int code) {
    try {
        call();
        // Reached only if the call returned normally: a missing failure is an error of its own
        // here.
        ADD_FAILURE() << "no failure, expected " << message;
    } catch (const StoreFailure& e) {
        EXPECT_EQ(e.what(), message);
        EXPECT_EQ(e.code(), code);
    }
}

TEST(StoreCommands, OpenLaysTheStoresSchemaOutInAnEmptyStore) {
    for (const ABProviderStates from : {ProviderSearching, ProviderClosed}) {
        RecordingDevice device(from);
        // With an entry put in first, the count of 0 at the end shows that opening empties the
        // store.
        device.store.newEntry();
        pcstores::openStore(device, kStore);
        EXPECT_EQ(device.changes, std::vector<ABProviderStates>{ProviderOpened}) << from;
        EXPECT_EQ(static_cast<std::size_t>(device.store.schema().count()),
                  PCContactSchema::properties(PCContactStore::WAB).size());
        EXPECT_EQ(entryCount(device.store), 0u) << "the entries of before are gone";
    }
}

TEST(StoreCommands, AnOpenDeviceIsClosedBeforeItOpensAgain) {
    RecordingDevice device(ProviderOpened);
    pcstores::openStore(device, kStore);
    EXPECT_EQ(device.changes, (std::vector<ABProviderStates>{ProviderClosed, ProviderOpened}));
}

TEST(StoreCommands, AStoreNotAvailableIsNotOpened) {
    RecordingDevice device(ProviderNotAvail);
    expectFailure([&] { pcstores::openStore(device, kStore); }, "WAB not available", 1312);
    // A refused open leaves no trace: no state was set and the schema still has no properties.
    EXPECT_TRUE(device.changes.empty());
    EXPECT_EQ(device.store.schema().count(), 0);
}

TEST(StoreCommands, CloseClosesOnlyAnOpenDeviceAndKeepsItsEntries) {
    RecordingDevice open(ProviderOpened);
    open.store.newEntry();
    pcstores::closeStore(open);
    EXPECT_EQ(open.changes, std::vector<ABProviderStates>{ProviderClosed});
    EXPECT_EQ(entryCount(open.store), 1u);

    for (const ABProviderStates other : {ProviderSearching, ProviderNotAvail, ProviderClosed}) {
        RecordingDevice device(other);
        pcstores::closeStore(device);
        EXPECT_TRUE(device.changes.empty()) << other;
    }
}

TEST(StoreCommands, ATransferNeedsAnOpenDevice) {
    RecordingDevice opened(ProviderOpened);
    EXPECT_NO_THROW(pcstores::requireOpened(opened, kStore));
    // Each state other than ProviderOpened is refused, with the same text and code.
    for (const ABProviderStates other : {ProviderSearching, ProviderNotAvail, ProviderClosed}) {
        RecordingDevice device(other);
        expectFailure([&] { pcstores::requireOpened(device, kStore); }, "WAB not opened", 1313);
    }
}

}  // namespace
