// The temporary store as the directory plug-in meets it: through the
// automation objects of a registered libdirvex.so, and read back by a
// process of its own.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "drivertest/ProviderAutomation.h"

using namespace drivertest;

namespace {

using namespace std::string_literals;

// Drives the store from end to end through its automation objects: entries are added, uploaded,
// compared with the file's exact bytes and downloaded again. The fixture connects in its set-up,
// so a test starts with a closed device and has to open it before any transfer.
// ReadBackInANewProcess also starts ReadBack in a child process and hands it the data folder and
// the output path through the two environment variables named here.
constexpr const char* kReadBackData = "NV_TEMPSTORE_READBACK_DATA";
constexpr const char* kReadBackOutput = "NV_TEMPSTORE_READBACK_OUTPUT";
constexpr const char* kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>)";

std::filesystem::path storeFile() { return appDataFolder() / "Norvane PC-SW" / "temp_storage1.xml"; }

// One registered server and the temporary store's provider in it.
class TempStoreAutomation : public ProviderAutomation {
protected:
    TempStoreAutomation() : ProviderAutomation("DeviceTemporaryStorage") {}

    // In the child the data folder is switched before the provider is connected; without the
    // variable the process keeps its own folder.
    void SetUp() override {
        // The child reads the parent's store.
        if (const char* data = std::getenv(kReadBackData)) ::setenv("XDG_DATA_HOME", data, 1);
        ProviderAutomation::SetUp();
        // The search leaves the refresh of the device to the driver thread.
        ASSERT_EQ(ProviderClosed, connect());
    }
};

// Run by ReadBackInANewProcess in a process of its own: downloads the store
// and writes each entry's names and company as one line.
using TempStoreAutomationChild = TempStoreAutomation;
TEST_F(TempStoreAutomationChild, ReadBack) {
    const char* output = std::getenv(kReadBackOutput);
    ASSERT_TRUE(output) << "runs only as the child of ReadBackInANewProcess";
    ASSERT_EQ(CommandFinished, open().result);
    ASSERT_EQ(CommandFinished, download().result);
    // The order of the names sets the order of the columns that the parent compares.
    std::ofstream(output, std::ios::binary) << entryLines({"Last Name", "First Name", "Company", "Comment"});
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
    EXPECT_EQ((Result{CommandFailed, 1612}), download());
}

TEST_F(TempStoreAutomation, ReadBackInANewProcess) {
    ASSERT_EQ(CommandFinished, open().result);
    ASSERT_EQ(CommandFinished, download().result);
    EXPECT_TRUE(entryIds().empty());
    const LONG anna = add({{"Last Name", u"Müller"}, {"First Name", u"Anna"}, {"Company", u"A&B"}});
    // The comment holds markup, a control character and a CR LF. The upload escapes the markup,
    // drops U+0001 and writes the CR LF unchanged; only reading turns that into a single LF.
    const LONG bob = add({{"Last Name", u"Smith"}, {"Comment", u"<b>\"hi\"</b>\u0001\r\n[Q&V2:VIP;;;;]"}});
    const LONG gone = add({{"Last Name", u"Gone"}});
    ASSERT_EQ(kDone, upload());
    // The properties stand in name order, Company before Last Name, although the entries were
    // added in another order.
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
    // The second upload has to leave this entry out, so the child must print two lines, not three.
    ASSERT_EQ(S_OK, entries()->Remove(gone));
    ASSERT_EQ(kDone, upload());

    const auto output = readBackOutput();
    EXPECT_EQ(0, runChild("TempStoreAutomationChild.ReadBack",
                          {{kReadBackData, std::getenv("XDG_DATA_HOME")}, {kReadBackOutput, output.string()}}));
    EXPECT_EQ("Müller|Anna|New & Co|<none>|\n"
              "Smith|Bob|<none>|<b>\"hi\"</b>\n[Q&V2:VIP;;;;]|\n",
              readBytes(output));
}

TEST_F(TempStoreAutomation, DamagedFilesFailWith1600AndStayUnchanged) {
    ASSERT_EQ(CommandFinished, open().result);
    add({{"Last Name", u"One"}});
    add({{"Last Name", u"Two"}});
    ASSERT_EQ(CommandFinished, upload().result);
    const std::string whole = readBytes(storeFile());
    // Half the file, the file without its final '>', and a start tag that is never closed. The
    // second shows that a single missing byte at the very end is enough to fail.
    for (const std::string& damaged : {whole.substr(0, whole.size() / 2), whole.substr(0, whole.size() - 1),
                                       "<ABENTRIES><ABENTRY></ABENTRIES>"s}) {
        writeBytes(storeFile(), damaged);
        EXPECT_EQ((Result{CommandFailed, 1600}), download());
        EXPECT_EQ(damaged, readBytes(storeFile()));
        EXPECT_EQ(2u, entryIds().size());  // what the store held stays
        // The upload is refused as well; otherwise the two entries in memory would replace a file
        // whose contents could not be read.
        EXPECT_EQ((Result{CommandFailed, 1600}), upload());
        EXPECT_EQ(damaged, readBytes(storeFile()));
    }
    // With the whole file back, a download followed by an upload gives the same bytes, so the
    // failures before have left no lasting block.
    writeBytes(storeFile(), whole);
    EXPECT_EQ(kDone, download());
    EXPECT_EQ(kDone, upload());
    EXPECT_EQ(whole, readBytes(storeFile()));
}

TEST_F(TempStoreAutomation, ControlAndMarkupCharactersRoundTrip) {
    ASSERT_EQ(CommandFinished, open().result);
    const LONG id = add({{"Comment", u"a\u0002b\u001F<&>'\"\tc\r\nd\uFFFF\U0001F600"}});
    ASSERT_EQ(CommandFinished, upload().result);
    ASSERT_EQ(CommandFinished, download().result);
    ASSERT_EQ(1u, entryIds().size());
    // The download builds new entries, so an id from before it no longer names this one.
    EXPECT_NE(id, entryIds().front());
    // U+0002, U+001F and U+FFFF are gone and CR LF has become LF; the tab, the markup and the
    // character outside the basic plane survive.
    EXPECT_EQ(u"ab<&>'\"\tc\nd\U0001F600", propertyOrNone(entryIds().front(), "Comment"));
}

}  // namespace
