// The enumerations that the address-book server shares with its clients,
// part of its client header.
#pragma once

// Clients receive these as bare numbers, so a value must keep its meaning: a recorded "finished 4"
// is CommandFinished.
enum ABCommandResult {
    CommandReady = 0,
    CommandWaiting = 1,
    CommandRunning = 2,
    CommandCanceling = 3,
    CommandFinished = 4,
    CommandFailed = 5,
    CommandCanceled = 6,
};

enum ABProviderStates {
    ProviderSearching = 0,
    ProviderNotAvail = 1,
    ProviderClosed = 2,
    ProviderOpened = 3,
};

// Sent together with the device id: closing device 1 arrives as 2 and 1, a change to its entries
// as 3 and 1.
enum ABDevicesListChanges {
    DeviceAdded = 0,
    DeviceDeleted = 1,
    DeviceStateChanged = 2,
    DeviceContentChanged = 3,
};

enum ABEntriesChanges {
    EntryAdded = 0,
    EntryDeleted = 1,
    EntryChanged = 2,
};

enum ABValidateResult {
    ValidateOk = 0,
    ValidateToLong = 1,
    ValidateBadPattern = 2,
    ValidateNull = 3,
    ValidateFailed = 4,
};

enum ABConnectionErrors {
    ConnectionErrorBroken = 0,
};
