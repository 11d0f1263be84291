// Conversions between wide (UTF-16) and narrow texts in a code page, and a
// UTF-16 to UTF-8 converter over caller-owned buffers.
#pragma once

#include <string>

#include "platform/text.h"

// The text up to its NUL in the code page; the empty text when the system
// cannot convert it.
std::string toNarrow(const WCHAR* text, UINT codePage);
std::u16string toWide(const char* text, UINT codePage);

enum ConversionResult {
    conversionOK = 0,     // the whole source was converted
    sourceExhausted = 1,  // a high surrogate ends the source
    targetExhausted = 2,  // the next character does not fit
    sourceIllegal = 3,    // a surrogate without its partner (strict mode)
};

enum ConversionFlags {
    strictConversion = 0,
    lenientConversion = 1,  // a lone surrogate is encoded as itself
};

// Converts from *sourceStart up to sourceEnd into *targetStart up to
// targetEnd; both positions are moved to where the conversion stopped. A
// character that does not fit is not written at all.
ConversionResult Utf16ToUtf8(const char16_t** sourceStart, const char16_t* sourceEnd, unsigned char** targetStart,
                             unsigned char* targetEnd, ConversionFlags flags);
