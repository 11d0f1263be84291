// The KTL 410/420 phone as the directory plug-in meets it: through the
// automation objects of a registered libdirvex.so, and read back by a
// process of its own.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "drivertest/ProviderAutomation.h"

using namespace drivertest;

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
    return appDataFolder() / "ktl" / "phonebook.csv";
}

// One registered server and the phone's provider in it.
class KtlAutomation : public ProviderAutomation {
protected:
    KtlAutomation() : ProviderAutomation("DeviceKTL410-420") {}

    void SetUp() override {
        std::filesystem::create_directories(transferFile().parent_path());
        setUserSetting(kPairingKey, "TransferFile", transferFile().string());
        ProviderAutomation::SetUp();
        const auto ids = lookForProviders();
        ASSERT_EQ(1u, ids.size());
        provider_ = providerOf(ids.front());
        ASSERT_TRUE(provider_);
        // The search settles the provider of a paired file at once.
        ASSERT_EQ(ProviderClosed, state());
    }
};

// Run by ReadBackInANewProcess in a process of its own: downloads the file
// and writes each entry's names, company and index as one line.
using KtlAutomationChild = KtlAutomation;
TEST_F(KtlAutomationChild, ReadBack) {
    const char* output = std::getenv(kReadBackOutput);
    ASSERT_TRUE(output) << "runs only as the child of ReadBackInANewProcess";
    ASSERT_EQ(CommandFinished, open().result);
    ASSERT_EQ(CommandFinished, download().result);
    const auto lines = entryLines({"Last Name", "First Name", "Company", "DefaultDial", "Index"});
    std::ofstream(output, std::ios::binary) << lines;
}

TEST_F(KtlAutomation, ProviderOfTheTransferFile) {
    Bstr name, uid, type;
    provider_->get_name(name.put());
    provider_->get_UID(uid.put());
    provider_->get_DeviceType(type.put());
    EXPECT_EQ(u"410/420", name.wide());
    EXPECT_EQ(transferFile().string(), uid.utf8());
    EXPECT_EQ("DeviceKTL410-420", type.utf8());
    EXPECT_EQ((Result{CommandFailed, 1420}), download());
    ASSERT_EQ(CommandFinished, open().result);
    ComPtr<IABSchema> schema;
    ASSERT_EQ(S_OK, provider_->get_Schema(schema.put()));
    LONG count = 0;
    schema->get_Count(&count);
    EXPECT_EQ(14, count);
}

TEST_F(KtlAutomation, ReadBackInANewProcess) {
    std::ofstream(transferFile(), std::ios::binary)
        << kTitles << "Meier,Jan,,,,,,,Alt & Co,,2,,\r\n" << "Gone,Soon,,,,,,,,,,,\r\n";
    ASSERT_EQ(CommandFinished, open().result);
    ASSERT_EQ(kDone, download());
    const auto ids = entryIds();
    ASSERT_EQ(2u, ids.size());
    EXPECT_EQ(u"Meier", propertyOrNone(ids[0], "Last Name"));
    EXPECT_EQ(u"1", propertyOrNone(ids[0], "Index"));

    setProperty(ids[0], "Company", u"Neu, Müller & Co");
    ASSERT_EQ(S_OK, entries()->Remove(ids[1]));
    add({{"Last Name", u"Öztürk"}, {"First Name", u"Ayşe"}});
    ASSERT_EQ(kDone, upload());
    EXPECT_EQ(std::string(kTitles) + "Meier,Jan,,,,,,,\"Neu, M\xC3\xBCller & Co\",,2,,\r\n" +
                  "\xC3\x96zt\xC3\xBCrk,Ay\xC5\x9F" "e,,,,,,,,,1,,\r\n",
              readBytes(transferFile()));

    const auto output = readBackOutput();
    EXPECT_EQ(0, runChild("KtlAutomationChild.ReadBack",
                          {{kReadBackOutput, output.string()}, {kReadBackFile, transferFile().string()}}));
    EXPECT_EQ("Meier|Jan|Neu, Müller & Co|2|1|\n"
              "Öztürk|Ayşe|<none>|1|2|\n",
              readBytes(output));
}

}  // namespace
