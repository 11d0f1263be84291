// Messages on a real loopback connection, cut and merged as TCP may do.
#include <gtest/gtest.h>

#include <thread>

#include "RawPeer.h"
#include "comm/Abortable.h"
#include "platform/debug.h"
#include "testsupport/ThreadState.h"
#include "wlan/DirExMessager.h"
#include "wlan/DirExRows.h"
#include "wlan/DirExSocket.h"

using comm::AbortableGroup;
using comm::Sock;
using comm::SockProtocol;
using comm::SockRole;

namespace {

using namespace wlan;
using namespace std::chrono_literals;

// Connects a DirExSocket to a RawPeer within one thread: the constructor connects, then the peer
// accepts. The peer sends hand-made bytes or receives what the messager wrote. Members are
// destroyed in reverse order, so the peer is still there when the socket says goodbye.
class Messager : public testing::Test {
protected:
    void SetUp() override {
        socket = std::make_unique<DirExSocket>(peer.port(), "127.0.0.1");
        ASSERT_TRUE(peer.accept());
        messager = socket->messager(nullptr);
    }

    RawPeer peer;
    std::unique_ptr<DirExSocket> socket;
    std::shared_ptr<DirExMessager> messager;
};

// Turns the outcome of a call into text, so one comparison checks both that it threw and with
// which message. A call that returns normally gives "no error", which matches no expected failure.
std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

TEST_F(Messager, LargestMessageWholeOrCutIntoSegments) {
    const std::u16string row(505, u'x');  // 2 + 1010 bytes: the largest payload
    const auto message = dirExBytes(ST_DIREX_READ_RESPONSE, {1}, row);
    // 12 header bytes, 2 for the status and 1010 for the text.
    ASSERT_EQ(message.size(), 1024u);
    const std::vector<std::uint8_t> head(message.begin(), message.begin() + 40);
    const std::vector<std::uint8_t> rest(message.begin() + 40, message.end());
    // Whole; in pieces of 400, 400 and 224 bytes; and 40 single bytes followed by the other 984,
    // which cuts the 12-byte header as well. The same messager reads all three, so bytes left over
    // from one would spoil the next.
    const std::function<void()> ways[] = {
        [&] { peer.send(message); },
        [&] { peer.send(message, 400); },
        [&] {
            peer.send(head, 1);
            peer.send(rest);
        },
    };
    for (const auto& send : ways) {
        send();
        const auto [status, text] = messager->readReadResponse();
        EXPECT_EQ(status, 1);
        EXPECT_EQ(text, row);
    }
}

TEST_F(Messager, SmallMessagesInOneByteSegmentsAndMergedIntoOne) {
    peer.send(dirExBytes(ST_DIREX_HELLO_RESPONSE, {9, 1}), 1);
    EXPECT_EQ(messager->readHelloResponse(), std::make_pair(std::uint16_t{9}, std::uint16_t{1}));

    std::vector<std::uint8_t> merged;
    for (int i = 0; i < 30; ++i) {
        // Each of these takes 32 bytes: 12 of header, 2 of status and 18 for nine UTF-16 units.
        // The changing character shows a lost or reordered message.
        const auto one = dirExBytes(ST_DIREX_READ_RESPONSE, {1}, u"entry " + std::u16string(1, u'A' + i) + u"\r\n");
        merged.insert(merged.end(), one.begin(), one.end());
    }
    // Status 16 without text ends the series; reading it last proves that the merged stream was
    // split at the right places.
    const auto last = dirExBytes(ST_DIREX_READ_RESPONSE, {16});
    merged.insert(merged.end(), last.begin(), last.end());
    peer.send(merged);  // more than one receive buffer, message borders anywhere
    for (int i = 0; i < 30; ++i) EXPECT_EQ(messager->readReadResponse().second, u"entry " + std::u16string(1, u'A' + i) + u"\r\n");
    EXPECT_EQ(messager->readReadResponse().first, 16);
}

// Type 41 is not among the known ones and is refused as such, whichever answer the caller was
// waiting for.
TEST_F(Messager, HeaderChecks) {
    peer.send(dirExBytes(41, {}));
    EXPECT_EQ(errorOf([&] { messager->readLoginResponse(); }), "Recieved message not known !!");
}

TEST_F(Messager, LengthBelowTheTypesMinimum) {
    // Three 16-bit values make a well-formed message of 6 payload bytes, which is still too short
    // for a statistic.
    peer.send(dirExBytes(ST_DIREX_STATISTIC_RESPONSE, {0, 0, 0}));
    DS::Schema schema;
    std::vector<std::string> columns;
    NumberColumnTable table;
    EXPECT_EQ(errorOf([&] { messager->parseStatisticResponse(schema, columns, table); }), "Bad data length field");
}

// Unlike 41, type 38 gets through the header check, so the error comes from the reader, which
// wanted a hello response.
TEST_F(Messager, TypeThirtyEightPassesTheCheckButIsNobodysAnswer) {
    peer.send(dirExBytes(38, {}));
    EXPECT_EQ(errorOf([&] { messager->readHelloResponse(); }), "Protocol error !!!");
}

TEST_F(Messager, LengthAboveTheLimit) {
    // The header claims 1013 bytes, one more than the largest payload of 1012, but only the status
    // follows. The refusal must come from the header alone; waiting for the rest would end in a
    // time-out instead.
    peer.send(dirExBytes(ST_DIREX_READ_RESPONSE, {1}, {}, 1013));
    EXPECT_EQ(errorOf([&] { messager->readReadResponse(); }), "Bad data length field");
}

TEST(DirExMessagerTimeOut, PartialMessageRunsIntoTheTimeOut) {
    RawPeer peer;
    auto sock = std::make_shared<Sock>(SockProtocol::Tcp, SockRole::Client, peer.port(), "127.0.0.1");
    ASSERT_EQ(sock->open(), 0);
    ASSERT_TRUE(peer.accept());
    // Built directly on a Sock to pass a time-out of one second, which the fixture's messager()
    // does not take.
    DirExMessager messager(sock, 1, nullptr);
    const auto hello = dirExBytes(ST_DIREX_HELLO_RESPONSE, {9, 1});
    // All but the last byte is sent, so the reader has a valid header and an incomplete payload.
    // The lower bound of 900 ms leaves some slack for the clock, and the second call shows that
    // the messager goes on timing out rather than returning half an answer.
    peer.send(std::vector<std::uint8_t>(hello.begin(), hello.end() - 1));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(messager.readHelloResponse(), TimeOutException);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_EQ(errorOf([&] { messager.readHelloResponse(); }), "Time out");
}

// Each byte is sent while the reader waits, so every one arrives as a chunk
// of its own; together they take longer than the time-out, each gap a tenth
// of it. A handset that keeps sending is not cut off, only silence is.
TEST(DirExMessagerTimeOut, SegmentsThatKeepComingOutlastTheTimeOut) {
    RawPeer peer;
    auto sock = std::make_shared<Sock>(SockProtocol::Tcp, SockRole::Client, peer.port(), "127.0.0.1");
    ASSERT_EQ(sock->open(), 0);
    ASSERT_TRUE(peer.accept());
    DirExMessager messager(sock, 1, nullptr);
    // 12 header bytes and two 16-bit values are 16 bytes, so at 100 ms each the message takes
    // about 1.6 s against a time-out of 1 s.
    const auto hello = dirExBytes(ST_DIREX_HELLO_RESPONSE, {9, 1});
    std::thread sender([&] {
        for (auto byte : hello) {
            std::this_thread::sleep_for(100ms);
            peer.send({byte});
        }
    });
    std::string error = "no error";
    std::pair<std::uint16_t, std::uint16_t> answer{};
    // The exception is held back until the sender is joined; leaving the scope with a joinable
    // std::thread would terminate the process.
    try {
        answer = messager.readHelloResponse();
    } catch (const std::exception& e) {
        error = e.what();
    }
    sender.join();
    EXPECT_EQ(error, "no error");
    EXPECT_EQ(answer, std::make_pair(std::uint16_t{9}, std::uint16_t{1}));
}

// The payload is two fields of 40 bytes padded with zeros. A user name of 39 characters fills
// bytes 12 to 50, and the 41 zeros after it are its terminator and the empty password. With 40
// characters there is no room for the terminator, so either field is refused.
TEST_F(Messager, LogonFields) {
    messager->sendLogin(std::string(39, 'u'), "");
    const auto bytes = peer.receive(12 + 80);
    ASSERT_EQ(bytes.size(), 92u);
    EXPECT_EQ(bytes[7], 80);
    EXPECT_EQ(bytes[9], ST_DIREX_LOGON);
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 51), std::string(39, 'u'));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 51, bytes.end()), std::vector<std::uint8_t>(41, 0));
    EXPECT_EQ(errorOf([&] { messager->sendLogin(std::string(40, 'u'), ""); }), "Username buffer size is not correct");
    EXPECT_EQ(errorOf([&] { messager->sendLogin("u", std::string(40, 'p')); }), "Password buffer size is not correct");
}

TEST_F(Messager, LostConnectionAndAbortEndTheWait) {
    const pid_t reader = testsupport::currentThreadId();
    std::thread closer([&] {
        // The connection is closed only once the reader is blocked, so the test covers a wait in
        // progress and not a read on a connection already closed.
        EXPECT_TRUE(testsupport::waitUntilBlocked(reader));
        peer.closeConnection();
    });
    EXPECT_EQ(errorOf([&] { messager->readLoginResponse(); }), "DirExMessager aborted");
    closer.join();
    // The socket remembers the loss: it hands out no further messager.
    EXPECT_THROW(socket->messager(nullptr), DirExSocketException) << "Socket not connected";
}

// A messager obtained with a group can be ended through that group. The caller sees the same text
// as for a lost connection, and the limit of 3 s shows that the abort itself ends the wait.
TEST_F(Messager, AbortFromAnotherThread) {
    AbortableGroup group;
    auto registered = socket->messager(&group);
    const pid_t reader = testsupport::currentThreadId();
    std::thread canceller([&] {
        EXPECT_TRUE(testsupport::waitUntilBlocked(reader));
        group.abort();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(errorOf([&] { registered->readLoginResponse(); }), "DirExMessager aborted");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    canceller.join();
}

TEST_F(Messager, WriteAndDeleteCarryTheEntrysIndex) {
    DS::Schema schema;
    std::vector<std::string> columns;
    NumberColumnTable table = defaultNumberColumns();
    buildStatisticSchema(u"Index\tName\r\n5\t20", schema, columns, table);
    DS::Entry entry;
    entry.initValues(schema);
    entry.set("Name", u"Anna");
    // The entry has no index until the handset assigns one, so it cannot be deleted there yet.
    EXPECT_EQ(errorOf([&] { messager->delete_entry_send(entry); }), "delete_entry_send - Index can't be null");
    // A new entry goes out with index 0 in the message and an empty Index column. The row has 7
    // UTF-16 units, hence 12 + 2 + 14 bytes.
    messager->write_entry_send(entry, true, columns, table);
    EXPECT_EQ(peer.receive(12 + 2 + 2 * 7), dirExBytes(ST_DIREX_WRITE, {0}, u"\tAnna\r\n"));

    // Status 0 accepts the write, and 300 is the index the handset chose. It is stored in the
    // entry, and the following change and delete address the entry by it.
    peer.send(dirExBytes(ST_DIREX_WRITE_RESPONSE, {0, 300}));
    EXPECT_EQ(messager->readWriteResponse(entry), 0);
    std::u16string index;
    entry.get("Index", index);
    EXPECT_EQ(index, u"300");
    messager->write_entry_send(entry, false, columns, table);
    EXPECT_EQ(peer.receive(12 + 2 + 2 * 10), dirExBytes(ST_DIREX_WRITE, {300}, u"300\tAnna\r\n"));
    messager->delete_entry_send(entry);
    EXPECT_EQ(peer.receive(14), dirExBytes(ST_DIREX_DELETE, {300}));

    peer.send(dirExBytes(ST_DIREX_WRITE_RESPONSE, {2, 0}));
    EXPECT_EQ(messager->readWriteResponse(entry), 2);
    entry.get("Index", index);
    EXPECT_EQ(index, u"300") << "a refused write leaves the index";

    // The message carries the index in 16 bits, so 70000, above 65535, fails in the conversion
    // instead of being cut to another entry's index.
    entry.set("Index", u"70000");
    EXPECT_EQ(errorOf([&] { messager->delete_entry_send(entry); }), "boost::bad_lexical_cast at write_entry_delete");
}

TEST(DirExSocket, RefusedConnectionAndGoodbye) {
    std::uint16_t unused;
    {
        // The probe only finds a free port; when its scope ends nobody listens there and the
        // connection is refused.
        RawPeer probe;
        unused = probe.port();
    }
    EXPECT_EQ(errorOf([&] { DirExSocket socket(unused, "127.0.0.1"); }), "Cant't connect to: 127.0.0.1");

    RawPeer peer;
    auto socket = std::make_unique<DirExSocket>(peer.port(), "127.0.0.1");
    ASSERT_TRUE(peer.accept());
    // Destroying the socket sends the close message with the PC's reason, 14 bytes in all.
    socket.reset();
    EXPECT_EQ(peer.receive(14), dirExBytes(ST_DIREX_CLOSE, {kCloseByPc}));
}

}  // namespace
