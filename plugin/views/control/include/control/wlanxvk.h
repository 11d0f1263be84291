// The plug-in control: the one object of Pellion the host knows. The host
// calls its members late-bound, by name; it adds the plug-in's nodes to the
// host's tree, turns node words, menu tags and toolbar keys into actions,
// switches between the directory page and the registration page, and puts
// each page's menu entries and toolbar buttons into the host.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QPointer>
#include <QWidget>

#include "control/PellionParts.h"
#include "control/ShellHost.h"
#include "platform/automation.h"
#include "platform/comserver.h"
#include "platform/qt_control.h"

namespace pellion {

class DirectoryView;
class LocalisationProvider;
class RegistrationPage;

inline constexpr CLSID CLSID_wlanxvk{0x5B2E9C41, 0x7A1D, 0x4E63, {0x9C, 0x2F, 0x41, 0xD8, 0x0B, 0x6E, 0x93, 0x7A}};

// The result a plug-in raises when it cannot initialise.
inline constexpr HRESULT PluginCannotInitialise = hr(0x80040000u + 2000u);

enum class PluginView : LONG { None = 0, Directory = 1, Registration = 2 };

// The control's window: both pages fill it.
class PluginArea : public QWidget {
    Q_OBJECT
public:
    explicit PluginArea(const PellionParts& parts, QWidget* parent = nullptr);
    DirectoryView* Directories = nullptr;
    RegistrationPage* Pairing = nullptr;
    // Both pages fill the control.
    void layoutPages();

protected:
    void resizeEvent(QResizeEvent* event) override;
};

class wlanxvk final : public platform::DispatchObject<IDispatch, IQtControl> {
public:
    // The control holds the library's module while it lives; throws
    // std::invalid_argument when a part is missing.
    wlanxvk(platform::ServerModule& module, const PellionParts& parts);

    // The control's window, for the host's plug-in area.
    PluginArea& area() { return *area_; }
    PluginView currentView() const { return mlngCurrentView; }

    // --- contract members ---
    HRESULT cp_init(IDispatch* frmshell, const std::u16string& strControlName, VARIANT* nodePlugin);
    void cp_action(const std::u16string& strAction);
    void Deactivate();
    std::u16string GetXMLHelpMenu();
    std::u16string DisplayName();
    const std::u16string& ControlName() const { return mstrControlName; }

    // --- also public, called by ShowView ---
    void SetMenuDirectory();
    void SetToolbarDirectory();

    // The host's plug-in area takes the control's window as a hidden child.
    HRESULT CreateWidget(QWidget* parent, QWidget** widget) override;
    HRESULT DestroyWidget() override;

protected:
    // After the host let the window go nothing of the control is left to call.
    HRESULT canInvoke() const override { return area_ ? S_OK : E_UNEXPECTED; }

private:
    ~wlanxvk() override;
    void addMembers();
    void terminate();
    void ShowView(PluginView page);
    // A command of the host: after the page's command under way, if any (a
    // page switch that arrives while the lists load runs after the load).
    void runCommand(std::function<void()> command);
    void SetPluginHelpFile(const std::string& helpFile, LONG helpContext);
    void RemoveDirectoryMenus();
    void ClearToolbarButtons();
    void SetRegistrationToolbar();
    void AddToolbarSeparator(const HostObject& toolbar);
    HostObject addToolbarButton(const HostObject& buttons, const char* key, const std::u16string& tip);
    // The page's texts; there from cp_init on.
    LocalisationProvider& texts();

    platform::ModuleLock lock_;
    QPointer<PluginArea> area_;
    HostObject mfrmShell;
    std::u16string mstrControlName;
    std::u16string mstrHelpFile;
    std::string mstrDirectoriesHelpFile;
    std::string mstrPairingHelpFile;
    PluginView mlngCurrentView = PluginView::None;
};


}  // namespace pellion
