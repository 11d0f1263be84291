// The registration page offscreen against a discovery object of the tests'
// own, created by its ProgID through the component runtime; the records it
// writes are read back by the WLAN driver's own reader.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <map>

#include "control/Dialogs.h"
#include "QtTestApp.h"
#include "phonesettings/PairingSettings.h"
#include "platform/connpt.h"
#include "platform/debug.h"
#include "platform/modal.h"
#include "platform/msgbox.h"
#include "platform/registry.h"
#include "registration/PairingDialogs.h"
#include "registration/cp_pairing_wln.h"
#include "logic/moreHelpers.h"

namespace pellion::registration {
namespace {

// A marker for the script only: Login compares against it and never sends it as an answer, so it
// must differ from the server's real result codes.
constexpr LONG kNoAnswer = -100;  // the log-in hangs

// What the fake server answers and what it was asked, in one place. The fixture owns it, and the
// factory and each discovery object refer to it, so counts and PINs survive when the page lets one
// object go and creates another.
struct Script {
    // A MAC with no entry is answered with HandsetNotFound. The key is compared exactly, so it
    // must be in the case the page sends.
    std::map<std::string, LONG> loginAnswer;        // by MAC
    // A MAC with no entry counts as silent: its look-up succeeds but gives no device.
    std::map<std::string, std::u16string> present;  // MAC -> friendly name
    std::vector<std::string> loginPins;
    std::vector<std::string> nonces;
    int cancels = 0;
    int lookups = 0;
};

// The device that FindIPDevice hands out. Only the name varies; the address and the password flag
// are the same for every handset.
class FakeDeviceInfo final : public platform::ComObject<sandrik::IDeviceInfo> {
public:
    explicit FakeDeviceInfo(std::u16string name) : name_(std::move(name)) {}
    HRESULT get_FriendlyName(BSTR* result) override {
        *result = platform::Bstr(name_).detach();
        return S_OK;
    }
    HRESULT get_PasswordProtected(LONG* result) override {
        *result = 1;
        return S_OK;
    }
    HRESULT get_IP(BSTR* result) override {
        *result = platform::Bstr("127.0.0.2").detach();
        return S_OK;
    }
    // The IDispatch members here and in FakeDiscovery offer no type information and no names, so
    // these objects can be used only through their interface's own methods.
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    std::u16string name_;
};

// Scripted discovery server. A caller finds the event connection point through
// IConnectionPointContainer, calls Login, and gets the result later as an OnLoginFinished event,
// not as Login's return value.
class FakeDiscovery final : public platform::ComObject<sandrik::IDiscovery, IConnectionPointContainer> {
public:
    explicit FakeDiscovery(Script& script) : script_(script), events_(*this, sandrik::DIID__IDiscoveryEvents) {}
    HRESULT Gimme(LONG) override { return E_NOTIMPL; }
    HRESULT GetDeviceInfo(BSTR, sandrik::IDeviceInfo**) override { return E_NOTIMPL; }
    HRESULT Login(BSTR mac, BSTR pin, BSTR nonce, LONG) override {
        // A null BSTR is a valid empty string in COM, so it is turned into empty text before the
        // conversion.
        const std::string key = platform::Bstr(std::u16string_view(mac ? mac : u"")).utf8();
        // Noted before the answer is chosen, so refused and hanging log-ins are in the lists too.
        // An empty loginPins therefore proves that Login was not called.
        script_.loginPins.push_back(platform::Bstr(std::u16string_view(pin ? pin : u"")).utf8());
        script_.nonces.push_back(platform::Bstr(std::u16string_view(nonce ? nonce : u"")).utf8());
        const auto it = script_.loginAnswer.find(key);
        const LONG answer = it == script_.loginAnswer.end() ? sandrik::HandsetNotFound : it->second;
        // The call itself succeeds but no event follows, so the caller waits until something else
        // ends the log-in.
        if (answer == kNoAnswer) return S_OK;
        // The queued lambda keeps this reference, so the object still exists when the timer fires,
        // even if the page has released it by then.
        platform::ComPtr<FakeDiscovery> self(this);
        // A zero timer fires only when control is back in the event loop, so the event comes after
        // Login has returned. The caller has to run a loop, as a progress dialog's exec() does, to
        // receive it.
        QTimer::singleShot(0, [self, answer] { self->events_.fire(sandrik::dispid::OnLoginFinished, {answer}); });
        return S_OK;
    }
    HRESULT FindIPDevice(BSTR mac, sandrik::IDeviceInfo** ret) override {
        // Counts look-ups that find nothing as well, so a test can tell how many handsets were
        // asked for.
        ++script_.lookups;
        *ret = nullptr;
        const auto it = script_.present.find(platform::Bstr(std::u16string_view(mac ? mac : u"")).utf8());
        // QueryInterface gives the caller a reference of its own; the temporary one from
        // makeObject ends with this statement.
        if (it != script_.present.end()) platform::makeObject<FakeDeviceInfo>(it->second)->QueryInterface(
            sandrik::IID_IDeviceInfo, reinterpret_cast<void**>(ret));
        return S_OK;
    }
    HRESULT RequestTask(BSTR, LONG, LONG*, sandrik::TaskRequestResult*) override { return E_NOTIMPL; }
    HRESULT LoginCancel() override {
        ++script_.cancels;
        return S_OK;
    }
    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
        return platform::findConnectionPoint({&events_}, riid, point);
    }
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    Script& script_;
    platform::ConnectionPoint events_;
};

// Makes a new FakeDiscovery for each request, all over the same script. The outer object is
// ignored, so aggregation is not supported.
class FakeFactory final : public platform::ComObject<IClassFactory> {
public:
    explicit FakeFactory(Script& script) : script_(script) {}
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** object) override {
        return platform::makeObject<FakeDiscovery>(script_)->QueryInterface(riid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    Script& script_;
};

struct Message {
    QString text, title;
};

// Notes the title along with the text and answers IDOK at once, so a registration runs through
// without a user.
class Recorder final : public DialogPresenter {
public:
    std::vector<Message>& seen;
    explicit Recorder(std::vector<Message>& s) : seen(s) {}
    int messageBox(QWidget*, const QString& text, unsigned, const QString& title) override {
        seen.push_back({text, title});
        return IDOK;
    }
    void showFailedEntries(QWidget*, UploadedEntryList&) override {}
    void showTransferResult(QWidget*, ABCommandResult) override {}
};

// Upper case with colons, the form that formatMac gives a typed address. The script's maps use it
// as their key, so they match what the page sends.
const std::string kMac = "00:1A:2B:3C:4D:5E";
const std::string kHandsetKey = std::string(kCorporateWlanDevicesKey) + "\\" + kMac;

// Puts the fake server where the page looks for the real one: the ProgID leads to the class id,
// the class id to FakeFactory, and the factory to FakeDiscovery over the script. Tests set the
// script, drive the page inside a ModalCapture and then compare messages, rows and stored records.
class RegistrationPageTest : public testing::Test {
protected:
    void SetUp() override {
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Classes\\Sandrik.Discovery\\CLSID", 0, nullptr, 0, KEY_WRITE,
                        nullptr, &key, nullptr);
        const std::string clsid = platform::guidToString(sandrik::CLSID_Discovery);
        // The default value of the CLSID key holds the class id as text. A REG_SZ size includes
        // the terminating NUL, hence the one added.
        RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid.c_str()),
                       static_cast<DWORD>(clsid.size() + 1));
        RegCloseKey(key);
        // REGCLS_MULTIPLEUSE lets the one registration serve repeated creations. The cookie is
        // needed in TearDown to revoke it.
        CoRegisterClassObject(sandrik::CLSID_Discovery, platform::makeObject<FakeFactory>(script).get(),
                              CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
        // Built after the class is registered, so that any discovery object the page creates is
        // the fake.
        page = std::make_unique<cp_pairing_wln>(std::make_shared<Recorder>(messages), nullptr);
        page->resize(640, 420);
        page->load();
    }
    void TearDown() override {
        // The page goes first, while the class object and the script it may still use exist.
        page.reset();
        CoRevokeClassObject(cookie_);
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Norvane\\Borealis\\Pairing");
    }

    // Answers the forms: the MAC dialog with the typed texts (cancelled once
    // they run out), the progress dialogs by running them.
    platform::ModalCapture answering(std::vector<std::pair<std::string, std::string>> typed) {
        // The seam copies its answer for every dialog: the count lives apart.
        auto next = std::make_shared<std::size_t>(0);
        // The texts are captured by value because the dialogs open after this function has
        // returned. The result must be kept in a variable for as long as dialogs are expected; the
        // tests put it in a block of its own around the call.
        return platform::ModalCapture([this, typed, next](QDialog& dialog) {
            if (auto* form = qobject_cast<dlgMACPWD*>(&dialog)) {
                ++macDialogs;
                // With one pair typed, a second MAC dialog is counted and then cancelled. A count
                // of 2 thus means that the page asked again.
                if (*next >= typed.size()) {
                    form->CancelButton->click();
                    return int(QDialog::Rejected);
                }
                form->txtMac->setText(QString::fromStdString(typed[*next].first));
                form->txtPIN->setText(QString::fromStdString(typed[*next].second));
                ++*next;
                // The click runs the form's own handler, as a user's would; the returned code only
                // stands for the result of exec().
                form->OKButton->click();
                return int(QDialog::Accepted);
            }
            return dialog.exec();
        });
    }

    // Texts in the order shown, so it also checks the sorting. Column 0 holds the name and column
    // 1 the MAC.
    std::vector<std::string> rowTexts(int column) const {
        std::vector<std::string> texts;
        for (int i = 0; i < page->lstRegisterDev->topLevelItemCount(); ++i)
            texts.push_back(page->lstRegisterDev->topLevelItem(i)->text(column).toStdString());
        return texts;
    }

    static std::vector<PairedDevice> driverRecords() {
        std::vector<PairedDevice> devices;
        readPairedDevices(devices);
        return devices;
    }

    // The registry type of the stored PIN, which tells a protected one (REG_BINARY) from plain
    // text. It is 0 when the key can't be opened. No data buffer is passed, since only the type is
    // wanted.
    static DWORD pinType(const std::string& keyPath) {
        platform::UniqueKey key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS) return 0;
        DWORD type = 0, size = 0;
        RegQueryValueExA(key, "PIN", nullptr, &type, nullptr, &size);
        return type;
    }

    // Writes a record without a log-in and without formatMac, so the MAC keeps the case it is
    // given. The list shows it only after the page has read the records again.
    void registerDirectly(const std::string& mac, const std::string& name) {
        SetUserRegPin("Pairing\\Corporate WLAN Devices", mac, "1234");
        SetUserRegValue("Pairing", "Corporate WLAN Devices\\" + mac, "Friendly", name);
        SetUserRegValue("Pairing", "Corporate WLAN Devices\\" + mac, "protected", "1");
    }

    Script script;
    std::vector<Message> messages;
    std::unique_ptr<cp_pairing_wln> page;
    int macDialogs = 0;
    DWORD cookie_ = 0;
};

// Separators are rebuilt from the hex digits: "0011" gets a colon after its second digit, "g" is
// dropped as no hex digit, and of the fourteen digits in the last case the first twelve stay.
TEST(MacText, IsShapedAsItIsTypedAndComparedWithoutRegardToCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"001a2b3c4d5e", "00:1A:2B:3C:4D:5E"}, {"00-1a-2b-3c-4d-5e", "00:1A:2B:3C:4D:5E"},
        {"g", ""},                             {"0011", "00:11"},
        {"00:1a:2b:3c:4d:5e:6f", "00:1A:2B:3C:4D:5E"},
    };
    for (const auto& [typed, shaped] : cases) {
        int inserted = 0;
        EXPECT_EQ(formatMac(typed, inserted), shaped) << typed;
    }
    EXPECT_TRUE(sameMac("00:1a:2b:3c:4d:5e", kMac));
    EXPECT_FALSE(sameMac("00:1A:2B:3C:4D:5F", kMac));
}

TEST(MacText, TheBoxIsReformattedAndOkNeedsOnlyAMac) {
    dlgMACPWD form(nullptr);
    // Setting the text triggers the same reformatting as typing does: four digits become two
    // pairs. The PIN box is still empty, and OK is enabled all the same.
    form.txtMac->setText("001a");
    EXPECT_EQ(form.txtMac->text(), "00:1A");
    EXPECT_TRUE(form.OKButton->isEnabled());
    form.CancelButton->click();
    EXPECT_TRUE(form.aborted);
    // Activating the form again clears the abort flag and the old address, so a form used twice
    // does not carry over an earlier cancel.
    form.Form_Activate();
    EXPECT_FALSE(form.aborted);
    EXPECT_TRUE(form.txtMac->text().isEmpty());
}

TEST(Helpers, TranslationKeysAndRealRows) {
    // Spaces become underscores; a text that has none is its own key.
    EXPECT_EQ(MakeTranslationKey("Friendly name"), "Friendly_name");
    EXPECT_EQ(MakeTranslationKey("TT_register_phones"), "TT_register_phones");
    EXPECT_FALSE(HasRealListItems({""}, ""));
    EXPECT_TRUE(HasRealListItems({"a", ""}, ""));
}

TEST_F(RegistrationPageTest, AnAcceptedPinIsStoredProtectedAndTheDriverReadsTheRecord) {
    script.loginAnswer[kMac] = sandrik::LoginOK;
    script.present[kMac] = u"Desk";
    platform::DebugCapture log;
    {
        // The capture ends with this block, so the checks below run with no dialog answers in
        // place.
        auto capture = answering({{"001a2b3c4d5e", "4711"}});
        page->cmdRegister_Click();
    }
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(rowTexts(0), std::vector<std::string>{"Desk"});
    // The address was typed in lower case without colons, so the row proves that the shaped form
    // is the one kept.
    EXPECT_EQ(rowTexts(1), std::vector<std::string>{kMac});
    EXPECT_TRUE(page->cmdUnRegister->isEnabled());
    ASSERT_EQ(script.nonces.size(), 1u);
    EXPECT_EQ(script.nonces[0], "Nv7Xq2Lp");
    // Binary data shows that the PIN was not stored as plain text, while the driver's reader below
    // must still get the typed digits back.
    EXPECT_EQ(pinType(kHandsetKey), REG_BINARY);
    const auto devices = driverRecords();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].mac, kMac);
    EXPECT_EQ(devices[0].pin, "4711");
    EXPECT_EQ(devices[0].friendlyName, u"Desk");
    // Neither the PIN nor the nonce may reach the debug log, which was captured during the whole
    // registration.
    EXPECT_FALSE(log.contains("4711"));
    EXPECT_FALSE(log.contains("Nv7Xq2Lp"));
}

TEST_F(RegistrationPageTest, EachLoginAnswerShowsItsMessageAndOnlyAnAcceptedPinIsStored) {
    struct Case {
        LONG answer;
        const char* key;  // of the message shown
        int cancels;      // LoginCancel calls after the answer
    };
    // A refused PIN and a blocked handset end without LoginCancel; after each of the other answers
    // the page calls it once.
    const Case cases[] = {
        {sandrik::LoginFailed, "Directory_UI_WLANXVK_Pairing_Pin_Failed", 0},
        {sandrik::LoginServiceBlocked, "phone_service_blocked", 0},
        {sandrik::PreviousLoginWorking, "Directory_UI_WLANXVK_Pairing_PreviousLoginWorking", 1},
        {sandrik::HandsetInUse, "Directory_UI_WLANXVK_Pairing_HandsetInUse", 1},
        {sandrik::HandsetNotFound, "Directory_UI_WLANXVK_Pairing_HandsetNotFound", 1},
        {sandrik::LoginUnknownError, "Directory_UI_WLANXVK_Pairing_UnknownError", 1},
        {sandrik::ProblemWithNetworkInterface, "Directory_UI_WLANXVK_Pairing_NetworkProblem", 1},
    };
    script.present[kMac] = u"Desk";  // the look-up would find it
    // The same page goes through all the cases, so messages, dialogs and cancels are reset each
    // time. Without that, the second case would already count two messages.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        script.loginAnswer[kMac] = c.answer;
        messages.clear();
        macDialogs = 0;
        script.cancels = 0;
        {
            // Only one pair is typed. After LoginFailed the page opens the MAC dialog again, finds
            // nothing more to type and is cancelled, which gives the 2 expected below.
            auto capture = answering({{"001a2b3c4d5e", "0000"}});
            page->cmdRegister_Click();
        }
        ASSERT_EQ(messages.size(), 1u);
        // The text has to contain the key, not equal it, so anything the page puts around it does
        // not matter.
        EXPECT_NE(messages[0].text.indexOf(c.key), -1) << messages[0].text.toStdString();
        EXPECT_EQ(script.cancels, c.cancels);
        // A refused PIN asks again; every other answer ends the registration.
        EXPECT_EQ(macDialogs, c.answer == sandrik::LoginFailed ? 2 : 1);
        EXPECT_TRUE(driverRecords().empty());
        EXPECT_EQ(page->lstRegisterDev->topLevelItemCount(), 0);
    }
}

TEST_F(RegistrationPageTest, TheLoginDialogCancelsAHangingLogin) {
    script.loginAnswer[kMac] = kNoAnswer;
    platform::ModalCapture capture([](QDialog& dialog) {
        if (auto* login = qobject_cast<LoginProgressDialog*>(&dialog)) {
            // Queued before exec() so that the click arrives once the dialog's loop is running. No
            // event comes from the server in this test, so the click is what ends the dialog.
            QTimer::singleShot(0, login->CancelButton, &QPushButton::click);
            return dialog.exec();
        }
        return dialog.exec();
    });
    // Called directly, without the MAC dialog. A user's cancel gives up the registration, tells
    // the server once and shows no message.
    EXPECT_EQ(page->evaluate_login(kMac, "1"), LoginVerdict::GiveUp);
    EXPECT_EQ(script.cancels, 1);
    EXPECT_TRUE(messages.empty());
}

TEST_F(RegistrationPageTest, LeavingThePageCancelsALoginTheServerMayStillRepeat) {
    script.loginAnswer[kMac] = sandrik::LoginUnknownError;
    {
        auto capture = answering({{"001a2b3c4d5e", "0000"}});
        page->cmdRegister_Click();
    }
    // The unknown error has already caused a LoginCancel of its own, so the calls below are
    // counted from here and not from zero.
    const int afterAnswer = script.cancels;
    page->Deactivate();
    EXPECT_EQ(script.cancels, afterAnswer + 1);
    {
        auto capture = answering({});
        // Leaving by this way cancels again although Deactivate has just done so: the page sends
        // the call each time and does not check for a pending log-in.
        page->switchfromplugin();
    }
    EXPECT_EQ(script.cancels, afterAnswer + 2);
}

TEST_F(RegistrationPageTest, AMacListedInAnotherCaseIsNotRegisteredAgain) {
    // Written by hand or by an earlier version in lower case.
    registerDirectly("00:1a:2b:3c:4d:5e", "Desk");
    {
        auto capture = answering({});
        // Brings the lower-case record into the list, against which the typed address is then
        // compared. No handset is scripted as present, so a silent one counts as registered too.
        page->Refresh();
    }
    script.loginAnswer[kMac] = sandrik::LoginOK;
    {
        auto capture = answering({{"001A2B3C4D5E", "1"}});
        page->cmdRegister_Click();
    }
    // The duplicate is found before the server is asked: no PIN was sent, and the user gets one
    // message instead, even though the script would have accepted the log-in.
    EXPECT_TRUE(script.loginPins.empty());
    ASSERT_EQ(messages.size(), 1u);
}

TEST_F(RegistrationPageTest, RefreshGreysSilentHandsetsSortsAndDeregisters) {
    // Names and addresses sort in opposite orders, Kitchen having the higher MAC, so each sort
    // below shows which column was used.
    registerDirectly("00:00:00:00:00:02", "Kitchen");
    registerDirectly("00:00:00:00:00:01", "Office");
    script.present["00:00:00:00:00:02"] = u"Kitchen";
    {
        auto capture = answering({});
        page->show();  // the page's showing runs the status check
        // Delivers the events that are waiting after show(), so that the look-ups are done before
        // they are counted: one for each of the two records.
        QApplication::processEvents();
    }
    EXPECT_EQ(script.lookups, 2);
    EXPECT_EQ(rowTexts(0), (std::vector<std::string>{"Kitchen", "Office"}));
    // The colour is taken from the page's own palette, so the check holds under any style. Row 1
    // is Office, the handset not scripted as present.
    const QColor grey = page->palette().color(QPalette::Disabled, QPalette::Text);
    EXPECT_EQ(page->lstRegisterDev->topLevelItem(1)->foreground(0).color(), grey);
    EXPECT_NE(page->lstRegisterDev->topLevelItem(0)->foreground(0).color(), grey);
    test::saveScreenshot(*page, "registration_page");

    page->ColumnClick(1);
    EXPECT_EQ(rowTexts(0), (std::vector<std::string>{"Office", "Kitchen"}));
    // A second click on the same column turns the order round; the first one sorted it ascending.
    page->ColumnClick(1);
    EXPECT_EQ(rowTexts(0), (std::vector<std::string>{"Kitchen", "Office"}));
    EXPECT_EQ(page->sortOrder(), Qt::DescendingOrder);
    // A given order is applied as it is instead of being toggled. Kitchen is in row 0 again, which
    // the removal below relies on.
    page->ColumnClick(0, Qt::AscendingOrder);

    // Qt keeps the selection and the current item apart, so both are cleared to have really
    // nothing chosen.
    page->lstRegisterDev->clearSelection();
    page->lstRegisterDev->setCurrentItem(nullptr);
    page->cmdUnRegister_Click();
    EXPECT_EQ(driverRecords().size(), 2u) << "nothing selected, nothing removed";
    page->lstRegisterDev->setCurrentItem(page->lstRegisterDev->topLevelItem(0));
    page->cmdUnRegister_Click();
    // Read back through the driver's reader, so the record itself must be gone and not just the
    // row.
    const auto left = driverRecords();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].friendlyName, u"Office");
    EXPECT_EQ(rowTexts(0), std::vector<std::string>{"Office"});
    page->hide();
}

// Uses no fixture, since it needs neither the page nor the server, and therefore removes its
// records itself at the end.
TEST(PairingRecords, ALegacyPlainPinIsReadAndRewrittenProtected) {
    platform::DebugCapture log;
    SetUserRegValue("Pairing", "Corporate WLAN Devices\\" + kMac, "Friendly", "Phone");
    // SetUserRegValue writes the PIN as ordinary text, unlike SetUserRegPin, and so makes the
    // legacy record.
    SetUserRegValue("Pairing", "Corporate WLAN Devices\\" + kMac, "PIN", "2468");
    // This read does two things: it returns the plain PIN and replaces the stored value by a
    // protected one. The type check below depends on it having run first.
    EXPECT_EQ(ReadUserRegPin("Pairing\\Corporate WLAN Devices", kMac), "2468");
    {
        platform::UniqueKey key;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kHandsetKey.c_str(), 0, KEY_READ, key.out()), ERROR_SUCCESS);
        DWORD type = 0, size = 0;
        RegQueryValueExA(key, "PIN", nullptr, &type, nullptr, &size);
        EXPECT_EQ(type, REG_BINARY);
        // Only the size matters here. The neighbouring value must still have its full length after
        // the PIN was rewritten.
        RegQueryValueExA(key, "Friendly", nullptr, &type, nullptr, &size);
        EXPECT_EQ(size, 6u) << "five characters and the NUL";
    }
    std::vector<PairedDevice> devices;
    readPairedDevices(devices);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].pin, "2468");
    EXPECT_FALSE(log.contains("2468"));
    const RegistryTable table = ReadUserRegistryTable("Software\\Norvane\\Borealis\\Pairing", "Corporate WLAN Devices");
    EXPECT_EQ(table.size(), 3u);
    EXPECT_GE(tableColumn(table, "Friendly"), 1);
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Norvane\\Borealis\\Pairing");
}

// The counterpart of the test before: here the driver's reader meets the plain PIN first and has
// to do the rewriting.
TEST(PairingRecords, TheDriverRewritesALegacyPlainPinProtectedAtItsFirstReading) {
    platform::DebugCapture log;
    SetUserRegValue("Pairing", "Corporate WLAN Devices\\" + kMac, "Friendly", "Phone");
    SetUserRegValue("Pairing", "Corporate WLAN Devices\\" + kMac, "PIN", "1357");
    std::vector<PairedDevice> devices;
    readPairedDevices(devices);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].pin, "1357");
    platform::UniqueKey key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kHandsetKey.c_str(), 0, KEY_READ, key.out()), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    RegQueryValueExA(key, "PIN", nullptr, &type, nullptr, &size);
    EXPECT_EQ(type, REG_BINARY);
    // The plug-in reads what the driver wrote, so both sides must use the same protected form. A
    // change to one of them alone would fail here.
    EXPECT_EQ(ReadUserRegPin("Pairing\\Corporate WLAN Devices", kMac), "1357");
    EXPECT_FALSE(log.contains("1357"));
    // Closes the handset's key before the tree that contains it is deleted.
    key.reset();
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Norvane\\Borealis\\Pairing");
}

}  // namespace
}  // namespace pellion::registration
