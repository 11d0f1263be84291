// A handset's description, read from the XML of its description answer.
#pragma once

#include <map>
#include <string>

namespace comm {

struct DeviceRecord {
    std::u16string description;
    std::u16string friendlyName;
    // Narrow texts in the system's code page.
    std::string e164;
    std::string h323Id;
    std::string ipAddress;
    std::string hostName;
    std::string dhcpStatus;
    std::string deviceType;
    std::string appVerHi;
    std::string appVerLo;
    std::string appVerRev;
    std::string fwVerHi;
    std::string fwVerLo;
    std::string buildType;
    bool passwordProtected = false;

    bool operator==(const DeviceRecord&) const = default;
};

using TagMap = std::map<std::string, std::u16string>;

// The text content of every element, by tag name; the input is read as
// ISO-8859-1 whatever it declares. Several elements of one name add up to
// one value. Malformed XML gives what was collected before the error.
TagMap ParseXMLToMap(const std::string& xml);

// Fills the record from the description and gives the MACADDRESS text.
void ParseDeviceRecord(const std::string& xml, DeviceRecord& record, std::string& mac);

}  // namespace comm
