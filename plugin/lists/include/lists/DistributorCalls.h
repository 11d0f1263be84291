// The plug-in's calls of the address-book server's distribution lists and
// the provider commands the distributor dialogs repeat; a failed call
// becomes a run-time error of the plug-in.
#pragma once

#include <string>
#include <vector>

#include "dirvex/DirvexLib.h"

namespace pellion::lists {

// A new ABDistributors object of the server.
platform::ComPtr<dirvex::IABDistributors> newDistributors();

std::vector<std::u16string> getAllDistributors(dirvex::IABDistributors* distributors);
bool isDistributorInEntry(dirvex::IABDistributors* distributors, const std::u16string& name,
                          const std::u16string& deviceType, LONG entryId);
void addEntryToDistributor(dirvex::IABDistributors* distributors, const std::u16string& deviceType, LONG entryId,
                           const std::u16string& name);
void removeEntryFromDistributor(dirvex::IABDistributors* distributors, const std::u16string& deviceType,
                                LONG entryId, const std::u16string& name);

struct UploadOutcome {
    ABCommandResult result = CommandReady;
    LONG lastError = 0;
    ABProviderStates state = ProviderNotAvail;
};
// Writes the provider's changes and waits for the end (the wait dispatches
// the thread's messages).
UploadOutcome uploadSynchronously(dirvex::IABProvider* provider);
// Reads the provider's store again, which drops every change not written.
ABCommandResult downloadAgain(dirvex::IABProvider* provider);

}  // namespace pellion::lists
