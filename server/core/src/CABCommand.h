// The five command objects (ABOpen, ABClose, ABDownload, ABUpload,
// ABLookForProviders): one design, differing in names, identifiers and
// message numbers. The driver's reports arrive on a driver thread and are
// posted to the object's window; Progress and Finished fire when the
// apartment thread dispatches them.
#pragma once

#include <memory>
#include <string>

#include "comm/DispatchWindow.h"
#include "ABModel.h"
#include "AutomationObject.h"
#include "dirvex/DirvexLib.h"

namespace dirvex {

// Describes a command by a constant and turns each pair of interface and constant into a class of
// its own. Because the constant is a template argument, its class id, event interface and message
// numbers are fixed at compile time and need no storage in the object. Calls go from the interface
// to the model command; reports come in through the sink methods and go out through handleMessage.
struct CommandKind {
    const char* className;  // "CABOpen"
    CLSID clsid;
    IID events;
    UINT finishedMessage;
    UINT progressMessage;
};

// A reference template argument needs an object with static storage, and inline makes it the same
// object in every source file, so that CABOpen is one type everywhere. The five message pairs run
// from WM_USER + 102 to WM_USER + 111 without overlap.
inline constexpr CommandKind kOpenCommand{"CABOpen", CLSID_ABOpen, DIID__IABOpenEvents, WM_USER + 102, WM_USER + 103};
inline constexpr CommandKind kCloseCommand{"CABClose", CLSID_ABClose, DIID__IABCloseEvents, WM_USER + 104,
                                           WM_USER + 105};
inline constexpr CommandKind kDownloadCommand{"CABDownload", CLSID_ABDownload, DIID__IABDownloadEvents, WM_USER + 106,
                                              WM_USER + 107};
inline constexpr CommandKind kUploadCommand{"CABUpload", CLSID_ABUpload, DIID__IABUploadEvents, WM_USER + 108,
                                            WM_USER + 109};
inline constexpr CommandKind kLookForProvidersCommand{"CABLookForProviders", CLSID_ABLookForProviders,
                                                      DIID__IABLookForProvidersEvents, WM_USER + 110, WM_USER + 111};

template <class Interface, const CommandKind& Kind>
class CABCommand final : public EventSourceObject<Interface>, public comm::MessageHandler, public AB::CommandSink {
public:
    static constexpr CLSID kClassId = Kind.clsid;
    CABCommand();
    ~CABCommand() override;
    void setModel(std::unique_ptr<AB::Command> model);

    HRESULT Cancel() override;
    HRESULT Start(LONG sync, ABCommandResult* result) override;
    HRESULT get_Status(ABCommandResult* result) override;
    HRESULT get_LastErrorCode(LONG* result) override;

    // Both sink methods may run on a driver thread, so they only post; events are fired from
    // handleMessage alone.
    void finished(ABCommandResult result) override;
    void progress(int val, int size) override;
    bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    // Gives "[CABOpen::Start]" for kOpenCommand and "Start". Callers pass c_str() of the
    // temporary, which lives until the whole frame call has returned.
    std::string tag(const char* member) const { return std::string("[") + Kind.className + "::" + member + "]"; }
    void dispatchPostedReports();

    // Members are destroyed in reverse order, so the window goes before the model. The destructor
    // must therefore have removed the sink already, or a report could be posted to a window that
    // is gone.
    std::unique_ptr<AB::Command> model_;
    comm::DispatchWindow window_;
};

using CABOpen = CABCommand<IABOpen, kOpenCommand>;
using CABClose = CABCommand<IABClose, kCloseCommand>;
using CABDownload = CABCommand<IABDownload, kDownloadCommand>;
using CABUpload = CABCommand<IABUpload, kUploadCommand>;
using CABLookForProviders = CABCommand<IABLookForProviders, kLookForProvidersCommand>;

// Keeps other source files from instantiating the classes themselves; the code comes from
// CABCommand.cpp.
extern template class CABCommand<IABOpen, kOpenCommand>;
extern template class CABCommand<IABClose, kCloseCommand>;
extern template class CABCommand<IABDownload, kDownloadCommand>;
extern template class CABCommand<IABUpload, kUploadCommand>;
extern template class CABCommand<IABLookForProviders, kLookForProvidersCommand>;

}  // namespace dirvex
