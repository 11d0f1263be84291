// The number conversion between the form kept in PC stores and the form of
// the KTL phone family. The plug-in carries the interface only: nothing in
// it installs a converter, and the base answers empty texts and False.
#pragma once

#include <string>

namespace pellion {

class IKTLConfig {
public:
    virtual ~IKTLConfig() = default;

    virtual std::u16string GetPABXAC() { return {}; }
    virtual std::u16string GetPABX() { return {}; }
    virtual std::u16string GetIAC() { return {}; }
    virtual std::u16string GetOCC() { return {}; }
    virtual std::u16string GetNAC() { return {}; }
    virtual std::u16string GetOAC() { return {}; }
    // Splits a number into country code, area code and base number with the
    // blank runs around them; the outputs stay unchanged when it answers False.
    virtual bool ParseToIntlNum(bool /*bPlusMustExist*/, std::u16string /*instring*/, std::u16string& /*strSpaces1*/,
                                std::u16string& /*strCountryCode*/, std::u16string& /*strSpaces2*/,
                                std::u16string& /*strAreaCode*/, std::u16string& /*strSpaces3*/,
                                std::u16string& /*strBaseNumber*/, std::u16string& /*strSpaces4*/) {
        return false;
    }
    virtual std::u16string ConvertNumBeforeTransferFromPCToKTL(const std::u16string& /*instring*/) { return {}; }
    virtual std::u16string ConvertNumBeforeTransferFromKTLToPC(const std::u16string& /*instring*/) { return {}; }
};

}  // namespace pellion
