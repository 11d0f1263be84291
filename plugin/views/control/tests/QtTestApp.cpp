/*
 * Prepares the process for Qt tests and gives them two helpers. A global test environment,
 * registered while static objects are initialised, writes the translation file and the machine
 * settings before the first test, then creates the application object that widgets need, and
 * destroys it after the last test. The helpers rely on that application: one renders a widget to a
 * PNG, the other keeps a modal dialog from blocking the test run for good.
 */
#include "QtTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "platform/qt_glue.h"
#include "platform/registry.h"
#include "testsupport/Sandbox.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace pellion::test {
namespace {

// Each pair becomes one line of the file, key, tab, text, written without escaping. A tab or line
// break inside a key or text would therefore break the format.
const std::vector<std::pair<std::string, std::string>> Translations = {
    {"Directory_UI_WLAN_phones_XVK", PhonesCaption},
    {"Directory_UI_KTL_View_Directories", "Directories"},
    {"Directory_UI_Registration", "Registration"},
    {"Distributors3DOTS", "Distributors..."},
    {"Cut", "Cut"},
    {"Copy", "Copy"},
    {"Paste", "Paste"},
    {"Directory_UI_Delete_Selection", "Delete selection"},
    {"Directory_UI_Undelete", "Undelete"},
    {"View", "View"},
    {"Directory_UI_Preview", "Preview"},
    {"Help", "Help"},
    {"OK", "OK"},
    {"Cancel", "Cancel"},
    {"Phone_login", "Phone login"},
    {"Directory_UI_OK", "OK"},
    {"Directory_UI_Cancel", "Cancel"},
    {"MAC_address", "MAC address"},
    {"PIN", "PIN"},
    {"NotLoadedYet", "Not loaded yet"},
    {"Directory_UI_UploadFailed_AdressbookFull", "The phone book of the device is full."},
    {"Directory_UI_UploadFailedOtherReason", "The upload failed. The data are loaded again."},
    {"Directory_UI_Searching_for_device", "Searching for handsets..."},
    {"Directory_UI_Searching_for_WAB_and_Outlook", "Searching for the PC directories..."},
    {"Directory_UI_Contact_attributes", "Distribution lists of the entries"},
    {"Directory_UI_The_entries_belong_to_distributor_lists", "The selected entries belong to these distribution lists:"},
    {"Directory_UI_Apply", "Apply"},
    {"Directory_UI_Directory_transfer", "Sending the distribution list"},
    {"Directory_UI_Number_of_copied_entries", "Number of copied entries: "},
    {"Directory_UI_Number_of_deleted_entries_", "Number of deleted entries: "},
    {"DirectoryInWillBeDeletedThisMayTake", "The phone book of the handset is deleted. This may take a while."},
    {"Directory_UI_The_directory_is_sent_to_the_handset_device", "The distribution list is sent to the handset."},
    {"ERR_CannotSendDirectory", "The distribution list cannot be sent to the handset."},
    {"DistributorWizard", "Distribution lists"},
    {"Directory_UI_Status_of_the_distributor_transfer", "Status of the transfer:"},
    {"Directory_UI_Finish", "Finish"},
    {"StatusSuccessful", "Successful"},
    {"StatusAborded", "Aborted"},
    {"Registered_WLAN_phones", "Registered WLAN phones"},
    {"Friendly_name", "Friendly name"},
    {"Add_phone", "Add phone"},
    {"Deregister_phone", "Deregister phone"},
    {"Directory_UI_LongOperationCaption", "Please wait"},
    {"Directory_UI_LongOperation_InitialisingDevices", "Loading the directories..."},
    {"Directory_UI_LongOperation_ClosingDevice", "Closing the handset..."},
    {"Directory_UI_LongOperation_DeletingEntries", "Deleting the entries..."},
    {"Directory_UI_LongOperation_RestoringEntries", "Restoring the entries..."},
    {"Directory_UI_WLAN_PINFailed_Caption", "Handset log-in"},
    {"Directory_UI_WLAN_PINFailed_LoginFailed", "The handset refused the PIN."},
    {"Directory_UI_WLAN_PINFailed_PhoneBlocked", "The handset blocked the log-in."},
    {"kLoginCanceled", "The log-in was cancelled."},
    {"Directory_UI_Directory_transfer", "Directory transfer"},
    {"Directory_UI_Status_of_the_distributor_transfer", "Status of the transfer:"},
    {"StatusUnsuccessful", "Unsuccessful"},
    {"ContactName", "Name"},
    {"kFailureReason", "Reason"},
    {"kInvalidTelephoneNumber", "Invalid or missing telephone number"},
    {"kUnknownReason", "Unknown reason"},
    {"Directory_UI_Finish", "Finish"},
};

// The size passed for a REG_SZ value has to count the terminating zero, hence the + 1:
// "kalmora.utx" has 11 characters and is stored as 12 bytes.
void setMachineText(HKEY key, const char* name, const std::string& value) {
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
}

// The translation file in the translation library's format, and the machine
// settings that name it.
void installTranslations() {
    const std::filesystem::path folder = testsupport::freshDir("translations");
    // Binary mode keeps the line ends as written; in text mode Windows would turn each \r\n into
    // \r\r\n.
    std::ofstream file(folder / "kalmora.utx", std::ios::binary);
    // The second line starts with a tab, so the key column has no heading and KZV_1033 stands
    // above the texts. An entry then reads "Cut", tab, "Cut".
    file << "Norvane translations\r\n\tKZV_1033\r\n";
    for (const auto& [key, text] : Translations) file << key << "\t" << text << "\r\n";
    // Closing flushes the stream, so the file is complete before the settings point to it.
    file.close();
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\borealis", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    setMachineText(key, "TranslationFilesPath", folder.string());
    // The file name serves as both value name and value; its folder is stored apart, under
    // TranslationFilesPath.
    setMachineText(key, "kalmora.utx", "kalmora.utx");
    RegCloseKey(key);
}

class QtEnvironment : public testing::Environment {
public:
    void SetUp() override {
        installTranslations();
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so these
        // are static rather than locals of SetUp. The list ends with a null pointer, as argv does
        // in main.
        static int argc = 1;
        static char name[] = "pellion-tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        platform::installQtGlue();
    }
    // Destroys the application while main is still running. Left to the environment's destructor,
    // that would wait until googletest frees its environments.
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

// googletest takes ownership of the environment, so it must not be deleted here. The variable
// exists so that its initialiser runs the registration before main starts the tests.
[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

QString saveScreenshot(QWidget& widget, const QString& name) {
    const QString folder = QStringLiteral(NV_ARTEFACT_DIR);
    // mkpath creates missing parent folders too and also succeeds when the folder is already
    // there.
    QDir().mkpath(folder);
    const QString path = folder + "/" + name + ".png";
    // grab renders the widget into a pixmap, so it need not be shown on a screen. A second picture
    // of the same name replaces the first.
    widget.grab().save(path);
    return path;
}

int execWithin(QDialog& dialog, std::chrono::milliseconds bound) {
    QTimer limit;
    limit.setSingleShot(true);
    // With the dialog as context object, the connection ends if the dialog is destroyed. The
    // handler runs in the event loop that exec starts.
    QObject::connect(&limit, &QTimer::timeout, &dialog, [&dialog, bound] {
        // A dialog that has already closed when the timeout is delivered is no failure.
        if (!dialog.isVisible()) return;
        ADD_FAILURE() << "the dialog \"" << dialog.objectName().toStdString() << "\" (" << dialog.windowTitle().toStdString()
                      << ") did not close by itself within " << bound.count() << " ms";
        // ADD_FAILURE does not leave the function, so done is reached and ends the modal loop.
        // exec then returns Rejected, the same result as a cancel by the user; the recorded
        // failure is what tells them apart.
        dialog.done(QDialog::Rejected);
    });
    // Has to come before exec, which blocks until the dialog closes. On return the local timer is
    // destroyed and can no longer fire.
    limit.start(bound);
    return dialog.exec();
}

}  // namespace pellion::test
