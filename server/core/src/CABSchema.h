// ABSchema and ABPropDef: a provider's property definitions.
#pragma once

#include <memory>

#include "ABModel.h"
#include "AutomationObject.h"
#include "dirvex/DirvexLib.h"

namespace dirvex {

// Wraps a property schema and its single definitions for automation clients. Both classes are
// built empty and take sole ownership of a model through setModel, which has to come before the
// methods that read it.
class CABSchema final : public AutomationObject<IABSchema> {
public:
    static constexpr CLSID kClassId = CLSID_ABSchema;
    CABSchema();
    void setModel(std::unique_ptr<AB::Schema> model) { model_ = std::move(model); }

    HRESULT get_Count(LONG* result) override;
    HRESULT get_Item(LONG idx, IABPropDef** result) override;
    HRESULT get_PropDef(BSTR name, IABPropDef** result) override;

private:
    std::unique_ptr<AB::Schema> model_;
};

class CABPropDef final : public AutomationObject<IABPropDef> {
public:
    static constexpr CLSID kClassId = CLSID_ABPropDef;
    CABPropDef();
    // A model set earlier is freed by the move into model_.
    void setModel(std::unique_ptr<AB::PropDef> model) { model_ = std::move(model); }

    HRESULT get_name(BSTR* result) override;
    HRESULT get_Length(LONG* result) override;
    HRESULT Validate(BSTR text, ABValidateResult* result) override;

private:
    std::unique_ptr<AB::PropDef> model_;
};

}  // namespace dirvex
