/*
 * Carries out the driver's commands: matching devices to the server's handset list, changing a
 * device's state, and moving phone books in both directions. Download and upload take the same
 * path: require an opened device, create a fresh server, obtain a transfer, connect a sink to its
 * events, mark the transfer running, start it and wait. The sinks handle the content while the
 * command waits. The connection record holds the server, transfer and sink, so they outlive the
 * command, whereas the cancel registration ends with it.
 */
#include "borealis/Commands.h"

#include <charconv>
#include <set>
#include <stdexcept>
#include <vector>

#include "borealis/CommandException.h"
#include "borealis/PhoneBookXml.h"
#include "comm/Logger.h"

namespace borealis {
namespace {

using platform::Bstr;
using platform::ComPtr;

constexpr const char* kNotOpened = "Device not opened";

// Accepts a text only if all of it is a decimal int: "12" gives 12, while "", "12a" and a number
// too large for an int throw. The exception is a plain runtime_error without one of the driver's
// codes.
int convertTypes(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        throw std::runtime_error("boost::bad_lexical_cast at convertTypes");
    }
    return value;
}

[[noreturn]] void serverFailure(const std::string& message) { throw CommandException(message, kErrorServer); }

// The refresh runs now, so that the device's state is current when the
// search ends; the worker later finds it done and drops it.
void refreshInline(Device& device) {
    auto refresh = device.refreshState();
    refresh->start(refresh, false);
    refresh->process();
}

void requireOpened(Device& device) {
    if (device.state() != ProviderOpened) throw CommandException(kNotOpened, kErrorNotOpened);
}

// The transfer's container and its connection point for the events.
void connectPoint(AppServerConnection& connection, appsvr::IPBTransfer& transfer, REFIID events,
                  const char* notFound) {
    connection.container.reset();
    if (FAILED(transfer.QueryInterface(IConnectionPointContainer::iid, connection.container.putVoid())) ||
        !connection.container) {
        serverFailure("Cannot get IConnectionPoint interface.");
    }
    // The point comes from the container just obtained, so callers need this function to succeed
    // before they advise a sink.
    connection.point.reset();
    if (FAILED(connection.container->FindConnectionPoint(events, connection.point.put())) || !connection.point) {
        serverFailure(notFound);
    }
}

void advise(AppServerConnection& connection, IUnknown* sink) {
    DWORD cookie = 0;
    if (FAILED(connection.point->Advise(sink, &cookie))) serverFailure("Cannot advise sink.");
}

// How a transfer that did not complete ends the command: a cancel ends it
// Canceled (the framework sees it is being cancelled), a failure with code.
void endTransfer(WaitOutcome outcome, appsvr::IPBTransfer& transfer, int code, const char* failure,
                 std::chrono::milliseconds silence) {
    // Only Failed and Silent throw. Canceled returns normally, so a caller must still compare the
    // outcome with Done before it treats the transfer as complete. A silent download with a limit
    // of 180 s ends with "Download error: no answer from the application server for 180 s".
    switch (outcome) {
        case WaitOutcome::Done:
            return;
        case WaitOutcome::Failed:
            throw CommandException(failure, code);
        case WaitOutcome::Canceled:
            transfer.CancelTransfer();
            return;
        case WaitOutcome::Silent:
            transfer.CancelTransfer();
            throw CommandException(std::string(failure) + ": no answer from the application server for " +
                                       std::to_string(std::chrono::duration_cast<std::chrono::seconds>(silence).count()) +
                                       " s",
                                   code);
    }
}

}  // namespace

void GetDeviceListCommand::execute() {
    notifyProgress(1, 10);
    AppServerConnection& connection = driver().connection();
    // Without a server the devices stay as they are.
    if (!connection.createServer()) return;
    ComPtr<appsvr::IAppEnvironment> environment;
    if (FAILED(connection.server->GetEnvironment(environment.put())) || !environment) {
        serverFailure("GetEnvironment failed: " + lastComErrorDescription());
    }
    notifyProgress(5, 10);
    Bstr list;
    if (FAILED(environment->GetDeviceList(list.put()))) {
        serverFailure("GetDeviceList failed: " + lastComErrorDescription());
    }
    // A list that cannot be read changes no device.
    const std::vector<Handset> handsets = parseDeviceListXml(list.wide());
    notifyProgress(9, 10);

    auto& known = driver().handsets();
    std::set<std::string> listed;
    for (const Handset& handset : handsets) {
        listed.insert(handset.number);
        // The map is keyed by device id, so a handset is looked up by its number. A number listed
        // twice makes one device: the second time it is found here and just refreshed.
        auto found = std::find_if(known.begin(), known.end(),
                                  [&](const auto& item) { return item.second == handset.number; });
        if (found != known.end()) {
            // The result is used unchecked, so each id in the map must belong to an existing
            // device; the removal below takes both away together.
            refreshInline(*driver().findDevice(found->first));
            continue;
        }
        const int id = driver().nextDeviceId();
        auto device = driver().addDevice(id, handset.name);
        known[id] = handset.number;
        // Set before the start, so that the device already has its number when start runs.
        device->setNumber(handset.number);
        device->start();
        refreshInline(*device);
    }
    // Removes what the list no longer names. If 100 and 200 are known and the list has 200 and
    // 300, the loop above adds 300 and this one removes 100. A readable list without handsets
    // removes every known device.
    for (auto it = known.begin(); it != known.end();) {
        if (listed.count(it->second)) {
            ++it;
            continue;
        }
        driver().findDevice(it->first)->stop();
        driver().removeDevice(it->first);
        it = known.erase(it);
    }
    notifyProgress(10, 10);
}

// Closes the device whatever its state. As the device list command refreshes handsets it already
// knows, an opened one has to be opened again before the next transfer.
void RefreshStateCommand::execute() { device()->setState(ProviderClosed); }

void OpenCommand::execute() { device()->setState(ProviderOpened); }

void CloseCommand::execute() {
    auto device = this->device();
    const ABProviderStates state = device->state();
    // Closing a closed device succeeds; a device in a state other than closed or opened is refused
    // with 1051.
    if (state != ProviderClosed && state != ProviderOpened) throw CommandException(kNotOpened, kErrorNotOpened);
    device->setState(ProviderClosed);
}

void DownloadCommand::execute() {
    auto device = this->device();
    requireOpened(*device);
    AppServerConnection& connection = driver().connection();
    if (!connection.createServer()) serverFailure("Cannot create server object");
    // The previous transfer may still refer to its sink without counting the reference, so it goes
    // before that sink is replaced below.
    connection.downloadTransfer.reset();
    const int number = convertTypes(device->uid());
    if (FAILED(connection.server->GetDownloadTransfer(number, connection.downloadTransfer.put())) ||
        !connection.downloadTransfer) {
        serverFailure("Cannot get phone book transfer object.");
    }
    appsvr::IPBTransfer& transfer = *connection.downloadTransfer.get();
    connectPoint(connection, transfer, appsvr::IPBDownloadEvents::iid, "Cannot find IPBDownloadEvents point.");
    connection.downloadSink = std::make_unique<SampleDownloadSink>(connection, device);
    advise(connection, connection.downloadSink.get());

    DS::DataStore& store = device->data();
    // Cleared before the store is touched and set again only after Done. A failed, silent or
    // cancelled download thus leaves it false, and an upload is refused.
    device->setHoldsWholeBook(false);
    // Old entries are marked deleted and that is accepted before the start, so the entries
    // inserted by the sink are not mixed with the previous book.
    store.setAllStates(DS::Deleted);
    store.acceptChanges();

    const auto silence = transferSilenceLimit();
    TransferAborter aborter(cancellation(), connection);
    // Precedes StartTransfer, because an event fired during the start would otherwise be ignored.
    // It also resets the connection's cancel flag; a cancel that came just before is still seen
    // through the command's own flag in wait.
    connection.begin(connection.downloadSink.get());
    if (FAILED(transfer.StartTransfer())) serverFailure("Cannot start phone book transfer.");
    const WaitOutcome outcome = connection.wait(*this, silence);
    endTransfer(outcome, transfer, kErrorDownload, "Download error", silence);
    // Reached with another outcome only after a cancel: entries received so far stay unaccepted.
    if (outcome != WaitOutcome::Done) return;
    store.acceptChanges();
    device->setHoldsWholeBook(true);
}

void UploadCommand::execute() {
    auto device = this->device();
    requireOpened(*device);
    // The card replaces the handset's whole book: built from a store that
    // lacks entries, it would delete them on the handset.
    if (!device->holdsWholeBook()) {
        throw CommandException(
            "The phone book was not downloaded completely from the handset; download it again before uploading",
            kErrorNotOpened);
    }
    DS::DataStore& store = device->data();
    // Filled by buildCard with the number of items in the card, then passed to the sink as the
    // total for its progress.
    int total = 0;
    const Bstr card(std::string_view(buildCard(store, total)));

    AppServerConnection& connection = driver().connection();
    if (!connection.createServer()) serverFailure("Cannot create server object");
    connection.uploadTransfer.reset();
    // The UID is the handset's number as text; one that is no int throws before a transfer is
    // requested.
    const int number = convertTypes(device->uid());
    if (FAILED(connection.server->GetUploadTransfer(number, card.get(), connection.uploadTransfer.put())) ||
        !connection.uploadTransfer) {
        serverFailure("Failed to get phone book transfer object: " + lastComErrorDescription());
    }
    appsvr::IPBTransfer& transfer = *connection.uploadTransfer.get();
    connectPoint(connection, transfer, appsvr::IPBUploadEvents::iid, "Cannot find IPBUploadEvents point.");
    connection.uploadSink = std::make_unique<SampleUploadSink>(connection, device, *this, total);
    advise(connection, connection.uploadSink.get());

    const auto silence = transferSilenceLimit();
    TransferAborter aborter(cancellation(), connection);
    connection.begin(connection.uploadSink.get());
    if (FAILED(transfer.StartTransfer())) {
        serverFailure("Failed to start phone book transfer: " + lastComErrorDescription());
    }
    const WaitOutcome outcome = connection.wait(*this, silence);
    endTransfer(outcome, transfer, kErrorUpload, "Upload error", silence);
    // After a cancel or a failure this command accepts nothing and leaves the whole-book mark set,
    // so the upload can be repeated without a new download.
    if (outcome != WaitOutcome::Done) return;
    store.acceptChanges();
}

}  // namespace borealis
