// A card's contact texts written back after an edit of another field: a
// date the stores cannot read, or one in another form, stays as it was.
#include <gtest/gtest.h>

#include <string>

#include "pcstores/VCardContact.h"

namespace {

// The card goes through the contact texts and back with only the mobile number changed, once for
// each of the two text types. The date line must turn up in the result as it was, whether it has
// no year (--0615) or uses the compact form.
TEST(VCardContactKeep, AnniversaryNobodyChangedStaysByteForByte) {
    const std::string cases[] = {
        "BEGIN:VCARD\r\nVERSION:4.0\r\nANNIVERSARY:--0615\r\nTEL;TYPE=cell:1\r\nEND:VCARD\r\n",
        "BEGIN:VCARD\r\nVERSION:4.0\r\nANNIVERSARY:20100615\r\nTEL;TYPE=cell:1\r\nEND:VCARD\r\n",
        "BEGIN:VCARD\r\nVERSION:3.0\r\nX-ANNIVERSARY:20100615\r\nTEL;TYPE=CELL:1\r\nEND:VCARD\r\n",
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes);
        // "ANNIVERSARY" is also found inside "X-ANNIVERSARY", two characters late, so the start
        // moves back by 2 to take in the "X-".
        const std::string line = bytes.substr(bytes.find("ANNIVERSARY") - (bytes.find("X-ANN") != std::string::npos ? 2 : 0));
        // The + 2 keeps the line's CRLF, so text added behind the date would be noticed too.
        const std::string dateLine = line.substr(0, line.find("\r\n") + 2);
        {
            vcard::Document document = vcard::parse(bytes);
            OutlookContactTexts texts;
            readCardTexts(document.cards.front(), texts);
            texts.mobileNumber = u"2";
            writeCardTexts(texts, document.cards.front());
            const std::string written = vcard::write(document);
            EXPECT_NE(std::string::npos, written.find(dateLine)) << written;
        }
        {
            // Parsed afresh, so the edit made through the Outlook texts cannot colour this half.
            vcard::Document document = vcard::parse(bytes);
            WABContactTexts texts;
            readCardTexts(document.cards.front(), texts);
            texts.mobileNumber = u"2";
            writeCardTexts(texts, document.cards.front());
            const std::string written = vcard::write(document);
            EXPECT_NE(std::string::npos, written.find(dateLine)) << written;
        }
    }
}

}  // namespace
