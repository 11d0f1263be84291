/*
 * Checks how handset messages are put together and taken apart, and how the XML description of a
 * device becomes a DeviceRecord. The builders are compared with the expected header words. On the
 * way back, a received message is parsed and handed to an event object, here Capture, which stores
 * it so that the test can see what was delivered. The parser throws on bad input, while the sink
 * in front of it catches the error and drops the message. Device descriptions are parsed
 * leniently: missing tags and broken XML still leave a usable record.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "comm/DeviceRecord.h"
#include "comm/FindDevice.h"
#include "comm/HandsetMessage.h"
#include "comm/TaskRequest.h"
#include "platform/debug.h"

using comm::BuildBinaryMessage;
using comm::BuildFindQuery;
using comm::BuildTaskRequestPayload;
using comm::BuildXmlMessage;
using comm::ByteBuffer;
using comm::CWUNTMessageParserEvent;
using comm::DeviceRecord;
using comm::FindDeviceReaderSink;
using comm::HandsetMessage;
using comm::MessageQuery;
using comm::MessageTaskRequest;
using comm::ParseDeviceRecord;
using comm::ParseReceivedMessage;
using comm::ParseXMLToMap;
using comm::SockMessage;
using comm::TagMap;

namespace {

std::vector<std::uint8_t> contents(const ByteBuffer& buffer) { return {buffer.data(), buffer.data() + buffer.size()}; }

ByteBuffer fromBytes(const std::vector<std::uint8_t>& bytes) {
    ByteBuffer buffer(static_cast<std::int32_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
    return buffer;
}

struct Capture : CWUNTMessageParserEvent {
    std::vector<HandsetMessage> messages;
    void onMessage(const HandsetMessage& m) override { messages.push_back(m); }
};

TEST(Framing, BinaryAndXmlMessagesHaveTheHeaderWords) {
    // The header has twelve bytes: bytes 6 and 7 hold the payload length and 8 and 9 the type,
    // high byte first. The payload is 9 in two bytes, 0x11223344 in four and the further words 4
    // and 2, together the ten bytes announced at byte 7.
    const ByteBuffer request = BuildBinaryMessage(MessageTaskRequest, BuildTaskRequestPayload(9, 0x11223344));
    EXPECT_EQ(contents(request), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 10, 0, 3, 0, 0,  //
                                                            0, 9, 0x11, 0x22, 0x33, 0x44, 0, 4, 0, 2}));
    const std::string query = BuildFindQuery("00:01:3E:12:34:56");
    ASSERT_EQ(query.size(), 44u);
    const ByteBuffer xml = BuildXmlMessage(MessageQuery, query);
    // 12 header bytes, 44 of text and a closing zero make 57. The length word counts the zero too,
    // so it says 45, and the zero sits at index 56.
    ASSERT_EQ(xml.size(), 57);
    EXPECT_EQ(xml.at(6) << 8 | xml.at(7), 45);
    EXPECT_EQ(xml.at(9), 6);
    EXPECT_EQ(xml.at(56), 0);
    EXPECT_EQ(BuildBinaryMessage(1, ByteBuffer(0)).size(), 12);
}

struct ParseCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string error;  // empty: parsed
    std::vector<std::uint8_t> payload;
};

// GoogleTest finds this overload through the namespace of the argument and prints the name of a
// failing case instead of its raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseReceived : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseReceived, TakesTheLengthTheHeaderSays) {
    const auto& c = GetParam();
    Capture capture;
    SockMessage received{fromBytes(c.bytes), 4711, "127.0.0.9"};
    // Both outcomes run through here. If parsing succeeds where an error was expected, the first
    // assertion fails; if it throws where none was expected, the text is compared with an empty
    // one and fails below.
    try {
        ParseReceivedMessage(received, capture);
        ASSERT_TRUE(c.error.empty()) << "expected " << c.error;
        ASSERT_EQ(capture.messages.size(), 1u);
        EXPECT_EQ(capture.messages[0].type, 7);
        EXPECT_EQ(capture.messages[0].port, 4711);
        EXPECT_EQ(capture.messages[0].address, "127.0.0.9");
        EXPECT_EQ(contents(capture.messages[0].payload), c.payload);
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
        // A failed parse must not have delivered a message first.
        EXPECT_TRUE(capture.messages.empty());
    }
}

// Exact has a length of 2 and fills the header bytes that do not matter to parsing with 9.
// LyingLength announces 50 bytes and brings three, HugeLength announces 65535 and brings none;
// both fail when the payload is copied. A header cut off after eleven bytes fails earlier, with
// the index error.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseReceived,
    testing::Values(ParseCase{"Exact", {9, 9, 9, 9, 9, 9, 0, 2, 0, 7, 9, 9, 'a', 'b'}, "", {'a', 'b'}},
                    ParseCase{"ExcessIgnored", {0, 0, 0, 0, 0, 0, 0, 1, 0, 7, 0, 0, 'a', 'b', 'c'}, "", {'a'}},
                    ParseCase{"EmptyPayload", {0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0}, "", {}},
                    ParseCase{"ShortHeader", {0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0}, "Index out of bound", {}},
                    ParseCase{"Empty", {}, "Index out of bound", {}},
                    ParseCase{"LyingLength", {0, 0, 0, 0, 0, 0, 0, 50, 0, 7, 0, 0, 1, 2, 3}, "Dest buffer to small", {}},
                    ParseCase{"HugeLength", {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 7, 0, 0}, "Dest buffer to small", {}}),
    [](const auto& test) { return test.param.name; });

TEST(Framing, ReaderSinkDropsWhatItCannotParse) {
    Capture capture;
    FindDeviceReaderSink sink(&capture);
    // This header is cut after ten bytes. The good message sent after the two bad ones shows that
    // the sink goes on working.
    EXPECT_NO_THROW(sink.onData({fromBytes({0, 0, 0, 0, 0, 0, 0, 40, 0, 7}), 1, "127.0.0.1"}));
    EXPECT_NO_THROW(sink.onData({ByteBuffer(0), 1, "127.0.0.1"}));
    sink.onData({fromBytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0}), 1, "127.0.0.1"});
    EXPECT_EQ(capture.messages.size(), 1u);
}

// --- device record -----------------------------------------------------------

std::string description(const std::string& inner) { return "<DEVICE>" + inner + "</DEVICE>"; }

TEST(DeviceRecord, FieldsComeFromTheirTags) {
    DeviceRecord record;
    std::string mac;
    ParseDeviceRecord(description("<MACADDRESS>00:01:3e:aa:bb:cc</MACADDRESS><DESCRIPTION>desk</DESCRIPTION>"
                                  "<FRIENDLYNAME>Anna</FRIENDLYNAME><E164>4711</E164><H323ID>h</H323ID>"
                                  "<IPADDRESS>127.0.0.2</IPADDRESS><HOSTNAME>host</HOSTNAME><DHCPSTATUS>1</DHCPSTATUS>"
                                  "<DEVICETYPE>WLAN</DEVICETYPE><APPVERHI>2</APPVERHI><APPVERLO>3</APPVERLO>"
                                  "<APPVERREV>4</APPVERREV><FWVERHI>5</FWVERHI><FWVERLO>6</FWVERLO>"
                                  "<BUILDTYPE>rel</BUILDTYPE><PASSWDACTIVE>true</PASSWDACTIVE>"),
                      record, mac);
    EXPECT_EQ(mac, "00:01:3e:aa:bb:cc");
    // Filled by position, so the order must follow the fields of DeviceRecord; two neighbouring
    // strings swapped would still compile. The version numbers stay text, and the MAC address is
    // checked separately because it comes back through its own argument.
    DeviceRecord expected{u"desk", u"Anna", "4711", "h",   "127.0.0.2", "host", "1", "WLAN",
                          "2",     "3",     "4",    "5",   "6",         "rel",  true};
    EXPECT_EQ(record, expected);
}

TEST(DeviceRecord, PasswordFlagWords) {
    const std::pair<std::string, bool> cases[] = {{"<PASSWDACTIVE>YES</PASSWDACTIVE>", true},
                                                  {"<PASSWDACTIVE>True</PASSWDACTIVE>", true},
                                                  {"<PASSWDACTIVE>1</PASSWDACTIVE>", true},
                                                  {"<PASSWDACTIVE>no</PASSWDACTIVE>", false},
                                                  {"<PASSWDACTIVE>0</PASSWDACTIVE>", false},
                                                  {"<PASSWDACTIVE></PASSWDACTIVE>", false},
                                                  {"", false}};
    for (const auto& [tag, flag] : cases) {
        // A new record per case keeps a flag set by an earlier case from showing up where the tag
        // is empty or missing.
        DeviceRecord record;
        std::string mac;
        ParseDeviceRecord(description(tag), record, mac);
        EXPECT_EQ(record.passwordProtected, flag) << tag;
    }
}

TEST(DeviceRecord, FriendlyNameFallsBackToE164ThenMac) {
    DeviceRecord record;
    std::string mac;
    ParseDeviceRecord(description("<MACADDRESS>m1</MACADDRESS><E164>123</E164>"), record, mac);
    EXPECT_EQ(record.friendlyName, u"123");
    // An empty number counts as absent, so the name falls through to the MAC address. The record
    // is reused, so this parse has to replace the 123 left by the first.
    ParseDeviceRecord(description("<MACADDRESS>m1</MACADDRESS><E164></E164>"), record, mac);
    EXPECT_EQ(record.friendlyName, u"m1");
}

TEST(DeviceRecord, Latin1InputAndRepeatedTags) {
    DeviceRecord record;
    std::string mac;
    // Declared UTF-8, read as ISO-8859-1 all the same: 0xFC is u-umlaut.
    ParseDeviceRecord("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" +
                          description("<FRIENDLYNAME>M\xfcller</FRIENDLYNAME><E164>12</E164><E164>34</E164>"),
                      record, mac);
    EXPECT_EQ(record.friendlyName, u"M\u00fcller");
    // The texts of repeated tags are joined in their order: 12 and 34 become 1234.
    EXPECT_EQ(record.e164, "1234");
}

TEST(DeviceRecord, MalformedXmlKeepsWhatCameBeforeTheError) {
    // Has to exist before the parse to catch what that writes to the debug output.
    platform::DebugCapture debug;
    DeviceRecord record;
    std::string mac;
    // Parsing stops at the wrong end tag. E164 was closed before it and is kept; IPADDRESS comes
    // after it and stays empty. No exception reaches the caller, so the debug text is what reports
    // the failure.
    ParseDeviceRecord("<DEVICE><E164>12</E164><HOSTNAME>h</WRONG><IPADDRESS>1</IPADDRESS>", record, mac);
    EXPECT_EQ(record.e164, "12");
    EXPECT_EQ(record.ipAddress, "");
    EXPECT_TRUE(debug.contains("ParseXMLToMap <DEVICE>"));
    EXPECT_TRUE(debug.contains("mismatched tag"));
    const TagMap unclosed = ParseXMLToMap("<A>x");
    // Text read so far is kept even though its tag was not closed.
    EXPECT_EQ(unclosed.at("A"), u"x");
}

}  // namespace
