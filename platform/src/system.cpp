/*
 * Answers a few Windows calls with the C library, a built-in message table and the environment.
 * FormatMessageA takes its text from systemMessage, which looks the code up in the table, and
 * copies it to the caller's buffer or to a LocalAlloc block that the caller must give to
 * LocalFree. An empty string from systemMessage means that the code has no text. FormatMessageA
 * reports failure by returning 0 after SetLastError, SHGetFolderPathA by its result code alone.
 */
#include "platform/system.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "platform/com.h"

HLOCAL LocalAlloc(UINT flags, std::size_t bytes) {
    // A request for zero bytes still gets one, since malloc(0) may answer null, which a caller
    // would take for a lack of memory.
    return (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
}

HLOCAL LocalFree(HLOCAL memory) {
    std::free(memory);
    // Null means success, as in Windows. Freeing a null pointer does nothing and gives the same
    // answer.
    return nullptr;
}

namespace platform {
namespace {

const std::unordered_map<DWORD, const char*>& messages() {
    // Built once, on first use, even when several threads arrive together. The casts bring the
    // result codes to the key's unsigned type; of two entries with the same code only one would be
    // kept.
    static const std::unordered_map<DWORD, const char*> table = {
        {0, "The operation completed successfully."},
        {2, "The system cannot find the file specified."},
        {3, "The system cannot find the path specified."},
        {5, "Access is denied."},
        {6, "The handle is invalid."},
        {8, "Not enough memory resources are available to process this command."},
        {13, "The data is invalid."},
        {14, "Not enough memory resources are available to complete this operation."},
        {31, "A device attached to the system is not functioning."},
        {87, "The parameter is incorrect."},
        {122, "The data area passed to a system call is too small."},
        {183, "Cannot create a file when that file already exists."},
        {234, "More data is available."},
        {258, "The wait operation timed out."},
        {259, "No more data is available."},
        {288, "Attempt to release mutex not owned by caller."},
        {298, "Too many posts were made to a semaphore."},
        {1009, "The configuration registry database is corrupt."},
        {1011, "The configuration registry key could not be opened."},
        {1012, "The configuration registry key could not be read."},
        {1013, "The configuration registry key could not be written."},
        {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
        {1113, "No mapping for the Unicode character exists in the target multi-byte code page."},
        {1400, "Invalid window handle."},
        {1410, "Class already exists."},
        {1411, "Class does not exist."},
        {1412, "Class still has open windows."},
        {static_cast<DWORD>(E_NOTIMPL), "Not implemented"},
        {static_cast<DWORD>(E_NOINTERFACE), "No such interface supported"},
        {static_cast<DWORD>(E_POINTER), "Invalid pointer"},
        {static_cast<DWORD>(E_ABORT), "Operation aborted"},
        {static_cast<DWORD>(E_FAIL), "Unspecified error"},
        {static_cast<DWORD>(E_UNEXPECTED), "Catastrophic failure"},
        {static_cast<DWORD>(CLASS_E_NOAGGREGATION), "Class does not support aggregation (or class object is remote)"},
        {static_cast<DWORD>(CLASS_E_CLASSNOTAVAILABLE), "ClassFactory cannot supply requested class"},
        {static_cast<DWORD>(REGDB_E_CLASSNOTREG), "Class not registered"},
        {static_cast<DWORD>(CO_E_NOTINITIALIZED), "CoInitialize has not been called."},
        {static_cast<DWORD>(CO_E_CLASSSTRING), "Invalid class string"},
        {static_cast<DWORD>(CO_E_DLLNOTFOUND), "DLL for class not found"},
        {static_cast<DWORD>(CO_E_ERRORINDLL), "Error in the DLL"},
        {static_cast<DWORD>(DISP_E_MEMBERNOTFOUND), "Member not found."},
        {static_cast<DWORD>(DISP_E_PARAMNOTFOUND), "Parameter not found."},
        {static_cast<DWORD>(DISP_E_TYPEMISMATCH), "Type mismatch."},
        {static_cast<DWORD>(DISP_E_UNKNOWNNAME), "Unknown name."},
        {static_cast<DWORD>(DISP_E_BADVARTYPE), "Bad variable type."},
        {static_cast<DWORD>(DISP_E_EXCEPTION), "Exception occurred."},
        {static_cast<DWORD>(DISP_E_OVERFLOW), "Out of present range."},
        {static_cast<DWORD>(DISP_E_BADINDEX), "Invalid index."},
        {static_cast<DWORD>(DISP_E_BADPARAMCOUNT), "Invalid number of parameters."},
    };
    return table;
}

}  // namespace

std::string systemMessage(DWORD code) {
    const auto& table = messages();
    // The whole code is tried first. 0x80070005 is not in the table, but its upper half is 0x8007,
    // so the lower half, 5, is looked up and gives "Access is denied."
    auto it = table.find(code);
    // A result code made from a system error code has that code's text.
    if (it == table.end() && (code & 0xFFFF0000u) == 0x80070000u) it = table.find(code & 0xFFFF);
    return it == table.end() ? std::string() : std::string(it->second) + "\r\n";
}

}  // namespace platform

DWORD FormatMessageA(DWORD flags, const void*, DWORD messageId, DWORD, LPSTR buffer, DWORD size, void*) {
    // Only system messages are served. The unnamed parameters for source, language and arguments
    // have no effect.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string text = platform::systemMessage(messageId);
    if (text.empty()) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    // With all bits of the mask set the text comes without its line break. The two characters cut
    // are the "\r\n" that systemMessage appends to every text it finds; any smaller width is
    // ignored.
    if ((flags & FORMAT_MESSAGE_MAX_WIDTH_MASK) == FORMAT_MESSAGE_MAX_WIDTH_MASK) text.resize(text.size() - 2);
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // Here size is the least number of bytes to allocate, not a limit, and buffer is really
        // the address of the caller's pointer, which receives the block.
        auto* memory = static_cast<char*>(LocalAlloc(LMEM_FIXED, std::max<std::size_t>(size, text.size() + 1)));
        if (!memory) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        std::memcpy(memory, text.c_str(), text.size() + 1);
        *reinterpret_cast<char**>(buffer) = memory;
        return static_cast<DWORD>(text.size());
    }
    // The terminating zero needs room but is not counted in the result: "Access is denied." with
    // its line break returns 19 and needs a size of 20.
    if (size < text.size() + 1) {
        SetLastError(122);  // ERROR_INSUFFICIENT_BUFFER
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

std::int32_t SHGetFolderPathA(HWND, int folder, HANDLE, DWORD, LPSTR path) {
    if (!path) return E_INVALIDARG;
    const char* home = std::getenv("HOME");
    std::filesystem::path result;
    // Roaming and local data share one directory. An unset or empty XDG_DATA_HOME falls back to
    // the default below HOME: /home/demo gives /home/demo/.local/share.
    if (folder == CSIDL_APPDATA || folder == CSIDL_LOCAL_APPDATA) {
        const char* data = std::getenv("XDG_DATA_HOME");
        result = data && *data ? std::filesystem::path(data) : std::filesystem::path(home ? home : "") / ".local" / "share";
    } else if (folder == CSIDL_PERSONAL && home) {
        result = home;
    } else {
        // Reached for a folder not handled above, and for CSIDL_PERSONAL when HOME is not set.
        return E_INVALIDARG;
    }
    const std::string text = result.string();
    // The call has no size parameter: path must have room for MAX_PATH characters, so the longest
    // text accepted is MAX_PATH - 1 plus its zero. Whether the directory exists is not checked.
    if (text.empty() || text.size() >= static_cast<std::size_t>(MAX_PATH)) return E_FAIL;
    std::memcpy(path, text.c_str(), text.size() + 1);
    return S_OK;
}
