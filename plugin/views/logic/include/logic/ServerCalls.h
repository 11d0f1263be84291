// The plug-in's side of a call into the address-book server: a failed call
// becomes a run-time error of the plug-in, carrying the server's result code
// and its description; the small reads and writes the view logics repeat.
#pragma once

#include <string>
#include <vector>

#include "dirvex/DirvexLib.h"

namespace pellion::server {

// Throws the failure (with the thread's error description) as a run-time error.
void check(HRESULT result);
// A null object where the code needs one ("Object variable not set").
[[noreturn]] void throwObjectNotSet();
template <class T>
T* require(const platform::ComPtr<T>& object) {
    if (!object) throwObjectNotSet();
    return object.get();
}

std::vector<LONG> idents(dirvex::IABProviders* providers);
std::vector<LONG> idents(dirvex::IABEntries* entries);

platform::ComPtr<dirvex::IABEntries> entries(dirvex::IABProvider* provider);
platform::ComPtr<dirvex::IABSchema> schema(dirvex::IABProvider* provider);
platform::ComPtr<dirvex::IABEntry> item(dirvex::IABEntries* entries, LONG id);
std::u16string deviceType(dirvex::IABProvider* provider);
std::u16string name(dirvex::IABProvider* provider);
std::u16string uid(dirvex::IABProvider* provider);

// Null when the schema does not define the property.
platform::ComPtr<dirvex::IABPropDef> propDef(dirvex::IABSchema* schema, const std::u16string& name);
LONG length(dirvex::IABPropDef* def);

std::u16string property(dirvex::IABEntry* entry, const std::u16string& name);
void setProperty(dirvex::IABEntry* entry, const std::u16string& name, const std::u16string& value);
bool isEmpty(dirvex::IABEntry* entry, const std::u16string& name);
void clear(dirvex::IABEntry* entry, const std::u16string& name);

// Starts a command synchronously (the wait dispatches the thread's
// messages) and answers its result.
template <class Command>
ABCommandResult runSynchronously(Command* command) {
    ABCommandResult result = CommandReady;
    check(require(platform::ComPtr<Command>(command))->Start(-1, &result));
    return result;
}
template <class Command>
ABCommandResult status(Command* command) {
    ABCommandResult result = CommandReady;
    check(command->get_Status(&result));
    return result;
}
// The code a command left after it failed; 0 when it cannot be read, as
// for a command that left none.
template <class Command>
LONG lastError(Command* command) {
    LONG code = 0;
    if (command) command->get_LastErrorCode(&code);
    return code;
}

// How a synchronous command ended and the code it left.
struct CommandOutcome {
    ABCommandResult result = CommandReady;
    LONG lastError = 0;
};
// Opens, writes or reads the provider and waits for the end (the wait
// dispatches the thread's messages).
CommandOutcome openSynchronously(dirvex::IABProvider* provider);
CommandOutcome uploadSynchronously(dirvex::IABProvider* provider);
CommandOutcome downloadSynchronously(dirvex::IABProvider* provider);

ABProviderStates state(dirvex::IABProvider* provider);

}  // namespace pellion::server
