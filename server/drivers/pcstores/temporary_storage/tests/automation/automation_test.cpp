// The temporary store as the directory plug-in meets it: through the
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
#include "platform/system.h"
#include "testsupport/ChildProcess.h"

using namespace platform;
using namespace dirvex;

namespace {

using namespace std::string_literals;

constexpr const char* kReadBackData = "NV_TEMPSTORE_READBACK_DATA";
constexpr const char* kReadBackOutput = "NV_TEMPSTORE_READBACK_OUTPUT";
constexpr const char* kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>)";

std::filesystem::path storeFile() {
    char appData[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appData);
    return std::filesystem::path(appData) / "Norvane PC-SW" / "temp_storage1.xml";
}

std::string readBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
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

// One registered server and the temporary store's provider in it.
class TempStoreAutomation : public testing::Test {
protected:
    void SetUp() override {
        if (const char* data = std::getenv(kReadBackData)) ::setenv("XDG_DATA_HOME", data, 1);
        ASSERT_EQ(0, waitProcess(startProcess(NV_REGSVR_TOOL, {"regsvr", "/s", NV_DIRVEX_LIBRARY})));
        CoInitialize(nullptr);
        ASSERT_EQ(S_OK, createObject("Dirvex.ABServer", IABServer::iid, server_.putVoid()));
        ASSERT_EQ(S_OK, server_->get_Providers(Bstr("DeviceTemporaryStorage").get(), providers_.put()));
        ComPtr<IABLookForProviders> look;
        ASSERT_EQ(S_OK, providers_->LookForProviders(look.put()));
        ASSERT_EQ(CommandFinished, runCommand(look).first);
        SAFEARRAY* array = nullptr;
        ASSERT_EQ(S_OK, providers_->getIdents(&array));
        const auto ids = idents(array);
        ASSERT_EQ(1u, ids.size());
        ASSERT_EQ(S_OK, providers_->get_Item(ids.front(), provider_.put()));
        ASSERT_TRUE(provider_);
        // The search leaves the refresh of the device to the driver thread.
        ABProviderStates state = ProviderSearching;
        for (int i = 0; i < 5000 && state != ProviderClosed; ++i) {
            provider_->get_State(&state);
            Sleep(1);
        }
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
        // The new entry is the one with the highest id.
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

// Run by ReadBackInANewProcess in a process of its own: downloads the store
// and writes each entry's names and company as one line.
using TempStoreAutomationChild = TempStoreAutomation;
TEST_F(TempStoreAutomationChild, ReadBack) {
    const char* output = std::getenv(kReadBackOutput);
    ASSERT_TRUE(output) << "runs only as the child of ReadBackInANewProcess";
    ASSERT_EQ(CommandFinished, open().first);
    ASSERT_EQ(CommandFinished, download().first);
    std::ofstream out(output, std::ios::binary);
    for (LONG id : entryIds()) {
        for (const char* name : {"Last Name", "First Name", "Company", "Comment"}) {
            out << Bstr(std::u16string_view(property(id, name))).utf8() << "|";
        }
        out << "\n";
    }
}

TEST_F(TempStoreAutomation, ProviderOfTheTemporaryStore) {
    Bstr name, uid, type;
    provider_->get_name(name.put());
    provider_->get_UID(uid.put());
    provider_->get_DeviceType(type.put());
    EXPECT_EQ(u"temp_storage1", name.wide());
    EXPECT_EQ("temp_storage1.xml", uid.utf8());
    EXPECT_EQ("DeviceTemporaryStorage", type.utf8());
    ComPtr<IABSchema> schema;
    ASSERT_EQ(S_OK, provider_->get_Schema(schema.put()));
    LONG count = 0;
    schema->get_Count(&count);
    EXPECT_EQ(27, count);
    // Before it is opened it refuses to transfer.
    EXPECT_EQ(std::make_pair(CommandFailed, LONG{1612}), download());
}

TEST_F(TempStoreAutomation, ReadBackInANewProcess) {
    ASSERT_EQ(CommandFinished, open().first);
    ASSERT_EQ(CommandFinished, download().first);
    EXPECT_TRUE(entryIds().empty());
    const LONG anna = add({{"Last Name", u"Müller"}, {"First Name", u"Anna"}, {"Company", u"A&B"}});
    const LONG bob = add({{"Last Name", u"Smith"}, {"Comment", u"<b>\"hi\"</b>\u0001\r\n[Q&V2:VIP;;;;]"}});
    const LONG gone = add({{"Last Name", u"Gone"}});
    ASSERT_EQ(std::make_pair(CommandFinished, LONG{0}), upload());
    EXPECT_EQ(std::string(kDeclaration) +
                  "<ABENTRIES>"
                  "<ABENTRY><ABPROPERTY name=\"Company\">A&amp;B</ABPROPERTY>"
                  "<ABPROPERTY name=\"First Name\">Anna</ABPROPERTY>"
                  "<ABPROPERTY name=\"Last Name\">M\xC3\xBCller</ABPROPERTY></ABENTRY>"
                  "<ABENTRY><ABPROPERTY name=\"Comment\">&lt;b&gt;&quot;hi&quot;&lt;/b&gt;\r\n[Q&amp;V2:VIP;;;;]"
                  "</ABPROPERTY><ABPROPERTY name=\"Last Name\">Smith</ABPROPERTY></ABENTRY>"
                  "<ABENTRY><ABPROPERTY name=\"Last Name\">Gone</ABPROPERTY></ABENTRY>"
                  "</ABENTRIES>",
              readBytes(storeFile()));

    setProperty(anna, "Company", u"New & Co");
    setProperty(bob, "First Name", u"Bob");
    ASSERT_EQ(S_OK, entries()->Remove(gone));
    ASSERT_EQ(std::make_pair(CommandFinished, LONG{0}), upload());

    const auto output = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "read-back.txt";
    ::setenv(kReadBackData, std::getenv("XDG_DATA_HOME"), 1);
    ::setenv(kReadBackOutput, output.c_str(), 1);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(0, waitProcess(startProcess(self, testsupport::childArguments(self, "TempStoreAutomationChild.ReadBack"))));
    ::unsetenv(kReadBackData);
    ::unsetenv(kReadBackOutput);
    EXPECT_EQ("Müller|Anna|New & Co|<none>|\n"
              "Smith|Bob|<none>|<b>\"hi\"</b>\n[Q&V2:VIP;;;;]|\n",
              readBytes(output));
}

TEST_F(TempStoreAutomation, DamagedFilesFailWith1600AndStayUnchanged) {
    ASSERT_EQ(CommandFinished, open().first);
    add({{"Last Name", u"One"}});
    add({{"Last Name", u"Two"}});
    ASSERT_EQ(CommandFinished, upload().first);
    const std::string whole = readBytes(storeFile());
    for (const std::string& damaged : {whole.substr(0, whole.size() / 2), whole.substr(0, whole.size() - 1),
                                       "<ABENTRIES><ABENTRY></ABENTRIES>"s}) {
        std::ofstream(storeFile(), std::ios::binary | std::ios::trunc) << damaged;
        EXPECT_EQ(std::make_pair(CommandFailed, LONG{1600}), download());
        EXPECT_EQ(damaged, readBytes(storeFile()));
        EXPECT_EQ(2u, entryIds().size());  // what the store held stays
        EXPECT_EQ(std::make_pair(CommandFailed, LONG{1600}), upload());
        EXPECT_EQ(damaged, readBytes(storeFile()));
    }
    std::ofstream(storeFile(), std::ios::binary | std::ios::trunc) << whole;
    EXPECT_EQ(std::make_pair(CommandFinished, LONG{0}), download());
    EXPECT_EQ(std::make_pair(CommandFinished, LONG{0}), upload());
    EXPECT_EQ(whole, readBytes(storeFile()));
}

TEST_F(TempStoreAutomation, ControlAndMarkupCharactersRoundTrip) {
    ASSERT_EQ(CommandFinished, open().first);
    const LONG id = add({{"Comment", u"a\u0002b\u001F<&>'\"\tc\r\nd\uFFFF\U0001F600"}});
    ASSERT_EQ(CommandFinished, upload().first);
    ASSERT_EQ(CommandFinished, download().first);
    ASSERT_EQ(1u, entryIds().size());
    EXPECT_NE(id, entryIds().front());
    EXPECT_EQ(u"ab<&>'\"\tc\nd\U0001F600", property(entryIds().front(), "Comment"));
}

}  // namespace
