// The KTL 410/420 phone as the directory plug-in meets it: through the
// automation objects of a registered libdirvex.so, and read back by a
// process of its own.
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

constexpr const char* kReadBackOutput = "NV_KTL_READBACK_OUTPUT";
constexpr const char* kReadBackFile = "NV_KTL_READBACK_FILE";
constexpr const char* kPairingKey = "Software\\Norvane\\Borealis\\Pairing\\KTL 410/420";
constexpr const char* kTitles =
    "Last Name:,First Name:,Business:,Business2:,Mobile:,Private:,Address:,Address2:,Company:,Position:,"
    "DefaultDial(1-4),VoiceDial(0=No 1=Yes),ArchiveFlag\r\n";

// The child process has a sandbox of its own and reads the parent's file.
std::filesystem::path transferFile() {
    if (const char* file = std::getenv(kReadBackFile)) return file;
    char appData[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appData);
    return std::filesystem::path(appData) / "ktl" / "phonebook.csv";
}

std::string readBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void pairTransferFile(const std::string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kPairingKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                             nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "TransferFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                            static_cast<DWORD>(path.size() + 1)));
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

// One registered server and the phone's provider in it.
class KtlAutomation : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(transferFile().parent_path());
        pairTransferFile(transferFile().string());
        ASSERT_EQ(0, waitProcess(startProcess(NV_REGSVR_TOOL, {"regsvr", "/s", NV_DIRVEX_LIBRARY})));
        CoInitialize(nullptr);
        ASSERT_EQ(S_OK, createObject("Dirvex.ABServer", IABServer::iid, server_.putVoid()));
        ASSERT_EQ(S_OK, server_->get_Providers(Bstr("DeviceKTL410-420").get(), providers_.put()));
        ComPtr<IABLookForProviders> look;
        ASSERT_EQ(S_OK, providers_->LookForProviders(look.put()));
        ASSERT_EQ(CommandFinished, runCommand(look).first);
        SAFEARRAY* array = nullptr;
        ASSERT_EQ(S_OK, providers_->getIdents(&array));
        const auto ids = idents(array);
        ASSERT_EQ(1u, ids.size());
        ASSERT_EQ(S_OK, providers_->get_Item(ids.front(), provider_.put()));
        ASSERT_TRUE(provider_);
        ABProviderStates state = ProviderSearching;
        provider_->get_State(&state);
        ASSERT_EQ(ProviderClosed, state);
    }
    void TearDown() override {
        provider_.reset();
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
    ComPtr<IABProvider> provider_;
};

// Run by ReadBackInANewProcess in a process of its own: downloads the file
// and writes each entry's names, company and index as one line.
using KtlAutomationChild = KtlAutomation;
TEST_F(KtlAutomationChild, ReadBack) {
    const char* output = std::getenv(kReadBackOutput);
    ASSERT_TRUE(output) << "runs only as the child of ReadBackInANewProcess";
    ASSERT_EQ(CommandFinished, open().first);
    ASSERT_EQ(CommandFinished, download().first);
    std::ofstream out(output, std::ios::binary);
    for (LONG id : entryIds()) {
        for (const char* name : {"Last Name", "First Name", "Company", "DefaultDial", "Index"}) {
            out << Bstr(std::u16string_view(property(id, name))).utf8() << "|";
        }
        out << "\n";
    }
}

TEST_F(KtlAutomation, ProviderOfTheTransferFile) {
    Bstr name, uid, type;
    provider_->get_name(name.put());
    provider_->get_UID(uid.put());
    provider_->get_DeviceType(type.put());
    EXPECT_EQ(u"410/420", name.wide());
    EXPECT_EQ(transferFile().string(), uid.utf8());
    EXPECT_EQ("DeviceKTL410-420", type.utf8());
    EXPECT_EQ(std::make_pair(CommandFailed, LONG{1420}), download());
    ASSERT_EQ(CommandFinished, open().first);
    ComPtr<IABSchema> schema;
    ASSERT_EQ(S_OK, provider_->get_Schema(schema.put()));
    LONG count = 0;
    schema->get_Count(&count);
    EXPECT_EQ(14, count);
}

TEST_F(KtlAutomation, ReadBackInANewProcess) {
    std::ofstream(transferFile(), std::ios::binary)
        << kTitles << "Meier,Jan,,,,,,,Alt & Co,,2,,\r\n" << "Gone,Soon,,,,,,,,,,,\r\n";
    ASSERT_EQ(CommandFinished, open().first);
    ASSERT_EQ(std::make_pair(CommandFinished, LONG{0}), download());
    const auto ids = entryIds();
    ASSERT_EQ(2u, ids.size());
    EXPECT_EQ(u"Meier", property(ids[0], "Last Name"));
    EXPECT_EQ(u"1", property(ids[0], "Index"));

    setProperty(ids[0], "Company", u"Neu, Müller & Co");
    ASSERT_EQ(S_OK, entries()->Remove(ids[1]));
    add({{"Last Name", u"Öztürk"}, {"First Name", u"Ayşe"}});
    ASSERT_EQ(std::make_pair(CommandFinished, LONG{0}), upload());
    EXPECT_EQ(std::string(kTitles) + "Meier,Jan,,,,,,,\"Neu, M\xC3\xBCller & Co\",,2,,\r\n" +
                  "\xC3\x96zt\xC3\xBCrk,Ay\xC5\x9F" "e,,,,,,,,,1,,\r\n",
              readBytes(transferFile()));

    const auto output = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "read-back.txt";
    ::setenv(kReadBackOutput, output.c_str(), 1);
    ::setenv(kReadBackFile, transferFile().c_str(), 1);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(0, waitProcess(startProcess(self, testsupport::childArguments(self, "KtlAutomationChild.ReadBack"))));
    ::unsetenv(kReadBackOutput);
    ::unsetenv(kReadBackFile);
    EXPECT_EQ("Meier|Jan|Neu, Müller & Co|2|1|\n"
              "Öztürk|Ayşe|<none>|1|2|\n",
              readBytes(output));
}

}  // namespace
