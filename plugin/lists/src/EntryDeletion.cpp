/*
 * Deletes entries while keeping a copy of each for a later restore. deleteEntries asks the keep
 * callback for the copy, and copyOfEntry builds one by walking the provider's schema. The copy is
 * only made with Create here; it is not added to the provider.
 */
#include "lists/EntryDeletion.h"

#include "logic/ServerCalls.h"
#include "platform/oleauto.h"

namespace pellion::lists {

using platform::ComPtr;

ComPtr<dirvex::IABEntry> copyOfEntry(dirvex::IABProvider* provider, dirvex::IABEntry* entry) {
    ComPtr<dirvex::IABEntries> entries = server::entries(provider);
    ComPtr<dirvex::IABEntry> made;
    server::check(entries->Create(made.put()));
    ComPtr<dirvex::IABSchema> schema = server::schema(provider);
    LONG count = 0;
    server::check(schema->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
        ComPtr<dirvex::IABPropDef> def;
        server::check(schema->get_Item(i, def.put()));
        BSTR nameText = nullptr;
        server::check(server::require(def)->get_name(&nameText));
        const std::u16string name = platform::Bstr::adopt(nameText).wide();
        // Empty properties are cleared, not set to empty text, so the copy keeps the difference
        // that isEmpty reports.
        if (server::isEmpty(entry, name))
            server::clear(made.get(), name);
        else
            server::setProperty(made.get(), name, server::property(entry, name));
    }
    return made;
}

std::vector<ComPtr<dirvex::IABEntry>> deleteEntries(dirvex::IABProvider* provider, const std::vector<LONG>& ids,
                                                    const KeepCopy& keep) {
    ComPtr<dirvex::IABEntries> entries = server::entries(provider);
    std::vector<ComPtr<dirvex::IABEntry>> copies;
    for (LONG id : ids) {
        ComPtr<dirvex::IABEntry> entry = server::item(entries.get(), id);
        ComPtr<dirvex::IABEntry> copy = keep(provider, entry.get());
        // A null copy from keep means the entry stays: it is neither removed nor listed, so the
        // result can be shorter than ids.
        if (!copy) continue;
        copies.push_back(copy);
        server::check(entries->Remove(id));
    }
    return copies;
}

}  // namespace pellion::lists
