// A phone-book transfer as the application server runs it: its work runs on
// a thread of its own, and its events are fired on the thread that started
// it, from that thread's message queue, so that they reach a client that
// waits there while dispatching messages.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "borealis/AppServerLib.h"
#include "platform/messages.h"

namespace appserver {

// What the work of a transfer sees of it.
class TransferChannel {
public:
    virtual ~TransferChannel() = default;
    // Queues an event; the starting thread fires it when it dispatches.
    virtual void post(DISPID id, const std::u16string& text) = 0;
    virtual bool cancelled() = 0;
    // Sleeps until the transfer is cancelled or the time passed; true when
    // cancelled.
    virtual bool waitCancelled(std::chrono::milliseconds time) = 0;
};

class EventTransfer : public platform::ComObject<appsvr::IPBTransfer, IConnectionPointContainer> {
public:
    using Work = std::function<void(TransferChannel&)>;

    // events: IPBDownloadEvents or IPBUploadEvents.
    EventTransfer(REFIID events, Work work);

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    HRESULT Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argumentError) override;

    // Asks the work to stop; it reports how it ended through its events.
    HRESULT CancelTransfer() override;
    // Once only; the events go to the calling thread.
    HRESULT StartTransfer() override;

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

protected:
    // Stops the work and drops the events not yet fired.
    ~EventTransfer() override;

private:
    // What the work and the transfer share: the work never touches the
    // transfer itself, which may be in the middle of its destruction.
    class Channel;

    static LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void firePending();

    platform::ConnectionPoint point_;
    Work work_;
    HWND window_ = nullptr;
    std::shared_ptr<Channel> channel_;
    std::thread worker_;
};

}  // namespace appserver
