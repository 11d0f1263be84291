#include <gtest/gtest.h>

#include <fstream>

#include "SerialFixture.h"
#include "comm/ComLocalModeLayer.h"
#include "testsupport/Sandbox.h"

using comm::ByteBuffer;
using comm::ComApi2Layer;
using comm::ComLocalModeLayer;
using comm::ComPipeLayer;

namespace serialtest {
namespace {

// The phone-book link of the phone, spoken by hand over local command
// mode: requests and answers carry an opcode and a payload; an entry travels
// in data frames of at most 26 bytes (type, position in the first frame,
// text).
class PhoneBookLinkTest : public SerialFixture {
protected:
    PhoneBookLinkTest() : SerialFixture(options()) {}

    static std::filesystem::path bookPath() {
        static const std::filesystem::path path = testsupport::freshDir("phone") / "book.txt";
        return path;
    }

    static phonesim::PhoneOptions options() {
        std::ofstream(bookPath()) << "Anna,123\n" << std::string(30, 'b') << '\n';
        phonesim::PhoneOptions o;
        o.phoneBook = bookPath();
        return o;
    }

    void SetUp() override {
        layer_ = std::make_unique<ComLocalModeLayer>(
            std::make_unique<ComApi2Layer>(std::make_unique<ComPipeLayer>(openPort(), 0)));
    }

    Bytes request(std::uint8_t opcode, const Bytes& payload, std::uint8_t expected) {
        layer_->ClearInputQueue();
        layer_->SendApplicationMessage(opcode, fromBytes(payload));
        return answer(expected);
    }

    Bytes answer(std::uint8_t expected) {
        std::uint8_t code = 0;
        ByteBuffer payload;
        layer_->ReceiveApplicationMessage(code, payload, 2);
        EXPECT_EQ(code, expected);
        return contents(payload);
    }

    std::vector<std::string> fileLines() {
        std::ifstream in(bookPath());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::unique_ptr<ComLocalModeLayer> layer_;
};

TEST_F(PhoneBookLinkTest, OpensReadsWritesAndDeletesEntriesByPosition) {
    EXPECT_EQ(request(0x83, {}, 0x83), Bytes{1});  // not open yet
    EXPECT_EQ(request(0x80, {}, 0x80), Bytes{0});
    EXPECT_EQ(request(0x83, {}, 0x83), (Bytes{0, 2, 0}));
    EXPECT_EQ(answer(0x84), (Bytes{0, 0, 0, 'A', 'n', 'n', 'a', ',', '1', '2', '3'}));
    Bytes first{1, 1, 0};
    first.insert(first.end(), 23, 'b');
    EXPECT_EQ(answer(0x84), first);
    EXPECT_EQ(answer(0x84), (Bytes{3, 'b', 'b', 'b', 'b', 'b', 'b', 'b'}));

    // 24 bytes: a first frame of 26 (type 1) and a last of 2 (type 3).
    const std::string text(24, 'w');
    Bytes head{1, 2, 0};
    head.insert(head.end(), text.begin(), text.begin() + 23);
    layer_->ClearInputQueue();
    layer_->SendApplicationMessage(0x85, fromBytes(head));
    layer_->SendApplicationMessage(0x85, fromBytes({3, 'w'}));
    EXPECT_EQ(answer(0x85), Bytes{0});
    EXPECT_EQ(request(0x85, {0, 0, 0, 'Z'}, 0x85), Bytes{0});
    EXPECT_EQ(fileLines(), (std::vector<std::string>{"Z", std::string(30, 'b'), text}));

    EXPECT_EQ(request(0x86, {1, 0}, 0x86), Bytes{0});
    EXPECT_EQ(request(0x86, {9, 0}, 0x86), Bytes{2});
    EXPECT_EQ(fileLines(), (std::vector<std::string>{"Z", text}));

    layer_->SendApplicationMessage(0x82, ByteBuffer());  // keep-alive: no answer
    layer_->SendApplicationMessage(0x81, ByteBuffer());
    EXPECT_EQ(request(0x86, {0, 0}, 0x86), Bytes{1});
    EXPECT_EQ(phone_->phoneBookEntries(), (std::vector<std::string>{"Z", text}));
}

// A change the file cannot take is answered as failed and changes nothing:
// the phone book and its file never part, and the phone goes on.
TEST_F(PhoneBookLinkTest, AChangeTheFileRefusesIsAnsweredAsFailedAndChangesNothing) {
    EXPECT_EQ(request(0x80, {}, 0x80), Bytes{0});
    const auto before = phone_->phoneBookEntries();
    const auto folder = bookPath().parent_path();
    std::filesystem::remove_all(folder);  // no folder to write the new file in
    EXPECT_EQ(request(0x85, {0, 0, 0, 'Z'}, 0x85), Bytes{2});
    EXPECT_EQ(request(0x86, {0, 0}, 0x86), Bytes{2});
    EXPECT_EQ(phone_->phoneBookEntries(), before);
    std::filesystem::create_directories(folder);
    EXPECT_EQ(request(0x85, {0, 0, 0, 'Z'}, 0x85), Bytes{0}) << "the phone goes on once the folder is back";
    EXPECT_EQ(fileLines(), (std::vector<std::string>{"Z", std::string(30, 'b')}));
}

}  // namespace
}  // namespace serialtest
