// What a client pays for the automation objects: filling a pane's list of
// 10,000 entries (getIdents and one property read per entry), and how many
// Progress events per second reach the client during an upload of 10,000
// entries through a driver that does nothing else.
#include <benchmark/benchmark.h>

#include "BookDriver.h"
#include "core/DirvexModule.h"
#include "core/ServerSingleton.h"
#include "dirvex/DirvexLib.h"

using platform::Bstr;
using platform::ComPtr;
using namespace dirvex;
using coretest::Book;
using coretest::BookCommand;
using coretest::BookDriver;

namespace {

// Measures the automation objects inside this process, with a test driver in place of a device.
// The server setup puts that driver into the driver table, takes the class factory straight from
// the module and runs a download, so no registration is needed and the book is transferred before
// timing starts. One benchmark then reads the entries as a pane would; the other marks them
// changed, uploads them and counts the events that reach a connected sink.
constexpr int kEntries = 10000;

class ProgressCounter final : public platform::ComObject<IDispatch> {
public:
    long progress = 0;
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    // Events arrive here as dispatch calls. Those other than Progress are accepted and ignored, so
    // that the sender sees no error.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        if (id == dispid::Event_Progress) ++progress;
        return S_OK;
    }

protected:
    void* findInterface(REFIID riid) override {
        // The sink is connected under the events' own interface id. An event interface of this
        // kind is called through IDispatch, so the same pointer serves for both.
        if (riid == DIID__IABUploadEvents) return static_cast<IDispatch*>(this);
        return ComObject<IDispatch>::findInterface(riid);
    }
};

struct Server {
    // Stays null until the server creates its driver through the function in the table; the upload
    // benchmark reaches into the driver through it.
    std::shared_ptr<BookDriver> driver;
    ComPtr<IABServer> server;
    ComPtr<IABProvider> handset;

    Server() {
        Book book;
        for (int i = 0; i < kEntries; ++i)
            book[i] = {{"First Name", u"Person " + platform::toUtf16(std::to_string(i))}, {"Last Name", u"Name"}};
        // The book is captured by value because the function may be called after the local one is
        // gone. It also stores into this object, which must therefore still exist when it is
        // called.
        replaceDriverTableForTests({{"DeviceWLAN", [this, book](int capacity) {
                                         driver = std::make_shared<BookDriver>(capacity);
                                         driver->devices = {{u"Handset", book}};
                                         return std::static_pointer_cast<abstract::Driver>(driver);
                                     }}});
        ComPtr<IClassFactory> factory;
        dirvexModule().getClassObject(CLSID_ABServer, IClassFactory::iid, factory.putVoid());
        factory->CreateInstance(nullptr, IABServer::iid, server.putVoid());
        ComPtr<IABProviders> providers;
        server->get_Providers(Bstr("DeviceWLAN").get(), providers.put());
        // The driver has a single device, addressed by 1 here and in the upload benchmark.
        providers->get_Item(1, handset.put());
        ComPtr<IABDownload> download;
        handset->Download(download.put());
        ABCommandResult result;
        download->Start(-1, &result);
    }
};

void BM_FillPaneList(benchmark::State& state) {
    Server s;
    // Made once, so that building the property name is not charged to each entry.
    const Bstr field("First Name");
    for (auto _ : state) {
        ComPtr<IABEntries> entries;
        s.handset->get_Entries(entries.put());
        SAFEARRAY* ids = nullptr;
        entries->getIdents(&ids);
        LONG* data = nullptr;
        // Locks the array and gives direct access to the ids. The lock has to be released before
        // SafeArrayDestroy, which refuses a locked array.
        SafeArrayAccessData(ids, reinterpret_cast<void**>(&data));
        for (ULONG i = 0; i < ids->rgsabound[0].cElements; ++i) {
            ComPtr<IABEntry> entry;
            entries->get_Item(data[i], entry.put());
            Bstr value;
            entry->get_Property(field.get(), value.put());
            benchmark::DoNotOptimize(value.get());
        }
        SafeArrayUnaccessData(ids);
        SafeArrayDestroy(ids);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_FillPaneList)->Unit(benchmark::kMillisecond);

void BM_UploadProgressEvents(benchmark::State& state) {
    Server s;
    long events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The work below ends by accepting the changes, so the entries must be marked again for
        // each pass; otherwise the next upload would have nothing to report.
        s.driver->findDevice(1)->data().setAllStates(DS::Modified);
        // The driver does nothing but report one step per changed entry.
        s.driver->nextWork = [](BookCommand& c) {
            std::vector<int> changed;
            c.device()->data().idents(changed, DS::Modified | DS::New | DS::Deleted);
            int done = 0;
            // The steps run from 1 to the number of changed entries, so the last call reports
            // 10,000 of 10,000.
            for (std::size_t i = 0; i < changed.size(); ++i) c.notifyProgress(++done, static_cast<int>(changed.size()));
            c.device()->data().acceptChanges();
        };
        ComPtr<IABUpload> upload;
        s.handset->Upload(upload.put());
        auto counter = platform::makeObject<ProgressCounter>();
        DWORD cookie = 0;
        // Connected before Start, so that the first events are not missed, and while the clock is
        // stopped.
        platform::adviseSink(upload.get(), DIID__IABUploadEvents, counter.get(), &cookie);
        state.ResumeTiming();
        ABCommandResult result;
        upload->Start(-1, &result);
        state.PauseTiming();
        events += counter->progress;
        platform::unadviseSink(upload.get(), DIID__IABUploadEvents, cookie);
        // The next pass begins by pausing, which needs a running clock. The upload and the counter
        // are released after this line, so their release is timed.
        state.ResumeTiming();
    }
    // Divides the events by the measured time, which is wall time for this benchmark.
    state.counters["progress_events"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
    state.counters["events_per_upload"] =
        benchmark::Counter(static_cast<double>(events), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UploadProgressEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
