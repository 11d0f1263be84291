// UUIDs as the RPC runtime offers them.
#pragma once

#include "platform/types.h"

struct UUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint8_t Data4[8] = {};
};

using RPC_STATUS = long;
inline constexpr RPC_STATUS RPC_S_OK = 0;

RPC_STATUS UuidCreate(UUID* uuid);
// 36 characters, lower-case hexadecimal with hyphens, no braces.
RPC_STATUS UuidToStringA(const UUID* uuid, unsigned char** text);
RPC_STATUS RpcStringFreeA(unsigned char** text);
