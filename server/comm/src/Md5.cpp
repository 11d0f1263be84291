/*
 * Computes MD5 digests of data that may come in pieces. Calls go in the order update, as often as
 * needed, then finalize once, then hex_digest; calls out of order print a message to cerr and
 * change nothing. Input collects in a 64-byte buffer, and each full block is mixed into the four
 * state words. An object serves for one digest, as nothing resets it.
 */
#include "comm/Md5.h"

#include <cstring>
#include <iostream>
#include <sstream>

namespace comm {

namespace {

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                            14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// n must lie between 1 and 31, since a shift by 32 is undefined; kShift holds 4 to 23.
std::uint32_t rotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

MD5::MD5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void MD5::transform(const std::uint8_t block[64]) {
    std::uint32_t x[16];
    // Words are put together low byte first whatever the machine's byte order: 01 02 03 04 gives
    // 0x04030201. The cast on the top byte keeps the shift by 24 out of the sign bit of an int.
    for (int i = 0; i < 16; ++i)
        x[i] = block[4 * i] | (block[4 * i + 1] << 8) | (block[4 * i + 2] << 16) |
               (static_cast<std::uint32_t>(block[4 * i + 3]) << 24);
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    // Each round of 16 steps uses every word of x once, in its own order. Step 17, for example,
    // takes word (5 * 17 + 1) % 16 = 6.
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const std::uint32_t next = b + rotateLeft(a + f + kSine[i] + x[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void MD5::update(const void* bytes, std::size_t count) {
    if (finalized_) {
        std::cerr << "MD5::update:  Can't update a finalized digest!" << std::endl;
        return;
    }
    const auto* input = static_cast<const std::uint8_t*>(bytes);
    // count_ holds bits, low word first, so dividing by 8 and taking the rest modulo 64 gives the
    // bytes waiting in the buffer.
    std::size_t index = (count_[0] >> 3) & 0x3F;
    const std::uint64_t bits = (static_cast<std::uint64_t>(count_[1]) << 32 | count_[0]) + (std::uint64_t{count} << 3);
    count_[0] = static_cast<std::uint32_t>(bits);
    count_[1] = static_cast<std::uint32_t>(bits >> 32);
    const std::size_t room = 64 - index;
    std::size_t done = 0;
    // With 10 bytes waiting and 60 more coming, room is 54: these complete a block, and the last 6
    // start the next one at index 0. Whole blocks in between are transformed straight from the
    // input.
    if (count >= room) {
        std::memcpy(buffer_ + index, input, room);
        transform(buffer_);
        for (done = room; done + 63 < count; done += 64) transform(input + done);
        index = 0;
    }
    std::memcpy(buffer_ + index, input + done, count - done);
}

void MD5::finalize() {
    if (finalized_) {
        std::cerr << "MD5::finalize:  Already finalized this digest!" << std::endl;
        return;
    }
    std::uint8_t length[8];
    // The length has to be saved now, because the padding goes through update and would be counted
    // too.
    for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(count_[i / 4] >> (8 * (i % 4)));
    const std::size_t index = (count_[0] >> 3) & 0x3F;
    // Pads to 56 modulo 64, leaving 8 bytes for the length. With 3 bytes waiting it adds 53; with
    // 60 it adds 60 and runs into another block. The result is 1 to 64, so kPadding is long enough
    // and its leading 0x80 is always added.
    const std::size_t padding = index < 56 ? 56 - index : 120 - index;
    static const std::uint8_t kPadding[64] = {0x80};
    update(kPadding, padding);
    update(length, 8);
    for (int i = 0; i < 16; ++i) digest_[i] = static_cast<std::uint8_t>(state_[i / 4] >> (8 * (i % 4)));
    // Set last, because update refuses to work once the flag is set.
    finalized_ = true;
}

std::string MD5::hex_digest() const {
    if (!finalized_) {
        std::cerr << "MD5::hex_digest:  Can't get digest if you haven't finalized the digest!" << std::endl;
        return {};
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        // The high half of the byte comes first, and small values keep their zero: 0x0f becomes
        // "0f".
        text[2 * i] = kDigits[digest_[i] >> 4];
        text[2 * i + 1] = kDigits[digest_[i] & 0x0F];
    }
    return text;
}

// A digest not yet finalized writes an empty string here, besides the message on cerr.
std::ostream& operator<<(std::ostream& stream, const MD5& digest) { return stream << digest.hex_digest(); }

std::string Md5Hex(const std::string& text) {
    MD5 digest;
    digest.update(text.data(), text.size());
    digest.finalize();
    std::ostringstream stream;
    stream << digest;
    return stream.str();
}

}  // namespace comm
