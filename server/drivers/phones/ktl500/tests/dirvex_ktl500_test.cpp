// A KTL 500 phone as a client of the address-book server sees it: through
// the automation objects on the apartment (test) thread, against the
// simulated phone on a pseudo-terminal, its phone book checked in the
// simulator.
#include <algorithm>
#include <map>

#include "AutomationSupport.h"
#include "LinkFixture.h"
#include "core/ServerSingleton.h"
#include "comm/TextConversion.h"
#include "core/WinRegistry.h"
#include "ktl500/CommandException.h"
#include "ktl500/Driver.h"
#include "phonesettings/PairingSettings.h"

using comm::toAnsiString;
using comm::Utf8ToWide;

using platform::Bstr;
using platform::ComPtr;
using namespace dirvex;

namespace ktl500test {
namespace {

// The driver table is filled under this string and get_Providers asks for it, so both must use the
// same text for the server to reach ktl500::Driver.
constexpr const char* kDeviceType = "DeviceKTL500";

// A command that fails still returns S_OK from Start, so its failure shows in these two values:
// the result Start hands back and the error code read from the command afterwards.
struct Outcome {
    ABCommandResult result;
    LONG code;
};

void setText(HKEY root, const std::string& path, const char* name, const std::string& value) {
    Win::Registry::Key key(root, path, true, KEY_WRITE);
    // A REG_SZ value is stored with its terminating zero, hence size() + 1: "COM12" goes in as 6
    // bytes.
    key.set(name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>(value.size() + 1));
}

void pairPort(const std::string& port) { setText(HKEY_CURRENT_USER, kComPortKey, "ComPort", port); }

// A row of the phone: last and first name, the business number, the other
// columns as the phone writes them.
std::string row(const std::string& last, const std::string& first = "", const std::string& business = "") {
    // Nothing is quoted or escaped, so a comma inside a name would shift the columns after it.
    // row("Yvonne", "", "555") begins "Yvonne,,555," and then has the fixed tail. One upload test
    // compares whole rows, so the tail must match what the driver writes.
    return last + "," + first + "," + business + ",,,,,,,,1,,";
}

std::vector<std::string> rows(int count) {
    std::vector<std::string> book;
    // Every value follows from the position, so a test can work out what belongs at a place: row
    // 37 is "Last37" with the number 1037.
    for (int i = 0; i < count; ++i) book.push_back(row("Last" + std::to_string(i), "First", std::to_string(1000 + i)));
    return book;
}

class DirvexKtl500 : public LinkFixture {
protected:
    explicit DirvexKtl500(phonesim::PhoneOptions options = bookOf({})) : LinkFixture(std::move(options)) {}

    // The interface pointers go before CoUninitialize, children before the objects they came from,
    // and messages still queued for this thread are handled while COM is up. CoUninitialize pairs
    // with the CoInitialize in startServer, so a test of this fixture has to call start() or
    // startServer().
    void TearDown() override {
        entries.reset();
        provider.reset();
        providers.reset();
        server.reset();
        coretest::pumpMessages();
        CoUninitialize();
    }

    void startServer() {
        replaceDriverTableForTests({{kDeviceType, makeDriver<ktl500::Driver>}});
        // This makes the test thread a single-threaded apartment, where calls from other threads
        // arrive as window messages.
        CoInitialize(nullptr);
        ASSERT_EQ(dirvexModule().registerServer(), S_OK);
        server = coretest::createByFactory<IABServer>(CLSID_ABServer);
        ASSERT_TRUE(server);
        ASSERT_EQ(server->get_Providers(Bstr(kDeviceType).get(), providers.put()), S_OK);
    }

    // Pairs the simulator's port and takes the one provider found.
    void start() {
        // The pairing has to be in the registry before the search, because the search finds its
        // provider through it.
        pairPort(phone_->slavePath());
        startServer();
        ASSERT_EQ(lookForProviders(), 1u);
        ASSERT_EQ(state(), ProviderClosed);
    }

    // Runs a search to its end and takes over what it found. The provider and its entries are
    // fetched when there is exactly one id; with any other count both pointers stay null and the
    // helpers that use them must not be called. The checks are EXPECT because gtest allows ASSERT
    // only in functions that return void.
    std::size_t lookForProviders() {
        ComPtr<IABLookForProviders> look;
        EXPECT_EQ(providers->LookForProviders(look.put()), S_OK);
        EXPECT_EQ(run(look.get()).result, CommandFinished);
        SAFEARRAY* ids = nullptr;
        EXPECT_EQ(providers->getIdents(&ids), S_OK);
        const auto values = coretest::longsOf(ids);
        // The caller owns the array from getIdents, so it is destroyed once its ids are copied
        // out.
        SafeArrayDestroy(ids);
        // Dropped whatever the count is, so a test cannot go on by mistake with the provider of an
        // earlier search.
        provider.reset();
        entries.reset();
        if (values.size() == 1) {
            providerId = values.front();
            EXPECT_EQ(providers->get_Item(values.front(), provider.put()), S_OK);
            EXPECT_EQ(provider->get_Entries(entries.put()), S_OK);
        }
        return values.size();
    }

    // Starts any of the command objects and reads its error code from the same object. The tests
    // compare the outcome at once, so this relies on Start handing back the final result and not
    // returning while the command still runs.
    template <class C>
    Outcome run(C* command) {
        // No test expects CommandReady, so a Start that leaves the result untouched is noticed.
        Outcome outcome{CommandReady, 0};
        EXPECT_EQ(command->Start(-1, &outcome.result), S_OK);
        EXPECT_EQ(command->get_LastErrorCode(&outcome.code), S_OK);
        return outcome;
    }
    Outcome open() {
        ComPtr<IABOpen> command;
        EXPECT_EQ(provider->Open(command.put()), S_OK);
        return run(command.get());
    }
    Outcome close() {
        ComPtr<IABClose> command;
        EXPECT_EQ(provider->Close(command.put()), S_OK);
        return run(command.get());
    }
    Outcome download() {
        ComPtr<IABDownload> command;
        EXPECT_EQ(provider->Download(command.put()), S_OK);
        return run(command.get());
    }
    Outcome upload() {
        ComPtr<IABUpload> command;
        EXPECT_EQ(provider->Upload(command.put()), S_OK);
        return run(command.get());
    }
    ABProviderStates state() {
        // No test expects ProviderSearching, so it stands for a state that was not filled in.
        ABProviderStates value = ProviderSearching;
        EXPECT_EQ(provider->get_State(&value), S_OK);
        return value;
    }
    std::u16string name() {
        Bstr value;
        EXPECT_EQ(provider->get_name(value.put()), S_OK);
        return value.wide();
    }
    // These are the store's own ids, not positions on the phone. They stay with an entry while its
    // "Index" changes, which is why the tests keep ids in variables across uploads.
    std::vector<LONG> ids() {
        SAFEARRAY* array = nullptr;
        EXPECT_EQ(entries->getIdents(&array), S_OK);
        auto values = coretest::longsOf(array);
        SafeArrayDestroy(array);
        return values;
    }
    ComPtr<IABEntry> entry(LONG id) {
        ComPtr<IABEntry> result;
        EXPECT_EQ(entries->get_Item(id, result.put()), S_OK);
        return result;
    }
    // The entry is fetched anew for each read, so a test sees what the last command left in the
    // store.
    std::u16string property(LONG id, const char* field) {
        Bstr value;
        EXPECT_EQ(entry(id)->get_Property(Bstr(field).get(), value.put()), S_OK);
        return value.wide();
    }
    void set(LONG id, const char* field, const char* value) {
        EXPECT_EQ(entry(id)->put_Property(Bstr(field).get(), Bstr(value).get()), S_OK);
    }
    // Create gives an entry outside the store and Add puts it in. The new id is taken to be the
    // highest in the store, so this relies on later entries getting larger ids. A null name leaves
    // "Last Name" unset, which is how a test makes an unnamed entry; the business number is 555 in
    // either case.
    LONG add(const char* last) {
        ComPtr<IABEntry> fresh, stored;
        EXPECT_EQ(entries->Create(fresh.put()), S_OK);
        if (last) {
            EXPECT_EQ(fresh->put_Property(Bstr("Last Name").get(), Bstr(last).get()), S_OK);
        }
        EXPECT_EQ(fresh->put_Property(Bstr("Business").get(), Bstr("555").get()), S_OK);
        EXPECT_EQ(fresh->Add(stored.put()), S_OK);
        const auto all = ids();
        return all.empty() ? -1 : *std::max_element(all.begin(), all.end());
    }
    void remove(LONG id) { EXPECT_EQ(entries->Remove(id), S_OK); }
    // Last name by "Index", as the store knows them.
    std::map<int, std::string> storeByIndex() {
        std::map<int, std::string> byIndex;
        for (LONG id : ids()) {
            const std::string index = toAnsiString(property(id, "Index"));
            EXPECT_FALSE(index.empty()) << "entry " << id << " has no position";
            // Emplace refuses a second entry at the same position. A plain assignment would hide
            // the first one, and the map could then still equal the phone's.
            EXPECT_TRUE(byIndex.emplace(std::stoi(index), toAnsiString(property(id, "Last Name"))).second)
                << "two entries at " << index;
        }
        return byIndex;
    }
    // Last name by position, as the phone holds them.
    std::map<int, std::string> phoneByIndex() {
        std::map<int, std::string> byIndex;
        const auto book = phone_->phoneBookEntries();
        // The last name is the text before the first comma, so "P,,," gives "P". The key is the
        // place in the simulator's list, which is the number the store keeps as "Index".
        for (std::size_t i = 0; i < book.size(); ++i) byIndex[static_cast<int>(i)] = book[i].substr(0, book[i].find(','));
        return byIndex;
    }
    // The phone answers a write of an entry whose row starts with the text
    // with the status, and all else as it would.
    void refuseWrite(const std::string& start, std::uint8_t status) {
        // A handler that returns nullopt leaves the request to the simulator, a list of messages
        // is sent in place of its answer, and an empty list means silence.
        phone_->setLinkAnswers([start, status](std::uint8_t opcode, const Bytes& payload) -> std::optional<std::vector<Bytes>> {
            // Frame types 0 and 1 begin an entry and carry its position. Types 2 and 3 continue
            // one and have no start of a row to compare, so they pass through.
            if (opcode != 0x85 || payload.size() < 3 || (payload[0] != 0 && payload[0] != 1)) return std::nullopt;
            // The row's text follows the type byte and two position bytes. A first frame holds at
            // most 23 bytes of text, so a longer start would not match.
            if (std::string(payload.begin() + 3, payload.end()).rfind(start, 0) != 0) return std::nullopt;
            return std::vector<Bytes>{{0x85, status}};
        });
    }

    ComPtr<IABServer> server;
    ComPtr<IABProviders> providers;
    ComPtr<IABProvider> provider;
    ComPtr<IABEntries> entries;
    // Stays -1 until a search finds exactly one provider, and keeps the last such id when a later
    // search finds none.
    LONG providerId = -1;
};

TEST_F(DirvexKtl500, TheProviderFollowsThePairedPort) {
    start();
    EXPECT_EQ(name(), u"Quintar500");
    const LONG first = providerId;
    Bstr uid;
    EXPECT_EQ(provider->get_UID(uid.put()), S_OK);
    EXPECT_EQ(toAnsiString(uid.wide()), phone_->slavePath());

    // Another phone, named by a COM port that the platform maps to it.
    phonesim::PhoneSimulator other(bookOf({}));
    // The second simulator is reachable as COM12 through this value alone.
    setText(HKEY_CURRENT_USER, "Software\\Norvane\\Platform\\Serial Ports", "COM12", other.slavePath());
    pairPort("COM12");
    ASSERT_EQ(lookForProviders(), 1u);
    EXPECT_EQ(name(), u"500");
    // Another port gives another provider id, so a client can tell that the phone behind the
    // pairing changed.
    EXPECT_NE(providerId, first);
    EXPECT_EQ(state(), ProviderClosed);
    EXPECT_EQ(open().result, CommandFinished);
    // Shows that the open went through the mapped name to the second phone and not to phone_.
    EXPECT_TRUE(other.inLocalMode());
    EXPECT_EQ(close().result, CommandFinished);

    pairPort("COM");  // no digits: no port at all
    // A port text without a number still yields a provider, though an unavailable one. An empty
    // text, as below, yields none, so no state is asked for there.
    ASSERT_EQ(lookForProviders(), 1u);
    EXPECT_EQ(state(), ProviderNotAvail);

    pairPort("");
    EXPECT_EQ(lookForProviders(), 0u);
}

TEST_F(DirvexKtl500, ACommandBeforeOpenIsRefused) {
    start();
    EXPECT_EQ(download().code, ktl500::kErrorState);
    EXPECT_EQ(upload().code, ktl500::kErrorState);
}

class DirvexKtl500Book : public DirvexKtl500 {
protected:
    // The simulator gets its book when the fixture is built, before the test body runs, so each
    // different book needs a fixture class of its own.
    DirvexKtl500Book() : DirvexKtl500(bookOf(rows(200))) {}
};

TEST_F(DirvexKtl500Book, DownloadsTheWholeBookNumberedInTheOrderSent) {
    start();
    ASSERT_EQ(open().result, CommandFinished);
    EXPECT_EQ(state(), ProviderOpened);
    ASSERT_EQ(download().result, CommandFinished);
    const auto present = ids();
    ASSERT_EQ(present.size(), 200u);
    // Samples the entries 0, 37, 74, 111, 148 and 185; the last one, 199, is checked after the
    // loop.
    for (std::size_t i = 0; i < present.size(); i += 37) {
        EXPECT_EQ(property(present[i], "Index"), Utf8ToWide(std::to_string(i)));
        EXPECT_EQ(property(present[i], "Last Name"), Utf8ToWide("Last" + std::to_string(i)));
        EXPECT_EQ(property(present[i], "Business"), Utf8ToWide(std::to_string(1000 + i)));
    }
    EXPECT_EQ(property(present.back(), "Index"), u"199");
    EXPECT_EQ(close().result, CommandFinished);
    EXPECT_EQ(state(), ProviderClosed);
}

class DirvexKtl500Small : public DirvexKtl500 {
protected:
    DirvexKtl500Small() : DirvexKtl500(bookOf({row("P"), row("X")})) {}
};

// New entries go after the last, a changed one stays where it is, and a
// deleted one's hole takes the phone's last entry: the store follows every
// move, so that a later change lands on the entry it belongs to.
TEST_F(DirvexKtl500Small, UploadsNewChangedAndDeletedEntriesWhereThePhoneKeepsThem) {
    start();
    ASSERT_EQ(open().result, CommandFinished);
    ASSERT_EQ(download().result, CommandFinished);
    auto present = ids();
    const LONG p = present[0], x = present[1];
    const LONG y = add("Y");
    const LONG z = add("Z");
    remove(p);
    ASSERT_EQ(upload().result, CommandFinished);
    // Y and Z are appended at 2 and 3 before P is deleted at 0. The phone then fills the hole with
    // its last entry, so Z moves from 3 to 0.
    EXPECT_EQ(phoneByIndex(), (std::map<int, std::string>{{0, "Z"}, {1, "X"}, {2, "Y"}}));
    EXPECT_EQ(storeByIndex(), phoneByIndex());

    // X before Z in id order; each delete moves the phone's last entry.
    remove(x);
    remove(z);
    ASSERT_EQ(upload().result, CommandFinished);
    // Deleting X at 1 brings Y from 2 to 1, and deleting Z at 0 brings Y from 1 to 0. With a stale
    // "Index" the second delete or the later change of Y would aim at the wrong place.
    EXPECT_EQ(phoneByIndex(), (std::map<int, std::string>{{0, "Y"}}));
    EXPECT_EQ(storeByIndex(), phoneByIndex());

    set(y, "Last Name", "Yvonne");
    ASSERT_EQ(upload().result, CommandFinished);
    // One row remains, so the change went to position 0 and was not appended. The number 555 shows
    // that a rename writes the other columns again.
    EXPECT_EQ(phone_->phoneBookEntries(), (std::vector<std::string>{row("Yvonne", "", "555")}));
}

// No download before: the positions of new entries come from the phone's
// own count, never from a guess that overwrites an entry.
TEST_F(DirvexKtl500Small, AnUploadBeforeAnyDownloadAppendsAfterThePhonesEntries) {
    start();
    ASSERT_EQ(open().result, CommandFinished);
    const LONG fresh = add("New");
    ASSERT_EQ(upload().result, CommandFinished);
    EXPECT_EQ(phoneByIndex(), (std::map<int, std::string>{{0, "P"}, {1, "X"}, {2, "New"}}));
    // The phone holds two entries the store knows nothing of, so the first free position is 2. For
    // the same reason the store is not compared with the phone in this test.
    EXPECT_EQ(property(fresh, "Index"), u"2");

    // Each open starts over: the phone may have changed in between.
    phone_->setLinkAnswers({});
    ASSERT_EQ(close().result, CommandFinished);
    ASSERT_EQ(open().result, CommandFinished);
    // After the new open the phone counts three entries, so this one goes to 3.
    add("Later");
    ASSERT_EQ(upload().result, CommandFinished);
    EXPECT_EQ(phoneByIndex(), (std::map<int, std::string>{{0, "P"}, {1, "X"}, {2, "New"}, {3, "Later"}}));
}

// An entry without a name and one the phone refuses take no place on the
// phone: the next new entry goes right after the last, the refused one
// leaves the store and the upload reports the phone's status.
TEST_F(DirvexKtl500Small, RefusedAndUnnamedEntriesTakeNoPosition) {
    start();
    ASSERT_EQ(open().result, CommandFinished);
    ASSERT_EQ(download().result, CommandFinished);
    const LONG unnamed = add(nullptr);
    const LONG refused = add("Refused");
    const LONG taken = add("Taken");
    set(ids()[0], "Last Name", "Pia");
    refuseWrite("Refused", 7);
    // Pia is written at 0 and the unnamed entry is skipped. "Refused" is tried at 2 and turned
    // down, so "Taken" gets 2 as well. Had the refusal used up the position, "Taken" would go to 3
    // and leave a hole, which the phone does not accept.
    const Outcome outcome = upload();
    EXPECT_EQ(outcome.result, CommandFailed);
    // 1500 plus the phone's status 7. The upload goes on to the entries after the refused one and
    // still ends as failed.
    EXPECT_EQ(outcome.code, 1507);
    EXPECT_EQ(phoneByIndex(), (std::map<int, std::string>{{0, "Pia"}, {1, "X"}, {2, "Taken"}}));
    EXPECT_EQ(property(taken, "Index"), u"2");
    const auto present = ids();
    EXPECT_EQ(std::count(present.begin(), present.end(), refused), 0);
    EXPECT_EQ(std::count(present.begin(), present.end(), unnamed), 0);
    EXPECT_EQ(storeByIndex(), phoneByIndex());

    phone_->setLinkAnswers({});
    add("Next");
    ASSERT_EQ(upload().result, CommandFinished);
    EXPECT_EQ(phoneByIndex(), (std::map<int, std::string>{{0, "Pia"}, {1, "X"}, {2, "Taken"}, {3, "Next"}}));
    EXPECT_EQ(storeByIndex(), phoneByIndex());
}

class DirvexKtl500Four : public DirvexKtl500 {
protected:
    DirvexKtl500Four() : DirvexKtl500(bookOf({row("A"), row("B"), row("C"), row("D")})) {}
};

// The phone stops answering after the first delete: what it did stays done
// in the store, so the second upload neither deletes a live entry nor
// writes one twice.
TEST_F(DirvexKtl500Four, AnUploadThatStopsPartWayLosesAndDuplicatesNothing) {
    start();
    ASSERT_EQ(open().result, CommandFinished);
    ASSERT_EQ(download().result, CommandFinished);
    const auto present = ids();
    set(present[1], "Last Name", "Bea");
    remove(present[0]);
    remove(present[2]);
    const LONG added = add("E");
    int deletes = 0;
    phone_->setLinkAnswers([&deletes](std::uint8_t opcode, const Bytes&) -> std::optional<std::vector<Bytes>> {
        // The count rises on delete requests alone, because && stops at any other opcode. The
        // first delete reaches the simulator and the second gets no answer.
        if (opcode == 0x86 && ++deletes == 2) return std::vector<Bytes>{};
        return std::nullopt;
    });
    const Outcome stopped = upload();
    EXPECT_EQ(stopped.result, CommandFailed);
    EXPECT_EQ(stopped.code, ktl500::kErrorTimeOut);
    EXPECT_EQ(state(), ProviderNotAvail);
    // B written, E appended, A deleted (E moved into its hole), C not yet.
    EXPECT_EQ(phoneByIndex(), (std::map<int, std::string>{{0, "E"}, {1, "Bea"}, {2, "C"}, {3, "D"}}));

    phone_->setLinkAnswers({});
    // There is no download in between, so the second upload works from what the store kept: A is
    // gone, E is at 0, and C still waits to be deleted.
    ASSERT_EQ(open().result, CommandFinished);
    ASSERT_EQ(upload().result, CommandFinished);
    // Deleting C at 2 brings D from 3 to 2. If the delete of A had been forgotten, it would be
    // sent again for position 0 and remove E.
    EXPECT_EQ(phoneByIndex(), (std::map<int, std::string>{{0, "E"}, {1, "Bea"}, {2, "D"}}));
    EXPECT_EQ(storeByIndex(), phoneByIndex());
    EXPECT_EQ(property(added, "Index"), u"0");
}

TEST_F(DirvexKtl500Small, APhoneBookNotOpenOnThePhoneMakesTheProviderUnavailable) {
    start();
    ASSERT_EQ(open().result, CommandFinished);
    phone_->setLinkAnswers([](std::uint8_t opcode, const Bytes&) -> std::optional<std::vector<Bytes>> {
        // Status 1 in answer to a read becomes an error of its own, unlike a refused open, whose
        // status is added to 1500.
        if (opcode == 0x83) return std::vector<Bytes>{{0x83, 1}};
        return std::nullopt;
    });
    const Outcome outcome = download();
    EXPECT_EQ(outcome.result, CommandFailed);
    EXPECT_EQ(outcome.code, ktl500::kErrorNotOpenOnPhone);
    EXPECT_EQ(state(), ProviderNotAvail);
}

TEST_F(DirvexKtl500Small, APhoneThatStopsAnsweringTimesOut) {
    start();
    ASSERT_EQ(open().result, CommandFinished);
    // An empty list for every opcode, so the whole phone falls silent while the line stays up.
    phone_->setLinkAnswers([](std::uint8_t, const Bytes&) { return std::optional<std::vector<Bytes>>(std::vector<Bytes>{}); });
    const Outcome outcome = download();
    EXPECT_EQ(outcome.result, CommandFailed);
    EXPECT_EQ(outcome.code, ktl500::kErrorTimeOut);
    EXPECT_EQ(state(), ProviderNotAvail);

    // An unavailable provider may be opened again: this try fails because the phone is still
    // silent, and the next one succeeds.
    const Outcome reopened = open();
    EXPECT_EQ(reopened.result, CommandFailed);
    EXPECT_EQ(reopened.code, ktl500::kErrorTimeOut);

    phone_->setLinkAnswers({});
    EXPECT_EQ(open().result, CommandFinished);
    EXPECT_EQ(download().result, CommandFinished);
    // Two entries and not more: the download that timed out left nothing behind to be counted
    // twice.
    EXPECT_EQ(ids().size(), 2u);
}

TEST_F(DirvexKtl500Small, AnOpenRefusedByThePhoneReportsItsStatus) {
    start();
    phone_->setLinkAnswers([](std::uint8_t opcode, const Bytes&) -> std::optional<std::vector<Bytes>> {
        if (opcode == 0x80) return std::vector<Bytes>{{0x80, 1}};
        return std::nullopt;
    });
    const Outcome outcome = open();
    EXPECT_EQ(outcome.result, CommandFailed);
    EXPECT_EQ(outcome.code, 1501);
    EXPECT_NE(state(), ProviderOpened);
}

TEST(Ktl500SettingsTest, OutputDelayIsTheSettingFrom0To999Else30) {
    // The whole text has to be a number within the range. "12ms" gives 30 and not 12, and 1000
    // falls back to 30 instead of being cut to 999.
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"", 30}, {"0", 0}, {"999", 999}, {"1000", 30}, {"-1", 30}, {"fast", 30}, {"12ms", 30},
    };
    for (const auto& [setting, delay] : cases) EXPECT_EQ(ktl500::outputDelay(setting), delay) << '"' << setting << '"';
}

TEST(Ktl500SettingsTest, PortNumberIsEveryDigitOfTheText) {
    EXPECT_EQ(ktl500::portNumber("COM3"), 3);
    EXPECT_EQ(ktl500::portNumber("COM12"), 12);
    EXPECT_THROW(ktl500::portNumber("COM"), std::runtime_error);
}

}  // namespace
}  // namespace ktl500test
