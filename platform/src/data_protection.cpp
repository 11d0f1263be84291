/*
 * Encrypts small blobs with a key kept in one file of the user's configuration directory. Both
 * public calls check their input, get a key through blobKey, run libsodium's secretbox and return
 * the result through deliver. A blob is a four-byte tag, a random nonce, then the sealed text with
 * its authentication code. The description and the data are sealed together, so neither can be
 * read or altered without the key. The key file is created on first need, and a blob opens only
 * with the same key file and the same entropy.
 */
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dpapi.h"
#include "platform/system.h"

namespace fs = std::filesystem;

namespace platform {

// An empty XDG_CONFIG_HOME counts as unset. With HOME=/home/u the result is
// /home/u/.config/norvane/protection.key; without HOME the path is relative to the working
// directory.
fs::path protectionKeyFile() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path base = config && *config ? fs::path(config) : fs::path(std::getenv("HOME") ? std::getenv("HOME") : ".") / ".config";
    return base / "norvane" / "protection.key";
}

}  // namespace platform

namespace {

constexpr char kMagic[4] = {'N', 'V', 'D', 'P'};
// The tag and nonce take 4 + 24 = 28 bytes and are stored in the clear, because the nonce is
// needed to open the blob.
constexpr std::size_t kHeader = sizeof kMagic + crypto_secretbox_NONCEBYTES;

using Key = std::vector<unsigned char>;

// A file shorter than the key gives false, so a partial key is refused. On failure the key's
// contents are not to be used.
bool readKey(const fs::path& file, Key& key) {
    std::ifstream in(file, std::ios::binary);
    key.assign(crypto_secretbox_KEYBYTES, 0);
    in.read(reinterpret_cast<char*>(key.data()), static_cast<std::streamsize>(key.size()));
    return in.gcount() == static_cast<std::streamsize>(key.size());
}

// The user's key: read, or made once (written to a private temporary file
// and linked into place, so two processes never see half a key).
bool userKey(Key& key) {
    const fs::path file = platform::protectionKeyFile();
    if (readKey(file, key)) return true;
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::string temporary = (file.parent_path() / "protection.key.XXXXXX").string();
    int fd = ::mkstemp(temporary.data());  // mode 0600
    if (fd < 0) return false;
    Key fresh(crypto_secretbox_KEYBYTES);
    randombytes_buf(fresh.data(), fresh.size());
    // A short write or a failed fsync leaves the file unlinked, so the final name appears only
    // once the whole key is on disk.
    bool written = ::write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // link refuses an existing name, where rename would replace a key that other blobs may already
    // depend on.
    if (written) ::link(temporary.c_str(), file.c_str());  // fails harmlessly when another was faster
    ::unlink(temporary.c_str());
    // Read back instead of using the fresh key: if another process linked first, its key is the
    // one that counts.
    return readKey(file, key);
}

// The key for one blob: the user's key, bound to the optional entropy.
bool blobKey(const DATA_BLOB* entropy, Key& key) {
    // sodium_init has to come before the other libsodium calls and may be repeated, so every blob
    // operation passes through here.
    if (sodium_init() < 0 || !userKey(key)) return false;
    if (entropy && entropy->cbData) {
        Key bound(crypto_secretbox_KEYBYTES);
        // A hash of the entropy, keyed with the user's key, replaces that key. Entropy of zero
        // length is skipped and so equals no entropy.
        crypto_generichash(bound.data(), bound.size(), entropy->pbData, entropy->cbData, key.data(), key.size());
        key = bound;
    }
    return true;
}

// Copies the bytes into LocalAlloc memory, which the caller must free with LocalFree. The output
// blob is written only on success.
BOOL deliver(const std::vector<unsigned char>& bytes, DATA_BLOB* out) {
    auto* memory = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, bytes.size()));
    if (!memory) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (!bytes.empty()) std::memcpy(memory, bytes.data(), bytes.size());
    out->cbData = static_cast<DWORD>(bytes.size());
    out->pbData = memory;
    return TRUE;
}

}  // namespace

BOOL CryptProtectData(DATA_BLOB* dataIn, LPCWSTR description, DATA_BLOB* entropy, void*, CRYPTPROTECT_PROMPTSTRUCT*,
                      DWORD, DATA_BLOB* dataOut) {
    if (!dataIn || !dataOut || (dataIn->cbData && !dataIn->pbData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Key key;
    if (!blobKey(entropy, key)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Sealed: the description's length and text (UTF-16), then the data.
    const std::u16string text = description ? std::u16string(description) : std::u16string();
    // A two-character description and 10 data bytes give 4 + 4 + 10 = 18 plain bytes, and a blob
    // of 28 + 16 + 18 = 62.
    std::vector<unsigned char> plain(4 + text.size() * 2);
    const auto length = static_cast<std::uint32_t>(text.size());
    std::memcpy(plain.data(), &length, 4);
    std::memcpy(plain.data() + 4, text.data(), text.size() * 2);
    plain.insert(plain.end(), dataIn->pbData, dataIn->pbData + dataIn->cbData);

    std::vector<unsigned char> blob(kHeader + crypto_secretbox_MACBYTES + plain.size());
    std::memcpy(blob.data(), kMagic, sizeof kMagic);
    unsigned char* nonce = blob.data() + sizeof kMagic;
    // A nonce must not repeat under one key, so each blob draws its own; sealing the same data
    // twice gives different blobs.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(blob.data() + kHeader, plain.data(), plain.size(), nonce, key.data());
    sodium_memzero(plain.data(), plain.size());
    sodium_memzero(key.data(), key.size());
    return deliver(blob, dataOut);
}

BOOL CryptUnprotectData(DATA_BLOB* dataIn, LPWSTR* description, DATA_BLOB* entropy, void*, CRYPTPROTECT_PROMPTSTRUCT*,
                        DWORD, DATA_BLOB* dataOut) {
    if (!dataIn || !dataOut || (dataIn->cbData && !dataIn->pbData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The least valid size is 28 + 16 + 4 = 48 bytes. This keeps the subtraction below from
    // wrapping and leaves room for the length field.
    if (dataIn->cbData < kHeader + crypto_secretbox_MACBYTES + 4 ||
        std::memcmp(dataIn->pbData, kMagic, sizeof kMagic) != 0) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    Key key;
    if (!blobKey(entropy, key)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::vector<unsigned char> plain(dataIn->cbData - kHeader - crypto_secretbox_MACBYTES);
    const unsigned char* nonce = dataIn->pbData + sizeof kMagic;
    // Authentication fails alike for altered bytes, other entropy or another user's key, and each
    // ends as ERROR_INVALID_DATA.
    int opened = crypto_secretbox_open_easy(plain.data(), dataIn->pbData + kHeader, dataIn->cbData - kHeader, nonce,
                                            key.data());
    sodium_memzero(key.data(), key.size());
    std::uint32_t length = 0;
    if (opened == 0) std::memcpy(&length, plain.data(), 4);
    // The length is widened before doubling: 0x80000000 times 2 would wrap to 0 in 32 bits and
    // pass the check.
    if (opened != 0 || 4 + static_cast<std::size_t>(length) * 2 > plain.size()) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    const std::size_t dataStart = 4 + static_cast<std::size_t>(length) * 2;
    // One zeroed character beyond the text ends the string. The caller owns this second allocation
    // too.
    if (description) {
        *description = static_cast<LPWSTR>(LocalAlloc(LMEM_ZEROINIT, (length + 1) * sizeof(WCHAR)));
        if (*description) std::memcpy(*description, plain.data() + 4, length * sizeof(WCHAR));
    }
    BOOL ok = deliver(std::vector<unsigned char>(plain.begin() + static_cast<std::ptrdiff_t>(dataStart), plain.end()),
                      dataOut);
    sodium_memzero(plain.data(), plain.size());
    return ok;
}
