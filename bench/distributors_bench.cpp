// The candidate list of the add-member dialog: an address book of 10,000
// contacts read through the real address-book server, 100 of them already
// members of the list and 500 already chosen (the goal is under 100 ms a
// fill).
//
// Everything runs in a sandbox of its own (registry, config and data
// folders).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QListWidget>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "BenchHandset.h"
#include "SharedSetup.h"
#include "lists/DistributorAddMember.h"
#include "lists/dlgTransferStatusEx.h"
#include "control/LongOperationDialog.h"
#include "logic/LocalisationProvider.h"
#include "logic/PCViewLogic.h"
#include "platform/modal.h"
#include "platform/oleauto.h"
#include "platform/process.h"
#include "platform/qt_glue.h"

namespace {

namespace fs = std::filesystem;
using namespace dirvex;
using platform::ComPtr;

// Times how fast the dialog's candidate list is rebuilt when some contacts are to be left out. The
// setup writes an address book file, registers and creates the server, loads the book through the
// view logic, makes some contacts members in memory and lets the dialog move others to the chosen
// side. The order matters: the file must exist before the stores are loaded, and the members must
// be set before the dialog loads. The benchmark then repeats the refill on this unchanged state
// and checks the count at the end.
constexpr int kContacts = 10000;
constexpr int kMembers = 100;
// Together with the members this leaves 10,000 - 100 - 500 = 9,400 contacts to offer, the number
// that is checked in the setup and after the runs.
constexpr int kChosen = 500;
const std::u16string kList = u"Team";

// The number makes the UID, the name and the telephone number unique: contact 12 is Lindqvist-12
// with +4989123412. Lines end in CR LF, as vCard prescribes.
std::string card(int i) {
    const std::string n = std::to_string(i);
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bench-" + n + "\r\nN:Lindqvist-" + n + ";Annika;;;\r\nFN:Annika Lindqvist-" +
           n + "\r\nTEL;TYPE=WORK,VOICE:+49891234" + n + "\r\nEND:VCARD\r\n";
}

// The pane the view logic calls back when its stores are loaded.
class QuietPane final : public platform::ComObject<IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
        // All names get the same id, which is enough because Invoke does not look at it; a call by
        // name thus succeeds whatever it asks for.
        for (UINT i = 0; i < count; ++i) ids[i] = 1;
        return S_OK;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return S_OK; }
};

struct Setup {
    fs::path sandbox = benchsupport::makeSandbox();
    std::unique_ptr<QApplication> application;
    std::unique_ptr<platform::ModalCapture> modals;
    ComPtr<IABServer> server;
    ComPtr<IABDistributors> lists;
    std::shared_ptr<pellion::LocalisationProvider> lp;
    std::shared_ptr<pellion::PCViewLogic> pc;
    // The form is built with a reference to this presenter, so the destructor ends the form while
    // the presenter still exists.
    std::shared_ptr<pellion::DialogPresenter> dialogs =
        pellion::pluginDialogPresenter(pellion::lists::transferStatusForm());
    std::unique_ptr<pellion::lists::dlgDistributorAddMember> form;

    Setup() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "bench_distributors";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QApplication>(argc, argv);
        platform::installQtGlue();
        // No translation file is installed here; the reports it causes are
        // answered, and so is every worker dialog, which runs in its loop.
        modals = std::make_unique<platform::ModalCapture>([](QDialog& dialog) {
            return dynamic_cast<pellion::lists::LongOperationDialog*>(&dialog) ? dialog.exec() : 1;
        });
        // Inside the sandbox's data folder, the one XDG_DATA_HOME names by now.
        const fs::path store = sandbox / "XDG_DATA_HOME" / "Norvane PC-SW";
        fs::create_directories(store);
        {
            // The block closes the file, and so flushes it, before the server is created and the
            // stores are loaded.
            std::ofstream out(store / "addressbook.vcf", std::ios::binary);
            for (int i = 1; i <= kContacts; ++i) out << card(i);
        }
        if (platform::waitProcess(platform::startProcess(NV_REGSVR_TOOL, {"regsvr", "/s", NV_DIRVEX_LIBRARY})) != 0)
            std::abort();
        CoInitialize(nullptr);
        if (CoCreateInstance(CLSID_ABServer, nullptr, CLSCTX_INPROC_SERVER, IABServer::iid, server.putVoid()) != S_OK ||
            CoCreateInstance(CLSID_ABDistributors, nullptr, CLSCTX_INPROC_SERVER, IABDistributors::iid,
                             lists.putVoid()) != S_OK)
            std::abort();
        lp = std::make_shared<pellion::LocalisationProvider>();
        pc = std::make_shared<pellion::PCViewLogic>(server);
        // The texts, the device types and the pane are all handed over before the two load calls
        // that follow.
        pc->setlocalisationprovider(lp);
        pc->addDeviceType(u"DeviceOutlook");
        pc->addDeviceType(u"DeviceWAB");
        pc->SetDirectoryListView(platform::ComPtr<IDispatch>(new QuietPane));
        pc->PreLoadProviders();
        pc->LoadProviders();
        // Needs the loaded stores for the contacts' ids, and has to come before the form is loaded
        // so that the members are missing from its candidates.
        makeMembers();
        form = std::make_unique<pellion::lists::dlgDistributorAddMember>(*dialogs, nullptr);
        form->load({}, kList, pc, lists, lp);
        // The user has chosen 500 contacts already.
        for (int row = 0; row < kChosen; ++row) form->lstEntries->item(row * 10)->setSelected(true);
        // Rows 0, 10, up to 4990 are selected at this point, well within the 9,900 contacts that
        // are left without the members.
        form->MoveSelected();
        // The same call as in the timed loop, made once here so that a wrong result stops the
        // program before anything is measured.
        form->FillCandidates();
        if (form->lstSelected->count() != kChosen || form->lstEntries->count() != kContacts - kMembers - kChosen) {
            std::fprintf(stderr, "bench_distributors: %d chosen, %d offered\n", form->lstSelected->count(),
                         form->lstEntries->count());
            std::abort();
        }
    }
    ~Setup() {
        // The form goes first, as it was given the view logic, the lists and the presenter. The
        // COM pointers follow before CoUninitialize, and the application comes after the widgets
        // that need it.
        form.reset();
        pc.reset();
        lists.reset();
        server.reset();
        CoUninitialize();
        modals.reset();
        application.reset();
        std::error_code ignored;
        fs::remove_all(sandbox, ignored);
    }

    // Every 97th contact belongs to the list already (in memory: never written).
    void makeMembers() {
        // The highest index used is 99 * 97 = 9603, within the 10,000 contacts; if fewer were
        // loaded, at() would throw instead of reading past the end.
        const auto ids = pellion::lists::DistributorStores(pc, lists).ids(1);
        const platform::Bstr type(u"DeviceWAB");
        const platform::Bstr listName(std::u16string_view{kList});
        for (int i = 0; i < kMembers; ++i)
            if (FAILED(lists->addEntryToDistributor(type.get(), ids.at(static_cast<std::size_t>(i) * 97), listName.get())))
                std::abort();
    }
};

void BM_CandidatesOfTenThousandWithFiveHundredChosen(benchmark::State& state) {
    Setup& s = benchsupport::setupOnce<Setup>();
    // Nothing is moved between passes, so each refill does the same work and must end with the
    // same count.
    for (auto _ : state) s.form->FillCandidates();
    if (s.form->lstEntries->count() != kContacts - kMembers - kChosen) state.SkipWithError("the list is not complete");
    // Counts the contacts in the book, not the 9,400 that are offered.
    state.SetItemsProcessed(state.iterations() * kContacts);
}
// The library may call the function several times to find a number of passes that fills two
// seconds; the shared setup keeps the book from being built again each time.
BENCHMARK(BM_CandidatesOfTenThousandWithFiveHundredChosen)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) { return benchsupport::runWithSharedSetup<Setup>(argc, argv); }
