// Fills an entry's preview: a two-column list view (QTreeWidget) with one
// row per shown property, the translated label in column 0 and, when there
// is an entry, its value in column 1 (a row without a value has nothing set
// in column 1). The rows depend on the kind of store: PC store, handset or
// KTL family.
#pragma once

#include <memory>
#include <string>

#include "dirvex/DirvexLib.h"

class QTreeWidget;

namespace pellion {

class abstractViewLogic;
class LocalisationProvider;

class EntryPreviewLogic {
public:
    std::shared_ptr<LocalisationProvider> molocalisationprovider;
    QTreeWidget* lvDesc = nullptr;  // the preview control's list, not owned

    // Adds the rows of the entry (null: labels only) without clearing first.
    void FillProps(abstractViewLogic* mLogic, dirvex::IABProvider* Provider, dirvex::IABEntry* entry);
    void RemoveAll();

private:
    void FillPCStoreProps(dirvex::IABProvider* provider, dirvex::IABEntry* entry);
    void FillWLANProps(dirvex::IABProvider* provider, dirvex::IABEntry* entry);
    void FillKTLProps(dirvex::IABProvider* provider, dirvex::IABEntry* entry);
    std::u16string GetPropDescription(dirvex::IABProvider* provider, const std::u16string& propertyName);

    LocalisationProvider& labels() const;
    void addRow(const std::u16string& label, const std::u16string* value);
    void addValueRow(const std::u16string& label, dirvex::IABEntry* entry, const std::u16string& property);
    void addNumberRow(const std::u16string& label, dirvex::IABSchema* schema, dirvex::IABEntry* entry,
                      const char16_t* const (&properties)[3]);
    template <class Filter>
    void addSchemaRows(dirvex::IABProvider* provider, dirvex::IABEntry* entry, Filter shown);
};

}  // namespace pellion
