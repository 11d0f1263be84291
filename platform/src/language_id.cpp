/*
 * Turns a POSIX locale name such as de_CH.UTF-8 into a Windows language identifier.
 * languageIdOfLocale looks for the exact language and territory first, then for the first table
 * entry of the same language, and falls back to US English. GetSystemDefaultLangID feeds it the
 * first non-empty locale variable of the environment.
 */
#include <cstdlib>
#include <string_view>

#include "platform/language.h"

namespace platform {
namespace {

constexpr LANGID kEnglishUnitedStates = 1033;

struct LocaleId {
    std::string_view locale;
    LANGID id;
};

// Territory-specific entries; the first entry of a language is its main one.
constexpr LocaleId kLocales[] = {
    {"en_US", 1033}, {"en_GB", 2057}, {"en_AU", 3081}, {"en_CA", 4105}, {"en_NZ", 5129}, {"en_IE", 6153},
    {"en_ZA", 7177}, {"de_DE", 1031}, {"de_CH", 2055}, {"de_AT", 3079}, {"de_LU", 4103}, {"de_LI", 5127},
    {"fr_FR", 1036}, {"fr_BE", 2060}, {"fr_CA", 3084}, {"fr_CH", 4108}, {"fr_LU", 5132}, {"it_IT", 1040},
    {"it_CH", 2064}, {"es_ES", 3082}, {"es_MX", 2058}, {"es_AR", 11274}, {"nl_NL", 1043}, {"nl_BE", 2067},
    {"pt_PT", 2070}, {"pt_BR", 1046}, {"sv_SE", 1053}, {"sv_FI", 2077}, {"da_DK", 1030}, {"nb_NO", 1044},
    {"nn_NO", 2068}, {"no_NO", 1044}, {"fi_FI", 1035}, {"is_IS", 1039}, {"pl_PL", 1045}, {"cs_CZ", 1029},
    {"sk_SK", 1051}, {"sl_SI", 1060}, {"hr_HR", 1050}, {"hu_HU", 1038}, {"ro_RO", 1048}, {"bg_BG", 1026},
    {"ru_RU", 1049}, {"uk_UA", 1058}, {"el_GR", 1032}, {"tr_TR", 1055}, {"et_EE", 1061}, {"lv_LV", 1062},
    {"lt_LT", 1063}, {"he_IL", 1037}, {"ar_SA", 1025}, {"ja_JP", 1041}, {"ko_KR", 1042}, {"zh_TW", 1028},
    {"zh_CN", 2052}, {"zh_HK", 3076}, {"zh_SG", 4100}, {"th_TH", 1054}, {"ca_ES", 1027},
};

// Cuts off encoding and modifier: "de_DE.UTF-8@euro" gives "de_DE". The result points into the
// argument, which must outlive it.
std::string_view languageAndTerritory(std::string_view locale) {
    return locale.substr(0, locale.find_first_of(".@"));
}

}  // namespace

LANGID languageIdOfLocale(const std::string& locale) {
    const std::string_view name = languageAndTerritory(locale);
    for (const LocaleId& entry : kLocales)
        if (entry.locale == name) return entry.id;
    const std::string_view language = name.substr(0, name.find('_'));
    // Table order decides here: "de_XX" has no exact entry, so "de" picks de_DE, 1031, because it
    // stands before de_CH.
    for (const LocaleId& entry : kLocales)
        if (entry.locale.substr(0, entry.locale.find('_')) == language) return entry.id;
    return kEnglishUnitedStates;
}

}  // namespace platform

LANGID GetSystemDefaultLangID() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // A variable set to an empty string counts as unset, so the search goes on to the next
        // one.
        const char* value = std::getenv(variable);
        if (value && *value) return platform::languageIdOfLocale(value);
    }
    // "C" matches no entry, so this yields 1033.
    return platform::languageIdOfLocale("C");
}
