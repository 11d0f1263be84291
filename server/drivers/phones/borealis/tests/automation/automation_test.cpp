// The Borealis phones as the directory plug-in meets them: through the
// automation objects of a registered libdirvex.so, with the stand-in
// application server registered and keeping its handsets in a folder, and
// read back by a process of its own.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "drivertest/ProviderAutomation.h"

using namespace drivertest;

namespace {

// ReadBackInANewProcess sets both variables for its child: the first names the file for the lines
// read back, the second the folder of the handsets. A set folder variable is also how the fixture
// knows that it runs in the child.
constexpr const char* kReadBackOutput = "NV_BOREALIS_READBACK_OUTPUT";
constexpr const char* kReadBackFolder = "NV_BOREALIS_READBACK_FOLDER";

// The child process has a sandbox of its own and uses the parent's folder.
std::filesystem::path serverFolder() {
    if (const char* folder = std::getenv(kReadBackFolder)) return folder;
    return appDataFolder() / "handsets";
}

// The registered server and stand-in, and the Borealis providers.
class BorealisAutomation : public ProviderAutomation {
protected:
    BorealisAutomation() : ProviderAutomation("DeviceBorealis") {}

    void SetUp() override {
        // Only the parent writes these files. If the child wrote them too, it would replace the
        // uploaded phone book with the first one before reading it back.
        if (!std::getenv(kReadBackFolder)) {
            std::filesystem::create_directories(serverFolder());
            // The literal is split after \xBC because a hex escape takes in every hex digit that
            // follows, and the c of "che" is one.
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
        setUserSetting("Software\\Norvane\\AppServer", "Folder", serverFolder().string());
        // A failed assertion here ends SetUp, and the test body is then not run.
        ASSERT_EQ(0, waitProcess(startProcess(NV_REGSVR_TOOL, {"regsvr", "/s", NV_APPSERVER_LIBRARY})));
        ProviderAutomation::SetUp();
        for (LONG id : lookForProviders()) {
            ComPtr<IABProvider> provider = providerOf(id);
            ASSERT_TRUE(provider);
            Bstr uid;
            provider->get_UID(uid.put());
            // Keyed by UID, so a test finds its handset by internal number, whatever order the
            // search returns.
            handsets_[uid.utf8()] = provider;
        }
        // Checked first because operator[] would otherwise insert an empty pointer, which would
        // also falsify the handset count in the tests.
        ASSERT_EQ(1u, handsets_.count("12"));
        provider_ = handsets_["12"];
    }
    void TearDown() override {
        // The provider references are given up before the base class tears down its part.
        provider_.reset();
        handsets_.clear();
        ProviderAutomation::TearDown();
    }

    std::map<std::string, ComPtr<IABProvider>> handsets_;
};

// Run by ReadBackInANewProcess in a process of its own: downloads the
// handset's phone book and writes each entry as one line.
using BorealisAutomationChild = BorealisAutomation;
// The alias gives this test a suite name of its own, which is the name runChild() asks for.
TEST_F(BorealisAutomationChild, ReadBack) {
    const char* output = std::getenv(kReadBackOutput);
    ASSERT_TRUE(output) << "runs only as the child of ReadBackInANewProcess";
    ASSERT_EQ(CommandFinished, open().result);
    ASSERT_EQ(CommandFinished, download().result);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // parent reads it.
    std::ofstream(output, std::ios::binary) << entryLines({"Name", "Number", "Anniversary Date", "VIP", "VIP Signal"});
}

TEST_F(BorealisAutomation, ProvidersOfTheListedHandsets) {
    ASSERT_EQ(2u, handsets_.size());
    Bstr name, type;
    handsets_["7"]->get_name(name.put());
    handsets_["7"]->get_DeviceType(type.put());
    EXPECT_EQ(u"Küche", name.wide());
    EXPECT_EQ("DeviceBorealis", type.utf8());
    EXPECT_EQ(ProviderClosed, state());
    ComPtr<IABSchema> schema;
    ASSERT_EQ(S_OK, provider_->get_Schema(schema.put()));
    LONG count = 0;
    schema->get_Count(&count);
    EXPECT_EQ(7, count);
    // The provider was never opened, so the download is refused with 1051.
    EXPECT_EQ((Result{CommandFailed, 1051}), download());
}

TEST_F(BorealisAutomation, ReadBackInANewProcess) {
    ASSERT_EQ(CommandFinished, open().result);
    ASSERT_EQ(kDone, download());
    const auto ids = entryIds();
    ASSERT_EQ(3u, ids.size());
    EXPECT_EQ(u"Bob & Co", propertyOrNone(ids[1], "Name"));
    EXPECT_EQ(u"true", propertyOrNone(ids[0], "VIP"));
    EXPECT_EQ(u"2", propertyOrNone(ids[0], "VIP Signal"));

    // The upload carries one entry of each sort: Anna unchanged, Bob with a new number, Gone
    // removed and one added.
    setProperty(ids[1], "Number", u"+49 89 22");
    ASSERT_EQ(S_OK, entries()->Remove(ids[2]));
    add({{"Name", u"Żaneta Ørsted 😀"}, {"Number", u"0171"}});
    ASSERT_EQ(kDone, upload());
    // The stored bytes are checked directly, so a matching error in writing and reading cannot
    // hide.
    const std::string stored = readBytes(serverFolder() / "phonebook-12.xml");
    EXPECT_NE(std::string::npos, stored.find("<number>+49 89 22</number>"));
    EXPECT_NE(std::string::npos, stored.find("\xC5\xBB" "aneta \xC3\x98rsted \xF0\x9F\x98\x80"));
    EXPECT_EQ(std::string::npos, stored.find("Gone"));

    const auto output = readBackOutput();
    EXPECT_EQ(0, runChild("BorealisAutomationChild.ReadBack",
                          {{kReadBackOutput, output.string()}, {kReadBackFolder, serverFolder().string()}}));
    EXPECT_EQ("Anna|089 1||true|2|\n"
              "Bob & Co|+49 89 22|2024-05-01|<none>|<none>|\n"
              "Żaneta Ørsted 😀|0171||<none>|<none>|\n",
              readBytes(output));
}

}  // namespace
