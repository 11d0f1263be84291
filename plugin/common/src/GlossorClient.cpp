// The translation client: late binding of Glossor's exports.
#include "common/GlossorClient.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "platform/text.h"

namespace views {
namespace {

using InitFunction = std::int32_t (*)(const char16_t*, const char*);
using TransWFunction = std::int32_t (*)(const char*, char16_t*, std::int32_t*);

constexpr std::int32_t kInitialBufferSize = 100;
constexpr std::int32_t kInsufficientBuffer = 122;

void* openLibrary(const std::string& name);

struct Binding {
    InitFunction init = nullptr;
    TransWFunction transW = nullptr;
    void* transMB = nullptr;  // bound like the others, never called
};

// Loads the library once per name and keeps it loaded; raises the
// runtime's errors for a missing library or export.
const Binding& bind(const std::string& libraryName) {
    static std::mutex mutex;
    static std::map<std::string, Binding> bindings;
    std::lock_guard lock(mutex);
    auto found = bindings.find(libraryName);
    if (found != bindings.end()) return found->second;
    void* library = openLibrary(libraryName);
    if (!library) throw RuntimeError(kErrDllNotLoaded, "File not found: " + libraryName);
    Binding binding;
    binding.init = reinterpret_cast<InitFunction>(::dlsym(library, "Init"));
    binding.transW = reinterpret_cast<TransWFunction>(::dlsym(library, "TransW"));
    binding.transMB = ::dlsym(library, "TransMB");
    if (!binding.init || !binding.transW || !binding.transMB)
        throw RuntimeError(kErrDllEntryPoint, "Can't find DLL entry point in " + libraryName);
    return bindings.emplace(libraryName, binding).first->second;
}

// A bare name is looked for beside the program or library that holds this
// code first, as its run path would find it (a sanitizer's dlopen looks
// from its own runtime instead), then where the loader looks.
void* openLibrary(const std::string& name) {
    namespace fs = std::filesystem;
    if (name.find('/') == std::string::npos) {
        Dl_info info{};
        fs::path module;
        if (::dladdr(reinterpret_cast<void*>(&openLibrary), &info) && info.dli_fname && *info.dli_fname)
            module = info.dli_fname;
        std::error_code ec;
        if (module.empty() || !fs::exists(module, ec)) module = fs::read_symlink("/proc/self/exe", ec);
        // The program's name is the one it was started by, often a link
        // (the installed command); its run path means the folder it lies in.
        if (!module.empty()) {
            const fs::path real = fs::canonical(module, ec);
            if (!ec) module = real;
        }
        const fs::path beside = module.parent_path() / name;
        if (!module.empty() && fs::exists(beside, ec))
            if (void* library = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
    }
    return ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

std::int32_t asSigned16(std::int32_t code) { return static_cast<std::int16_t>(code & 0xFFFF); }

std::string reasonFor(std::int32_t code) {
    if (code == 0xF021) return "Module not initialized.";
    if (code == 0xF020) return "Translation for the passed key is unavailable.";
    return "An unexpected error occurred.";
}

}  // namespace

GlossorClient::GlossorClient(std::string libraryName) : libraryName_(std::move(libraryName)) {}

std::int32_t GlossorClient::Initialize(const std::u16string& path, const std::string& fileName) const {
    try {
        return asSigned16(bind(libraryName_).init(path.c_str(), fileName.c_str()));
    } catch (...) {
        return kGlossorCallFailed;
    }
}

std::u16string GlossorClient::Lookup(const std::string& key) const {
    const auto& binding = bind(libraryName_);
    std::int32_t size = kInitialBufferSize;
    std::vector<char16_t> buffer(static_cast<std::size_t>(size), u'\0');
    std::int32_t result = binding.transW(key.c_str(), buffer.data(), &size);
    if (result == kInsufficientBuffer && size > 0) {
        buffer.assign(static_cast<std::size_t>(size), u'\0');
        result = binding.transW(key.c_str(), buffer.data(), &size);
    }
    if (result != 0) throw RuntimeError(asSigned16(result), reasonFor(result));
    return std::u16string(buffer.data());
}

std::u16string GlossorClient::Translate(const std::string& key) const {
    try {
        return Lookup(key);
    } catch (...) {
        const RuntimeError error = currentError();
        throw RuntimeError(error.number(),
                           "Unable to translate key: " + key + ". Reason: " + error.description(),
                           "Translation module");
    }
}

std::int32_t GlossorClient::TranslateEx(std::u16string& key) const {
    try {
        key = Translate(platform::utf16ToUtf8(key));
        return 0;
    } catch (const RuntimeError& error) {
        return error.number();
    }
}

std::u16string untranslated(const std::string& key) { return u"?" + platform::utf8ToUtf16(key); }

}  // namespace views
