// The driver's receivers of a transfer's events. The connection record owns
// them; the server's references to them do not count.
#pragma once

#include <memory>

#include "borealis/AppServerLib.h"

namespace drv {
class Command;
}

namespace borealis {

class AppServerConnection;
class Device;

// Invoke with DISPID 1 calls onData, with DISPID 2 onError, each with the
// first argument's text (null for none); nothing escapes to the server.
template <class Events>
class EventSink : public Events {
public:
    explicit EventSink(AppServerConnection& connection) : connection_(connection) {}
    virtual ~EventSink() = default;
    EventSink(const EventSink&) = delete;
    EventSink& operator=(const EventSink&) = delete;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argumentError) override;

    // A null or empty text ends the transfer.
    virtual void onData(const std::u16string* text) = 0;
    virtual void onError(const std::u16string* text);

protected:
    AppServerConnection& connection() { return connection_; }

private:
    AppServerConnection& connection_;
};

// Puts the items of each phone book into the device's store.
class SampleDownloadSink : public EventSink<appsvr::IPBDownloadEvents> {
public:
    SampleDownloadSink(AppServerConnection& connection, std::shared_ptr<Device> device)
        : EventSink(connection), device_(std::move(device)) {}
    void onData(const std::u16string* text) override;

private:
    std::shared_ptr<Device> device_;
};

// Reports each item sent as the upload command's progress.
class SampleUploadSink : public EventSink<appsvr::IPBUploadEvents> {
public:
    SampleUploadSink(AppServerConnection& connection, std::shared_ptr<Device> device, drv::Command& command, int total)
        : EventSink(connection), device_(std::move(device)), command_(command), total_(total) {}
    void onData(const std::u16string* text) override;

private:
    std::shared_ptr<Device> device_;
    drv::Command& command_;
    int total_;
    int count_ = 0;
};

extern template class EventSink<appsvr::IPBDownloadEvents>;
extern template class EventSink<appsvr::IPBUploadEvents>;

}  // namespace borealis
