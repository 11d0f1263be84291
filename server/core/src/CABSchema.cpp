/*
 * Lets automation clients look up property definitions and check text against them. CABSchema
 * answers a lookup by index or name with a new CABPropDef around the definition its model returns.
 * The methods test the out pointer first and do the rest inside frame, reaching the model through
 * modelOf.
 */
#include "CABSchema.h"

namespace dirvex {

CABSchema::CABSchema() : AutomationObject<IABSchema>(CLSID_ABSchema) {
    member(u"Count", dispid::Schema_Count, this, &CABSchema::get_Count);
    member(u"Item", dispid::Schema_Item, this, &CABSchema::get_Item);
    member(u"PropDef", dispid::Schema_PropDef, this, &CABSchema::get_PropDef);
}

HRESULT CABSchema::get_Count(LONG* result) {
    if (!result) return E_POINTER;
    return frame(
        "[CABSchema::get_Count]",
        [&] {
            *result = modelOf(model_).count();
            return S_OK;
        },
        FailureLog::TagOnly);
}

HRESULT CABSchema::get_Item(LONG idx, IABPropDef** result) {
    if (!result) return E_POINTER;
    return frame(
        "[CABSchema::get_Item]", [&] { return newObject<CABPropDef>(modelOf(model_).item(idx), result); },
        FailureLog::TagOnly);
}

HRESULT CABSchema::get_PropDef(BSTR name, IABPropDef** result) {
    if (!result) return E_POINTER;
    *result = nullptr;
    return frame(
        "[CABSchema::get_PropDef]",
        [&] {
            auto& model = modelOf(model_);
            const std::string field = narrow(name);
            // A name without a definition is no failure: the result, nulled above, stays null and
            // the call returns S_OK. A client must therefore test the object, not just the
            // HRESULT.
            if (!model.hasPropDef(field)) return S_OK;
            return newObject<CABPropDef>(model.propDef(field), result);
        },
        FailureLog::TagOnly);
}

CABPropDef::CABPropDef() : AutomationObject<IABPropDef>(CLSID_ABPropDef) {
    member(u"name", dispid::PropDef_name, this, &CABPropDef::get_name);
    member(u"Length", dispid::PropDef_Length, this, &CABPropDef::get_Length);
    member(u"Validate", dispid::PropDef_Validate, this, &CABPropDef::Validate);
}

// detach gives up the string without freeing it, so the caller owns it and has to free it, as with
// other BSTR out parameters.
HRESULT CABPropDef::get_name(BSTR* result) {
    if (!result) return E_POINTER;
    return frame(
        "[CABPropDef::get_Name]",
        [&] {
            *result = platform::Bstr(ansiToWide(modelOf(model_).name())).detach();
            return S_OK;
        },
        FailureLog::TagOnly);
}

HRESULT CABPropDef::get_Length(LONG* result) {
    if (!result) return E_POINTER;
    return frame("[CABPropDef::get_Length]", [&] {
        *result = modelOf(model_).length();
        return S_OK;
    });
}

// The verdict goes into result and the HRESULT tells only whether the check could run: a text that
// validate judges invalid still returns S_OK.
HRESULT CABPropDef::Validate(BSTR text, ABValidateResult* result) {
    if (!result) return E_POINTER;
    return frame("[CABPropDef::Validate]", [&] {
        *result = modelOf(model_).validate(wide(text));
        return S_OK;
    });
}

}  // namespace dirvex
