// The error store shared by the user-interface deliverables.
#include "common/errlib.h"

#include <cstdio>
#include <new>

#include "platform/debug.h"
#include "platform/msgbox.h"

namespace views {
namespace {

const std::string kCrLf = "\r\n";

// Number 0 marks the empty slot, which is what HasStoredError and RaiseStoredError test.
struct StoredError {
    std::int32_t number = 0;
    std::string description;
    std::string source;
};

// One slot per deliverable, on the user-interface thread only.
StoredError& stored() {
    static StoredError slot;
    return slot;
}

// Built on first use, so it can be read and set even during static initialisation.
std::string& title() {
    static std::string text = "Pellion";
    return text;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text,
// such as a line break plus four spaces, is not matched again. from must not be empty.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

RuntimeError currentError() {
    auto current = std::current_exception();
    if (!current) return RuntimeError(0, {});
    // Rethrowing lets the handlers sort the exception by type; RuntimeError and bad_alloc must
    // come before std::exception, their base class.
    try {
        std::rethrow_exception(current);
    } catch (const RuntimeError& error) {
        return error;
    } catch (const std::bad_alloc&) {
        return RuntimeError(kErrOutOfMemory, "Out of memory");
    } catch (const std::exception& error) {
        return RuntimeError(kErrInternal, error.what());
    } catch (...) {
        return RuntimeError(kErrInternal, "Internal error");
    }
}

void setApplicationTitle(std::string text) { title() = std::move(text); }
const std::string& applicationTitle() { return title(); }

// Puts the procedure in front of the source, so the latest one stands first. Error 13 stored in
// A.Load gains "ErrorCode: 0x0000000D" and the source "A.Load"; raised as 9000 and stored in
// A.Open, it keeps that one code and its source lists A.Open, then A.Load.
void StoreError(const RuntimeError& error, const std::string& procedureName, const std::string& objectName,
                KeepError keep, ErrorMessageBox messageBox) {
    auto& slot = stored();
    slot.number = error.number();
    slot.description = error.description();
    slot.source = error.source();
    // An error 9000 was stored before and already carries its first code.
    if (slot.number != kErrStored) slot.description += kCrLf + kCrLf + "ErrorCode: " + FormatErrorCode(slot.number);
    const std::string place = objectName.empty() ? procedureName : objectName + "." + procedureName;
    slot.source = place + kCrLf + slot.source;

    const std::string text = slot.description + kCrLf + "Source: " + kCrLf + slot.source;
    OutputDebugStringA((title() + ": " + replaceAll(text, kCrLf, kCrLf + "    ") + "\n").c_str());
    if (messageBox == ErrorMessageBox::Show)
        MessageBoxA(nullptr, text.c_str(), ("Error in " + title()).c_str(), MB_OK | MB_ICONWARNING);
    // The slot was overwritten above, so Drop also discards an error kept earlier, and a following
    // RaiseStoredError does nothing.
    if (keep == KeepError::Drop) slot = StoredError{};
}

void RaiseStoredError() {
    auto& slot = stored();
    if (slot.number == 0) return;
    StoredError taken = std::move(slot);
    // Moving the struct leaves its number standing, so the slot is reset by hand; otherwise the
    // same error would be raised again by the next call.
    slot = StoredError{};
    throw RuntimeError(kErrStored, std::move(taken.description), std::move(taken.source));
}

bool HasStoredError() { return stored().number != 0; }

std::string FormatErrorCode(std::int32_t number) {
    char text[16];
    // The unsigned cast shows a negative number by its bits: -2147467259 prints as 0x80004005.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(number));
    return text;
}

std::string ErrorSummary(const RuntimeError& error, const std::string& procedureName, const std::string& objectName) {
    std::string line = objectName.empty() ? procedureName : objectName + "->" + procedureName;
    line += " err:" + FormatErrorCode(error.number());
    // The procedures listed in the source become a chain, so A.Open above A.Load reads
    // A.Open->A.Load.
    line += ",src:" + replaceAll(error.source(), kCrLf, "->");
    line += ",desc:" + error.description();
    return line;
}

}  // namespace views
