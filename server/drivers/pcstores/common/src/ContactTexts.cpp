/*
 * Derives the text property lists of the address book and of Outlook from the contact field table,
 * once each and in table order, and composes the address book's display name.
 */
#include "pcstores/ContactTexts.h"

#include "pcstores/ContactFields.h"

using pcstores::Carriage;
using pcstores::contactFields;

const std::vector<WABTextField>& WABFieldMap::textFields() {
    static const std::vector<WABTextField> fields = [] {
        std::vector<WABTextField> result;
        for (const auto& field : contactFields()) {
            // Leaves out the second business number, which has no address book text, and the
            // anniversary, which is no text property.
            if (field.wabText && field.carriage != Carriage::Date) result.push_back({field.wabTag, field.wabText});
        }
        return result;
    }();
    return fields;
}

std::u16string WABFieldMap::displayName(const WABContactTexts& texts) {
    // The blank is written even when a name is empty: "" and "Miller" give " Miller".
    return texts.firstName + u" " + texts.lastName;
}

const std::vector<OutlookTextField>& OutlookFieldMap::textFields() {
    static const std::vector<OutlookTextField> fields = [] {
        std::vector<OutlookTextField> result;
        for (const auto& field : contactFields()) {
            if (field.carriage != Carriage::Date) result.push_back({field.outlookProperty, field.outlookText});
        }
        return result;
    }();
    return fields;
}
