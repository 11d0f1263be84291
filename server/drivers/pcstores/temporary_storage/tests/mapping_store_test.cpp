// Contacts of both field maps kept in the temporary store and read back by
// another driver from its file.
#include <gtest/gtest.h>

#include "TempStoreFixture.h"
#include "pcstores/FieldMapping.h"

namespace tempstoretest {
namespace {

// Two stores are used in turn: the first takes both contacts and uploads them, the second
// downloads and must give the same texts back, so what is compared has gone through the file.
TEST(TempStoreMappingTest, ContactsOfBothMapsRoundTripThroughTheFile) {
    OutlookContactTexts outlook;
    outlook.lastName = u"Smith";
    outlook.firstName = u"Bob";
    outlook.businessNumber = u"uri:sip:bob@example.org";
    outlook.business2Number = u"+44 20 7946 0000";
    outlook.mobileNumber = u"ip:10.1.2.3";
    outlook.privateNumber = u"+44 20 7946 0001";
    outlook.anniversaryDate = u"29.2.2004";
    outlook.comment = u"Line 1\nLine 2 <&>[Q&V2:VIP;18:30(On);Golf,Chess;KTL:2;]";
    outlook.company = u"Smith & Sons";
    outlook.email = u"bob@example.org";
    WABContactTexts wab;
    wab.lastName = u"Ōno";
    wab.firstName = u"Yoko";
    wab.businessNumber = u"ip:";
    wab.comment = u"[Q&V2:;;Art;;]";
    wab.department = u"Ünits";
    {
        TempStore store;
        ASSERT_EQ(CommandFinished, store.open().state);
        // The read functions fill a store entry from contact texts; the write functions further
        // down do the reverse. The Outlook entry is made first, and ids[0] below relies on that
        // order.
        readOutlookFields(*store.data().newEntry(), outlook);
        readWABFields(*store.data().newEntry(), wab);
        ASSERT_EQ(CommandFinished, store.upload().state);
    }
    TempStore store;
    ASSERT_EQ(CommandFinished, store.open().state);
    ASSERT_EQ(CommandFinished, store.download().state);
    std::vector<int> ids;
    store.data().idents(ids, 7);
    // Must end the test when it fails, because ids[0] and ids[1] are indexed below.
    ASSERT_EQ(2u, ids.size());

    OutlookContactTexts outlookBack;
    writeOutlookFields(*store.data().entry(ids[0]), outlookBack);
    for (const auto& field : OutlookFieldMap::textFields()) {
        EXPECT_EQ(outlook.*field.text, outlookBack.*field.text) << field.property;
    }
    EXPECT_EQ(outlook.anniversaryDate, outlookBack.anniversaryDate);

    WABContactTexts wabBack;
    writeWABFields(*store.data().entry(ids[1]), wabBack);
    for (const auto& field : WABFieldMap::textFields()) {
        EXPECT_EQ(wab.*field.text, wabBack.*field.text) << std::hex << field.tag;
    }
    Values values = store.entries()[1];
    EXPECT_EQ(u"", values.at("Business Number Ip"));
    // "Art" is the third of the parts between semicolons after "Q&V2:" in the WAB comment, so the
    // bracketed block must also reach the store as a property of its own.
    EXPECT_EQ(u"Art", values.at("Distributors"));
}

}  // namespace
}  // namespace tempstoretest
