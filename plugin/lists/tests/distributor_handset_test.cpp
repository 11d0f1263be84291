// A distribution list of the address book sent into the phone book of a
// handset, end to end: the real address-book server (libdirvex.so, its
// address-book file and its WLAN driver) and the handset simulator on this
// process's own loopback network; the result is read from the simulator's
// phone book file. Once the whole way from the wizard: the list made there,
// read back by a server made anew, and sent from its send page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QRadioButton>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "control/Dialogs.h"
#include "LoopbackNet.h"
#include "ViewsTestSupport.h"
#include "WizardScript.h"
#include "handsetsim/HandsetSimulator.h"
#include "handsetsim/PhoneBook.h"
#include "lists/DistributorCalls.h"
#include "lists/DistributorWizard.h"
#include "lists/dlgDirectorySend.h"
#include "logic/PCViewLogic.h"
#include "logic/WLANViewLogic.h"
#include "contactstores/contact_stores.h"
#include "platform/debug.h"
#include "platform/dpapi.h"
#include "platform/modal.h"
#include "platform/msgbox.h"
#include "platform/system.h"
#include "platform/process.h"
#include "platform/qt_glue.h"
#include "platform/registry.h"

namespace pellion::lists {
namespace {

using namespace dirvex;
using platform::Bstr;
using platform::ComPtr;

// Both constants are used twice in SetUp, for the pairing and for the simulator's configuration,
// so that the server and the simulated handset agree on address and PIN.
constexpr const char* kMac = "00:01:3E:00:00:01";
constexpr const char* kPin = "739164";

// Notes each call as one string, in the order the calls come. Comparing the whole vector with a
// single "result" text thus also shows that no message box and no list of failed entries came up
// beside it. Boxes are answered with IDOK.
class Results final : public DialogPresenter {
public:
    std::vector<std::string> shown;
    int messageBox(QWidget*, const QString& text, unsigned, const QString&) override {
        shown.push_back("box " + text.toStdString());
        return IDOK;
    }
    void showFailedEntries(QWidget*, UploadedEntryList&) override { shown.push_back("failed"); }
    void showTransferResult(QWidget*, ABCommandResult result) override {
        shown.push_back("result " + std::to_string(result));
    }
};

class SendToHandset : public testing::Test {
protected:
    void SetUp() override {
        viewstest::ensureApplication();
        // A static local is initialised once in a process, so the comma expression installs the
        // glue for the first test and later SetUps skip it.
        static const bool glued = (platform::installQtGlue(), true);
        (void)glued;
        // The library is registered by a child process that must have ended first, because
        // makeServer creates the server by its class identifier alone.
        ASSERT_EQ(0, platform::waitProcess(platform::startProcess(NV_REGSVR_TOOL, {"regsvr", "/s", NV_DIRVEX_LIBRARY})));
        CoInitialize(nullptr);
        dlgDistributorWizard::setReadPause(std::chrono::milliseconds(0));
        // The address book file outlives a test of this process: each test
        // fills its own.
        std::filesystem::remove(pcstores::addressBookPath());
        viewstest::pairHandset(kMac, kPin);
        config = net.config(1, kMac);
        config.friendlyName = "Desk phone";
        config.passwordActive = true;
        config.pin = kPin;
        config.capacity = 500;
        {
            // The row is written by position, so its fields must follow the order of
            // config.columns; the tests read +4930111 back as NumberHome. The block closes the
            // stream, which flushes the file before the simulator is constructed.
            std::ofstream out(config.phoneBook, std::ios::binary);
            out << "Index";
            for (const auto& column : config.columns) out << "\t" << column;
            out << "\n1\tMo\tMiller\t+4930111\t0\t\t0\t\t0\t0\t0\n";
        }
        handset = std::make_unique<handsetsim::HandsetSimulator>(config);
        makeServer();
    }
    void TearDown() override {
        // The server goes before CoUninitialize, and the simulator after both, so that it is there
        // for as long as the server is. The read pause is static and would otherwise stay at 0 for
        // later tests of the process.
        releaseServer();
        dlgDistributorWizard::setReadPause(std::chrono::milliseconds(1000));
        CoUninitialize();
        handset.reset();
    }

    void makeServer() {
        ASSERT_EQ(CoCreateInstance(CLSID_ABServer, nullptr, CLSCTX_INPROC_SERVER, IABServer::iid, server.putVoid()),
                  S_OK);
    }
    // Everything that holds the server goes with it, as when the program ends.
    void releaseServer() {
        // Goes from the users to what they use: the wizard was loaded with the view logics, those
        // were made over the server, and the server pointer comes last. A test that goes on needs
        // makeServer and openStores again before it opens a wizard.
        wizard.reset();
        opened.reset();
        addressBook.reset();
        pc.reset();
        wlan.reset();
        server.reset();
    }
    // The address book on the left, the handset on the right, both read.
    void openStores() {
        // Both calls of openLast leave their provider in opened, so the address book must be
        // copied out before the handset's call overwrites it. DeviceWAB stands last because the
        // last type is the one that gets opened.
        pc = openLast<PCViewLogic>({u"DeviceOutlook", u"DeviceWAB"}, pcPane);
        addressBook = opened;
        wlan = openLast<WLANViewLogic>({u"DeviceWLAN"}, handsetPane);
        ASSERT_EQ(wlan->GetProviders()->count(), 1) << "the send goes to the handset at position 1";
    }

    // The view logic over its device types, with the provider of the last
    // type opened and read.
    template <class Logic>
    std::shared_ptr<Logic> openLast(std::vector<const char16_t*> deviceTypes, ComPtr<viewstest::RecordingPane>& pane) {
        auto logic = std::make_shared<Logic>(server);
        logic->setlocalisationprovider(lp);
        for (const char16_t* type : deviceTypes) logic->addDeviceType(type);
        pane = platform::makeObject<viewstest::RecordingPane>();
        logic->SetDirectoryListView(ComPtr<IDispatch>(pane.get()));
        logic->PreLoadProviders();
        logic->LoadProviders();
        const auto types = logic->getProviderTypes();
        SHORT index = -1;
        // Types are counted from 1 and the index from 0: a type found at item 1 gives index 0, and
        // its provider is then fetched as item 0 + 1. If no type matches, the index stays -1 and
        // the check below fails; it is an EXPECT because ASSERT needs a function returning void.
        for (LONG p = 1; types && p <= types->count(); ++p)
            if (types->item(p) == deviceTypes.back()) index = static_cast<SHORT>(p - 1);
        EXPECT_GE(index, 0);
        logic->setCurrentDevByIndex(index);
        EXPECT_EQ(logic->OpenConnection(index), CommandFinished);
        EXPECT_EQ(logic->Download(index), CommandFinished);
        opened = logic->GetProviders()->item(index + 1);
        return logic;
    }

    // The address book's contacts with their lists, written to its file.
    void fillAddressBook() {
        ComPtr<IABProvider> book = addressBook;
        ComPtr<IABEntries> entries;
        ASSERT_EQ(book->get_Entries(entries.put()), S_OK);
        // Distributors holds the names of a contact's lists, parted by commas: Team has Berg and
        // Miller, Family has Miller and Cruz. Miller has the name of the row SetUp put into the
        // handset's phone book, which makes the overwriting case.
        const std::vector<std::vector<std::pair<const char*, const char16_t*>>> contacts = {
            {{"First Name", u"Anna"}, {"Last Name", u"Berg"}, {"Business Number Intl", u"+49 30 2222"},
             {"Distributors", u"Team"}},
            {{"First Name", u"Mo"}, {"Last Name", u"Miller"}, {"Mobile Number Intl", u"+49 171 333"},
             {"Distributors", u"Family,Team"}},
            {{"First Name", u"Carla"}, {"Last Name", u"Cruz"}, {"Distributors", u"Family"}},
        };
        for (const auto& values : contacts) {
            ComPtr<IABEntry> fresh, stored;
            ASSERT_EQ(entries->Create(fresh.put()), S_OK);
            for (const auto& [name, value] : values)
                ASSERT_EQ(fresh->put_Property(Bstr(name).get(), Bstr(std::u16string_view(value)).get()), S_OK);
            ASSERT_EQ(fresh->Add(stored.put()), S_OK);
        }
        // The entries reach the file with this upload. The wizard test needs that, since it lets
        // the server go and reads the contacts again through a new one.
        ASSERT_EQ(uploadSynchronously(book.get()).result, CommandFinished);
    }

    void openWizard() {
        pellion::DistributorWizardArguments a;
        a.pcLogic = pc;
        a.handsetLogic = wlan;
        a.handsetName = u"Desk phone";
        a.handsetIndex = 1;
        a.lp = lp;
        wizard = std::make_unique<dlgDistributorWizard>(*results, nullptr);
        // The lambda looks at sendDialog when the send is started, not when the wizard is opened,
        // so a test may replace that member at either time.
        wizard->setSendDialog([this](QWidget* owner, const pellion::DistributorSendArguments& arguments) {
            sendDialog(owner, arguments);
        });
        wizard->load(a);
        wizard->show();
    }
    QStringList listed() const {
        QStringList names;
        for (int i = 0; i < wizard->lstDistributors->count(); ++i) names << wizard->lstDistributors->item(i)->text();
        return names;
    }
    void selectList(const QString& name) {
        const auto found = wizard->lstDistributors->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        wizard->lstDistributors->setCurrentItem(found.front());
    }
    QStringList members() const {
        QStringList rows;
        for (int i = 0; i < wizard->lvListView->topLevelItemCount(); ++i)
            rows << wizard->lvListView->topLevelItem(i)->text(0);
        // Sorted so that the tests compare who is a member and do not depend on the order of the
        // rows.
        rows.sort();
        return rows;
    }

    void send(const std::u16string& name, DeleteFirst deleteFirst) {
        runDistributorSend(*results, nullptr, {pc, wlan, name, 1, deleteFirst, newDistributors(), lp});
    }

    // The simulator's phone book: last name -> the row's fields.
    std::map<std::u16string, handsetsim::Fields> phoneBook() const {
        // Keyed by last name, so two rows of the same name fall into one and the later one wins.
        // That is why the tests compare rowCount() as well: a Miller added twice would give 3 rows
        // in the file but only 2 in the map.
        std::map<std::u16string, handsetsim::Fields> rows;
        const auto last = std::find(config.columns.begin(), config.columns.end(), "LastName") - config.columns.begin();
        for (const auto& [index, fields] : handsetsim::PhoneBook::readFile(config.phoneBook, config.columns))
            rows[fields.at(static_cast<std::size_t>(last))] = fields;
        return rows;
    }
    std::size_t rowCount() const { return handsetsim::PhoneBook::readFile(config.phoneBook, config.columns).size(); }
    std::u16string field(const handsetsim::Fields& row, const char* column) const {
        const auto at = std::find(config.columns.begin(), config.columns.end(), column) - config.columns.begin();
        return row.at(static_cast<std::size_t>(at));
    }

    // The send runs its real loop, the wizard's own modals are played by the
    // script; an error report is answered and noted.
    WizardScript script;
    std::vector<std::string> otherModals;
    // Holds this fixture and uses script and otherModals, so it is declared after them and is
    // destroyed before them. The send dialog gets its real exec(); a dialog the script does not
    // know is answered with 1 and noted by title, which reports() turns into a failure text.
    platform::ModalCapture loops{[this](QDialog& dialog) {
        if (dynamic_cast<dlgDirectorySend*>(&dialog)) return dialog.exec();
        if (const auto answered = script.answer(dialog)) return *answered;
        otherModals.push_back(dialog.windowTitle().toStdString());
        return 1;
    }};
    std::string reports() const {
        std::string all;
        for (const auto& title : otherModals) all += title + "\n";
        return all;
    }
    LoopbackNet net;
    handsetsim::HandsetConfig config;
    std::unique_ptr<handsetsim::HandsetSimulator> handset;
    ComPtr<IABServer> server;
    std::shared_ptr<LocalisationProvider> lp = viewstest::keyCaptions();
    std::shared_ptr<Results> results = std::make_shared<Results>();
    ComPtr<viewstest::RecordingPane> pcPane, handsetPane;
    ComPtr<IABProvider> opened, addressBook;
    std::shared_ptr<PCViewLogic> pc;
    std::shared_ptr<WLANViewLogic> wlan;
    std::unique_ptr<dlgDistributorWizard> wizard;
    // What the send page's Send runs: nothing unless a test gives it.
    pellion::DistributorSendEntryPoint sendDialog = [](QWidget*, const pellion::DistributorSendArguments&) {};
};

TEST_F(SendToHandset, AListOfTheAddressBookReachesTheHandsetsPhoneBook) {
    openStores();
    ASSERT_EQ(reports(), "");
    fillAddressBook();

    // Added to what the handset holds: Miller is overwritten, Berg added.
    send(u"Team", DeleteFirst::No);
    EXPECT_EQ(results->shown, std::vector<std::string>{"result 4"});
    auto rows = phoneBook();
    ASSERT_EQ(rowCount(), 2u) << "Miller overwritten, not added twice";
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(field(rows.at(u"Berg"), "NumberOffice"), u"+49 30 2222");
    EXPECT_EQ(field(rows.at(u"Miller"), "NumberMobile"), u"+49 171 333");
    EXPECT_EQ(field(rows.at(u"Miller"), "NumberHome"), u"") << "overwritten from the contact, which has no home number";
    // The panes are made in openStores, so each count covers the loading of the stores as well as
    // the send.
    EXPECT_EQ(std::count(handsetPane->calls.begin(), handsetPane->calls.end(), "LoadABFolder"), 1);
    EXPECT_EQ(std::count(pcPane->calls.begin(), pcPane->calls.end(), "LoadABFolder"), 1);

    // The phone book emptied first: only the list's members remain.
    results->shown.clear();
    send(u"Family", DeleteFirst::Yes);
    EXPECT_EQ(results->shown, std::vector<std::string>{"result 4"});
    rows = phoneBook();
    ASSERT_EQ(rowCount(), 2u);
    ASSERT_EQ(rows.size(), 2u);
    // The phone book has two rows before and after this send, so the count alone proves little.
    // The names do: Berg went when the book was emptied, Cruz is new.
    EXPECT_TRUE(rows.count(u"Cruz"));
    EXPECT_TRUE(rows.count(u"Miller"));
    EXPECT_EQ(field(rows.at(u"Miller"), "NumberMobile"), u"+49 171 333");
    EXPECT_EQ(reports(), "");
}

// The send the plug-in installs is the one the wizard's send page starts.
TEST_F(SendToHandset, AListMadeInTheWizardIsReadBackAfterARestartAndSentFromTheWizard) {
    platform::DebugCapture debug;
    // Replaces the empty default, so that Send in the wizard runs a real transfer and reports to
    // the same results object.
    sendDialog = directorySend(results);
    openStores();
    fillAddressBook();
    script.typed = {"Club"};
    script.picked = {"Berg Anna", "Cruz Carla"};
    openWizard();
    wizard->cmdNew->click();
    selectList("Club");
    wizard->cmdMembers->click();
    wizard->cmdAddEntry->click();
    EXPECT_EQ(members(), (QStringList{"Berg", "Cruz"}));

    // Nothing read so far survives this: the wizard opened below can know "Club" only from what
    // was written to the address book file.
    releaseServer();
    makeServer();
    openStores();
    openWizard();
    EXPECT_TRUE(listed().contains("Club")) << listed().join(",").toStdString();
    selectList("Club");
    wizard->cmdMembers->click();
    EXPECT_EQ(members(), (QStringList{"Berg", "Cruz"}));

    // Added to what the handset holds: Miller stays.
    wizard->cmdWizBut1->click();
    selectList("Club");
    wizard->cmdWizBut2->click();
    ASSERT_EQ(wizard->step(), WizardStep::Send);
    wizard->OptionOverwriteContents->setChecked(true);
    wizard->cmdWizBut2->click();
    EXPECT_TRUE(wizard->isHidden());
    EXPECT_EQ(results->shown, std::vector<std::string>{"result 4"});
    auto rows = phoneBook();
    // One row from SetUp and two members make 3; Miller is not in "Club" and must not be touched.
    EXPECT_EQ(rowCount(), 3u);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(field(rows.at(u"Berg"), "NumberOffice"), u"+49 30 2222");
    EXPECT_EQ(field(rows.at(u"Cruz"), "FirstName"), u"Carla");
    EXPECT_EQ(field(rows.at(u"Miller"), "NumberHome"), u"+4930111") << "not a member, left as it was";

    // The phone book emptied first: only the list's members remain.
    results->shown.clear();
    // The hidden wizard is still on its send page, so after it is shown again one click on the
    // same button sends at once.
    wizard->show();
    wizard->OptionDeleteContents->setChecked(true);
    wizard->cmdWizBut2->click();
    EXPECT_EQ(results->shown, std::vector<std::string>{"result 4"});
    rows = phoneBook();
    EXPECT_EQ(rowCount(), 2u);
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows.count(u"Berg"));
    EXPECT_TRUE(rows.count(u"Cruz"));
    EXPECT_EQ(reports(), "");
    for (const auto& piece : debug.pieces())
        EXPECT_EQ(piece.rfind("Pellion.ocx ERROR:", 0), std::string::npos) << piece;
}

}  // namespace
}  // namespace pellion::lists
