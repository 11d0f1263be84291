// The automation objects of the fake server: the interfaces of DirvexLib.h
// over the scripted model, with the behaviour the plug-in relies on.
#include <utility>

#include "fakedirvex/FakeDirvex.h"
#include "platform/automation.h"
#include "platform/messages.h"

namespace fakedirvex {

namespace {

using namespace dirvex;
using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

// A null BSTR reads as empty text, and the length comes from SysStringLen, so embedded zeros
// survive.
std::u16string wide(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }

HRESULT putText(const std::u16string& text, BSTR* result) {
    if (!result) return E_POINTER;
    *result = Bstr(std::u16string_view(text)).detach();
    return S_OK;
}

// Passes the reference on to the caller. An empty pointer gives null with S_OK, which is how
// several lookups here say "not found"; with a null result the object is released on return.
template <class I>
HRESULT handOut(ComPtr<I> object, I** result) {
    if (!result) return E_POINTER;
    *result = object.detach();
    return S_OK;
}

// What every fake object has: a dual interface whose late-bound half (no
// members) is not used by the plug-in, and a count on the fake that it
// refers to.
template <class Dual, class... Extra>
class FakeObject : public platform::DispatchObject<Dual, Extra...> {
public:
    explicit FakeObject(FakeDirvex& fake) : fake_(fake) { fake_.objectMade(); }
    ~FakeObject() override { fake_.objectGone(); }

protected:
    HRESULT failure(const std::string& member, const std::u16string& description) {
        fake_.note("FAILED " + member);
        return platform::reportError(AB_E_INTERNAL, Dual::iid, u"FakeDirvex", description);
    }
    FakeDirvex& fake_;
};

// An object with one event interface.
template <class Dual>
class EventSource : public FakeObject<Dual, IConnectionPointContainer> {
public:
    EventSource(FakeDirvex& fake, const IID& events) : FakeObject<Dual, IConnectionPointContainer>(fake),
                                                        events_(*this, events) {}
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override {
        if (points) *points = nullptr;
        return E_NOTIMPL;
    }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
        return platform::findConnectionPoint({&events_}, riid, point);
    }
    // Held for the call: a sink may release the last reference.
    void fire(DISPID id, LONG a, LONG b) {
        ComPtr<Dual> hold(this);
        events_.fire(id, {Variant(a), Variant(b)});
    }
    void fire(DISPID id, LONG a) {
        ComPtr<Dual> hold(this);
        events_.fire(id, {Variant(a)});
    }

private:
    platform::ConnectionPoint events_;
};

// --- commands --------------------------------------------------------------------

template <class I>
struct CommandTraits;
// Each specialization gives the name that Start notes and the event interface a client connects
// to. The primary template has no definition, so a FakeCommand over an interface without a
// specialization does not compile.
template <>
struct CommandTraits<IABOpen> {
    static constexpr const char* name = "Open";
    static constexpr IID events = DIID__IABOpenEvents;
};
template <>
struct CommandTraits<IABClose> {
    static constexpr const char* name = "Close";
    static constexpr IID events = DIID__IABCloseEvents;
};
template <>
struct CommandTraits<IABDownload> {
    static constexpr const char* name = "Download";
    static constexpr IID events = DIID__IABDownloadEvents;
};
template <>
struct CommandTraits<IABUpload> {
    static constexpr const char* name = "Upload";
    static constexpr IID events = DIID__IABUploadEvents;
};
template <>
struct CommandTraits<IABLookForProviders> {
    static constexpr const char* name = "LookForProviders";
    static constexpr IID events = DIID__IABLookForProvidersEvents;
};

// One asynchronous command. Start posts a first step that runs the script's action and the effect;
// that step posts the progress events and then the finish, each as its own message. Status goes
// from Ready through Waiting and Running to the scripted result, or through Canceling to Canceled.
// The posted steps know the command only by a weak pointer to its State, so the queue doesn't keep
// it alive.
template <class I>
class FakeCommand final : public EventSource<I> {
public:
    // script: read when the command starts; effect: what a finished run does.
    FakeCommand(FakeDirvex& fake, std::string label, std::function<CommandScript()> script,
                std::function<void()> effect)
        : EventSource<I>(fake, CommandTraits<I>::events),
          label_(std::move(label)),
          script_(std::move(script)),
          effect_(std::move(effect)),
          state_(std::make_shared<State>()) {
        state_->object = this;
    }
    ~FakeCommand() override { state_->object = nullptr; }  // a queued run ends without events

    // Only requests the cancel: the status stays Canceling until the finish step makes it
    // Canceled. Before Start or after the end it changes nothing and still returns S_OK.
    HRESULT Cancel() override {
        if (state_->status == CommandWaiting || state_->status == CommandRunning) {
            state_->canceled = true;
            state_->status = CommandCanceling;
        }
        return S_OK;
    }

    HRESULT Start(LONG sync, ABCommandResult* result) override {
        if (!result) return E_POINTER;
        if (state_->started) return this->failure("Start", u"Command has already been started");
        // Read here and not at construction, so a test can change the script between obtaining the
        // command and starting it.
        const CommandScript script = script_();
        // Fails before started is set, so the same command can be started again.
        if (script.startFails) return this->failure("Start", u"Scripted failure: Start");
        state_->started = true;
        this->fake_.note(std::string(CommandTraits<I>::name) + " " + label_);
        state_->status = CommandWaiting;
        schedule(script);
        // Without sync the result is CommandWaiting, since no posted step has run yet. With it the
        // loop dispatches until the finish step sets ended, so the result is normally the final
        // status.
        if (sync != 0) {
            // As the real server, the wait dispatches the thread's messages.
            for (int idle = 0; !state_->ended && idle < 10000;) {
                MSG msg;
                // Takes messages of the whole thread, so other commands and change events may run
                // inside this wait. Only empty polls count as idle; after 10000 of them with a
                // Sleep(1) each, about ten seconds or more, the wait gives up and returns the
                // status as it stands.
                if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                    DispatchMessageA(&msg);
                } else {
                    Sleep(1);
                    ++idle;
                }
            }
        }
        *result = state_->status;
        return S_OK;
    }

    HRESULT get_Status(ABCommandResult* result) override {
        if (!result) return E_POINTER;
        *result = state_->status;
        return S_OK;
    }
    HRESULT get_LastErrorCode(LONG* result) override {
        if (!result) return E_POINTER;
        *result = state_->lastError;
        return S_OK;
    }

private:
    struct State {
        FakeCommand* object = nullptr;
        ABCommandResult status = CommandReady;
        LONG lastError = 0;
        bool started = false, canceled = false, ended = false;
    };

    void schedule(CommandScript script) {
        std::weak_ptr<State> weak = state_;
        FakeDirvex& fake = this->fake_;
        // The step works on copies and on the fake, because the scripted action may release the
        // command while it runs.
        auto effect = effect_;
        fake.post([weak, script, effect, &fake] {
            auto state = weak.lock();
            if (!state || !state->object) return;
            if (!state->canceled) state->status = CommandRunning;
            // The action runs even after a cancel, and may itself cancel, which is why canceled is
            // tested again before the effect.
            if (script.action) script.action();
            // The effect needs a script that ends in CommandFinished. A cancel after this point,
            // for example from a progress handler, ends in CommandCanceled with the effect already
            // in place.
            if (!state->canceled && script.result == CommandFinished && effect) effect();
            // With progressSteps 3 the events are (1, 3), (2, 3) and (3, 3); with 0 there are
            // none.
            for (int step = 1; step <= script.progressSteps; ++step) {
                fake.post([weak, step, steps = script.progressSteps] {
                    auto s = weak.lock();
                    if (s && s->object) s->object->fire(dispid::Event_Progress, step, steps);
                });
            }
            // Posted last, so it runs after the progress events. A cancel overrides the scripted
            // result.
            fake.post([weak, script] {
                auto s = weak.lock();
                if (!s || !s->object) return;
                if (s->canceled) {
                    s->status = CommandCanceled;
                    s->lastError = 1003;
                } else {
                    s->status = script.result;
                    // The scripted error code shows only with CommandFailed; other uncanceled
                    // results read as 0.
                    s->lastError = script.result == CommandFailed ? script.lastErrorCode : 0;
                }
                // The state is complete before the event fires, so a handler that asks for the
                // status sees the final one.
                s->ended = true;
                s->object->fire(dispid::Event_Finished, s->status);
            });
        });
    }

    std::string label_;
    std::function<CommandScript()> script_;
    std::function<void()> effect_;
    std::shared_ptr<State> state_;
};

template <class I>
ComPtr<I> makeCommand(FakeDirvex& fake, std::string label, std::function<CommandScript()> script,
                      std::function<void()> effect) {
    return ComPtr<I>(new FakeCommand<I>(fake, std::move(label), std::move(script), std::move(effect)));
}

// --- schema ----------------------------------------------------------------------

class FakePropDef final : public FakeObject<IABPropDef> {
public:
    FakePropDef(FakeDirvex& fake, PropSpec spec) : FakeObject(fake), spec_(std::move(spec)) {}
    HRESULT get_name(BSTR* result) override { return putText(spec_.name, result); }
    HRESULT get_Length(LONG* result) override {
        if (!result) return E_POINTER;
        *result = spec_.length;
        return S_OK;
    }
    HRESULT Validate(BSTR text, ABValidateResult* result) override {
        if (!result) return E_POINTER;
        // Counts UTF-16 units, and a null text counts 0. With length 5, five units pass and six
        // give ValidateToLong; length 0 sets no limit.
        const auto length = static_cast<LONG>(SysStringLen(text));
        *result = spec_.length != 0 && length > spec_.length ? ValidateToLong : ValidateOk;
        return S_OK;
    }

private:
    PropSpec spec_;
};

class FakeSchema final : public FakeObject<IABSchema> {
public:
    FakeSchema(FakeDirvex& fake, ProviderModel& model) : FakeObject(fake), model_(model) {}
    HRESULT get_Count(LONG* result) override {
        if (!result) return E_POINTER;
        *result = static_cast<LONG>(model_.schema.size());
        return S_OK;
    }
    HRESULT get_Item(LONG idx, IABPropDef** result) override {
        // The check must come before the subscript. An index out of bounds is an error, while
        // get_PropDef answers an unknown name with null and S_OK.
        if (idx < 0 || idx >= static_cast<LONG>(model_.schema.size()))
            return failure("Schema.Item", u"PropDef not found - index out of bound");
        return handOut(ComPtr<IABPropDef>(new FakePropDef(fake_, model_.schema[idx])), result);
    }
    HRESULT get_PropDef(BSTR name, IABPropDef** result) override {
        for (const auto& spec : model_.schema)
            if (spec.name == wide(name)) return handOut(ComPtr<IABPropDef>(new FakePropDef(fake_, spec)), result);
        return handOut(ComPtr<IABPropDef>(), result);
    }

private:
    ProviderModel& model_;
};

// --- entries ---------------------------------------------------------------------

class FakeEntry final : public FakeObject<IABEntry> {
public:
    // A stored entry of the provider.
    FakeEntry(FakeDirvex& fake, ProviderModel& model, LONG id) : FakeObject(fake), model_(model), id_(id) {}
    // A detached one, made by Create or Clone.
    FakeEntry(FakeDirvex& fake, ProviderModel& model, ProviderModel::EntryData data)
        : FakeObject(fake), model_(model), detached_(std::make_unique<ProviderModel::EntryData>(std::move(data))) {}

    // An unset property reads as empty text; get_Empty tells the two apart. A read is counted only
    // once the field is found.
    HRESULT get_Property(BSTR name, BSTR* result) override {
        auto* value = field(name);
        if (!value) return noSuchField(name);
        model_.countRead();
        return putText(value->value_or(u""), result);
    }
    // A null or empty value is stored as empty text, so get_Empty then answers 0; put_Empty is the
    // way to unset the property.
    HRESULT put_Property(BSTR name, BSTR value) override {
        auto* slot = field(name);
        if (!slot) return noSuchField(name);
        *slot = wide(value);
        touched();
        return S_OK;
    }
    HRESULT get_Empty(BSTR name, LONG* result) override {
        if (!result) return E_POINTER;
        auto* value = field(name);
        if (!value) return noSuchField(name);
        model_.countRead();
        *result = value->has_value() ? 0 : 1;
        return S_OK;
    }
    HRESULT put_Empty(BSTR name, LONG value) override {
        auto* slot = field(name);
        if (!slot) return noSuchField(name);
        if (value != 0) {
            slot->reset();
            touched();
        }
        return S_OK;
    }
    // Stores a copy under a new id and returns an object for it. This one stays detached: later
    // writes to it don't reach the stored entry, and a second Add stores another.
    HRESULT Add(IABEntry** result) override {
        if (!detached_) return failure("Entry.Add", u"Cannot add entry which already exists");
        const LONG id = model_.store(*detached_).id;
        return handOut(ComPtr<IABEntry>(new FakeEntry(fake_, model_, id)), result);
    }
    HRESULT Match(IABEntry** result) override { return handOut(ComPtr<IABEntry>(), result); }
    HRESULT Clone(IABEntry** result) override {
        auto* data = entry();
        if (!data) return gone();
        // Starts from a fresh detached entry so that only the values are copied, not the id, flags
        // or committed values.
        ProviderModel::EntryData copy = model_.detached();
        copy.values = data->values;
        return handOut(ComPtr<IABEntry>(new FakeEntry(fake_, model_, std::move(copy))), result);
    }

private:
    // A stored entry is looked up by id on each use, so this object can outlive it: once a commit
    // or revert has erased the entry, the result is null and property calls fail. An entry only
    // marked deleted is still found.
    ProviderModel::EntryData* entry() { return detached_ ? detached_.get() : model_.find(id_); }
    // Null means either no entry or no such property; noSuchField looks again to report the right
    // one.
    std::optional<std::u16string>* field(BSTR name) {
        auto* data = entry();
        if (!data) return nullptr;
        const auto it = data->values.find(wide(name));
        return it == data->values.end() ? nullptr : &it->second;
    }
    // Detached and new entries aren't marked, so an entry isn't both new and modified.
    void touched() {
        auto* data = entry();
        if (!detached_ && data && !data->isNew) data->modified = true;
    }
    HRESULT noSuchField(BSTR name) {
        if (!entry()) return gone();
        return failure("Entry.Property", u"No such field found: " + wide(name));
    }
    HRESULT gone() { return failure("Entry", u"Entry does not exist"); }

    ProviderModel& model_;
    LONG id_ = -1;
    std::unique_ptr<ProviderModel::EntryData> detached_;
};

class FakeEntries final : public FakeObject<IABEntries> {
public:
    FakeEntries(FakeDirvex& fake, ProviderModel& model) : FakeObject(fake), model_(model) {}
    // idx is an entry id, not a position. An unknown id gives null with S_OK; one marked deleted
    // still gives an object, though getIdents leaves it out.
    HRESULT get_Item(LONG idx, IABEntry** result) override {
        if (!model_.find(idx)) return handOut(ComPtr<IABEntry>(), result);
        return handOut(ComPtr<IABEntry>(new FakeEntry(fake_, model_, idx)), result);
    }
    HRESULT Create(IABEntry** result) override {
        return handOut(ComPtr<IABEntry>(new FakeEntry(fake_, model_, model_.detached())), result);
    }
    HRESULT getIdents(SAFEARRAY** idents) override {
        if (!idents) return E_POINTER;
        *idents = longArray(model_.ids());
        return S_OK;
    }
    // Only marks the entry; commit erases it later, and discardChanges can bring it back. Removing
    // it twice fails.
    HRESULT Remove(LONG idx) override {
        auto* entry = model_.find(idx);
        if (!entry || entry->deleted) return failure("Entries.Remove", u"Entry not found");
        entry->deleted = true;
        return S_OK;
    }
    HRESULT RemoveAll() override {
        for (LONG id : model_.ids()) model_.find(id)->deleted = true;
        return S_OK;
    }

    // Builds a zero-based VT_I4 array that passes to the caller; an empty list gives an array of
    // length 0, not null.
    static SAFEARRAY* longArray(const std::vector<LONG>& values) {
        SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(values.size()));
        for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) SafeArrayPutElement(array, &i, &values[i]);
        return array;
    }

private:
    ProviderModel& model_;
};

// --- providers -------------------------------------------------------------------

class FakeProvider final : public EventSource<IABProvider>, FakeDirvex::ProviderListener {
public:
    // Several objects may stand for one model. The state lives in the model, so they agree, and
    // each hears of its changes until the destructor calls forget.
    FakeProvider(FakeDirvex& fake, ProviderModel& model)
        : EventSource(fake, DIID__IABProviderEvents), model_(model) {
        fake_.listen(&model_, this);
    }
    ~FakeProvider() override { fake_.forget(this); }

    HRESULT get_Entries(IABEntries** result) override {
        if (fails("Entries")) return scripted("Entries");
        return handOut(ComPtr<IABEntries>(new FakeEntries(fake_, model_)), result);
    }
    HRESULT get_name(BSTR* result) override {
        if (fails("name")) return scripted("name");
        return putText(model_.name, result);
    }
    HRESULT Open(IABOpen** result) override {
        if (fails("Open")) return scripted("Open");
        // The lambdas hold the model and not this object, so a command can outlive the provider
        // object it came from. The model's state changes only when the run's effect is applied,
        // not when Open returns.
        ProviderModel& model = model_;
        return handOut(makeCommand<IABOpen>(fake_, label(), [&model] { return model.open; },
                                            [&model] { model.state = ProviderOpened; }),
                       result);
    }
    HRESULT Close(IABClose** result) override {
        if (fails("Close")) return scripted("Close");
        ProviderModel& model = model_;
        return handOut(makeCommand<IABClose>(fake_, label(), [&model] { return model.close; },
                                             [&model] { model.state = ProviderClosed; }),
                       result);
    }
    HRESULT Download(IABDownload** result) override {
        if (fails("Download")) return scripted("Download");
        ProviderModel& model = model_;
        // No effect is passed: what a download changes is up to the script's action.
        return handOut(makeCommand<IABDownload>(fake_, label(), [&model] { return model.download; }, nullptr),
                       result);
    }
    HRESULT Upload(IABUpload** result) override {
        if (fails("Upload")) return scripted("Upload");
        ProviderModel& model = model_;
        // The effect makes the current values the committed ones, clears the flags and erases
        // deleted entries; a failed upload leaves all of that pending.
        return handOut(makeCommand<IABUpload>(fake_, label(), [&model] { return model.upload; },
                                              [&model] { model.commit(); }),
                       result);
    }
    HRESULT get_Schema(IABSchema** result) override {
        if (fails("Schema")) return scripted("Schema");
        return handOut(ComPtr<IABSchema>(new FakeSchema(fake_, model_)), result);
    }
    HRESULT get_State(ABProviderStates* result) override {
        if (!result) return E_POINTER;
        if (fails("State")) return scripted("State");
        *result = model_.state;
        return S_OK;
    }
    HRESULT get_UID(BSTR* result) override {
        if (fails("UID")) return scripted("UID");
        return putText(model_.uid, result);
    }
    HRESULT get_DeviceType(BSTR* result) override {
        if (fails("DeviceType")) return scripted("DeviceType");
        return putText(model_.deviceType(), result);
    }

    // Reached from the fake's posted work, so sinks hear of a change when messages are dispatched,
    // not at the moment it is posted.
    void entriesChanged(ABEntriesChanges change, LONG entryId) override {
        fire(dispid::Event_EntriesChanged, change, entryId);
    }

private:
    bool fails(const char* member) const { return model_.failing.count(member) != 0; }
    HRESULT scripted(const char* member) {
        return failure(std::string("Provider.") + member,
                       u"Scripted failure: " + platform::utf8ToUtf16(member));
    }
    std::string label() const { return narrow(model_.name); }

    ProviderModel& model_;
};

class FakeProviders final : public EventSource<IABProviders>, FakeDirvex::ProvidersListener {
public:
    FakeProviders(FakeDirvex& fake, std::u16string deviceType)
        : EventSource(fake, DIID__IABProvidersEvents), deviceType_(std::move(deviceType)) {
        fake_.listen(deviceType_, this);
    }
    ~FakeProviders() override { fake_.forget(this); }

    HRESULT get_Item(LONG idx, IABProvider** result) override {
        // Searches only visible providers, so one still waiting for a look gives null with S_OK
        // even when the id exists.
        for (ProviderModel* model : visible())
            if (model->id() == idx) return handOut(ComPtr<IABProvider>(new FakeProvider(fake_, *model)), result);
        return handOut(ComPtr<IABProvider>(), result);
    }
    HRESULT get_DeviceType(BSTR* result) override { return putText(deviceType_, result); }
    HRESULT getIdents(SAFEARRAY** idents) override {
        if (!idents) return E_POINTER;
        std::vector<LONG> ids;
        for (ProviderModel* model : visible()) ids.push_back(model->id());
        *idents = FakeEntries::longArray(ids);
        return S_OK;
    }
    HRESULT LookForProviders(IABLookForProviders** result) override {
        // The lambdas take the fake and the type name instead of this, so the command can outlive
        // this object. They use type() unchecked, which relies on get_Providers making this object
        // only for a known type.
        FakeDirvex& fake = fake_;
        const std::u16string type = deviceType_;
        return handOut(makeCommand<IABLookForProviders>(
                           fake_, narrow(deviceType_), [&fake, type] { return fake.type(type)->look; },
                           [&fake, type] { fake.type(type)->looked = true; }),
                       result);
    }

    void devicesListChanged(ABDevicesListChanges change, LONG providerId) override {
        fire(dispid::Event_DevicesListChanged, change, providerId);
    }

private:
    // A provider with foundByLook stays hidden until a LookForProviders run applies its effect.
    // looked belongs to the type, so one run reveals the provider to every FakeProviders of that
    // type.
    std::vector<ProviderModel*> visible() {
        std::vector<ProviderModel*> result;
        if (auto* type = fake_.type(deviceType_))
            for (auto& model : type->providers)
                if (!model->foundByLook || type->looked) result.push_back(model.get());
        return result;
    }

    std::u16string deviceType_;
};

class FakeServer final : public FakeObject<IABServer> {
public:
    explicit FakeServer(FakeDirvex& fake) : FakeObject(fake) {}
    HRESULT get_Providers(BSTR deviceType, IABProviders** result) override {
        const std::u16string type = wide(deviceType);
        // Noted before the check, so a refused request shows twice: "Providers X", then "FAILED
        // Server.Providers".
        fake_.note("Providers " + narrow(type));
        if (!fake_.type(type) || fake_.failingTypes.count(type))
            return failure("Server.Providers", u"Driver does not exists");
        return handOut(ComPtr<IABProviders>(new FakeProviders(fake_, type)), result);
    }
};

}  // namespace

// Each call makes a new server object; they share this fake, which must outlive them.
platform::ComPtr<IABServer> FakeDirvex::server() { return ComPtr<IABServer>(new FakeServer(*this)); }

}  // namespace fakedirvex
