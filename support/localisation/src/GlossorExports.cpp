// The library's exports: argument checks, then the work under the frame.
#include <algorithm>
#include <stdexcept>

#include "GlossorFrame.h"
#include "GlossorLibrary.h"
#include "TextConversion.h"

using namespace glossor;

namespace {

// The library registers its trace component at the first call of an
// export, not when it loads: registering makes Quorrel read its settings,
// which must follow the environment the process has set up by then.

int component() { return GlossorLibrary::instance().traceComponent(); }

void checkOutput(const void* output, const std::int32_t* size) {
    if (!size || (!output && *size != 0)) throw GlossorFailure{ERROR_INVALID_PARAMETER};
}

// Writes a converted text with its NUL. The size asked for is one byte more
// than the text and its NUL need; callers have always sized by that answer.
std::int32_t writeConverted(const std::string& converted, char* output, std::int32_t& size) {
    const auto withNul = static_cast<std::int32_t>(converted.size() + 1);
    if (size < withNul + 1) {
        size = withNul + 1;
        throw GlossorFailure{ERROR_INSUFFICIENT_BUFFER};
    }
    std::copy(converted.begin(), converted.end(), output);
    output[converted.size()] = '\0';
    return 0;
}

template <class Value>
Value orFail(std::optional<Value> value) {
    if (!value) throw std::runtime_error("text conversion failed");
    return std::move(*value);
}

}  // namespace

extern "C" {

std::int32_t Init(const char16_t* directory, const char* fileName) {
    return runTraced(component(), "Init", [&] {
        if (!directory || !fileName) throw GlossorFailure{ERROR_INVALID_PARAMETER};
        return GlossorLibrary::instance().init(directory, fileName);
    });
}

std::int32_t TransW(const char* key, char16_t* buffer, std::int32_t* size) {
    return runTraced(component(), "TransW", [&] {
        if (!key) throw GlossorFailure{ERROR_INVALID_PARAMETER};
        checkOutput(buffer, size);
        return GlossorLibrary::instance().translateWide(key, buffer, *size);
    });
}

std::int32_t TransMB(const char* key, char* buffer, std::int32_t* size) {
    return runTraced(component(), "TransMB", [&] {
        if (!key) throw GlossorFailure{ERROR_INVALID_PARAMETER};
        checkOutput(buffer, size);
        return GlossorLibrary::instance().translateNarrow(key, buffer, *size);
    });
}

std::int32_t UTF8toANSI(const char* text, char* output, std::int32_t* size, std::uint32_t codePage) {
    return runTraced(component(), "UTF8toANSI", [&] {
        if (!text) throw GlossorFailure{ERROR_INVALID_PARAMETER};
        checkOutput(output, size);
        return writeConverted(orFail(toCodePage(utf8ToUtf16(text), codePage)), output, *size);
    });
}

std::int32_t ANSItoUTF8(const char* text, char* output, std::int32_t* size, std::uint32_t codePage) {
    return runTraced(component(), "ANSItoUTF8", [&] {
        if (!text) throw GlossorFailure{ERROR_INVALID_PARAMETER};
        checkOutput(output, size);
        return writeConverted(orFail(toCodePage(orFail(fromCodePage(text, codePage)), CP_UTF8)), output, *size);
    });
}

}  // extern "C"
