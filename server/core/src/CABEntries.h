// ABEntries and ABEntry: a provider's entry list and one entry of it (or
// one under construction, made by Create and stored by Add).
#pragma once

#include <memory>

#include "ABModel.h"
#include "AutomationObject.h"
#include "dirvex/DirvexLib.h"

namespace dirvex {

// Two wrappers around model objects: the list hands out entries, and an entry can in turn hand out
// further entries through Add, Match and Clone. Each wrapper is the sole owner of its model
// object, which it receives once through setModel after construction.
class CABEntries final : public EventSourceObject<IABEntries> {
public:
    static constexpr CLSID kClassId = CLSID_ABEntries;
    CABEntries();
    void setModel(std::unique_ptr<AB::Entries> model) { model_ = std::move(model); }

    HRESULT get_Item(LONG idx, IABEntry** result) override;
    HRESULT Create(IABEntry** result) override;
    HRESULT getIdents(SAFEARRAY** idents) override;
    HRESULT Remove(LONG idx) override;
    HRESULT RemoveAll() override;

private:
    std::unique_ptr<AB::Entries> model_;
};

// Derives from AutomationObject directly, as an entry has no event interface, whereas the list has
// one.
class CABEntry final : public AutomationObject<IABEntry> {
public:
    static constexpr CLSID kClassId = CLSID_ABEntry;
    CABEntry();
    void setModel(std::unique_ptr<AB::Entry> model) { model_ = std::move(model); }

    HRESULT get_Property(BSTR name, BSTR* result) override;
    HRESULT put_Property(BSTR name, BSTR value) override;
    HRESULT Add(IABEntry** result) override;
    HRESULT get_Empty(BSTR name, LONG* result) override;
    HRESULT put_Empty(BSTR name, LONG value) override;
    HRESULT Match(IABEntry** result) override;
    HRESULT Clone(IABEntry** result) override;

private:
    // Null until setModel is called. Methods reach it through modelOf, which throws for null, so a
    // factory-made entry reports a failure instead of crashing.
    std::unique_ptr<AB::Entry> model_;
};

}  // namespace dirvex
