// The schemas of the store families as the drivers register them.
#include <algorithm>

#include "fakedirvex/FakeDirvex.h"

namespace fakedirvex {

namespace {

// Gives each listed name the same length and keeps the order of the list, which is the order the
// properties have in the schema. A schema with mixed lengths is pieced together from several
// calls, as handsetSchema does.
SchemaSpec withAll(std::initializer_list<const char16_t*> names, LONG length) {
    SchemaSpec schema;
    for (const char16_t* name : names) schema.push_back({name, length});
    return schema;
}

}  // namespace

// The list holds 27 names, so counted from 0 the last one, "Comment", has index 26.
SchemaSpec pcSchema(LONG length) {
    return withAll({u"First Name",           u"Last Name",           u"Private Number Intl", u"Private Number Ip",
                    u"Private Number Uri",   u"Business Number Intl", u"Business Number Ip", u"Business Number Uri",
                    u"Mobile Number Intl",   u"Mobile Number Ip",    u"Mobile Number Uri",   u"Business Fax",
                    u"Business2 Number Intl", u"Business Street",    u"Business Postal Code", u"Business City",
                    u"Company",              u"Job Title",           u"E-Mail",              u"Department",
                    u"Distributors",         u"VIP",                 u"Default Dial",        u"Anniversary Date",
                    u"Anniversary Time",     u"Anniversary Reminder", u"Comment"},
                   length);
}

// Yields 21 properties in three groups: the 2 name fields with nameLength, 18 others with
// otherLength, then the flag.
SchemaSpec handsetSchema(LONG nameLength, LONG otherLength) {
    SchemaSpec schema = withAll({u"FirstName", u"LastName"}, nameLength);
    for (const auto& spec :
         withAll({u"NumberHomeInter", u"NumberHomeIp", u"NumberHomeUri", u"NumberOfficeInter", u"NumberOfficeIp",
                  u"NumberOfficeUri", u"NumberMobileInter", u"NumberMobileIp", u"NumberMobileUri", u"Email",
                  u"Department", u"Street", u"Postcode", u"City", u"VIP", u"AnniversaryDate", u"ReminderTime",
                  u"Reminder"},
                 otherLength))
        schema.push_back(spec);
    // The flag's length is fixed at 1, whatever lengths the caller passes; "0" or "1" fills it.
    schema.push_back({u"ArchiveFlag", 1});
    return schema;
}

SchemaSpec ktlSchema(LONG length) {
    return withAll({u"First Name", u"Last Name", u"Private", u"Business", u"Business2", u"Mobile", u"Address",
                    u"Address2", u"Company", u"Position", u"DefaultDial"},
                   length);
}

// Works on its own copy, so the caller's schema keeps its fields. The remaining ones stay in order
// but move up, and a name the schema lacks is ignored.
SchemaSpec without(SchemaSpec schema, const std::vector<std::u16string>& names) {
    std::erase_if(schema, [&](const PropSpec& spec) {
        return std::find(names.begin(), names.end(), spec.name) != names.end();
    });
    return schema;
}

// Changes the copy only; when no property has the name, the schema comes back as it was passed.
SchemaSpec withLength(SchemaSpec schema, const std::u16string& name, LONG length) {
    for (auto& spec : schema)
        if (spec.name == name) spec.length = length;
    return schema;
}

}  // namespace fakedirvex
