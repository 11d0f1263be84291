/*
 * Builds the XML text with which a simulated handset describes itself, straight from its
 * configuration. The values pass through one escaping step that also turns UTF-8 into the
 * single-byte encoding named in the XML declaration, so the declaration and that step have to
 * change together.
 */
#include "comm/TextConversion.h"
#include "handsetsim/HandsetSimulator.h"

using comm::Utf8ToWide;

namespace handsetsim {
namespace {

// ISO-8859-1 bytes of a UTF-8 text, with XML's special characters escaped;
// characters beyond Latin-1 become '?'.
std::string latin1Escaped(const std::string& utf8) {
    std::string out;
    for (char16_t unit : Utf8ToWide(utf8)) {
        switch (unit) {
            case u'<': out += "&lt;"; break;
            case u'>': out += "&gt;"; break;
            case u'&': out += "&amp;"; break;
            // Decides per UTF-16 unit: 0xE9 stays the one byte E9, while 0x20AC has no Latin-1
            // byte and becomes '?'.
            default: out += unit < 0x100 ? static_cast<char>(unit) : '?';
        }
    }
    return out;
}

// Escapes the text but not the tag, which must already be a valid XML name.
std::string element(const char* tag, const std::string& utf8) {
    return std::string("<") + tag + ">" + latin1Escaped(utf8) + "</" + tag + ">";
}

}  // namespace

std::string DescriptionXml(const HandsetConfig& config) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><DEVICE>" + element("MACADDRESS", config.mac) +
           element("DESCRIPTION", config.description) + element("FRIENDLYNAME", config.friendlyName) +
           element("E164", config.e164) + element("H323ID", config.e164) + element("IPADDRESS", config.ip) +
           element("HOSTNAME", config.hostName) + element("DHCPSTATUS", "1") + element("DEVICETYPE", "WLAN") +
           element("APPVERHI", "1") + element("APPVERLO", "0") + element("APPVERREV", "0") +
           element("FWVERHI", "1") + element("FWVERLO", "0") + element("BUILDTYPE", "simulator") +
           element("PASSWDACTIVE", config.passwordActive ? "true" : "false") + "</DEVICE>";
}

}  // namespace handsetsim
