// The phone-book link against the simulated phone: the frames of a write,
// the entries of a read, and the answers a phone must not be trusted with.
#include <gtest/gtest.h>

#include <algorithm>

#include "LinkFixture.h"
#include "comm/ComApi.h"
#include "comm/SafeBufferQueue.h"
#include "ktl500/CommandException.h"

using comm::TimeOutException;

namespace ktl500test {
namespace {

// The text length and the frames it must give. A frame's size counts its type byte and, in the
// first frame, the two position bytes.
struct FrameCase {
    std::size_t textBytes;
    std::vector<std::pair<std::uint8_t, std::size_t>> frames;  // type, size
};

// A first frame has 3 bytes of head and up to 23 of text, a following one 1 and up to 25. So 73
// bytes fill three frames exactly (23 + 25 + 25), and 74 need a fourth with one byte of text. Type
// 0 is a whole entry, 1 its first frame, 2 a middle one and 3 the last.
TEST(KTLWriteFramesTest, SplitsAnEntryIntoFramesOfAtMost26Bytes) {
    const std::vector<FrameCase> cases = {
        {0, {{0, 3}}},
        {23, {{0, 26}}},
        {24, {{1, 26}, {3, 2}}},
        {73, {{1, 26}, {2, 26}, {3, 26}}},
        {74, {{1, 26}, {2, 26}, {2, 26}, {3, 2}}},
    };
    for (const auto& c : cases) {
        std::string text;
        // The letters run through the alphabet, so a swapped or repeated piece shows in the joined
        // text.
        for (std::size_t i = 0; i < c.textBytes; ++i) text += static_cast<char>('a' + i % 26);
        // The two bytes of the position differ, so a wrong byte order shows.
        const auto frames = KTLWriteFrames(0x0102, text);
        ASSERT_EQ(frames.size(), c.frames.size()) << c.textBytes;
        std::string carried;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const Bytes bytes = contents(frames[i]);
            EXPECT_EQ(bytes.at(0), c.frames[i].first) << c.textBytes << " frame " << i;
            EXPECT_EQ(bytes.size(), c.frames[i].second) << c.textBytes << " frame " << i;
            const std::size_t head = i == 0 ? 3 : 1;
            if (i == 0) {
                EXPECT_EQ((Bytes{bytes[1], bytes[2]}), (Bytes{0x02, 0x01})) << "position, low byte first";
            }
            carried.append(bytes.begin() + static_cast<long>(head), bytes.end());
        }
        EXPECT_EQ(carried, text);
    }
}

class LinkTest : public LinkFixture {
protected:
    // One entry for each shape of read: a short single frame, a single frame filled to its 23
    // bytes, and 77 bytes that take four frames, the last with 4.
    LinkTest() : LinkFixture(bookOf({"Anna,1", std::string(23, 'x'), std::string(23 + 25 + 25 + 4, 'y')})) {}

    // A phone's message made by hand: opcode, then payload.
    static Bytes message(std::uint8_t opcode, Bytes payload) {
        payload.insert(payload.begin(), opcode);
        return payload;
    }
    void answerWith(std::uint8_t request, std::vector<Bytes> messages) {
        // The handler outlives this call, so it holds copies of the request and the messages. The
        // same messages answer every request with that opcode, and an empty list leaves it
        // unanswered.
        phone_->setLinkAnswers([request, messages](std::uint8_t opcode, const Bytes&) -> std::optional<std::vector<Bytes>> {
            if (opcode != request) return std::nullopt;
            return messages;
        });
    }
};

TEST_F(LinkTest, ReadsTheCountAndEveryEntryWhateverItsFrames) {
    auto link = makeLink();
    EXPECT_TRUE(link->isOpened());
    // A value the phone would not send, so the check below proves that Read wrote the count.
    std::uint16_t count = 99;
    ASSERT_EQ(link->Read(count), 0);
    ASSERT_EQ(count, 3);
    std::string text;
    link->ReadData(text);
    EXPECT_EQ(text, "Anna,1");
    link->ReadData(text);
    EXPECT_EQ(text, std::string(23, 'x'));
    link->ReadData(text);  // types 1, 2, 2, 3
    EXPECT_EQ(text, std::string(77, 'y'));
}

TEST_F(LinkTest, WritesAndDeletesByPosition) {
    auto link = makeLink();
    const std::string long73(73, 'L');
    // The book has three entries, so position 3 is the next free one and appends, while 0
    // overwrites.
    EXPECT_EQ(link->Write(3, long73), 0);
    EXPECT_EQ(link->Write(0, "Bert,2"), 0);
    EXPECT_EQ(link->Write(9, "Gap"), 2) << "the phone refuses a hole";
    EXPECT_EQ(link->Delete(1), 0);
    // The delete at 1 moves the last entry, long73, from 3 into the hole, so it stands before the
    // 77-byte entry.
    EXPECT_EQ(phone_->phoneBookEntries(), (std::vector<std::string>{"Bert,2", long73, std::string(77, 'y')}));
}

TEST_F(LinkTest, ReadDataStopsAtTheFirstZeroByteOfAFrame) {
    auto link = makeLink();
    // The read answer is status 0 and then the count 1, low byte first. The zero byte ends the
    // text of its own frame, so 'z' is dropped, but the entry goes on and 'c' from the next frame
    // is added.
    answerWith(0x83, {message(0x83, {0, 1, 0}), message(0x84, {1, 0, 0, 'a', 'b', 0, 'z'}), message(0x84, {3, 'c', 0})});
    std::uint16_t count = 0;
    ASSERT_EQ(link->Read(count), 0);
    std::string text;
    link->ReadData(text);
    EXPECT_EQ(text, "abc");
}

TEST_F(LinkTest, ReadStatusOtherThanZeroLeavesTheCount) {
    auto link = makeLink();
    // With a status other than zero the answer may end after it, since there is no count to read.
    answerWith(0x83, {message(0x83, {1})});
    std::uint16_t count = 77;
    EXPECT_EQ(link->Read(count), 1);
    EXPECT_EQ(count, 77);
}

TEST_F(LinkTest, AnUnexpectedOpcodeIsAProtocolErrorNamingIt) {
    auto link = makeLink();
    answerWith(0x83, {message(0x85, {0})});
    std::uint16_t count = 0;
    try {
        link->Read(count);
        FAIL() << "no error";
    } catch (const KTLDirExchangeException& e) {
        // The unexpected opcode is appended as a raw byte, not as a number in text.
        EXPECT_EQ(std::string(e.what()), std::string("KTLDirExchange::Open() - Expected OP_KTL_READ_RESPONSE, was: ") + '\x85');
    }
    // Here the wrong opcode comes after a good first frame, so the check has to be made for each
    // message of an entry.
    answerWith(0x83, {message(0x83, {0, 1, 0}), message(0x84, {1, 0, 0, 'a'}), message(0x86, {0})});
    ASSERT_EQ(link->Read(count), 0);
    std::string text;
    try {
        link->ReadData(text);
        FAIL() << "no error";
    } catch (const KTLDirExchangeException& e) {
        EXPECT_EQ(std::string(e.what()), std::string("KTLDirExchange::Open() - Expected OP_KTL_READ_DATA, was: ") + '\x86');
    }
}

// A phone that answers with fewer bytes than the answer has must not make
// the PC read what was never sent.
TEST_F(LinkTest, ShortAnswersAreProtocolErrors) {
    auto link = makeLink();
    std::uint16_t count = 0;
    std::string text;
    const std::vector<std::pair<std::vector<Bytes>, std::function<void()>>> cases = {
        {{message(0x83, {})}, [&] { link->Read(count); }},
        {{message(0x83, {0, 1})}, [&] { link->Read(count); }},
        {{message(0x85, {})}, [&] { link->Write(0, "a"); }},
        {{message(0x86, {})}, [&] { link->Delete(0); }},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        phone_->setLinkAnswers([&, i](std::uint8_t opcode, const Bytes& payload) -> std::optional<std::vector<Bytes>> {
            // Types 1 and 2 announce more frames of the same write, so they get no answer; the
            // prepared one is for the frame that ends the entry.
            if (opcode == 0x85 && !payload.empty() && payload[0] != 0 && payload[0] != 3) return std::vector<Bytes>{};
            return cases[i].first;
        });
        EXPECT_THROW(cases[i].second(), KTLDirExchangeException) << "case " << i;
    }
    // A first frame needs its type and both position bytes, so 0, 1 and 2 bytes are all too short.
    for (const Bytes& first : {Bytes{}, Bytes{1}, Bytes{1, 0}}) {
        answerWith(0x83, {message(0x83, {0, 1, 0}), message(0x84, first)});
        ASSERT_EQ(link->Read(count), 0);
        EXPECT_THROW(link->ReadData(text), KTLDirExchangeException) << first.size() << " bytes";
    }
}

TEST_F(LinkTest, AnEntryThatNeverEndsStopsAtTheRowBuffer) {
    auto link = makeLink();
    std::vector<Bytes> messages{message(0x83, {0, 1, 0})};
    Bytes first{1, 0, 0};
    first.insert(first.end(), 23, 'e');
    messages.push_back(message(0x84, first));
    Bytes middle{2};
    middle.insert(middle.end(), 25, 'e');
    // Together with the first frame this is 23 + 40 * 25 = 1023 bytes, with no frame of type 3 to
    // end it.
    for (int i = 0; i < 40; ++i) messages.push_back(message(0x84, middle));  // far past 650 bytes
    answerWith(0x83, messages);
    std::uint16_t count = 0;
    ASSERT_EQ(link->Read(count), 0);
    std::string text;
    EXPECT_THROW(link->ReadData(text), KTLDirExchangeException);
    // The text may pass the limit by at most the one frame that broke it.
    EXPECT_LE(text.size(), kKTLMaxEntryBytes + 25);
}

// A frame out of its order means the line lost one: the entry it would make
// is another's. What is left of the read then leaves the line quietly, and
// the next request meets its own answer.
TEST_F(LinkTest, AFrameOutOfOrderIsALostFrameAndTheRestOfTheReadIsSkipped) {
    auto link = makeLink();
    struct Case {
        const char* what;
        std::vector<Bytes> frames;
    };
    const Case cases[] = {
        {"an entry that begins with a following frame", {{2, 'b'}, {3, 'c'}, {0, 0, 0, 'd'}}},
        {"an entry that ends with a first frame", {{1, 0, 0, 'a'}, {0, 0, 0, 'b'}, {0, 0, 0, 'd'}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Bytes> messages{message(0x83, {0, 3, 0})};
        for (const Bytes& frame : c.frames) messages.push_back(message(0x84, frame));
        answerWith(0x83, messages);
        std::uint16_t count = 0;
        ASSERT_EQ(link->Read(count), 0);
        std::string text;
        EXPECT_THROW(link->ReadData(text), KTLDirExchangeException);
        // The broken entry counts as read, so two of the three are left to skip. A frame left on
        // the line would meet the write below in place of its own answer. In the second case a
        // single frame remains for the two entries, and the skip must still return without an
        // exception.
        link->SkipReadData(static_cast<std::uint16_t>(count - 1));
        phone_->setLinkAnswers({});
        EXPECT_EQ(link->Write(0, "x"), 0);
    }
}

TEST_F(LinkTest, AnOpenAnsweredWithAnotherOpcodeFailsNamingTheByte) {
    answerWith(0x80, {message(0x85, {0})});
    try {
        // The link opens the phone book while it is being made, so a failed open comes out of
        // makeLink.
        makeLink();
        FAIL() << "no error";
    } catch (const KTLDirExchangeException& e) {
        EXPECT_EQ(std::string(e.what()), std::string("KTLDirExchange::Open() - Expected OP_KTL_OPEN_RESPONSE, was: ") + '\x85');
    }
}

TEST_F(LinkTest, AnOpenRefusedFailsWith1500PlusTheStatus) {
    answerWith(0x80, {message(0x80, {4})});
    try {
        makeLink();
        FAIL() << "no error";
    } catch (const ktl500::CommandException& e) {
        EXPECT_EQ(std::string(e.what()), "Error while opening device");
        // 1500 plus the status 4, the same sum the client sees as its error code.
        EXPECT_EQ(e.code(), 1504);
    }
}

TEST_F(LinkTest, AnOpenNotAnsweredTimesOut) {
    answerWith(0x80, {});
    EXPECT_THROW(makeLink(), TimeOutException);
}

TEST_F(LinkTest, KeepsTheBookOpenAndClosesItAtTheEnd) {
    auto link = makeLink();
    EXPECT_TRUE(eventually(
        [&] {
            const auto requests = phone_->linkRequests();
            // At least two keep-alive requests, so they repeat and are not sent just once after
            // the open.
            return std::count(requests.begin(), requests.end(), Bytes{0x82}) >= 2;
        },
        5s));
    link.reset();
    // Taken after the link is gone, so the last request is the one its end sent: a close, with no
    // keep-alive after it.
    const auto requests = phone_->linkRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(), Bytes{0x81});
    // An ordinary end is not reported to the listener as a failure.
    EXPECT_EQ(listener_.calls, 0);
}

// The phone restarts: local mode ends and the stack below the link goes,
// so the next keep-alive fails. The device learns of it once, and the link
// still ends cleanly.
TEST_F(LinkTest, AKeepAliveThatFailsTellsTheListenerAndTheLinkStillEnds) {
    auto link = makeLink();
    phone_->sendRestartNotice();
    ASSERT_TRUE(eventually([&] { return listener_.calls == 1; }, 5s));
    // Ending the link on a dead connection must neither throw nor tell the listener a second time.
    link.reset();
    EXPECT_EQ(listener_.calls, 1);
}

}  // namespace
}  // namespace ktl500test
