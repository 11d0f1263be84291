// The RFC 1321 message digest, and its lower-case hexadecimal text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace comm {

class MD5 {
public:
    MD5();
    // Misuse (update or finalize after finalize) is reported on stderr only.
    void update(const void* bytes, std::size_t count);
    void finalize();
    // 32 lower-case hexadecimal digits; empty (and a line on stderr) before
    // finalize.
    std::string hex_digest() const;

private:
    void transform(const std::uint8_t block[64]);

    std::uint32_t state_[4];
    std::uint32_t count_[2] = {0, 0};  // bits processed, low word first
    std::uint8_t buffer_[64] = {};
    std::uint8_t digest_[16] = {};
    bool finalized_ = false;
};

std::ostream& operator<<(std::ostream& stream, const MD5& digest);

// The digest of the text's bytes (no terminating zero), as 32 lower-case
// hexadecimal digits.
std::string Md5Hex(const std::string& text);

}  // namespace comm
