// The simulator's directory exchange, spoken with the library's own socket.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "LoopbackNet.h"
#include "comm/HandsetMessage.h"
#include "comm/Md5.h"
#include "comm/SafeBufferQueue.h"
#include "comm/TaskRequest.h"
#include "handsetsim/HandsetSimulator.h"

using comm::AbortedException;
using comm::BuildBinaryMessage;
using comm::ByteBuffer;
using comm::ByteBufferReader;
using comm::ByteBufferWriter;
using comm::DataReaderSink;
using comm::HandsetLogonConstant;
using comm::HandsetLogonDigest;
using comm::kDirectoryExchangeTask;
using comm::kHandsetDiscoveryPort;
using comm::Md5Hex;
using comm::MessageHeader;
using comm::SafeBufferQueue;
using comm::Sock;
using comm::SockMessage;
using comm::SockProtocol;
using comm::SockRole;
using comm::TaskRequest;
using comm::TaskRequestOK;

namespace {

using namespace std::chrono_literals;

struct Message {
    std::uint16_t type = 0xFFFF;
    std::vector<std::uint16_t> words;
    std::u16string text;
};

// A client connection: every received chunk goes into a queue, counted.
class Client : public DataReaderSink {
public:
    // The listener is added before the socket opens, so that data arriving right after the
    // connection is made is not missed.
    Client(const std::string& ip, std::uint16_t port)
        : sock_(SockProtocol::Tcp, SockRole::Client, port, ip), queue_(1024) {
        sock_.addListener(this);
        EXPECT_EQ(sock_.open(), 0);
    }
    // Members are destroyed in reverse order, the queue before the socket, so the listener has to
    // be off first; a late callback would otherwise push into a destroyed queue.
    ~Client() override { sock_.removeListener(this); }

    // A chunk is whatever the socket delivered and need not match a message; receive puts messages
    // together from the queued bytes.
    void onData(const SockMessage& m) override {
        ++chunks;
        queue_.push(m.bytes);
    }
    // Aborting the queue makes a receive that finds no more data throw AbortedException, which the
    // tests of closed connections expect.
    void onDisconnected() override { queue_.abort(); }

    // The payload is the words, then the raw bytes, then the UTF-16 text. Its size must be exact:
    // two bytes for a word, one for a raw character, two for a text unit.
    void send(std::uint16_t type, const std::vector<std::uint16_t>& words, const std::string& raw = {},
              const std::u16string& text = {}) {
        ByteBuffer payload(static_cast<std::int32_t>(2 * words.size() + raw.size() + 2 * text.size()));
        ByteBufferWriter writer(payload);
        for (auto w : words) writer.putShort(w);
        writer.putString(raw);
        writer.putWString(text);
        sock_.send({BuildBinaryMessage(type, payload), 0, ""});
    }

    // The next message; `wordCount` leading words, the rest as text.
    Message receive(int wordCount) {
        // The header has a fixed 12 bytes and is read first because it tells how many payload
        // bytes follow.
        ByteBuffer header(12);
        queue_.read(header, 12, 3);
        ByteBufferReader headerReader(header);
        const MessageHeader h = MessageHeader::read(headerReader);
        ByteBuffer payload(h.length);
        for (std::int32_t done = 0; done < h.length;) {
            // The payload is taken in pieces of at most 255 bytes: 600 bytes are read as 255, 255
            // and 90, with done as the offset of the next piece.
            const std::int32_t part = std::min<std::int32_t>(255, h.length - done);
            ByteBuffer piece(part);
            queue_.read(piece, part, 3);
            payload.copyFrom(piece, part, 0, done);
            done += part;
        }
        Message m{h.type, {}, {}};
        ByteBufferReader reader(payload);
        for (int i = 0; i < wordCount; ++i) m.words.push_back(reader.getShort());
        reader.getWString(m.text, reader.remaining() / 2);
        return m;
    }

    // Sends the user at offset 0 and the password at offset 40 of an 80-byte block filled with
    // zeros, and returns the result word, 0 for success. Each replace swaps as many bytes as it
    // writes, so the block keeps its length as long as the values fit.
    std::uint16_t logon(const std::string& user, const std::string& password) {
        std::string fields(80, '\0');
        fields.replace(0, user.size(), user);
        fields.replace(40, password.size(), password);
        send(7, {}, fields);
        return receive(1).words.at(0);
    }

    std::atomic<int> chunks{0};

private:
    Sock sock_;
    SafeBufferQueue queue_;
};

// Asks the handset over its discovery port to start the directory exchange and returns the TCP
// port it names. The simulator must already be running, so tests call this after constructing it.
std::uint16_t startService(const handsetsim::HandsetConfig& config) {
    std::uint16_t port = 0;
    EXPECT_EQ(TaskRequest(2, 2).request(config.ip, kDirectoryExchangeTask, port), TaskRequestOK);
    return port;
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A password-protected handset with the PIN 1234.
handsetsim::HandsetConfig protectedHandset(const LoopbackNet& net) {
    auto config = net.config(1, "00:01:3e:00:00:01");
    config.passwordActive = true;
    config.pin = "1234";
    return config;
}

// Rows as written: the index field first, which the handset ignores.
const std::u16string kAnna = u"\tAnna\tM\u00fcller\t0301234\t1\t\t0\t\t0\t1\t0\r\n";
// An empty home number still keeps its place: the row has eleven fields, as many as the
// statistic's title line has columns.
const std::u16string kBert = u"\tBert\tBaum\t\t0\t0409\t0\t\t0\t0\t0\r\n";

// One session from greeting to close, in which later steps build on earlier ones: the indexes
// given out by the writes are the ones read back and deleted.
TEST(DirExSession, HelloLogonStatisticWriteReadDeleteClose) {
    LoopbackNet net;
    const auto config = protectedHandset(net);
    handsetsim::HandsetSimulator handset(config);
    Client client(config.ip, startService(config));
    client.send(1, {});
    const Message hello = client.receive(2);
    EXPECT_EQ(hello.type, 2);
    EXPECT_EQ(hello.words, (std::vector<std::uint16_t>{9, 1}));
    // The digest is spelled out here, the MD5 of the two hex digests joined, so this log-on does
    // not rest on HandsetLogonDigest as the next test does.
    EXPECT_EQ(client.logon(config.e164, Md5Hex(Md5Hex("1234") + Md5Hex(HandsetLogonConstant()))), 0);

    client.send(39, {});
    const Message statistic = client.receive(4);
    EXPECT_EQ(statistic.type, 40);
    // The fourth word is the Unicode byte order mark ahead of the text; taking it as a word lets
    // the text start at the column titles.
    EXPECT_EQ(statistic.words, (std::vector<std::uint16_t>{0, 100, 0, 0xFEFF}));
    EXPECT_EQ(statistic.text,
              u"Index\tFirstName\tLastName\tNumberHome\tTypeHome\tNumberOffice\tTypeOffice\tNumberMobile\tTypeMobile\t"
              u"Group\tArchiveFlag\r\n5\t20\t20\t32,32,32\t1\t32,32,32\t1\t32,32,32\t1\t1\t1");

    // Index 0 asks for a new entry, and the answer carries the result and the index it was given.
    // Any other index names an entry to replace, so 7 is refused while the book holds 1 and 2.
    client.send(34, {0}, {}, kAnna);
    EXPECT_EQ(client.receive(2).words, (std::vector<std::uint16_t>{0, 1}));
    client.send(34, {0}, {}, kBert);
    EXPECT_EQ(client.receive(2).words, (std::vector<std::uint16_t>{0, 2}));
    client.send(34, {7}, {}, kBert);
    EXPECT_EQ(client.receive(2).words.at(0), 1) << "no entry 7 to replace";
    client.send(34, {0}, {}, u"too\tfew\r\n");
    EXPECT_EQ(client.receive(2).words.at(0), 1);
    EXPECT_NE(fileText(config.phoneBook).find("1\tAnna\tM\xc3\xbcller\t0301234\t1\t\t0"), std::string::npos);

    // The read is answered by one message for an entry and then an end message with 16 in its
    // first word, so two entries take three receives.
    client.send(32, {0xFFAA});
    const Message first = client.receive(1);
    const Message second = client.receive(1);
    const Message end = client.receive(1);
    EXPECT_EQ(first.words.at(0), 1);
    EXPECT_EQ(first.text, u"1" + kAnna) << "read rows carry the entry's index";
    EXPECT_EQ(second.text, u"2" + kBert);
    EXPECT_EQ(end.words.at(0), 16);

    // The same delete is sent twice: the second is refused, which shows that the first took
    // effect. The file is checked as well as the memory.
    client.send(36, {1});
    EXPECT_EQ(client.receive(2).words.at(0), 0);
    client.send(36, {1});
    EXPECT_EQ(client.receive(2).words.at(0), 1);
    EXPECT_EQ(handset.phoneBook().size(), 1u);
    EXPECT_EQ(fileText(config.phoneBook).find("Anna"), std::string::npos);
    client.send(0, {0x1308});
}

// An unknown user and a wrong password get different codes. After three wrong passwords even the
// right digest is refused, with a third code.
TEST(DirExSession, WrongPinThreeTimesBlocksTheHandset) {
    LoopbackNet net;
    const auto config = protectedHandset(net);
    handsetsim::HandsetSimulator handset(config);
    Client client(config.ip, startService(config));
    const std::string right = HandsetLogonDigest("1234", HandsetLogonConstant());
    EXPECT_EQ(client.logon("0000", right), 0x1107);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(client.logon(config.e164, HandsetLogonDigest("9999", HandsetLogonConstant())), 0x1108);
    EXPECT_EQ(client.logon(config.e164, right), 0x1104);
    client.send(32, {0xFFAA});
    EXPECT_EQ(client.receive(1).words.at(0), 15) << "nothing without a log-on";
}

TEST(DirExSession, UnprotectedHandsetTakesAnyPassword) {
    LoopbackNet net;
    auto config = net.config(1, "00:01:3e:00:00:01");
    handsetsim::HandsetSimulator handset(config);
    Client client(config.ip, startService(config));
    EXPECT_EQ(client.logon(config.e164, ""), 0);
    EXPECT_EQ(handset.counters().logons, 1);
}

// Members are destroyed in reverse order: the client goes before the handset it talks to, and the
// network with its injected adapter goes last.
class Misbehaving : public testing::Test {
protected:
    // Starts a handset with the given fault, logs on and writes the entries. These writes count
    // towards the fault's limits, while the chunk counter is reset at the end so that a test sees
    // its own traffic.
    void start(handsetsim::Misbehaviour misbehave, int entries) {
        config = net.config(1, "00:01:3e:00:00:01");
        config.misbehave = misbehave;
        handset = std::make_unique<handsetsim::HandsetSimulator>(config);
        client = std::make_unique<Client>(config.ip, startService(config));
        ASSERT_EQ(client->logon(config.e164, ""), 0);
        for (int i = 0; i < entries; ++i) {
            client->send(34, {0}, {}, kBert);
            ASSERT_EQ(client->receive(2).words.at(0), 0);
        }
        client->chunks = 0;
    }
    LoopbackNet net;
    handsetsim::HandsetConfig config;
    std::unique_ptr<handsetsim::HandsetSimulator> handset;
    std::unique_ptr<Client> client;
};

// A full book answers 2, unlike the 1 given for a bad row or a missing entry, and the refused
// entry is not kept.
TEST_F(Misbehaving, FullAfterEntries) {
    start({.fullAfterEntries = 2}, 2);
    client->send(34, {0}, {}, kAnna);
    EXPECT_EQ(client->receive(2).words.at(0), 2);
    EXPECT_EQ(handset->phoneBook().size(), 2u);
}

// Four entries with a close after two: both rows arrive, and the third receive meets the closed
// connection instead of a row or an end message.
TEST_F(Misbehaving, ClosesInTheMiddleOfARead) {
    start({.closeAfterEntries = 2}, 4);
    client->send(32, {0xFFAA});
    client->receive(1);
    client->receive(1);
    EXPECT_THROW(client->receive(1), AbortedException);
}

// A delete counts as a write: the two entries from start and this delete make three. One of the
// two entries is left.
TEST_F(Misbehaving, ClosesAfterAnsweringWrites) {
    start({.closeAfterWrites = 3}, 2);
    client->send(36, {1});
    EXPECT_EQ(client->receive(2).words.at(0), 0) << "the third answer still goes out";
    EXPECT_THROW(client->receive(1), AbortedException);
    EXPECT_EQ(handset->phoneBook().size(), 1u);
}

// The answer is a 12-byte header and two words, 16 bytes in all, which arrive as 5, 5, 5 and 1.
TEST_F(Misbehaving, CutsMessagesIntoSegments) {
    start({.segmentSize = 5}, 0);
    client->send(1, {});
    EXPECT_EQ(client->receive(2).words, (std::vector<std::uint16_t>{9, 1}));
    EXPECT_EQ(client->chunks.load(), 4) << "16 bytes in segments of 5";
}

// Three answers share a send, yet receive still separates them by the length in their headers. Two
// chunks are allowed because TCP may split what was sent at once.
TEST_F(Misbehaving, MergesMessages) {
    start({.mergeMessages = 3}, 0);
    client->chunks = 0;
    client->send(1, {});
    client->send(1, {});
    client->send(1, {});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(client->receive(2).type, 2);
    EXPECT_LE(client->chunks.load(), 2);
}

// The faulty connection gets a close message and is counted as dropped; a second connection to the
// same service port must still be served.
TEST_F(Misbehaving, AnswersGarbageWithACloseAndKeepsServing) {
    start({}, 0);
    client->send(41, {});
    const Message close = client->receive(1);
    EXPECT_EQ(close.type, 0);
    EXPECT_EQ(close.words.at(0), 0x1105);
    EXPECT_EQ(handset->counters().dropped, 1);
    Client again(config.ip, handset->servicePort());
    again.send(1, {});
    EXPECT_EQ(again.receive(2).type, 2);
}

// The first datagram is shorter than the 12-byte header; the second is a whole header announcing a
// payload that is not there. A valid request afterwards shows that the port still answers.
TEST(HandsetDiscoveryPort, DropsWhatItCannotParse) {
    LoopbackNet net;
    auto config = net.config(1, "00:01:3e:00:00:01");
    handsetsim::HandsetSimulator handset(config);
    Sock sock(SockProtocol::Udp, SockRole::Server, 0, net.local());
    ASSERT_EQ(sock.open(), 0);
    ByteBuffer garbage(5);
    sock.send({garbage, kHandsetDiscoveryPort, config.ip});
    ByteBuffer lying(12);
    ByteBufferWriter writer(lying);
    MessageHeader{100, 3}.write(writer);
    sock.send({lying, kHandsetDiscoveryPort, config.ip});
    // Datagrams are handled in the background, so the counter is polled for up to a second, 100
    // times 10 ms.
    for (int i = 0; i < 100 && handset.counters().dropped < 2; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(handset.counters().dropped, 2);
    std::uint16_t port = 0;
    EXPECT_EQ(TaskRequest(2, 1).request(config.ip, kDirectoryExchangeTask, port), TaskRequestOK);
}

// The inner block ends the first handset, so the second can know the entry from the file alone.
// Both share one config, because net.config would make a fresh phone book folder.
TEST(HandsetPhoneBook, FileIsReadBackOnStart) {
    LoopbackNet net;
    auto config = net.config(1, "00:01:3e:00:00:01");
    {
        handsetsim::HandsetSimulator handset(config);
        Client client(config.ip, startService(config));
        client.logon(config.e164, "");
        // The backslash and the line break inside the fields are what the file has to escape to
        // keep the entry on one line.
        client.send(34, {0}, {}, u"\tA\\b\tline\nbreak\t\t0\t\t0\t\t0\t0\t0\r\n");
        EXPECT_EQ(client.receive(2).words.at(0), 0);
    }
    handsetsim::HandsetSimulator again(config);
    const auto book = again.phoneBook();
    ASSERT_EQ(book.size(), 1u);
    EXPECT_EQ(book.at(1).at(0), u"A\\b");
    EXPECT_EQ(book.at(1).at(1), u"line\nbreak");
}

}  // namespace
