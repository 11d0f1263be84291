/*
 * Fills a two-column list with the fields of one address entry, the label on the left and the
 * value on the right. FillProps picks a layout by the store's device type; the layout writes its
 * name and number rows first and then gives addSchemaRows a filter, which decides what else of the
 * store's schema is shown. All rows end in addRow, which only appends, so RemoveAll has to come
 * first when old rows should go. Labels are read from the LocalisationProvider's members, which
 * must have been filled before. A null entry is allowed and gives labels without values.
 */
#include "logic/EntryPreviewLogic.h"

#include <QString>
#include <QTreeWidget>
#include <algorithm>
#include <map>

#include "logic/ReportError.h"
#include "logic/ServerCalls.h"
#include "logic/LocalisationProvider.h"
#include "common/QtText.h"

namespace pellion {

using views::toQString;

using platform::ComPtr;
using namespace dirvex;

namespace {

// Stores of one kind share their property names, and so a layout and a table of descriptions.
// Other has neither: its entries add no rows.
enum class StoreKind { PC, Handset, KTL, Other };

// The comparison is exact, including letter case. A new device type has to be added here, or its
// entries show nothing.
StoreKind kindOf(const std::u16string& type) {
    if (type == u"DeviceWLAN") return StoreKind::Handset;
    if (type == u"DeviceTemporaryStorage" || type == u"DeviceOutlook" || type == u"DeviceWAB") return StoreKind::PC;
    if (type == u"DeviceKTL500" || type == u"DeviceKTL410-420") return StoreKind::KTL;
    return StoreKind::Other;
}

// Compares the characters, not the pointers, because one side is a string object. Letter case
// counts.
bool isOneOf(const std::u16string& name, std::initializer_list<const char16_t*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char16_t* n) { return name == n; });
}

// In these six lists the order is the preference: addNumberRow shows the first number that is
// filled, so an "Intl" number hides the other two. The PC filter also uses the first three lists
// to leave these properties out of the further rows.
constexpr const char16_t* kPcPrivate[3] = {u"Private Number Intl", u"Private Number Ip", u"Private Number Uri"};
constexpr const char16_t* kPcBusiness[3] = {u"Business Number Intl", u"Business Number Ip", u"Business Number Uri"};
constexpr const char16_t* kPcMobile[3] = {u"Mobile Number Intl", u"Mobile Number Ip", u"Mobile Number Uri"};
constexpr const char16_t* kHandsetHome[3] = {u"NumberHomeInter", u"NumberHomeIp", u"NumberHomeUri"};
constexpr const char16_t* kHandsetOffice[3] = {u"NumberOfficeInter", u"NumberOfficeIp", u"NumberOfficeUri"};
constexpr const char16_t* kHandsetMobile[3] = {u"NumberMobileInter", u"NumberMobileIp", u"NumberMobileUri"};

using Label = std::u16string LocalisationProvider::*;
// The maps lead to members of the provider, not to texts. A text is read when a description is
// asked for, so a later ReadLocStrings takes effect although the maps are built once. Being
// static, they also outlive the returned reference.
const std::map<std::u16string, Label>& descriptions(StoreKind kind) {
    // The three PC store types share this map. The entry copy puts a second business number into
    // "Business Fax" for one of them and into "Business2 Number Intl" for the others, and each
    // name has its own text here.
    static const std::map<std::u16string, Label> pc{
        {u"Business2 Number Intl", &LocalisationProvider::mstrKTLPropName_Business2},
        {u"Business Fax", &LocalisationProvider::mstrBusinessFaxPropDescription},
        {u"Business Street", &LocalisationProvider::mstrBusinessStreetPropDescription},
        {u"Business Postal Code", &LocalisationProvider::mstrBusinessPostalCodePropDescription},
        {u"Business City", &LocalisationProvider::mstrBusinessCityPropDescription},
        {u"Job Title", &LocalisationProvider::mstrJobTitlePropDescription},
        {u"E-Mail", &LocalisationProvider::mstrEMailPropDescription},
        {u"Department", &LocalisationProvider::mstrDepartmentPropDescription},
        {u"Company", &LocalisationProvider::mstrCompanyPropDescription},
        {u"VIP", &LocalisationProvider::mstrVIPPropDescription},
        {u"Anniversary Reminder", &LocalisationProvider::mstrAnniversaryReminderPropDescription},
        {u"Anniversary Date", &LocalisationProvider::mstrAnniversaryDatePropDescription},
        {u"Anniversary Time", &LocalisationProvider::mstrAnniversaryTimePropDescription},
    };
    // Handset names differ from the PC names even where the text is the same: "ReminderTime" here
    // and "Anniversary Time" above lead to one member. The names are the nine that FillWLANProps
    // lets through.
    static const std::map<std::u16string, Label> handset{
        {u"Email", &LocalisationProvider::mstrEMailPropDescription},
        {u"Department", &LocalisationProvider::mstrDepartmentPropDescription},
        {u"Street", &LocalisationProvider::mstrStreetPropDescription},
        {u"Postcode", &LocalisationProvider::mstrPostalCodePropDescription},
        {u"City", &LocalisationProvider::mstrCityPropDescription},
        {u"VIP", &LocalisationProvider::mstrVIPPropDescription},
        {u"AnniversaryDate", &LocalisationProvider::mstrAnniversaryDatePropDescription},
        {u"ReminderTime", &LocalisationProvider::mstrAnniversaryTimePropDescription},
        {u"Reminder", &LocalisationProvider::mstrAnniversaryReminderPropDescription},
    };
    // These are the five names that FillKTLProps lets through. A name added to that filter but not
    // here would be labelled "unknown field".
    static const std::map<std::u16string, Label> ktl{
        {u"Business2", &LocalisationProvider::mstrKTLPropName_Business2},
        {u"Address", &LocalisationProvider::mstrKTLPropName_Adress},
        {u"Address2", &LocalisationProvider::mstrKTLPropName_Adress2},
        {u"Company", &LocalisationProvider::mstrKTLPropName_Company},
        {u"Position", &LocalisationProvider::mstrKTLPropName_Position},
    };
    // Gives an unknown store something to return by reference, in which no name is found.
    static const std::map<std::u16string, Label> none;
    switch (kind) {
    case StoreKind::PC: return pc;
    case StoreKind::Handset: return handset;
    case StoreKind::KTL: return ktl;
    default: return none;
    }
}

}  // namespace

// The first parameter takes no part. The rows are not added as a unit: when reading fails halfway,
// those already in the list stay there.
void EntryPreviewLogic::FillProps(abstractViewLogic*, IABProvider* Provider, IABEntry* entry) {
    views::guarded({"EntryPreviewLogic", "FillProps"}, [&] {
        switch (kindOf(server::deviceType(server::require(ComPtr<IABProvider>(Provider))))) {
        case StoreKind::Handset: FillWLANProps(Provider, entry); break;
        case StoreKind::PC: FillPCStoreProps(Provider, entry); break;
        case StoreKind::KTL: FillKTLProps(Provider, entry); break;
        case StoreKind::Other: break;
        }
    });
}

// Clearing deletes the row items, so a pointer to a row is invalid afterwards; the header stays.
void EntryPreviewLogic::RemoveAll() {
    if (!lvDesc) server::throwObjectNotSet();
    lvDesc->clear();
}

void EntryPreviewLogic::FillPCStoreProps(IABProvider* provider, IABEntry* entry) {
    auto& lp = labels();
    const auto schema = server::schema(provider);
    addValueRow(lp.mstrFirstNameColon, entry, u"First Name");
    addValueRow(lp.mstrNameColon, entry, u"Last Name");
    addNumberRow(lp.mstrNumberColon, schema.get(), entry, kPcPrivate);
    addNumberRow(lp.mstrOfficeNumberColon, schema.get(), entry, kPcBusiness);
    addNumberRow(lp.mstrMobileNumberColon, schema.get(), entry, kPcMobile);
    // This filter excludes, where those of the other two layouts include: a property new to the PC
    // schema appears by itself, labelled "unknown field" until the PC map has it. The names and
    // the nine numbers are left out because the rows above cover them and they would appear twice.
    addSchemaRows(provider, entry, [](const std::u16string& name) {
        for (const auto* group : {&kPcPrivate, &kPcBusiness, &kPcMobile})
            for (const char16_t* number : *group)
                if (name == number) return false;
        return !isOneOf(name, {u"Distributors", u"Comment", u"First Name", u"Last Name", u"Default Dial"});
    });
}

void EntryPreviewLogic::FillWLANProps(IABProvider* provider, IABEntry* entry) {
    auto& lp = labels();
    const auto schema = server::schema(provider);
    addValueRow(lp.mstrFirstNameColon, entry, u"FirstName");
    addValueRow(lp.mstrNameColon, entry, u"LastName");
    addNumberRow(lp.mstrNumberColon, schema.get(), entry, kHandsetHome);
    addNumberRow(lp.mstrOfficeNumberColon, schema.get(), entry, kHandsetOffice);
    addNumberRow(lp.mstrMobileNumberColon, schema.get(), entry, kHandsetMobile);
    // Only listed names pass, so a handset property that is not named here stays hidden. The rows
    // follow the order of the schema, not of this list.
    addSchemaRows(provider, entry, [](const std::u16string& name) {
        return isOneOf(name, {u"Department", u"Email", u"Street", u"Postcode", u"City", u"VIP", u"AnniversaryDate",
                              u"Reminder", u"ReminderTime"});
    });
}

void EntryPreviewLogic::FillKTLProps(IABProvider* provider, IABEntry* entry) {
    auto& lp = labels();
    const auto schema = server::schema(provider);
    // A single number each, shown when the schema has it and it holds one.
    auto numberRow = [&](const std::u16string& label, const char16_t* name) {
        std::u16string value;
        // The order of the tests matters: the entry must not be null before it is asked, and it is
        // asked only for a property that its schema defines.
        const bool shown = entry && server::propDef(schema.get(), name) && !server::isEmpty(entry, name);
        if (shown) value = server::property(entry, name);
        addRow(label, shown ? &value : nullptr);
    };
    addValueRow(lp.mstrKTLPropName_FirstName, entry, u"First Name");
    addValueRow(lp.mstrKTLPropName_LastName, entry, u"Last Name");
    numberRow(lp.mstrKTLPropName_Private, u"Private");
    numberRow(lp.mstrKTLPropName_Business, u"Business");
    // Without an entry this row is missing, label included, while the Private and Business rows
    // keep theirs.
    if (entry) numberRow(lp.mstrKTLPropName_Mobile, u"Mobile");
    addSchemaRows(provider, entry, [](const std::u16string& name) {
        return isOneOf(name, {u"Address", u"Business2", u"Address2", u"Company", u"Position"});
    });
}

// The same name can be known in one store and not in another: "Email" has a text for a handset,
// but in a PC store, where the name is "E-Mail", it gives the fixed, untranslated fallback.
std::u16string EntryPreviewLogic::GetPropDescription(IABProvider* provider, const std::u16string& propertyName) {
    const auto& table = descriptions(kindOf(server::deviceType(provider)));
    const auto it = table.find(propertyName);
    if (it == table.end()) return u"unknown field";
    return labels().*(it->second);
}

// The three layouts call this first, so a missing provider fails before a row has been added.
LocalisationProvider& EntryPreviewLogic::labels() const {
    if (!molocalisationprovider) server::throwObjectNotSet();
    return *molocalisationprovider;
}

// A null value leaves the second column unset and an empty text sets it to nothing; both look
// blank. The item joins the end of the list on construction, so rows stand in the order of the
// calls.
void EntryPreviewLogic::addRow(const std::u16string& label, const std::u16string* value) {
    if (!lvDesc) server::throwObjectNotSet();
    auto* row = new QTreeWidgetItem(lvDesc);  // owned by the list
    row->setText(0, toQString(label));
    if (value) row->setText(1, toQString(*value));
}

// The schema is not asked here, unlike for numbers, so this suits properties that the store is
// known to define.
void EntryPreviewLogic::addValueRow(const std::u16string& label, IABEntry* entry, const std::u16string& property) {
    if (!entry) return addRow(label, nullptr);
    const std::u16string value = server::property(entry, property);
    addRow(label, &value);
}

// With an empty "Intl" and a filled "Ip" number the "Ip" one is shown and "Uri" is not looked at.
// When none is filled the label still gets its row, so the three number rows keep their places.
// The parameter accepts arrays of exactly three names.
void EntryPreviewLogic::addNumberRow(const std::u16string& label, IABSchema* schema, IABEntry* entry,
                                     const char16_t* const (&properties)[3]) {
    if (entry) {
        for (const char16_t* name : properties) {
            if (server::propDef(schema, name) && !server::isEmpty(entry, name)) {
                const std::u16string value = server::property(entry, name);
                return addRow(label, &value);
            }
        }
    }
    addRow(label, nullptr);
}

// The body is visible in this file alone, so its callers have to be here too.
template <class Filter>
void EntryPreviewLogic::addSchemaRows(IABProvider* provider, IABEntry* entry, Filter shown) {
    const auto schema = server::schema(provider);
    LONG count = 0;
    server::check(schema->get_Count(&count));
    // Schema positions start at 0, unlike those of the id collection in the entry copy, which
    // start at 1.
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IABPropDef> def;
        server::check(schema->get_Item(i, def.put()));
        platform::Bstr name;
        server::check(server::require(def)->get_name(name.put()));
        const std::u16string property = name.wide();
        // Filtering comes before the description, so a name that is not shown costs no lookup.
        if (!shown(property)) continue;
        const std::u16string label = GetPropDescription(provider, property);
        // Emptiness is not tested: a field without content still gets its row, so the entries of
        // one store show the same set of fields.
        if (entry) {
            const std::u16string value = server::property(entry, property);
            addRow(label, &value);
        } else {
            addRow(label, nullptr);
        }
    }
}

}  // namespace pellion
