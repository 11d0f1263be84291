// The Borealis phones as the directory plug-in meets them: through the
// automation objects of a registered libdirvex.so, with the stand-in
// application server registered and keeping its handsets in a folder, and
// read back by a process of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "dirvex/DirvexLib.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "testsupport/ChildProcess.h"

using namespace platform;
using namespace dirvex;

namespace {

constexpr const char* kReadBackOutput = "NV_BOREALIS_READBACK_OUTPUT";
constexpr const char* kReadBackFolder = "NV_BOREALIS_READBACK_FOLDER";

// The child process has a sandbox of its own and uses the parent's folder.
std::filesystem::path serverFolder() {
    if (const char* folder = std::getenv(kReadBackFolder)) return folder;
    char appData[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appData);
    return std::filesystem::path(appData) / "handsets";
}

std::string readBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void setServerFolder(const std::string& folder) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Norvane\\AppServer", 0, nullptr, 0,
                                             KEY_WRITE, nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Folder", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                                            static_cast<DWORD>(folder.size() + 1)));
    RegCloseKey(key);
}

std::vector<LONG> idents(SAFEARRAY* array) {
    std::vector<LONG> ids;
    LONG low = 0, high = -1;
    SafeArrayGetLBound(array, 1, &low);
    SafeArrayGetUBound(array, 1, &high);
    for (LONG i = low; i <= high; ++i) {
        LONG id = 0;
        SafeArrayGetElement(array, &i, &id);
        ids.push_back(id);
    }
    SafeArrayDestroy(array);
    return ids;
}

template <class Command>
std::pair<ABCommandResult, LONG> runCommand(const ComPtr<Command>& command) {
    ABCommandResult result = CommandReady;
    EXPECT_EQ(S_OK, command->Start(1, &result));
    LONG code = -1;
    command->get_LastErrorCode(&code);
    return {result, code};
}

// The registered server and stand-in, and the Borealis providers.
class BorealisAutomation : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv(kReadBackFolder)) {
            std::filesystem::create_directories(serverFolder());
            writeBytes(serverFolder() / "devices.xml",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><devices>"
                       "<handset><intnum>12</intnum><name>Desk</name></handset>"
                       "<handset><intnum>7</intnum><name>K\xC3\xBC" "che</name></handset></devices>");
            writeBytes(serverFolder() / "phonebook-12.xml",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><phonebook>"
                       "<item><name>Anna</name><number>089 1</number><vip signal=\"2\"/></item>"
                       "<item><name>Bob &amp; Co</name><number>089 2</number>"
                       "<anniversary date=\"2024-05-01\" time=\"08:00\" signal=\"1\"/></item>"
                       "<item><name>Gone</name><number>3</number></item></phonebook>");
        }
        setServerFolder(serverFolder().string());
        ASSERT_EQ(0, waitProcess(startProcess(NV_REGSVR_TOOL, {"regsvr", "/s", NV_APPSERVER_LIBRARY})));
        ASSERT_EQ(0, waitProcess(startProcess(NV_REGSVR_TOOL, {"regsvr", "/s", NV_DIRVEX_LIBRARY})));
        CoInitialize(nullptr);
        ASSERT_EQ(S_OK, createObject("Dirvex.ABServer", IABServer::iid, server_.putVoid()));
        ASSERT_EQ(S_OK, server_->get_Providers(Bstr("DeviceBorealis").get(), providers_.put()));
        ComPtr<IABLookForProviders> look;
        ASSERT_EQ(S_OK, providers_->LookForProviders(look.put()));
        ASSERT_EQ(CommandFinished, runCommand(look).first);
        SAFEARRAY* array = nullptr;
        ASSERT_EQ(S_OK, providers_->getIdents(&array));
        for (LONG id : idents(array)) {
            ComPtr<IABProvider> provider;
            ASSERT_EQ(S_OK, providers_->get_Item(id, provider.put()));
            Bstr uid;
            provider->get_UID(uid.put());
            handsets_[uid.utf8()] = provider;
        }
        ASSERT_EQ(1u, handsets_.count("12"));
        provider_ = handsets_["12"];
    }
    void TearDown() override {
        provider_.reset();
        handsets_.clear();
        providers_.reset();
        server_.reset();
        CoUninitialize();
    }

    std::pair<ABCommandResult, LONG> open() {
        ComPtr<IABOpen> command;
        EXPECT_EQ(S_OK, provider_->Open(command.put()));
        return runCommand(command);
    }
    std::pair<ABCommandResult, LONG> download() {
        ComPtr<IABDownload> command;
        EXPECT_EQ(S_OK, provider_->Download(command.put()));
        return runCommand(command);
    }
    std::pair<ABCommandResult, LONG> upload() {
        ComPtr<IABUpload> command;
        EXPECT_EQ(S_OK, provider_->Upload(command.put()));
        return runCommand(command);
    }
    ComPtr<IABEntries> entries() {
        ComPtr<IABEntries> result;
        EXPECT_EQ(S_OK, provider_->get_Entries(result.put()));
        return result;
    }
    std::vector<LONG> entryIds() {
        SAFEARRAY* array = nullptr;
        EXPECT_EQ(S_OK, entries()->getIdents(&array));
        return idents(array);
    }
    LONG add(const std::map<std::string, std::u16string>& values) {
        ComPtr<IABEntry> fresh;
        EXPECT_EQ(S_OK, entries()->Create(fresh.put()));
        for (const auto& [name, text] : values) {
            EXPECT_EQ(S_OK, fresh->put_Property(Bstr(name).get(), Bstr(std::u16string_view(text)).get()));
        }
        ComPtr<IABEntry> stored;
        EXPECT_EQ(S_OK, fresh->Add(stored.put()));
        return entryIds().back();
    }
    std::u16string property(LONG id, const char* name) {
        ComPtr<IABEntry> entry;
        EXPECT_EQ(S_OK, entries()->get_Item(id, entry.put()));
        LONG empty = 0;
        entry->get_Empty(Bstr(name).get(), &empty);
        if (empty) return u"<none>";
        Bstr text;
        EXPECT_EQ(S_OK, entry->get_Property(Bstr(name).get(), text.put()));
        return text.wide();
    }
    void setProperty(LONG id, const char* name, const std::u16string& text) {
        ComPtr<IABEntry> entry;
        ASSERT_EQ(S_OK, entries()->get_Item(id, entry.put()));
        ASSERT_EQ(S_OK, entry->put_Property(Bstr(name).get(), Bstr(std::u16string_view(text)).get()));
    }

    ComPtr<IABServer> server_;
    ComPtr<IABProviders> providers_;
    std::map<std::string, ComPtr<IABProvider>> handsets_;
    ComPtr<IABProvider> provider_;
};

// Run by ReadBackInANewProcess in a process of its own: downloads the
// handset's phone book and writes each entry as one line.
using BorealisAutomationChild = BorealisAutomation;
TEST_F(BorealisAutomationChild, ReadBack) {
    const char* output = std::getenv(kReadBackOutput);
    ASSERT_TRUE(output) << "runs only as the child of ReadBackInANewProcess";
    ASSERT_EQ(CommandFinished, open().first);
    ASSERT_EQ(CommandFinished, download().first);
    std::ofstream out(output, std::ios::binary);
    for (LONG id : entryIds()) {
        for (const char* name : {"Name", "Number", "Anniversary Date", "VIP", "VIP Signal"}) {
            out << Bstr(std::u16string_view(property(id, name))).utf8() << "|";
        }
        out << "\n";
    }
}

TEST_F(BorealisAutomation, ProvidersOfTheListedHandsets) {
    ASSERT_EQ(2u, handsets_.size());
    Bstr name, type;
    handsets_["7"]->get_name(name.put());
    handsets_["7"]->get_DeviceType(type.put());
    EXPECT_EQ(u"Küche", name.wide());
    EXPECT_EQ("DeviceBorealis", type.utf8());
    ABProviderStates state = ProviderSearching;
    provider_->get_State(&state);
    EXPECT_EQ(ProviderClosed, state);
    ComPtr<IABSchema> schema;
    ASSERT_EQ(S_OK, provider_->get_Schema(schema.put()));
    LONG count = 0;
    schema->get_Count(&count);
    EXPECT_EQ(7, count);
    EXPECT_EQ(std::make_pair(CommandFailed, LONG{1051}), download());
}

TEST_F(BorealisAutomation, ReadBackInANewProcess) {
    ASSERT_EQ(CommandFinished, open().first);
    ASSERT_EQ(std::make_pair(CommandFinished, LONG{0}), download());
    const auto ids = entryIds();
    ASSERT_EQ(3u, ids.size());
    EXPECT_EQ(u"Bob & Co", property(ids[1], "Name"));
    EXPECT_EQ(u"true", property(ids[0], "VIP"));
    EXPECT_EQ(u"2", property(ids[0], "VIP Signal"));

    setProperty(ids[1], "Number", u"+49 89 22");
    ASSERT_EQ(S_OK, entries()->Remove(ids[2]));
    add({{"Name", u"Żaneta Ørsted 😀"}, {"Number", u"0171"}});
    ASSERT_EQ(std::make_pair(CommandFinished, LONG{0}), upload());
    const std::string stored = readBytes(serverFolder() / "phonebook-12.xml");
    EXPECT_NE(std::string::npos, stored.find("<number>+49 89 22</number>"));
    EXPECT_NE(std::string::npos, stored.find("\xC5\xBB" "aneta \xC3\x98rsted \xF0\x9F\x98\x80"));
    EXPECT_EQ(std::string::npos, stored.find("Gone"));

    const auto output = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "read-back.txt";
    ::setenv(kReadBackOutput, output.c_str(), 1);
    ::setenv(kReadBackFolder, serverFolder().c_str(), 1);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(0,
              waitProcess(startProcess(self, testsupport::childArguments(self, "BorealisAutomationChild.ReadBack"))));
    ::unsetenv(kReadBackOutput);
    ::unsetenv(kReadBackFolder);
    EXPECT_EQ("Anna|089 1||true|2|\n"
              "Bob & Co|+49 89 22|2024-05-01|<none>|<none>|\n"
              "Żaneta Ørsted 😀|0171||<none>|<none>|\n",
              readBytes(output));
}

}  // namespace
