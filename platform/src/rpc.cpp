// UUIDs: random (version 4) identifiers and their text form.
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/rpc.h"

// Each thread seeds its own engine, so calls need no lock between threads. Two 64-bit draws fill
// the 128 bits.
RPC_STATUS UuidCreate(UUID* uuid) {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uint64_t hi = engine(), lo = engine();
    uuid->Data1 = static_cast<std::uint32_t>(hi >> 32);
    uuid->Data2 = static_cast<std::uint16_t>(hi >> 16);
    // Keeps the low 12 bits and sets the top digit to the version: 0xABCD becomes 0x4BCD.
    uuid->Data3 = static_cast<std::uint16_t>((hi & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i) uuid->Data4[i] = static_cast<std::uint8_t>(lo >> (8 * (7 - i)));
    // The top two bits become 10, the standard variant, so this byte lies between 0x80 and 0xBF.
    uuid->Data4[0] = static_cast<std::uint8_t>((uuid->Data4[0] & 0x3F) | 0x80);
    return RPC_S_OK;
}

RPC_STATUS UuidToStringA(const UUID* uuid, unsigned char** text) {
    // 32 hex digits, 4 hyphens and the terminating null.
    char buf[37];
    std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", uuid->Data1, uuid->Data2,
                  uuid->Data3, uuid->Data4[0], uuid->Data4[1], uuid->Data4[2], uuid->Data4[3], uuid->Data4[4],
                  uuid->Data4[5], uuid->Data4[6], uuid->Data4[7]);
    auto* out = new unsigned char[37];
    std::memcpy(out, buf, 37);
    *text = out;
    return RPC_S_OK;
}

RPC_STATUS RpcStringFreeA(unsigned char** text) {
    // Matches the new[] in UuidToStringA.
    delete[] *text;
    *text = nullptr;
    return RPC_S_OK;
}
