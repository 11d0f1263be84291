// The model over the server's drivers. Every object is a light handle that
// remembers only keys and looks its target up again at every call, and
// holds one server reference for its whole life.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ABModel.h"
#include "core/Command.h"
#include "core/Entry.h"
#include "core/ServerSingleton.h"

namespace WLAN {

// The maximum length of a field's type; 0 means no limit.
int fieldMaxLength(const DS::Schema& schema, const std::string& field);

// Addresses one device: type is the key of its driver in the server, id the device's number within
// that driver.
struct DeviceKey {
    std::string type;
    int id = 0;
};

// The way into the model: from here a caller goes to the providers of one type, then to a single
// provider and on to its entries, schema and commands.
class Server : public AB::Server {
public:
    // "Driver does not exists" for a type without a driver.
    std::unique_ptr<AB::Providers> providers(const std::string& deviceType) override;

private:
    ServerReference server_;
};

// The devices of one driver. The constructor does not check the type; Server::providers does so
// before making one. If the driver is missing later, lookups throw, while the two sink calls
// return quietly.
class Providers : public AB::Providers {
public:
    explicit Providers(std::string deviceType);
    std::unique_ptr<AB::Provider> item(int deviceId) override;
    std::string deviceType() const override { return type_; }
    void idents(std::vector<int>& ids) const override;
    std::unique_ptr<AB::Command> lookForProviders() override;
    void setSink(AB::ProvidersSink* sink) override;
    void removeSink(AB::ProvidersSink* sink) override;
    bool exists(int deviceId) const override;

private:
    std::string type_;
    ServerReference server_;
};

// One device. Open, close, download and upload each return a Command handle around the device's
// own command, and the caller runs it with Command::start.
class Provider : public AB::Provider {
public:
    explicit Provider(DeviceKey key);
    std::unique_ptr<AB::Entries> entries() override;
    std::unique_ptr<AB::Schema> schema() override;
    ABProviderStates state() const override;
    std::u16string name() const override;
    std::string uid() const override;
    std::string deviceType() const override { return key_.type; }
    std::unique_ptr<AB::Command> open() override;
    std::unique_ptr<AB::Command> close() override;
    std::unique_ptr<AB::Command> download() override;
    std::unique_ptr<AB::Command> upload() override;
    void setSink(AB::ProviderSink* sink) override;
    void removeSink(AB::ProviderSink* sink) override;

private:
    // Looked up at each use; the shared pointer keeps the device alive for the length of the call.
    std::shared_ptr<abstract::Device> device() const;
    DeviceKey key_;
    ServerReference server_;
};

// The entries in one device's data store, by id. What create returns is not in the store until its
// add is called.
class Entries : public AB::Entries {
public:
    explicit Entries(DeviceKey key);
    std::unique_ptr<AB::Entry> item(int entryId) override;
    void remove(int entryId) override;
    std::unique_ptr<AB::Entry> create() override;
    void idents(std::vector<int>& ids) const override;
    bool exists(int entryId) const override;
    void removeAll() override;

private:
    DeviceKey key_;
    ServerReference server_;
};

// Field access shared by stored and new entries. Each read or write goes through entry(), so a
// derived class only decides which entry is meant.
class CommonEntry : public AB::Entry {
public:
    explicit CommonEntry(DeviceKey key) : key_(std::move(key)) {}
    std::u16string get(const std::string& field) const override;
    void set(const std::string& field, const std::u16string& text) override;
    bool isEmpty(const std::string& field) const override;
    void setEmpty(const std::string& field, bool empty) override;
    std::unique_ptr<AB::Entry> clone() override { return nullptr; }
    // The stored or own entry this handle works on.
    virtual DS::EntryPtr entry() const = 0;

protected:
    const DeviceKey& key() const { return key_; }

private:
    DeviceKey key_;
    ServerReference server_;
};

// A stored entry, known by its id alone. Writes go straight to the entry in the store, and two
// handles with the same id work on the same entry. Its add throws, since the entry is already
// there.
class NormalEntry : public CommonEntry {
public:
    NormalEntry(DeviceKey key, int entryId) : CommonEntry(std::move(key)), id_(entryId) {}
    std::unique_ptr<AB::Entry> add() override;
    std::unique_ptr<AB::Entry> match() override;
    DS::EntryPtr entry() const override;
    int id() const { return id_; }

private:
    int id_;
};

// An entry still outside the store, used either as a draft for add or as a search pattern for
// match. Both return a NormalEntry for the stored entry, and further changes to that one must go
// through it.
class TemporaryEntry : public CommonEntry {
public:
    explicit TemporaryEntry(DeviceKey key);
    std::unique_ptr<AB::Entry> add() override;
    std::unique_ptr<AB::Entry> match() override;
    DS::EntryPtr entry() const override { return entry_; }

private:
    // Set in the constructor and never replaced, so entry() gives the same object for the handle's
    // life.
    DS::EntryPtr entry_;
};

// The fields of one device. Count and item go by the names taken at construction, whereas propDef
// and hasPropDef ask the device's present schema, so item can still throw for an index below
// count.
class Schema : public AB::Schema {
public:
    explicit Schema(DeviceKey key);
    int count() const override { return static_cast<int>(names_.size()); }
    std::unique_ptr<AB::PropDef> item(int index) override;
    std::unique_ptr<AB::PropDef> propDef(const std::string& field) override;
    bool hasPropDef(const std::string& field) const override;

private:
    // Filled once in the constructor; its order is the index order of item.
    std::vector<std::string> names_;
    DeviceKey key_;
    ServerReference server_;
};

// One field of a schema. The constructor accepts any name; Schema::propDef checks that the field
// exists before it makes one.
class PropDef : public AB::PropDef {
public:
    PropDef(DeviceKey key, std::string field);
    std::string name() const override { return field_; }
    int length() const override;
    ABValidateResult validate(const std::u16string& text) override;

private:
    DeviceKey key_;
    std::string field_;
    ServerReference server_;
};

// Controls one driver command. Dropping this handle cancels the command, so a caller that starts
// one without waiting must keep the handle until it has finished.
class Command : public AB::Command {
public:
    explicit Command(std::shared_ptr<drv::Command> command);
    // Tells a queued or running command to stop, without a Finished report
    // and without waiting; the processor lets go of it when done.
    ~Command() override;
    // With sync the call blocks and returns the final result; without it, it returns the status
    // right after the start.
    ABCommandResult start(bool sync) override;
    // Unlike the destructor, asks for the notice and waits for the command to be canceled.
    void cancel() override;
    ABCommandResult status() const override;
    int lastErrorCode() const override;
    void setSink(AB::CommandSink* sink) override;
    void removeSink(AB::CommandSink* sink) override;

private:
    // Never null, as the constructor throws on null. Shared, so that the command can outlive this
    // handle.
    std::shared_ptr<drv::Command> command_;
    ServerReference server_;
};

}  // namespace WLAN
