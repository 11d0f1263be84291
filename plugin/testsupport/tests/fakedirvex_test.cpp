// The fake address-book server answers as Dirvex does where the plug-in
// relies on it, so that tests against it say something about the real one.
#include <gtest/gtest.h>

#include "fakedirvex/FakeDirvex.h"
#include "platform/messages.h"

using namespace dirvex;
using namespace fakedirvex;
using platform::Bstr;
using platform::ComPtr;

namespace {

// Copies the array into a vector and destroys it, so the caller must not touch the array
// afterwards and may reuse its variable for the next call.
std::vector<LONG> longs(SAFEARRAY* array) {
    std::vector<LONG> values;
    // An empty array has bounds 0 and -1. Starting from these values means that the loop also runs
    // zero times if a bound cannot be read.
    LONG low = 0, high = -1;
    SafeArrayGetLBound(array, 1, &low);
    SafeArrayGetUBound(array, 1, &high);
    EXPECT_EQ(low, 0);
    for (LONG i = low; i <= high; ++i) {
        LONG value = 0;
        SafeArrayGetElement(array, &i, &value);
        values.push_back(value);
    }
    SafeArrayDestroy(array);
    return values;
}

// Notes the events that reach it.
class Sink final : public platform::ComObject<IDispatch> {
public:
    // The events parameter is the IID of the event interface that this sink claims to implement.
    explicit Sink(const IID& events) : events_(events) {}
    // One pair for each call of Invoke, in order of arrival: the event's id and its arguments as
    // numbers.
    std::vector<std::pair<DISPID, std::vector<LONG>>> seen;
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        std::vector<LONG> args;
        // IDispatch passes arguments last to first, so walking rgvarg from its end restores the
        // declared order: a progress of 1 out of 3 arrives as rgvarg {3, 1} and is noted as {1,
        // 3}. The test comes before the decrement takes effect in the body, so the unsigned i
        // never indexes below 0.
        for (UINT i = params->cArgs; i-- > 0;) args.push_back(platform::Variant(params->rgvarg[i]).toLong());
        seen.emplace_back(id, args);
        return S_OK;
    }

protected:
    // A dispinterface has no vtable methods beyond those of IDispatch, so the same pointer can
    // answer for the event IID. Without this, a query for the event interface would not find the
    // sink.
    void* findInterface(REFIID riid) override {
        return riid == events_ ? static_cast<IDispatch*>(this) : ComObject::findInterface(riid);
    }

private:
    IID events_;
};

// Each test starts with a fresh fake holding one "DeviceWAB" provider, and reaches it from two
// sides: through the COM interfaces as the plug-in would, and through the model wab to set up or
// check what lies behind them.
class FakeDirvexTest : public testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        // The length 10 is what the schema check on "Comment" expects to read back.
        wab = &fake.addProvider(u"DeviceWAB", u"Address Book", u"wab-1", pcSchema(10));
        server = fake.server();
        // This call is noted in the fake's journal, so a test that compares the journal finds it
        // as the first line.
        ASSERT_EQ(server->get_Providers(Bstr("DeviceWAB").get(), providers.put()), S_OK);
        ASSERT_EQ(providers->get_Item(wab->id(), provider.put()), S_OK);
        ASSERT_TRUE(provider);
    }
    // The references must go before CoUninitialize; left to the fixture's destructor, they would
    // be released after COM had been shut down.
    void TearDown() override {
        provider.reset();
        providers.reset();
        server.reset();
        CoUninitialize();
    }
    // Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a
    // value.
    ComPtr<IABEntries> entries() {
        ComPtr<IABEntries> result;
        EXPECT_EQ(provider->get_Entries(result.put()), S_OK);
        return result;
    }

    // Declared first and so destroyed last, after the COM pointers below it. It owns the model
    // that wab points to.
    FakeDirvex fake;
    ProviderModel* wab = nullptr;
    ComPtr<IABServer> server;
    ComPtr<IABProviders> providers;
    ComPtr<IABProvider> provider;
};

TEST_F(FakeDirvexTest, ProvidersAndTheirIdentifiers) {
    // A registered type without providers gives an empty list, whereas an unregistered type such
    // as "DeviceNone" makes the call fail.
    fake.addDeviceType(u"DeviceOutlook");
    ComPtr<IABProviders> none;
    ASSERT_EQ(server->get_Providers(Bstr("DeviceOutlook").get(), none.put()), S_OK);
    SAFEARRAY* array = nullptr;
    ASSERT_EQ(none->getIdents(&array), S_OK);
    EXPECT_TRUE(longs(array).empty());

    ComPtr<IABProviders> unknown;
    EXPECT_EQ(server->get_Providers(Bstr("DeviceNone").get(), unknown.put()), AB_E_INTERNAL);
    EXPECT_EQ(platform::takeErrorDescription(), u"Driver does not exists");

    ComPtr<IABProvider> missing;
    // An unknown identifier is no error: the call succeeds and hands back null, so a caller has to
    // test the pointer as well as the result.
    EXPECT_EQ(providers->get_Item(4711, missing.put()), S_OK);
    EXPECT_FALSE(missing);

    // Found only by a search.
    ProviderModel& late = fake.addProvider(u"DeviceWAB", u"Late", u"wab-2", pcSchema());
    // With this set the provider stays out of getIdents until a LookForProviders command has run,
    // as the two listings before and after the search show.
    late.foundByLook = true;
    ASSERT_EQ(providers->getIdents(&array), S_OK);
    EXPECT_EQ(longs(array), std::vector<LONG>{wab->id()});
    ComPtr<IABLookForProviders> look;
    ASSERT_EQ(providers->LookForProviders(look.put()), S_OK);
    ABCommandResult result = CommandReady;
    // With -1 Start returns only when the command has ended, so the result is already final and no
    // pump is needed.
    ASSERT_EQ(look->Start(-1, &result), S_OK);
    EXPECT_EQ(result, CommandFinished);
    ASSERT_EQ(providers->getIdents(&array), S_OK);
    EXPECT_EQ(longs(array), (std::vector<LONG>{wab->id(), late.id()}));
    // A failed call leaves two lines, the call itself and its FAILED line. Reading identifiers or
    // items leaves none, and the search is noted with the device type of its list.
    EXPECT_EQ(fake.journal(), (std::vector<std::string>{"Providers DeviceWAB", "Providers DeviceOutlook",
                                                        "Providers DeviceNone", "FAILED Server.Providers",
                                                        "LookForProviders DeviceWAB"}));
}

TEST_F(FakeDirvexTest, EntriesCreateAddPropertiesAndRemove) {
    // Put straight into the model, so the list already holds one entry before the COM calls begin.
    const LONG anna = wab->addEntry({{u"First Name", u"Anna"}});
    ComPtr<IABEntry> fresh, stored;
    ASSERT_EQ(entries()->Create(fresh.put()), S_OK);
    LONG empty = 0;
    ASSERT_EQ(fresh->get_Empty(Bstr("Company").get(), &empty), S_OK);
    EXPECT_EQ(empty, 1);
    ASSERT_EQ(fresh->put_Property(Bstr("Last Name").get(), Bstr("Berg").get()), S_OK);
    EXPECT_EQ(wab->ids(), std::vector<LONG>{anna}) << "a created entry joins the list only with Add";
    // Add hands back the stored entry through a second pointer; the steps below use that one
    // rather than fresh.
    ASSERT_EQ(fresh->Add(stored.put()), S_OK);
    ASSERT_EQ(wab->ids().size(), 2u);
    const LONG berg = wab->ids().back();
    EXPECT_TRUE(wab->isNew(berg));
    // Only the property that was set is there; untouched ones such as "Company" are absent, not
    // stored as empty text.
    EXPECT_EQ(wab->values(berg), (Values{{u"Last Name", u"Berg"}}));

    ComPtr<IABEntry> again;
    EXPECT_EQ(stored->Add(again.put()), AB_E_INTERNAL);
    EXPECT_EQ(platform::takeErrorDescription(), u"Cannot add entry which already exists");
    Bstr value;
    EXPECT_EQ(stored->get_Property(Bstr("Nickname").get(), value.put()), AB_E_INTERNAL);
    EXPECT_EQ(platform::takeErrorDescription(), u"No such field found: Nickname");

    ComPtr<IABEntry> first;
    ASSERT_EQ(entries()->get_Item(anna, first.put()), S_OK);
    // Emptying a property removes its value, hence nullopt below, and counts as a change to the
    // entry.
    ASSERT_EQ(first->put_Empty(Bstr("First Name").get(), 1), S_OK);
    EXPECT_TRUE(wab->isModified(anna));
    EXPECT_EQ(wab->value(anna, u"First Name"), std::nullopt);

    EXPECT_EQ(entries()->Remove(anna), S_OK);
    EXPECT_EQ(wab->ids(), std::vector<LONG>{berg});
    EXPECT_EQ(entries()->Remove(anna), AB_E_INTERNAL);
    platform::takeErrorDescription();

    ComPtr<IABSchema> schema;
    ASSERT_EQ(provider->get_Schema(schema.put()), S_OK);
    ComPtr<IABPropDef> def;
    ASSERT_EQ(schema->get_PropDef(Bstr("Comment").get(), def.put()), S_OK);
    LONG length = 0;
    def->get_Length(&length);
    EXPECT_EQ(length, 10);
    // Asking the schema for an unknown name succeeds with null, unlike get_Property on an entry,
    // which fails for an unknown field. The pointer held the definition of "Comment" until this
    // call.
    ASSERT_EQ(schema->get_PropDef(Bstr("ArchiveFlag").get(), def.put()), S_OK);
    EXPECT_FALSE(def);
    // The 27 properties have indexes 0 to 26, so 27 is the first one out of range.
    EXPECT_EQ(schema->get_Item(27, def.put()), AB_E_INTERNAL);
    EXPECT_EQ(platform::takeErrorDescription(), u"PropDef not found - index out of bound");
}

TEST_F(FakeDirvexTest, SynchronousStartFiresEverythingBeforeItReturns) {
    // Scripts the next download: it ends as failed with error code 1612 after 3 progress steps.
    wab->download = {CommandFailed, 1612, 3, nullptr};
    ComPtr<IABDownload> download;
    ASSERT_EQ(provider->Download(download.put()), S_OK);
    auto sink = platform::makeObject<Sink>(DIID__IABDownloadEvents);
    DWORD cookie = 0;
    // The sink has to be connected before Start, because a synchronous command fires its events
    // during that call.
    ASSERT_EQ(platform::adviseSink(download.get(), DIID__IABDownloadEvents, sink.get(), &cookie), S_OK);
    ABCommandResult result = CommandReady;
    // S_OK only says that the command was run; its failure shows in result and in LastErrorCode.
    ASSERT_EQ(download->Start(-1, &result), S_OK);
    EXPECT_EQ(result, CommandFailed);
    using Seen = std::vector<std::pair<DISPID, std::vector<LONG>>>;
    // Three steps give the pairs 1 of 3, 2 of 3 and 3 of 3, then Finished carries the outcome.
    // Nothing is pumped in between, so all four arrived inside Start.
    EXPECT_EQ(sink->seen, (Seen{{dispid::Event_Progress, {1, 3}},
                                {dispid::Event_Progress, {2, 3}},
                                {dispid::Event_Progress, {3, 3}},
                                {dispid::Event_Finished, {CommandFailed}}}));
    LONG code = 0;
    download->get_LastErrorCode(&code);
    EXPECT_EQ(code, 1612);
    EXPECT_EQ(download->Start(-1, &result), AB_E_INTERNAL) << "a command starts once";
    platform::takeErrorDescription();
    platform::unadviseSink(download.get(), DIID__IABDownloadEvents, cookie);
}

TEST_F(FakeDirvexTest, EventsArriveInsideASynchronousStartAndAfterAnAsynchronousOne) {
    auto sink = platform::makeObject<Sink>(DIID__IABProvidersEvents);
    DWORD cookie = 0;
    ASSERT_EQ(platform::adviseSink(providers.get(), DIID__IABProvidersEvents, sink.get(), &cookie), S_OK);
    // Runs while the provider is being opened and posts a device change, which can reach the sink
    // only if the waiting Start dispatches messages.
    wab->open.action = [&] { fake.postDevicesListChanged(u"DeviceWAB", DeviceStateChanged, wab->id()); };
    ComPtr<IABOpen> open;
    ASSERT_EQ(provider->Open(open.put()), S_OK);
    ABCommandResult result = CommandReady;
    ASSERT_EQ(open->Start(-1, &result), S_OK);
    ASSERT_EQ(sink->seen.size(), 1u) << "dispatched while the Start waited";
    EXPECT_EQ(sink->seen[0].second, (std::vector<LONG>{DeviceStateChanged, wab->id()}));
    EXPECT_EQ(wab->state, ProviderOpened);

    ComPtr<IABClose> close;
    ASSERT_EQ(provider->Close(close.put()), S_OK);
    // With 0 Start only queues the command and reports it as waiting; pump carries it out, and
    // get_Status then reads the final result.
    ASSERT_EQ(close->Start(0, &result), S_OK);
    EXPECT_EQ(result, CommandWaiting);
    fake.pump();
    close->get_Status(&result);
    EXPECT_EQ(result, CommandFinished);
    EXPECT_EQ(wab->state, ProviderClosed);

    // A command released while queued ends without a word.
    ComPtr<IABUpload> upload;
    ASSERT_EQ(provider->Upload(upload.put()), S_OK);
    auto uploadSink = platform::makeObject<Sink>(DIID__IABUploadEvents);
    ASSERT_EQ(platform::adviseSink(upload.get(), DIID__IABUploadEvents, uploadSink.get(), &cookie), S_OK);
    ASSERT_EQ(upload->Start(0, &result), S_OK);
    // Drops the test's reference before the queue is pumped. The sink is still held by uploadSink,
    // so its empty list shows that no event was fired, not even Finished.
    upload.reset();
    fake.pump();
    EXPECT_TRUE(uploadSink->seen.empty());
}

}  // namespace
