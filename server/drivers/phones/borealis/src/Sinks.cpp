/*
 * Turns the server's COM events into steps of the running transfer. Invoke reduces an event to a
 * text or null and passes it to onData or onError. A data event without text ends the transfer as
 * done; one with text is reported to the connection and then read into the store or counted as
 * upload progress. Both onData methods first ask isActive, so data that comes for a sink no longer
 * active changes nothing.
 */
#include "borealis/Sinks.h"

#include "borealis/AppServerConnection.h"
#include "borealis/CommandException.h"
#include "borealis/Driver.h"
#include "borealis/PhoneBookXml.h"
#include "comm/Logger.h"
#include "core/Command.h"

namespace borealis {
namespace {

// The first argument's text: rgvarg holds the arguments last first.
std::optional<std::u16string> firstArgumentText(const DISPPARAMS& params) {
    // Needs at least one argument, which Invoke checks beforehand. With two arguments the first is
    // rgvarg[1].
    const VARIANT& argument = params.rgvarg[params.cArgs - 1];
    if (argument.vt == VT_BSTR) {
        // A null BSTR gives no text, which both onData methods treat like an empty one: as the end
        // of the transfer.
        if (!argument.bstrVal) return std::nullopt;
        return std::u16string(argument.bstrVal, SysStringLen(argument.bstrVal));
    }
    if (argument.vt == VT_EMPTY || argument.vt == VT_NULL) return std::nullopt;
    return platform::Variant(argument).toText();
}

}  // namespace

template <class Events>
HRESULT EventSink<Events>::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IUnknown::iid || riid == IDispatch::iid || riid == Events::iid) {
        *object = static_cast<Events*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

template <class Events>
HRESULT EventSink<Events>::Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                  UINT*) {
    if (member != appsvr::DISPID_PBData && member != appsvr::DISPID_PBError) return E_NOTIMPL;
    if (!params || params->cArgs == 0 || !params->rgvarg) return E_INVALIDARG;
    // No C++ exception may cross the COM boundary into the caller, so whatever a handler throws is
    // logged and the event still answers S_OK.
    try {
        const auto text = firstArgumentText(*params);
        if (member == appsvr::DISPID_PBData) {
            onData(text ? &*text : nullptr);
        } else {
            onError(text ? &*text : nullptr);
        }
    } catch (const std::exception& e) {
        NV_ERROR_LINE("[BOREALIS]") << "[EventSink::Invoke] " << e.what() << std::endl;
    } catch (...) {
        NV_ERROR_LINE("[BOREALIS]") << "[EventSink::Invoke] unknown exception" << std::endl;
    }
    return S_OK;
}

template <class Events>
void EventSink<Events>::onError(const std::u16string*) {
    connection_.finish(this, TransferStatus::Failed);
}

// The template's members are defined in this source file, so both event interfaces are
// instantiated here for other units to link against.
template class EventSink<appsvr::IPBDownloadEvents>;
template class EventSink<appsvr::IPBUploadEvents>;

void SampleDownloadSink::onData(const std::u16string* text) {
    if (!connection().isActive(this)) return;
    if (!text || text->empty()) {
        connection().finish(this, TransferStatus::Done);
        return;
    }
    connection().eventArrived(this);
    try {
        // Each event's text is parsed as a complete XML document; a document split over two events
        // would fail.
        readPhoneBook(*text, device_->data());
    } catch (const CommandException& e) {
        // Items that cannot be read would be missing from the store, and
        // the next upload would replace the handset's book without them.
        NV_ERROR_LINE("[BOREALIS]") << "[SampleDownloadSink::onData] " << e.what() << std::endl;
        connection().finish(this, TransferStatus::Failed);
    }
}

void SampleUploadSink::onData(const std::u16string* text) {
    if (!connection().isActive(this)) return;
    if (!text || text->empty()) {
        connection().finish(this, TransferStatus::Done);
        return;
    }
    connection().eventArrived(this);
    // Incremented before the call, so the first event reports 1 of total_. The empty closing event
    // returned above and is not counted.
    command_.notifyProgress(++count_, total_);
}

}  // namespace borealis
