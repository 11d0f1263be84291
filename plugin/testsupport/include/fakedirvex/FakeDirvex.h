// A fake address-book server for the plug-in's tests: the tests' own
// implementation of Dirvex's client interfaces (DirvexLib.h), over providers,
// schemas, entries and command results that a test scripts. It lives on the
// thread that made it (the apartment thread of the test): events are posted
// to that thread's queue and fire when its messages are dispatched, and a
// synchronous Start dispatches them until its command has ended, as the real
// server does, so handlers can be re-entered during a Start.
//
// Every Start, every Providers call and every failing call is written to a
// journal ("Providers DeviceWAB", "LookForProviders DeviceWAB",
// "Open Outlook", "Download Outlook" ...), so that tests can assert orders.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dirvex/DirvexLib.h"

namespace fakedirvex {

// Property values of an entry by name; a property not named is empty.
using Values = std::map<std::u16string, std::u16string>;

struct PropSpec {
    std::u16string name;
    LONG length = 0;  // as the driver registered it; 0 is no limit
};
using SchemaSpec = std::vector<PropSpec>;

// The schemas of the store families, every property with the given length.
SchemaSpec pcSchema(LONG length = 255);
SchemaSpec handsetSchema(LONG nameLength = 20, LONG otherLength = 32);
SchemaSpec ktlSchema(LONG length = 40);
// A schema without the named properties.
SchemaSpec without(SchemaSpec schema, const std::vector<std::u16string>& names);
// A schema with one property's length changed.
SchemaSpec withLength(SchemaSpec schema, const std::u16string& name, LONG length);

// How a command ends when it runs.
struct CommandScript {
    ABCommandResult result = CommandFinished;
    LONG lastErrorCode = 0;
    int progressSteps = 0;
    // Runs on the apartment thread when the command runs, before its events
    // (for example to post other events, change states or entries).
    std::function<void()> action;
    // Start fails, as when the device's command queue has stopped; the
    // command never runs and fires no event.
    bool startFails = false;
};

class FakeDirvex;

// One provider of the fake server; tests script it and read it back.
class ProviderModel {
public:
    LONG id() const { return id_; }
    const std::u16string& deviceType() const { return deviceType_; }

    std::u16string name;
    std::u16string uid;
    ABProviderStates state = ProviderClosed;
    SchemaSpec schema;
    // Hidden from getIdents until a LookForProviders of its type has run.
    bool foundByLook = false;

    // Default results: Open opens (state ProviderOpened), Close closes,
    // Upload commits the entries (new and changed become unchanged, deleted
    // ones go); a result other than CommandFinished changes nothing.
    CommandScript open, close, download, upload;

    // Members that fail with AB_E_INTERNAL and the description "Scripted
    // failure: <member>": "Entries", "Schema", "name", "UID", "State",
    // "DeviceType", "Open", "Close", "Download", "Upload".
    std::set<std::string> failing;

    // A stored, unchanged entry; its id.
    LONG addEntry(const Values& values);
    // The id the next entry gets (ids then count up from it).
    void setNextEntryId(LONG id) { nextEntryId_ = id; }
    // Ids of the entries that are not deleted, in list order.
    std::vector<LONG> ids() const;
    // The non-empty values of an entry (deleted ones too); throws for an unknown id.
    Values values(LONG id) const;
    std::optional<std::u16string> value(LONG id, const std::u16string& property) const;
    bool isNew(LONG id) const;
    bool isModified(LONG id) const;
    bool isDeleted(LONG id) const;
    // Number of reads of property values (Property and Empty) so far.
    long reads() const { return reads_; }

    // --- used by the fake objects -------------------------------------------
    struct EntryData {
        LONG id = 0;
        std::map<std::u16string, std::optional<std::u16string>> values;
        std::map<std::u16string, std::optional<std::u16string>> committed;  // as last stored
        bool isNew = false, modified = false, deleted = false;
    };
    ProviderModel(FakeDirvex& owner, LONG id, std::u16string deviceType);
    FakeDirvex& owner() { return owner_; }
    bool hasProperty(const std::u16string& property) const;
    EntryData* find(LONG id);
    const EntryData* find(LONG id) const;
    EntryData& store(EntryData entry);  // a detached entry stored as new
    EntryData detached() const;          // every schema property present and empty
    void commit();
    // What a download from the device does to changes not yet uploaded:
    // new entries go, deleted ones come back (changed values stay).
    void discardChanges();
    // What a download that rereads the whole store does (the PC stores):
    // every change not yet uploaded goes, changed values too.
    void revert();
    void countRead() { ++reads_; }

private:
    FakeDirvex& owner_;
    LONG id_;
    std::u16string deviceType_;
    std::vector<EntryData> entries_;
    LONG nextEntryId_ = 1;
    long reads_ = 0;
};

class FakeDirvex {
public:
    FakeDirvex();
    ~FakeDirvex();
    FakeDirvex(const FakeDirvex&) = delete;
    FakeDirvex& operator=(const FakeDirvex&) = delete;

    // A new ABServer object over this fake.
    platform::ComPtr<dirvex::IABServer> server();

    // A device type known to the server, with no provider yet.
    void addDeviceType(const std::u16string& deviceType);
    ProviderModel& addProvider(const std::u16string& deviceType, const std::u16string& name,
                               const std::u16string& uid, SchemaSpec schema);
    ProviderModel& provider(const std::u16string& deviceType, LONG id);
    // The result of every LookForProviders of a type.
    CommandScript& lookForProviders(const std::u16string& deviceType);
    // Types whose Providers call fails (as an unregistered one does).
    std::set<std::u16string> failingTypes;

    // Events, fired when the apartment thread dispatches its messages.
    void postDevicesListChanged(const std::u16string& deviceType, ABDevicesListChanges change, LONG providerId);
    void postEntriesChanged(const ProviderModel& provider, ABEntriesChanges change, LONG entryId);
    // Dispatches the thread's messages until nothing waits.
    void pump();

    const std::vector<std::string>& journal() const { return journal_; }
    void clearJournal() { journal_.clear(); }

    // --- used by the fake objects -------------------------------------------
    struct Type {
        std::vector<std::unique_ptr<ProviderModel>> providers;
        CommandScript look;
        bool looked = false;
    };
    Type* type(const std::u16string& deviceType);
    void note(std::string line) { journal_.push_back(std::move(line)); }
    // Runs the work when the apartment thread dispatches the message.
    void post(std::function<void()> work);
    // Sinks connected to the providers objects of a type.
    struct ProvidersListener {
        virtual void devicesListChanged(ABDevicesListChanges change, LONG providerId) = 0;
        virtual ~ProvidersListener() = default;
    };
    struct ProviderListener {
        virtual void entriesChanged(ABEntriesChanges change, LONG entryId) = 0;
        virtual ~ProviderListener() = default;
    };
    void listen(const std::u16string& deviceType, ProvidersListener* listener);
    void forget(ProvidersListener* listener);
    void listen(const ProviderModel* provider, ProviderListener* listener);
    void forget(ProviderListener* listener);
    bool runPosted(std::uint64_t ticket);
    // Objects that refer to this fake; it must outlive them all.
    void objectMade() { ++liveObjects_; }
    void objectGone() { --liveObjects_; }
    int liveObjects() const { return liveObjects_; }

private:
    std::map<std::u16string, Type> types_;
    std::vector<std::string> journal_;
    std::vector<std::pair<std::u16string, ProvidersListener*>> providersListeners_;
    std::vector<std::pair<const ProviderModel*, ProviderListener*>> providerListeners_;
    std::map<std::uint64_t, std::function<void()>> posted_;
    std::uint64_t nextTicket_ = 1;
    LONG nextProviderId_ = 1;
    HWND window_ = nullptr;
    int liveObjects_ = 0;
};

// The narrow form of a text, for journal lines and messages.
std::string narrow(const std::u16string& text);

}  // namespace fakedirvex
