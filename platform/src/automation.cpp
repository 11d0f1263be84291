// Event sinks and their connections for a scope.
#include "platform/automation.h"

#include <utility>

namespace platform {

EventSink& EventSink::on(DISPID event, std::size_t argumentCount, Handler handler) {
    handlers_[event] = {argumentCount, std::move(handler)};
    // The registered call holds just the event's number and looks the handler up when the event
    // arrives.
    members_.add(u"", event, [this, event](WORD, const Arguments& arguments, VARIANT*) -> HRESULT {
        const auto found = handlers_.find(event);
        // An event without a handler, or with another number of arguments than was registered, is
        // ignored but still answered with S_OK, so the source sees no error.
        if (found == handlers_.end() || found->second.argumentCount != arguments.size()) return S_OK;
        // A copy: the handler may detach this sink while it runs.
        const Handler running = found->second.handler;
        running(arguments);
        return S_OK;
    });
    return *this;
}

void* EventSink::findInterface(REFIID riid) {
    // The sink answers to the event interface's own id with its IDispatch, since events reach it
    // by dispatch number.
    return riid == events_ ? static_cast<IDispatch*>(this) : DispatchObject::findInterface(riid);
}

ScopedAdvise::ScopedAdvise(ComPtr<IUnknown> source, ComPtr<EventSink> sink)
    : source_(std::move(source)), sink_(std::move(sink)) {
    if (!source_ || !sink_) return;
    result_ = adviseSink(source_.get(), sink_->events(), sink_.get(), &cookie_);
    // Zero stands for no connection; reset skips the unadvise then.
    if (FAILED(result_)) cookie_ = 0;
}

ScopedAdvise::ScopedAdvise(ScopedAdvise&& other) noexcept
    : source_(std::move(other.source_)),
      sink_(std::move(other.sink_)),
      cookie_(std::exchange(other.cookie_, 0)),
      result_(other.result_) {}

ScopedAdvise& ScopedAdvise::operator=(ScopedAdvise&& other) noexcept {
    if (this != &other) {
        reset();
        source_ = std::move(other.source_);
        sink_ = std::move(other.sink_);
        cookie_ = std::exchange(other.cookie_, 0);
        result_ = other.result_;
    }
    return *this;
}

void ScopedAdvise::reset() {
    if (sink_) sink_->detach();
    // Unadvising needs both objects, so they are let go only afterwards. A second reset finds them
    // null and does nothing.
    if (source_ && sink_ && cookie_) unadviseSink(source_.get(), sink_->events(), cookie_);
    cookie_ = 0;
    sink_.reset();
    source_.reset();
    result_ = E_POINTER;
}

}  // namespace platform
