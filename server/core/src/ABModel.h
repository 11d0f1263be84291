// The object model behind the automation objects: providers grouped by
// device type, each with its entries, its schema and its commands. Every
// operation that yields an object hands over a new one under single
// ownership; an empty pointer means "none".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/ABSinks.h"
#include "dirvex/ABTypes.h"

namespace AB {

// Abstract interfaces through which the automation classes reach their data. Control runs
// downwards: a server yields the providers of a device type, a provider yields its entries, schema
// and commands, and a started command reports back through the sink set on it. The forward
// declarations let the interfaces name one another in any order.
class Providers;
class Provider;
class Entries;
class Entry;
class Schema;
class PropDef;
class Command;

class Server {
public:
    virtual std::unique_ptr<Providers> providers(const std::string& deviceType) = 0;
    // The destructors are virtual because owners hold a unique_ptr to the interface and delete
    // through it.
    virtual ~Server() = default;
};

// Here, in Provider and in Command, a sink is a plain pointer that carries no ownership. Whoever
// sets one has to remove it before it is destroyed, as CABProvider and CABCommand do in their
// destructors.
class Providers {
public:
    virtual std::unique_ptr<Provider> item(int deviceId) = 0;
    virtual std::string deviceType() const = 0;
    virtual void idents(std::vector<int>& ids) const = 0;
    virtual std::unique_ptr<Command> lookForProviders() = 0;
    virtual void setSink(ProvidersSink* sink) = 0;
    virtual void removeSink(ProvidersSink* sink) = 0;
    virtual bool exists(int deviceId) const = 0;
    virtual ~Providers() = default;
};

// The four command methods return an object that the caller starts through Command::start;
// CABProvider passes it on to the client unstarted.
class Provider {
public:
    virtual std::unique_ptr<Entries> entries() = 0;
    virtual std::unique_ptr<Schema> schema() = 0;
    virtual ABProviderStates state() const = 0;
    virtual std::u16string name() const = 0;
    virtual std::string uid() const = 0;
    virtual std::string deviceType() const = 0;
    virtual std::unique_ptr<Command> open() = 0;
    virtual std::unique_ptr<Command> close() = 0;
    virtual std::unique_ptr<Command> download() = 0;
    virtual std::unique_ptr<Command> upload() = 0;
    virtual void setSink(ProviderSink* sink) = 0;
    virtual void removeSink(ProviderSink* sink) = 0;
    virtual ~Provider() = default;
};

// CABEntries::get_Item asks exists before it calls item, so that an unknown id gives an empty
// result rather than depending on what item does with it.
class Entries {
public:
    virtual std::unique_ptr<Entry> item(int entryId) = 0;
    virtual void remove(int entryId) = 0;
    virtual std::unique_ptr<Entry> create() = 0;
    virtual void idents(std::vector<int>& ids) const = 0;
    virtual bool exists(int entryId) const = 0;
    virtual void removeAll() = 0;
    virtual ~Entries() = default;
};

// Emptiness is a state apart from the text: CABEntry asks isEmpty first and calls get just for a
// field that is not empty.
class Entry {
public:
    virtual std::u16string get(const std::string& field) const = 0;
    virtual void set(const std::string& field, const std::u16string& text) = 0;
    virtual bool isEmpty(const std::string& field) const = 0;
    virtual void setEmpty(const std::string& field, bool empty) = 0;
    virtual std::unique_ptr<Entry> add() = 0;
    virtual std::unique_ptr<Entry> match() = 0;
    virtual std::unique_ptr<Entry> clone() = 0;
    virtual ~Entry() = default;
};

class Schema {
public:
    virtual int count() const = 0;
    virtual std::unique_ptr<PropDef> item(int index) = 0;
    virtual std::unique_ptr<PropDef> propDef(const std::string& field) = 0;
    virtual bool hasPropDef(const std::string& field) const = 0;
    virtual ~Schema() = default;
};

class PropDef {
public:
    virtual std::string name() const = 0;
    virtual int length() const = 0;
    virtual ABValidateResult validate(const std::u16string& text) = 0;
    virtual ~PropDef() = default;
};

class Command {
public:
    virtual ABCommandResult start(bool sync) = 0;
    virtual void cancel() = 0;
    virtual ABCommandResult status() const = 0;
    virtual int lastErrorCode() const = 0;
    virtual void setSink(CommandSink* sink) = 0;
    virtual void removeSink(CommandSink* sink) = 0;
    virtual ~Command() = default;
};

}  // namespace AB
