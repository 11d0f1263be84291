// The stand-in application server, registered with regsvr and created by
// its ProgID, on a folder of the test's sandbox.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "borealis/AppServerLib.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "testsupport/Sandbox.h"

using namespace platform;

namespace {

// A file that cannot be opened reads as an empty string, so a comparison fails instead of the
// helper.
std::string readBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the server is asked to read it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct Event {
    DISPID id;
    std::u16string text;
    bool operator==(const Event&) const = default;
};

// Records the events of one transfer.
template <class Events>
class Recorder : public ComObject<Events> {
public:
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        // Each event is expected to carry exactly one argument, its text.
        if (!params || params->cArgs != 1) return E_INVALIDARG;
        events.push_back({member, Variant(params->rgvarg[0]).toText()});
        // A transfer ends with an error or with an empty text. This flag is what stops the loop in
        // play().
        if (member == appsvr::DISPID_PBError || events.back().text.empty()) ended = true;
        return S_OK;
    }
    std::vector<Event> events;
    bool ended = false;
};

class AppServerTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ = testsupport::freshDir("handsets");
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Norvane\\AppServer", 0, nullptr, 0,
                                                 KEY_WRITE, nullptr, &key, nullptr));
        const std::string folder = folder_.string();
        // The length of a REG_SZ value counts the terminating zero, hence the + 1.
        RegSetValueExA(key, "Folder", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>(folder.size() + 1));
        RegCloseKey(key);
        // Registration has to succeed before createObject can find the server by its ProgID.
        ASSERT_EQ(0, waitProcess(startProcess(NV_REGSVR_TOOL, {"regsvr", "/s", NV_APPSERVER_LIBRARY})));
        CoInitialize(nullptr);
        ASSERT_EQ(S_OK, createObject(appsvr::kProgId, appsvr::IAppServer::iid, server_.putVoid()));
    }
    void TearDown() override {
        // The server must be released while COM is still initialized; left to the member's
        // destructor, the release would come after CoUninitialize.
        server_.reset();
        CoUninitialize();
    }

    std::u16string deviceList() {
        ComPtr<appsvr::IAppEnvironment> environment;
        EXPECT_EQ(S_OK, server_->GetEnvironment(environment.put()));
        Bstr list;
        EXPECT_EQ(S_OK, environment->GetDeviceList(list.put()));
        return list.wide();
    }

    // Runs the transfer to its end, dispatching this thread's messages.
    template <class Events>
    std::vector<Event> play(const ComPtr<appsvr::IPBTransfer>& transfer) {
        auto recorder = makeObject<Recorder<Events>>();
        DWORD cookie = 0;
        EXPECT_EQ(S_OK, adviseSink(transfer.get(), Events::iid, recorder.get(), &cookie));
        EXPECT_EQ(S_OK, transfer->StartTransfer());
        // A transfer that never ends fails the test instead of hanging it: after 20 seconds the
        // events recorded so far are returned, and the caller's comparison shows what is missing.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!recorder->ended && std::chrono::steady_clock::now() < until) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            // Sleeps until a message arrives, at most 10 ms, so that the loop neither spins nor
            // misses the deadline. The events come in through DispatchMessageA, on this thread.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
        return recorder->events;
    }
    std::vector<Event> download(LONG number) {
        ComPtr<appsvr::IPBTransfer> transfer;
        EXPECT_EQ(S_OK, server_->GetDownloadTransfer(number, transfer.put()));
        return play<appsvr::IPBDownloadEvents>(transfer);
    }
    std::vector<Event> upload(LONG number, const std::string& card) {
        ComPtr<appsvr::IPBTransfer> transfer;
        // The card's bytes are UTF-8; the Bstr made from them has to live only until the call
        // returns.
        EXPECT_EQ(S_OK, server_->GetUploadTransfer(number, Bstr(std::string_view(card)).get(), transfer.put()));
        return play<appsvr::IPBUploadEvents>(transfer);
    }

    std::filesystem::path folder_;
    ComPtr<appsvr::IAppServer> server_;
};

// Numbered names make the pieces checkable: items(250) runs from N0 to N249, so finding N249 shows
// that the last piece came through.
std::string items(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "<item><name>N" + std::to_string(i) + "</name></item>";
    return text;
}

TEST_F(AppServerTest, DeviceListFromTheFolder) {
    // Without a devices.xml the list is an empty handsets element, not an error.
    EXPECT_EQ(u"<handsets/>", deviceList());
    // The literal is split after \xBC because a hex escape takes every hex digit that follows, and
    // the "c" of "che" is one. The same server object is expected to see the new file without a
    // restart.
    writeBytes(folder_ / "devices.xml", "<devices><handset><intnum>3</intnum><name>K\xC3\xBC" "che</name></handset></devices>");
    EXPECT_EQ(u"<devices><handset><intnum>3</intnum><name>Küche</name></handset></devices>", deviceList());
}

TEST_F(AppServerTest, DownloadsInPiecesAndEnds) {
    // A book that does not exist downloads as an empty one: just the closing empty event, no
    // error.
    EXPECT_EQ((std::vector<Event>{{appsvr::DISPID_PBData, u""}}), download(5));

    writeBytes(folder_ / "phonebook-5.xml", "<?xml version=\"1.0\"?><phonebook>" + items(250) + "</phonebook>");
    const auto events = download(5);
    // 250 items are expected as three pieces and the empty event that ends the transfer.
    ASSERT_EQ(4u, events.size());
    EXPECT_EQ(u"", events.back().text);
    std::u16string all;
    for (const auto& event : events) {
        EXPECT_EQ(appsvr::DISPID_PBData, event.id);
        all += event.text;
    }
    EXPECT_NE(std::u16string::npos, all.find(u"<item><name>N249</name></item>"));

    // The file is there but its elements are never closed, so parsing fails. The error event must
    // then be the only one, with no empty event behind it.
    writeBytes(folder_ / "phonebook-5.xml", "<phonebook><item>");
    const auto broken = download(5);
    ASSERT_EQ(1u, broken.size());
    EXPECT_EQ(appsvr::DISPID_PBError, broken[0].id);
}

TEST_F(AppServerTest, UploadReplacesTheBook) {
    writeBytes(folder_ / "phonebook-9.xml", "<phonebook>" + items(5) + "</phonebook>");
    // The card has spaces around the "=" of its declaration, a CR LF and a replace attribute, none
    // of which may show up in the stored book. "\xBB" is kept apart from "aneta" because "a" is a
    // hex digit.
    const std::string card =
        "<?xml version = \"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<card type=\"phonebook\" replace=\"yes\">"
        "<items><item><name>\xC5\xBB" "aneta &amp; Co</name><number>1</number></item>"
        "<item><name>B</name><vip/></item></items></card>";
    // An upload reports a running count, here 1 and 2 for the two items, and then the empty text
    // that ends it.
    EXPECT_EQ((std::vector<Event>{{appsvr::DISPID_PBData, u"1"}, {appsvr::DISPID_PBData, u"2"},
                                  {appsvr::DISPID_PBData, u""}}),
              upload(9, card));
    // The five old items are gone, not merged, and the new ones keep their fields, their order and
    // the escaped "&amp;".
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><phonebook>"
              "<item><name>\xC5\xBB" "aneta &amp; Co</name><number>1</number></item>"
              "<item><name>B</name><vip/></item></phonebook>",
              readBytes(folder_ / "phonebook-9.xml"));

    // A card that is no phone-book card leaves the book as it is.
    const std::string before = readBytes(folder_ / "phonebook-9.xml");
    // The first card is cut off and fails to parse; the second is well-formed but has no type.
    // Both must fail before anything is written.
    for (const std::string& bad : {std::string("<card type=\"phonebook\"><items>"), std::string("<card/>")}) {
        const auto events = upload(9, bad);
        ASSERT_EQ(1u, events.size());
        EXPECT_EQ(appsvr::DISPID_PBError, events[0].id);
        EXPECT_EQ(before, readBytes(folder_ / "phonebook-9.xml"));
    }
    // The book is the one file in the folder, so neither the replacement nor the failed uploads
    // left a temporary file behind.
    EXPECT_EQ(1, static_cast<int>(std::distance(std::filesystem::directory_iterator(folder_),
                                                std::filesystem::directory_iterator())));
}

// A transfer let go before its events were fired takes them with it.
TEST_F(AppServerTest, ReleasedTransferFiresNothing) {
    writeBytes(folder_ / "phonebook-5.xml", "<phonebook>" + items(1000) + "</phonebook>");
    auto recorder = makeObject<Recorder<appsvr::IPBDownloadEvents>>();
    {
        // The inner block holds the test's only reference to the transfer, and its end lets the
        // transfer go. The recorder lives outside, so a late event would still be seen.
        ComPtr<appsvr::IPBTransfer> transfer;
        ASSERT_EQ(S_OK, server_->GetDownloadTransfer(5, transfer.put()));
        DWORD cookie = 0;
        ASSERT_EQ(S_OK, adviseSink(transfer.get(), appsvr::IPBDownloadEvents::iid, recorder.get(), &cookie));
        ASSERT_EQ(S_OK, transfer->StartTransfer());
        // Gives the worker time to queue events. No message is dispatched meanwhile, so none of
        // them can reach the recorder yet.
        Sleep(50);
    }
    // Delivers whatever is still in this thread's message queue, which is where a surviving
    // wake-up would fire its events.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    EXPECT_TRUE(recorder->events.empty());
}

}  // namespace
