/*
 * Turns the XML description of a device into a DeviceRecord. Expat callbacks gather the text of
 * each element in a flat map from tag name to wide text, and ParseDeviceRecord then picks its
 * fields from that map. Nesting and attributes are not kept.
 */
#include "comm/DeviceRecord.h"

#include <expat.h>

#include <algorithm>
#include <memory>

#include "comm/TextConversion.h"

namespace comm {

namespace {

struct Collector {
    TagMap map;
    std::string currentTag;
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char**) {
    static_cast<Collector*>(data)->currentTag = name;
}

// Clearing the name, rather than going back to the parent's, drops text that follows a child:
// <A>x<B>y</B>z</A> gives A "x" and B "y", and z is lost.
void XMLCALL onEnd(void* data, const XML_Char*) { static_cast<Collector*>(data)->currentTag.clear(); }

void XMLCALL onText(void* data, const XML_Char* text, int length) {
    auto* collector = static_cast<Collector*>(data);
    if (collector->currentTag.empty()) return;
    // Expat may deliver one text in several pieces, and they are not zero-terminated, hence the
    // explicit length and the appending. A tag that occurs twice therefore has both texts joined.
    collector->map[collector->currentTag] += Utf8ToWide(std::string(text, static_cast<std::size_t>(length)));
}

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

std::string lowerCase(std::string text) {
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

TagMap ParseXMLToMap(const std::string& xml) {
    Collector collector;
    // The encoding given here overrides the one the document declares. Expat still hands out
    // UTF-8, which is why onText converts from that.
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("ISO-8859-1"));
    if (!parser) return collector.map;
    XML_SetUserData(parser.get(), &collector);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onText);
    debugPrint("ParseXMLToMap %s", xml.c_str());
    // An error is only logged; the tags gathered up to that point are still returned.
    if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), 0) == XML_STATUS_ERROR) {
        debugPrint("xml %s", xml.c_str());
        debugPrint("line %lu error %d: %s", static_cast<unsigned long>(XML_GetCurrentLineNumber(parser.get())),
                   static_cast<int>(XML_GetErrorCode(parser.get())), XML_ErrorString(XML_GetErrorCode(parser.get())));
    }
    return collector.map;
}

void ParseDeviceRecord(const std::string& xml, DeviceRecord& record, std::string& mac) {
    const TagMap tags = ParseXMLToMap(xml);
    // A missing tag reads as empty text, so every field assigned below is overwritten and none
    // keeps an earlier value.
    auto wide = [&](const char* tag) {
        auto it = tags.find(tag);
        return it == tags.end() ? std::u16string() : it->second;
    };
    auto narrow = [&](const char* tag) { return toAnsiString(wide(tag)); };
    mac = WideToUtf8(wide("MACADDRESS"));
    record.friendlyName = wide("FRIENDLYNAME");
    record.description = wide("DESCRIPTION");
    record.e164 = narrow("E164");
    record.h323Id = narrow("H323ID");
    record.ipAddress = narrow("IPADDRESS");
    record.hostName = narrow("HOSTNAME");
    record.dhcpStatus = narrow("DHCPSTATUS");
    record.deviceType = narrow("DEVICETYPE");
    record.appVerHi = narrow("APPVERHI");
    record.appVerLo = narrow("APPVERLO");
    record.appVerRev = narrow("APPVERREV");
    record.fwVerHi = narrow("FWVERHI");
    record.fwVerLo = narrow("FWVERLO");
    record.buildType = narrow("BUILDTYPE");
    const std::string flag = lowerCase(narrow("PASSWDACTIVE"));
    record.passwordProtected = flag == "true" || flag == "yes" || flag == "1";
    // Without a friendly name the E164 number stands in, and without that the MAC address.
    if (record.friendlyName.empty()) record.friendlyName = record.e164.empty() ? wide("MACADDRESS") : Utf8ToWide(record.e164);
}

}  // namespace comm
