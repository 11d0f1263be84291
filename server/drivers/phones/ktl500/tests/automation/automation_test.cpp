// A KTL 500 phone as the directory plug-in meets it: through the automation
// objects, against the simulated phone on a pseudo-terminal, its phone book
// checked in the simulator. The objects are served by this program's own
// module over the driver, so that the serial stack's waits are the
// shortened ones of the simulator's tests: with the waits of a real line,
// every open, close and lost answer would take seconds.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LinkFixture.h"
#include "comm/DispatchWindow.h"
#include "comm/SerialPort.h"
#include "core/DirvexModule.h"
#include "core/ServerSingleton.h"
#include "drivertest/ProviderAutomation.h"
#include "ktl500/Driver.h"
#include "phonesim/PhoneSimulator.h"
#include "platform/serial.h"
#include "platform/text.h"

using comm::ScopedSerialTimings;
using namespace drivertest;
using phonesim::Bytes;

namespace {

constexpr const char* kPairingKey = "Software\\Norvane\\Borealis\\Pairing\\KTL 500";
constexpr const char* kSerialPortsKey = "Software\\Norvane\\Platform\\Serial Ports";

// The codes the driver leaves as a command's LastErrorCode: the phone's
// status added to 1500, and the driver's own.
constexpr LONG kErrorStatusBase = 1500;
constexpr LONG kErrorState = 1520;
constexpr LONG kErrorParse = 1550;
constexpr LONG kErrorTimeOut = 1551;

void pairPort(const std::string& port) { setUserSetting(kPairingKey, "ComPort", port); }

// A row of the phone: last and first name, the business number, the other
// columns as the phone writes them.
std::string row(const std::string& last, const std::string& first = "", const std::string& business = "") {
    return last + "," + first + "," + business + ",,,,,,,,1,,";
}

std::vector<std::string> rows(int count) {
    std::vector<std::string> book;
    for (int i = 0; i < count; ++i) book.push_back(row("Last" + std::to_string(i), "First", std::to_string(1000 + i)));
    return book;
}

// The phone on its pseudo-terminal with its lines up, and its provider.
class Ktl500Automation : public ProviderAutomation {
protected:
    explicit Ktl500Automation(std::vector<std::string> book = {})
        : ProviderAutomation("DeviceKTL500"),
          phone_(std::make_unique<phonesim::PhoneSimulator>(ktl500test::bookOf(std::move(book)))) {}

    void registerServer() override {
        replaceDriverTableForTests({{"DeviceKTL500", makeDriver<ktl500::Driver>}});
        ASSERT_EQ(dirvexModule().registerServer(), S_OK);
    }
    ComPtr<IABServer> createServer() override {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(dirvexModule().getClassObject(CLSID_ABServer, IClassFactory::iid, factory.putVoid()), S_OK);
        ComPtr<IABServer> server;
        if (factory) {
            EXPECT_EQ(factory->CreateInstance(nullptr, IABServer::iid, server.putVoid()), S_OK);
        }
        return server;
    }

    // Pairs the simulator's port and takes the one provider found.
    void start() {
        pairPort(phone_->slavePath());
        ASSERT_EQ(findProviders(), 1u);
        ASSERT_EQ(state(), ProviderClosed);
    }

    // Looks for the providers and takes the one there is.
    std::size_t findProviders() {
        const auto ids = lookForProviders();
        provider_.reset();
        if (ids.size() == 1) {
            providerId_ = ids.front();
            provider_ = providerOf(providerId_);
        }
        return ids.size();
    }

    Result close() {
        ComPtr<IABClose> command;
        EXPECT_EQ(provider_->Close(command.put()), S_OK);
        return runCommand(command);
    }
    std::u16string name() {
        Bstr value;
        EXPECT_EQ(provider_->get_name(value.put()), S_OK);
        return value.wide();
    }
    void set(LONG id, const char* field, const char* value) { setProperty(id, field, utf8ToUtf16(value)); }
    // A new entry with the business number and, unless none, the last name.
    LONG add(const char* last) {
        std::map<std::string, std::u16string> values{{"Business", u"555"}};
        if (last) values["Last Name"] = utf8ToUtf16(last);
        ProviderAutomation::add(values);
        const auto all = entryIds();
        return all.empty() ? -1 : *std::max_element(all.begin(), all.end());
    }
    void remove(LONG id) { EXPECT_EQ(entries()->Remove(id), S_OK); }
    // Last name by "Index", as the store knows them.
    std::map<int, std::string> storeByIndex() {
        std::map<int, std::string> byIndex;
        for (LONG id : entryIds()) {
            const std::string index = utf16ToUtf8(property(id, "Index"));
            EXPECT_FALSE(index.empty()) << "entry " << id << " has no position";
            if (index.empty()) continue;
            EXPECT_TRUE(byIndex.emplace(std::stoi(index), utf16ToUtf8(property(id, "Last Name"))).second)
                << "two entries at " << index;
        }
        return byIndex;
    }
    // The entry of the store with the last name.
    LONG idOf(const std::string& last) {
        for (LONG id : entryIds()) {
            if (utf16ToUtf8(property(id, "Last Name")) == last) return id;
        }
        ADD_FAILURE() << "no entry " << last;
        return -1;
    }
    // Last name by position, as the phone holds them.
    std::map<int, std::string> phoneByIndex() {
        std::map<int, std::string> byIndex;
        const auto book = phone_->phoneBookEntries();
        for (std::size_t i = 0; i < book.size(); ++i) byIndex[static_cast<int>(i)] = book[i].substr(0, book[i].find(','));
        return byIndex;
    }
    // The phone answers a write of an entry whose row starts with the text
    // with the status, and all else as it would.
    void refuseWrite(const std::string& start, std::uint8_t status) {
        phone_->setLinkAnswers([start, status](std::uint8_t opcode, const Bytes& payload) -> std::optional<std::vector<Bytes>> {
            if (opcode != 0x85 || payload.size() < 3 || (payload[0] != 0 && payload[0] != 1)) return std::nullopt;
            if (std::string(payload.begin() + 3, payload.end()).rfind(start, 0) != 0) return std::nullopt;
            return std::vector<Bytes>{{0x85, status}};
        });
    }

    // Another program on the same port writes an entry while the provider
    // is not open.
    void anotherProgramWrites(std::uint16_t position, const std::string& text) {
        ktl500test::CountingListener listener;
        KTLDirExchange link(std::make_unique<comm::ComApi2Layer>(std::make_unique<comm::ComPipeLayer>(
                                std::make_unique<comm::SerialPort>(phone_->slavePath(), 19200, comm::ParitySelector::None,
                                                                   8, comm::StopBitSelector::One),
                                0)),
                            &listener);
        ASSERT_EQ(link.Write(position, text), 0);
    }
    // A new phone with the book, paired in place of the one before.
    void usePhone(std::vector<std::string> book) {
        phone_ = std::make_unique<phonesim::PhoneSimulator>(ktl500test::bookOf(std::move(book)));
        start();
    }

    ScopedSerialTimings timings_{ktl500test::linkTimings()};
    platform::ScopedModemStatusSource lines_{std::make_shared<platform::SettableModemStatus>()};
    std::unique_ptr<phonesim::PhoneSimulator> phone_;
    LONG providerId_ = -1;
};

TEST_F(Ktl500Automation, TheProviderFollowsThePairedPort) {
    start();
    EXPECT_EQ(name(), u"Quintar500");
    const LONG first = providerId_;
    Bstr uid, type;
    EXPECT_EQ(provider_->get_UID(uid.put()), S_OK);
    EXPECT_EQ(uid.utf8(), phone_->slavePath());
    EXPECT_EQ(provider_->get_DeviceType(type.put()), S_OK);
    EXPECT_EQ(type.utf8(), "DeviceKTL500");

    // Another phone, named by a COM port that the platform maps to it.
    phonesim::PhoneSimulator other(ktl500test::bookOf({}));
    setUserSetting(kSerialPortsKey, "COM12", other.slavePath());
    pairPort("COM12");
    ASSERT_EQ(findProviders(), 1u);
    EXPECT_EQ(name(), u"500");
    EXPECT_NE(providerId_, first);
    EXPECT_EQ(state(), ProviderClosed);
    EXPECT_EQ(open().result, CommandFinished);
    EXPECT_TRUE(other.inLocalMode());
    EXPECT_EQ(close().result, CommandFinished);

    pairPort("COM");  // no digits: no port at all
    ASSERT_EQ(findProviders(), 1u);
    EXPECT_EQ(state(), ProviderNotAvail);

    pairPort("");
    EXPECT_EQ(findProviders(), 0u);
}

TEST_F(Ktl500Automation, ACommandBeforeOpenIsRefused) {
    start();
    EXPECT_EQ(download().code, kErrorState);
    EXPECT_EQ(upload().code, kErrorState);
}

class Ktl500AutomationBook : public Ktl500Automation {
protected:
    Ktl500AutomationBook() : Ktl500Automation(rows(200)) {}
};

TEST_F(Ktl500AutomationBook, DownloadsTheWholeBookNumberedInTheOrderSent) {
    start();
    ASSERT_EQ(open().result, CommandFinished);
    EXPECT_EQ(state(), ProviderOpened);
    ASSERT_EQ(download().result, CommandFinished);
    const auto present = entryIds();
    ASSERT_EQ(present.size(), 200u);
    for (std::size_t i = 0; i < present.size(); i += 37) {
        EXPECT_EQ(property(present[i], "Index"), utf8ToUtf16(std::to_string(i)));
        EXPECT_EQ(property(present[i], "Last Name"), utf8ToUtf16("Last" + std::to_string(i)));
        EXPECT_EQ(property(present[i], "Business"), utf8ToUtf16(std::to_string(1000 + i)));
    }
    EXPECT_EQ(property(present.back(), "Index"), u"199");
    EXPECT_EQ(close().result, CommandFinished);
    EXPECT_EQ(state(), ProviderClosed);
}

class Ktl500AutomationSmall : public Ktl500Automation {
protected:
    Ktl500AutomationSmall() : Ktl500Automation({row("P"), row("X")}) {}
};

// New entries go after the last, a changed one stays where it is, and a
// deleted one's hole takes the phone's last entry: the store follows every
// move, so that a later change lands on the entry it belongs to.
TEST_F(Ktl500AutomationSmall, UploadsNewChangedAndDeletedEntriesWhereThePhoneKeepsThem) {
    start();
    ASSERT_EQ(open().result, CommandFinished);
    ASSERT_EQ(download().result, CommandFinished);
    auto present = entryIds();
    const LONG p = present[0], x = present[1];
    const LONG y = add("Y");
    const LONG z = add("Z");
    remove(p);
    ASSERT_EQ(upload().result, CommandFinished);
    EXPECT_EQ(phoneByIndex(), (std::map<int, std::string>{{0, "Z"}, {1, "X"}, {2, "Y"}}));
    EXPECT_EQ(storeByIndex(), phoneByIndex());

    // X before Z in id order; each delete moves the phone's last entry.
    remove(x);
    remove(z);
    ASSERT_EQ(upload().result, CommandFinished);
    EXPECT_EQ(phoneByIndex(), (std::map<int, std::string>{{0, "Y"}}));
    EXPECT_EQ(storeByIndex(), phoneByIndex());

    set(y, "Last Name", "Yvonne");
    ASSERT_EQ(upload().result, CommandFinished);
    EXPECT_EQ(phone_->phoneBookEntries(), (std::vector<std::string>{row("Yvonne", "", "555")}));
}

// No download before: the positions of new entries come from the phone's
// own count, never from a guess that overwrites an entry.
TEST_F(Ktl500AutomationSmall, AnUploadBeforeAnyDownloadAppendsAfterThePhonesEntries) {
    start();
    ASSERT_EQ(open().result, CommandFinished);
    const LONG fresh = add("New");
    ASSERT_EQ(upload().result, CommandFinished);
    EXPECT_EQ(phoneByIndex(), (std::map<int, std::string>{{0, "P"}, {1, "X"}, {2, "New"}}));
    EXPECT_EQ(property(fresh, "Index"), u"2");

    // Each open starts over: the phone may have changed in between.
    phone_->setLinkAnswers({});
    ASSERT_EQ(close().result, CommandFinished);
    ASSERT_EQ(open().result, CommandFinished);
    add("Later");
    ASSERT_EQ(upload().result, CommandFinished);
    EXPECT_EQ(phoneByIndex(), (std::map<int, std::string>{{0, "P"}, {1, "X"}, {2, "New"}, {3, "Later"}}));
}

// An entry without a name and one the phone refuses take no place on the
// phone: the next new entry goes right after the last, the refused one
// leaves the store and the upload reports the phone's status.
TEST_F(Ktl500AutomationSmall, RefusedAndUnnamedEntriesTakeNoPosition) {
    start();
    ASSERT_EQ(open().result, CommandFinished);
    ASSERT_EQ(download().result, CommandFinished);
    const LONG unnamed = add(nullptr);
    const LONG refused = add("Refused");
    const LONG taken = add("Taken");
    set(entryIds()[0], "Last Name", "Pia");
    refuseWrite("Refused", 7);
    EXPECT_EQ(upload(), (Result{CommandFailed, kErrorStatusBase + 7}));
    EXPECT_EQ(phoneByIndex(), (std::map<int, std::string>{{0, "Pia"}, {1, "X"}, {2, "Taken"}}));
    EXPECT_EQ(property(taken, "Index"), u"2");
    const auto present = entryIds();
    EXPECT_EQ(std::count(present.begin(), present.end(), refused), 0);
    EXPECT_EQ(std::count(present.begin(), present.end(), unnamed), 0);
    EXPECT_EQ(storeByIndex(), phoneByIndex());

    phone_->setLinkAnswers({});
    add("Next");
    ASSERT_EQ(upload().result, CommandFinished);
    EXPECT_EQ(phoneByIndex(), (std::map<int, std::string>{{0, "Pia"}, {1, "X"}, {2, "Taken"}, {3, "Next"}}));
    EXPECT_EQ(storeByIndex(), phoneByIndex());
}

class Ktl500AutomationFour : public Ktl500Automation {
protected:
    Ktl500AutomationFour() : Ktl500Automation({row("A"), row("B"), row("C"), row("D")}) {}
};

// The phone stops answering at the second delete: whether it carried that
// one out is unknown, so nothing is written or deleted by position until a
// download has read the phone again; then no live entry is deleted and none
// written twice.
TEST_F(Ktl500AutomationFour, AnUploadThatStopsPartWayLosesAndDuplicatesNothing) {
    start();
    ASSERT_EQ(open().result, CommandFinished);
    ASSERT_EQ(download().result, CommandFinished);
    const auto present = entryIds();
    set(present[1], "Last Name", "Bea");
    remove(present[0]);
    remove(present[2]);
    const LONG added = add("E");
    int deletes = 0;
    phone_->setLinkAnswers([&deletes](std::uint8_t opcode, const Bytes&) -> std::optional<std::vector<Bytes>> {
        if (opcode == 0x86 && ++deletes == 2) return std::vector<Bytes>{};
        return std::nullopt;
    });
    EXPECT_EQ(upload(), (Result{CommandFailed, kErrorTimeOut}));
    EXPECT_EQ(state(), ProviderNotAvail);
    // B written, E appended, A deleted (E moved into its hole), C not yet.
    EXPECT_EQ(phoneByIndex(), (std::map<int, std::string>{{0, "E"}, {1, "Bea"}, {2, "C"}, {3, "D"}}));

    EXPECT_EQ(property(added, "Index"), u"0");

    phone_->setLinkAnswers({});
    ASSERT_EQ(open().result, CommandFinished);
    EXPECT_EQ(upload().code, kErrorState);
    EXPECT_EQ(phoneByIndex(), (std::map<int, std::string>{{0, "E"}, {1, "Bea"}, {2, "C"}, {3, "D"}}));
    ASSERT_EQ(download().result, CommandFinished);
    EXPECT_EQ(storeByIndex(), phoneByIndex());
    remove(idOf("C"));
    ASSERT_EQ(upload().result, CommandFinished);
    EXPECT_EQ(phoneByIndex(), (std::map<int, std::string>{{0, "E"}, {1, "Bea"}, {2, "D"}}));
    EXPECT_EQ(storeByIndex(), phoneByIndex());
}

TEST_F(Ktl500AutomationSmall, APhoneBookNotOpenOnThePhoneMakesTheProviderUnavailable) {
    start();
    ASSERT_EQ(open().result, CommandFinished);
    phone_->setLinkAnswers([](std::uint8_t opcode, const Bytes&) -> std::optional<std::vector<Bytes>> {
        if (opcode == 0x83) return std::vector<Bytes>{{0x83, 1}};
        return std::nullopt;
    });
    EXPECT_EQ(download(), (Result{CommandFailed, kErrorStatusBase + 1}));
    EXPECT_EQ(state(), ProviderNotAvail);
}

TEST_F(Ktl500AutomationSmall, APhoneThatStopsAnsweringTimesOut) {
    start();
    ASSERT_EQ(open().result, CommandFinished);
    phone_->setLinkAnswers([](std::uint8_t, const Bytes&) { return std::optional<std::vector<Bytes>>(std::vector<Bytes>{}); });
    EXPECT_EQ(download(), (Result{CommandFailed, kErrorTimeOut}));
    EXPECT_EQ(state(), ProviderNotAvail);
    EXPECT_EQ(open(), (Result{CommandFailed, kErrorTimeOut}));

    phone_->setLinkAnswers({});
    EXPECT_EQ(open().result, CommandFinished);
    EXPECT_EQ(download().result, CommandFinished);
    EXPECT_EQ(entryIds().size(), 2u);
}

TEST_F(Ktl500AutomationSmall, AnOpenRefusedByThePhoneReportsItsStatus) {
    start();
    phone_->setLinkAnswers([](std::uint8_t opcode, const Bytes&) -> std::optional<std::vector<Bytes>> {
        if (opcode == 0x80) return std::vector<Bytes>{{0x80, 1}};
        return std::nullopt;
    });
    EXPECT_EQ(open(), (Result{CommandFailed, kErrorStatusBase + 1}));
    EXPECT_NE(state(), ProviderOpened);
}

// An entry that is no row stops the download; the rest of the phone's
// answer is taken off the line, so the next request meets its own answer.
TEST_F(Ktl500Automation, ADownloadStoppedByABadEntryLeavesTheLineCleanForTheNextWrite) {
    struct Case {
        const char* what;
        std::string bad;
        LONG code;
    };
    const Case cases[] = {
        {"two rows", row("Bad") + "\n" + row("Worse"), kErrorParse},
        {"longer than the phone's row buffer", std::string(700, 'x'), 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Long rows after it: many frames are still on their way when the
        // download stops.
        std::vector<std::string> book{row("A"), c.bad};
        for (const auto& more : rows(400)) book.push_back(more + std::string(150, 'c'));
        usePhone(book);
        ASSERT_EQ(open().result, CommandFinished);
        EXPECT_EQ(download(), (Result{CommandFailed, c.code}));
        set(idOf("A"), "Last Name", "Anna");
        add("New");
        EXPECT_EQ(upload().result, CommandFinished);
        const auto onPhone = phoneByIndex();
        ASSERT_EQ(onPhone.size(), 403u);
        EXPECT_EQ(onPhone.at(0), "Anna");
        EXPECT_EQ(onPhone.at(2), "Last0");
        EXPECT_EQ(onPhone.at(402), "New");
        ASSERT_EQ(close().result, CommandFinished);
    }
}

// Runs on the thread that pumps its window's messages: inside the wait of
// a synchronous Cancel, once the command is marked as being cancelled.
struct WhileCancelling : comm::MessageHandler {
    static constexpr UINT kMessage = WM_USER + 1;
    std::function<void()> run;
    bool handleMessage(UINT, WPARAM, LPARAM, LRESULT* result) override {
        run();
        *result = 0;
        return true;
    }
};

// The cancel lands before the first entry is taken, while the phone sends
// all of them.
TEST_F(Ktl500AutomationBook, ACancelledDownloadLeavesTheLineCleanForTheNextWrite) {
    start();
    ASSERT_EQ(open().result, CommandFinished);
    std::mutex lock;
    std::condition_variable changed;
    bool readAsked = false, cancelled = false;
    WhileCancelling release;
    release.run = [&] {
        {
            std::lock_guard held(lock);
            cancelled = true;
        }
        changed.notify_all();
    };
    comm::DispatchWindow window;
    window.addHandler(WhileCancelling::kMessage, &release);
    phone_->setLinkAnswers([&](std::uint8_t opcode, const Bytes&) -> std::optional<std::vector<Bytes>> {
        if (opcode != 0x83) return std::nullopt;
        std::unique_lock held(lock);
        readAsked = true;
        changed.notify_all();
        changed.wait_for(held, std::chrono::seconds(20), [&] { return cancelled; });
        return std::nullopt;
    });
    ComPtr<IABDownload> command;
    ASSERT_EQ(S_OK, provider_->Download(command.put()));
    Connection events(command.get(), DIID__IABDownloadEvents);
    ABCommandResult result = CommandReady;
    ASSERT_EQ(S_OK, command->Start(0, &result));
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard held(lock);
        return readAsked;
    })) << "the phone was never asked for its book";
    // The phone answers the read only once the cancel is under way.
    ASSERT_TRUE(PostMessageA(window.hwnd(), WhileCancelling::kMessage, 0, 0));
    ASSERT_EQ(S_OK, command->Cancel());
    ASSERT_TRUE(pumpUntil([&] { return events.sink().count(Event_Finished) > 0; }, 60000))
        << "the cancelled download never finished";
    command->get_Status(&result);
    LONG code = -1;
    command->get_LastErrorCode(&code);
    EXPECT_EQ(result, CommandCanceled) << "code " << code;
    phone_->setLinkAnswers({});

    add("New");
    EXPECT_EQ(upload(), (Result{CommandFinished, 0}));
    const auto onPhone = phoneByIndex();
    ASSERT_EQ(onPhone.size(), 201u);
    EXPECT_EQ(onPhone.at(200), "New");
}

// The phone wrote the entry, and its answer was lost: a second upload must
// not write it again at the end.
TEST_F(Ktl500AutomationSmall, AWriteWhoseAnswerWasLostIsNotWrittenAgain) {
    start();
    ASSERT_EQ(open().result, CommandFinished);
    ASSERT_EQ(download().result, CommandFinished);
    add("New");
    phone_->setLinkFaults({.loseWriteAnswer = 1});
    EXPECT_EQ(upload(), (Result{CommandFailed, kErrorTimeOut}));
    const std::map<int, std::string> written{{0, "P"}, {1, "X"}, {2, "New"}};
    EXPECT_EQ(phoneByIndex(), written);

    ASSERT_EQ(open().result, CommandFinished);
    EXPECT_EQ(upload().code, kErrorState);
    EXPECT_EQ(phoneByIndex(), written);
    ASSERT_EQ(download().result, CommandFinished);
    EXPECT_EQ(storeByIndex(), written);
    EXPECT_EQ(upload().result, CommandFinished);
    EXPECT_EQ(phoneByIndex(), written);
}

// The phone deleted A and moved D into its place, and the answer was lost:
// deleting position 0 again would lose D.
TEST_F(Ktl500AutomationFour, ADeleteWhoseAnswerWasLostIsNotDeletedAgain) {
    start();
    ASSERT_EQ(open().result, CommandFinished);
    ASSERT_EQ(download().result, CommandFinished);
    remove(idOf("A"));
    phone_->setLinkFaults({.loseDeleteAnswer = 1});
    EXPECT_EQ(upload(), (Result{CommandFailed, kErrorTimeOut}));
    const std::map<int, std::string> deleted{{0, "D"}, {1, "B"}, {2, "C"}};
    EXPECT_EQ(phoneByIndex(), deleted);

    ASSERT_EQ(open().result, CommandFinished);
    EXPECT_EQ(upload().code, kErrorState);
    EXPECT_EQ(phoneByIndex(), deleted);
    ASSERT_EQ(download().result, CommandFinished);
    EXPECT_EQ(storeByIndex(), deleted);
}

// The line lost B's frame: C and D arrive as the second and third entry,
// and the download runs out of time waiting for the fourth. Changing C must
// not overwrite B.
TEST_F(Ktl500AutomationFour, ADownloadThatLostAnEntryWritesNothingByPosition) {
    start();
    ASSERT_EQ(open().result, CommandFinished);
    phone_->setLinkFaults({.loseEntryFrame = 1});
    EXPECT_EQ(download(), (Result{CommandFailed, kErrorTimeOut}));
    ASSERT_EQ(open().result, CommandFinished);
    set(idOf("C"), "Last Name", "Cleo");
    EXPECT_EQ(upload().code, kErrorState);
    const std::map<int, std::string> whole{{0, "A"}, {1, "B"}, {2, "C"}, {3, "D"}};
    EXPECT_EQ(phoneByIndex(), whole);

    ASSERT_EQ(download().result, CommandFinished);
    EXPECT_EQ(storeByIndex(), whole);
    set(idOf("C"), "Last Name", "Cleo");
    ASSERT_EQ(upload().result, CommandFinished);
    EXPECT_EQ(phoneByIndex(), (std::map<int, std::string>{{0, "A"}, {1, "B"}, {2, "Cleo"}, {3, "D"}}));
}

// A phone whose texts are 8-bit: read as Windows-1252, and written back in
// it, byte for byte where nothing changed.
TEST_F(Ktl500Automation, EightBitTextsAreReadAsWindows1252AndWrittenBackAsTheyCame) {
    usePhone({row("J\xFCrgen", "Gr\xFC\xDF", "089"), row("Plain", "", "1")});
    ASSERT_EQ(open().result, CommandFinished);
    ASSERT_EQ(download().result, CommandFinished);
    const LONG juergen = idOf("J\xC3\xBCrgen");
    ASSERT_NE(juergen, -1);
    EXPECT_EQ(property(juergen, "First Name"), u"Gr\u00FC\u00DF");
    set(juergen, "Business", "0171");
    add("M\xC3\xBCller \xE2\x82\xAC");
    ASSERT_EQ(upload().result, CommandFinished);
    EXPECT_EQ(phone_->phoneBookEntries(),
              (std::vector<std::string>{row("J\xFCrgen", "Gr\xFC\xDF", "0171"), row("Plain", "", "1"),
                                        row("M\xFCller \x80", "", "555")}));
}

// The five bytes Windows-1252 leaves undefined are read as the control
// characters of their number, and an entry changed elsewhere writes them back
// as the bytes they were.
TEST_F(Ktl500Automation, BytesUndefinedInWindows1252AreWrittenBackAsTheyCame) {
    usePhone({row("Ahl\x81\x8D", "\x8F\x90\x9D\xE9", "089")});
    ASSERT_EQ(open().result, CommandFinished);
    ASSERT_EQ(download().result, CommandFinished);
    const LONG ahl = idOf("Ahl\xC2\x81\xC2\x8D");
    ASSERT_NE(ahl, -1);
    EXPECT_EQ(property(ahl, "First Name"), u"\u008F\u0090\u009D\u00E9");
    set(ahl, "Business", "0171");
    ASSERT_EQ(upload().result, CommandFinished);
    EXPECT_EQ(phone_->phoneBookEntries(), (std::vector<std::string>{row("Ahl\x81\x8D", "\x8F\x90\x9D\xE9", "0171")}));
}

// The phone gained entries the store never saw while the provider was
// closed: a delete moves the phone's last entry, not the store's.
TEST_F(Ktl500AutomationSmall, ADeleteMovesThePhonesLastEntryWhateverTheStoreHolds) {
    start();
    ASSERT_EQ(open().result, CommandFinished);
    ASSERT_EQ(download().result, CommandFinished);
    ASSERT_EQ(close().result, CommandFinished);
    anotherProgramWrites(2, row("C"));
    anotherProgramWrites(3, row("D"));

    ASSERT_EQ(open().result, CommandFinished);
    remove(idOf("P"));
    ASSERT_EQ(upload().result, CommandFinished);
    EXPECT_EQ(phoneByIndex(), (std::map<int, std::string>{{0, "D"}, {1, "X"}, {2, "C"}}));
    set(idOf("X"), "Last Name", "Xena");
    ASSERT_EQ(upload().result, CommandFinished);
    EXPECT_EQ(phoneByIndex(), (std::map<int, std::string>{{0, "D"}, {1, "Xena"}, {2, "C"}}));
    EXPECT_EQ(property(idOf("Xena"), "Index"), u"1");
}

// Another program wrote an entry while the provider was closed: a new entry
// goes after it, not over it.
TEST_F(Ktl500AutomationSmall, TheCountIsReadAgainAtEachOpen) {
    start();
    ASSERT_EQ(open().result, CommandFinished);
    ASSERT_EQ(download().result, CommandFinished);
    ASSERT_EQ(close().result, CommandFinished);
    anotherProgramWrites(2, row("Other"));

    ASSERT_EQ(open().result, CommandFinished);
    add("Later");
    ASSERT_EQ(upload().result, CommandFinished);
    EXPECT_EQ(phoneByIndex(), (std::map<int, std::string>{{0, "P"}, {1, "X"}, {2, "Other"}, {3, "Later"}}));
}

}  // namespace
