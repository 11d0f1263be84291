/*
 * Holds the fixed facts of the directory exchange: payload minimums, number columns, kind suffixes
 * and the close message. The messager checks an incoming payload against its minimum before taking
 * words from it. A number column's name joined with a kind's suffix gives the property that holds
 * a number of that kind.
 */
#include "wlan/DirExProtocol.h"

#include "comm/HandsetMessage.h"

using comm::BuildBinaryMessage;
using comm::ByteBuffer;
using comm::ByteBufferReader;
using comm::ByteBufferWriter;
using comm::kMessageHeaderSize;
using comm::MessageHeader;

namespace wlan {

// The minimum covers a payload's fixed part, so a reader can take those words without checking
// again: 4 for a write response (status and index), 8 for a statistic response (four words before
// the text).
int dirExMinimumPayload(std::uint16_t type) {
    switch (type) {
        case ST_DIREX_CLOSE: return 2;
        case ST_DIREX_HELLO: return 0;
        case ST_DIREX_HELLO_RESPONSE: return 4;
        case ST_DIREX_LOGON: return 80;
        case ST_DIREX_LOGON_RESPONSE: return 2;
        case ST_DIREX_READ: return 2;
        case ST_DIREX_READ_RESPONSE: return 2;
        case ST_DIREX_WRITE: return 2;
        case ST_DIREX_WRITE_RESPONSE: return 4;
        case ST_DIREX_DELETE: return 2;
        case ST_DIREX_DELETE_RESPONSE: return 4;
        case 38: return 0;  // known to the handsets, never exchanged
        case ST_DIREX_STATISTIC: return 0;
        case ST_DIREX_STATISTIC_RESPONSE: return 8;
        default: return -1;
    }
}

NumberColumnTable defaultNumberColumns() {
    return {{"NumberHome", "TypeHome", {}}, {"NumberOffice", "TypeOffice", {}}, {"NumberMobile", "TypeMobile", {}}};
}

const NumberColumn* findNumberColumn(const NumberColumnTable& table, const std::string& name) {
    for (const auto& column : table)
        if (column.name == name) return &column;
    return nullptr;
}

NumberColumn* findNumberColumn(NumberColumnTable& table, const std::string& name) {
    // The cast is sound because the table passed in is itself not const; the search exists once,
    // in the const overload.
    return const_cast<NumberColumn*>(findNumberColumn(static_cast<const NumberColumnTable&>(table), name));
}

std::string numberKindSuffix(int kind) {
    switch (kind) {
        case 0: return "Inter";
        case 1: return "Ip";
        case 2: return "Uri";
        default: return std::to_string(kind);
    }
}

bool isCloseMessage(const ByteBuffer& bytes) {
    // The size is checked first so that header and code can be read; bytes after the first message
    // are ignored.
    if (bytes.size() < kMessageHeaderSize + 2) return false;
    ByteBufferReader reader(bytes);
    const MessageHeader header = MessageHeader::read(reader);
    if (header.length != 2 || header.type != ST_DIREX_CLOSE) return false;
    const std::uint16_t code = reader.getShort();
    return code == kCloseByHandset || code == kCloseByPc;
}

ByteBuffer buildCloseMessage(std::uint16_t code) {
    ByteBuffer payload(2);
    ByteBufferWriter(payload).putShort(code);
    return BuildBinaryMessage(ST_DIREX_CLOSE, payload);
}

}  // namespace wlan
