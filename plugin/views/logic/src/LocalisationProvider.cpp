/*
 * Supplies the translated texts of the user interface in two ways: captions written straight into
 * widgets that carry a key, and member strings filled in one pass for code that reads them by
 * name. Both ways go through GetCaptionFor, which asks a single GlossorClient and falls back to a
 * text made from the key when that throws. Initialize belongs before either, since it tells the
 * client which file to use. The member strings are copies: they change when ReadLocStrings runs,
 * not when another file is loaded. The caption and string passes report their failures instead of
 * throwing them.
 */
#include "logic/LocalisationProvider.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVariant>
#include <cstdio>

#include "logic/ReportError.h"
#include "common/Globals.h"
#include "common/GlossorClient.h"

namespace pellion {

namespace {

constexpr const char* kObjectName = "LocalisationProvider";

// The size is passed along, so the text does not end at an embedded NUL. QString makes its own
// copy, so the argument may be a temporary.
QString qtext(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// A control without the property gives an invalid QVariant, which turns into an empty text;
// captionFor then leaves that control alone. A widget thus takes part in translation simply by
// carrying a key.
std::string tagOf(const QObject& control) { return control.property(kTagProperty).toString().toStdString(); }

// The caption of a key, or nothing when the key or its translation is empty.
bool captionFor(LocalisationProvider& lp, const std::string& tag, QString& caption) {
    // `caption` is written only on success, so the result has to be tested before it is used. The
    // header loop below passes the same QString for column after column and would otherwise repeat
    // the text of an earlier one.
    if (tag.empty()) return false;
    const std::u16string text = lp.GetCaptionFor(tag);
    // An empty translation counts as none: the widget keeps the caption it already has rather than
    // going blank.
    if (text.empty()) return false;
    caption = qtext(text);
    return true;
}

// The class of a widget decides where its caption goes, and derived classes are treated like their
// base. Other widgets are passed over even when they carry a key, a line edit for instance, so its
// content is not overwritten. A new kind of captioned widget needs a branch here.
void captionControl(LocalisationProvider& lp, QWidget& control) {
    QString caption;
    if (auto* frame = qobject_cast<QGroupBox*>(&control)) {
        if (captionFor(lp, tagOf(control), caption)) frame->setTitle(caption);
    } else if (auto* label = qobject_cast<QLabel*>(&control)) {
        if (captionFor(lp, tagOf(control), caption)) label->setText(caption);
    } else if (qobject_cast<QPushButton*>(&control) || qobject_cast<QRadioButton*>(&control) ||
               qobject_cast<QCheckBox*>(&control)) {
        // The cast needs no check of its own: this branch is entered only for the three button
        // classes, all derived from QAbstractButton, which holds the text.
        if (captionFor(lp, tagOf(control), caption)) static_cast<QAbstractButton&>(control).setText(caption);
    } else if (auto* list = qobject_cast<QTreeWidget*>(&control)) {
        // A list has a key per column instead of one for the widget, stored in the header item
        // under kColumnTagRole. With keys on columns 0 and 2 of three, column 1 keeps its header.
        QTreeWidgetItem* header = list->headerItem();
        // The header is tested in the loop condition, so without one the loop does not run at all.
        for (int column = 0; header && column < list->columnCount(); ++column) {
            if (captionFor(lp, header->data(column, kColumnTagRole).toString().toStdString(), caption))
                header->setText(column, caption);
        }
    }
}

}  // namespace

// Constructor and destructor are defined in this file because GlossorClient is a complete type
// here, which the owning pointer needs in order to delete the client.
LocalisationProvider::LocalisationProvider() = default;
LocalisationProvider::~LocalisationProvider() = default;

// The client is created at the first call and then kept, so Initialize and all later translations
// talk to the same one. If creating it throws, client_ stays empty and the next call tries again.
// The returned reference is good for as long as this provider lives.
views::GlossorClient& LocalisationProvider::client() {
    if (!client_) client_ = std::make_unique<views::GlossorClient>();
    return *client_;
}

// Hands the client the folder and name of the text file. A failure code ends in a report and a
// normal return, so the caller learns of it through the report alone and can go on asking for
// captions.
void LocalisationProvider::Initialize() {
    std::string fileName;
    // The call returns the path and fills in fileName, so it has to come before fileName is used.
    const std::string path = views::GetLocalisationPath(fileName);
    localisationPath_ = platform::utf8ToUtf16(path);
    const std::int32_t result = client().Initialize(localisationPath_, fileName);
    // A file that was loaded before counts as success, so calling Initialize a second time brings
    // up no report.
    if (result == 0 || result == views::kGlossorAlreadyLoaded) return;
    // Eight hexadecimal digits and the closing NUL need 9 of the 16 bytes. The cast to unsigned
    // suits the %X format and shows a negative result as its bit pattern: -2147467259 is printed
    // as 80004005.
    char code[16];
    std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(result));
    // The report carries the path that was tried as well as the code, so that a wrong folder can
    // be told from a failing client.
    ReportError(kObjectName, "Initialize", 0, path + "\r\nERRNO:0x" + code, ShowReport::Yes);
}

// Whatever goes wrong in the client, including its creation, the caller gets a text derived from
// the key, so a dialog can still be labelled. Nothing is reported here; ReadLocStrings alone asks
// for more than a hundred keys, and each could bring up a report of its own. An empty translation
// is no failure and is returned as it is: captionFor ignores it, ReadLocStrings stores it.
std::u16string LocalisationProvider::GetCaptionFor(const std::string& tag) {
    try {
        return client().Translate(tag);
    } catch (...) {
        return views::untranslated(tag);
    }
}

// The dialog's own key gives the window title, and the keys of its widgets give the rest. A dialog
// without a key keeps its title, and its widgets are still translated.
void LocalisationProvider::SetDialogCaptions(QWidget& dialog) {
    try {
        QString caption;
        if (captionFor(*this, tagOf(dialog), caption)) dialog.setWindowTitle(caption);
        // findChildren searches all levels by default, so a label inside a group box inside the
        // dialog is reached too. The order in which widgets are visited does not matter, as a
        // caption depends on nothing but the widget's own key.
        SetControlCaptions(dialog.findChildren<QWidget*>());
    } catch (...) {
        // SetControlCaptions catches its own failures, so this report is about the title or the
        // search for the widgets.
        ReportError(kObjectName, "SetDialogCaptions", 0, {}, ShowReport::Yes);
    }
}

// Null pointers in the list are skipped. The first failure ends the whole pass: widgets before it
// have their new captions, those after it keep the old ones, and there is one report rather than
// one for each widget.
void LocalisationProvider::SetControlCaptions(const QList<QWidget*>& controls) {
    for (QWidget* control : controls) {
        try {
            if (control) captionControl(*this, *control);
        } catch (...) {
            ReportError(kObjectName, "SetControlCaptions", 0, {}, ShowReport::Yes);
            return;
        }
    }
}

// Refreshes the member strings from the client. It has to be called again after a change of
// language, and code that copied a member earlier keeps the old text. If an assignment throws, the
// members before it are new, those after it keep what they held, and the failure is reported.
void LocalisationProvider::ReadLocStrings() {
    try {
        // Each row names a member by pointer and the key of its text, so the loop fills this
        // object's members without a line of code for each.
        for (const auto& [member, key] : textKeys()) this->*member = GetCaptionFor(key);
        // This member is a Variant and not a string, so it does not fit the table's member type
        // and is set on its own. The view points into the temporary text that GetCaptionFor
        // returned, which lives until the end of this statement; it must not be kept for later.
        mstrKTL500FU_Success = platform::Variant(std::u16string_view(GetCaptionFor(kKTL500FU_SuccessKey)));
    } catch (...) {
        ReportError(kObjectName, "ReadLocStrings", 0, {}, ShowReport::Yes);
    }
}

// Pairs the member strings with their keys. A new text needs both a member and a row here, for
// without the row ReadLocStrings passes the member by. Keys are used exactly as spelled and need
// not resemble the member: mstrModName takes "Directory_UI_WLAN_phonebook". Two members may share
// a key, as mstrRegistration and mstr_Directory_UI_Registration do; each is then looked up and
// stored separately. Rows do not depend on each other, so their order is free.
const std::vector<std::pair<LocalisationProvider::TextMember, const char*>>& LocalisationProvider::textKeys() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid. The rows hold pointers to members, not to strings of a particular object, which lets
    // one table serve any number of providers. The keys are string literals and need no owner.
    static const std::vector<std::pair<TextMember, const char*>> keys{
        {&LocalisationProvider::mstrLongOpertaion_TransferInProgress, "Directory_UI_LongOperation_TransferInProgress"},
        {&LocalisationProvider::mstrStatusFailedPhonebookFull, "Directory_UI_Distributors_UploadFailed_AdressbookFull"},
        {&LocalisationProvider::mstrDataUplaodFailedPhonebookFull, "Directory_UI_UploadFailed_AdressbookFull"},
        {&LocalisationProvider::mstrTemporaryStorage, "Directory_UI_TemporaryStorage"},
        {&LocalisationProvider::mstrTools, "Directory_UI_Tools"},
        {&LocalisationProvider::mstrError, "Directory_UI_Error"},
        {&LocalisationProvider::mstrScanForNewDevices, "Directory_UI_ScanForNewDevices"},
        {&LocalisationProvider::mstrCleanTemporaryStorage, "Directory_UI_CleanTemporaryStorage"},
        {&LocalisationProvider::mstrNoPhonesAvailableXVB, "Pairing_UI_no_phones_available_XVB"},
        {&LocalisationProvider::mstrNoPhonesAvailableXVK, "Pairing_UI_no_phones_available_XVK"},
        {&LocalisationProvider::mstrRename, "Rename"},
        {&LocalisationProvider::mstrNoBaseStationAvailable, "Pairing_UI_no_base_station_available"},
        {&LocalisationProvider::mstrPalomina, "Directory_UI_Palomina"},
        {&LocalisationProvider::mstrViewDirectories, "Directory_UI_KTL_View_Directories"},
        {&LocalisationProvider::mstrRegistration, "Directory_UI_Registration"},
        {&LocalisationProvider::mstrAddRemove, "Directory_UI_AddRemove"},
        {&LocalisationProvider::mstrWLANPhonesXVB, "Directory_UI_WLAN_phones_XVB"},
        {&LocalisationProvider::mstrWLANPhonesXVK, "Directory_UI_WLAN_phones_XVK"},
        {&LocalisationProvider::mstrKTLPropName_LastName, "Directory_UI_KTL_LastName_PropDescription"},
        {&LocalisationProvider::mstrKTLPropName_FirstName, "Directory_UI_KTL_FirstName_PropDescription"},
        {&LocalisationProvider::mstrKTLPropName_Business, "Directory_UI_KTL_Business_PropDescription"},
        {&LocalisationProvider::mstrKTLPropName_Business2, "Directory_UI_KTL_Business2_PropDescription"},
        {&LocalisationProvider::mstrKTLPropName_Mobile, "Directory_UI_KTL_Mobile_PropDescription"},
        {&LocalisationProvider::mstrKTLPropName_Private, "Directory_UI_KTL_Private_PropDescription"},
        {&LocalisationProvider::mstrKTLPropName_Adress, "Directory_UI_KTL_Adress_PropDescription"},
        {&LocalisationProvider::mstrKTLPropName_Adress2, "Directory_UI_KTL_Adress2_PropDescription"},
        {&LocalisationProvider::mstrKTLPropName_Company, "Directory_UI_KTL_Company_PropDescription"},
        {&LocalisationProvider::mstrKTLPropName_Position, "Directory_UI_KTL_Position_PropDescription"},
        {&LocalisationProvider::mstrLongOperation_LoggingIn, "Directory_UI_LongOperation_LoggingIn"},
        {&LocalisationProvider::mstrLongOperation_DetectingDevices, "Directory_UI_LongOperation_DetectingDevices"},
        {&LocalisationProvider::mstrLongOperation_ClosingDevice, "Directory_UI_LongOperation_ClosingDevice"},
        {&LocalisationProvider::mstrLongOperation_UpdatingFirmware, "Directory_UI_LongOperation_UpdatingFirmware"},
        {&LocalisationProvider::mstrLongOperation_CheckingStatusOfDevice, "Directory_UI_LongOperation_CheckingStatusOfDevice"},
        {&LocalisationProvider::mstrLongOperation_InitialisingDevices, "Directory_UI_LongOperation_InitialisingDevices"},
        {&LocalisationProvider::mstrLongOperation_DeletingEntries, "Directory_UI_LongOperation_DeletingEntries"},
        {&LocalisationProvider::mstrLongOperation_RestoringEntries, "Directory_UI_LongOperation_RestoringEntries"},
        {&LocalisationProvider::mstrXVKPairing_DeviceAlreadyRegistered, "Directory_UI_XVKPairing_DeviceAlreadyRegistered"},
        {&LocalisationProvider::mstrPINFailedDlgCaption, "Directory_UI_WLAN_PINFailed_Caption"},
        {&LocalisationProvider::mstrPINFailedLoginFailed, "Directory_UI_WLAN_PINFailed_LoginFailed"},
        {&LocalisationProvider::mstrPINFailedPhoneBlocked, "Directory_UI_WLAN_PINFailed_PhoneBlocked"},
        {&LocalisationProvider::mstrKTL410420, "Directory_UI_KTL_KTL410420"},
        {&LocalisationProvider::mstrKTL500, "Directory_UI_KTL_KTL500"},
        {&LocalisationProvider::mstrKTL_View_Directories, "Directory_UI_KTL_View_Directories"},
        {&LocalisationProvider::mstrKTL_Conversion_rules, "Directory_UI_KTL_Conversion_rules"},
        {&LocalisationProvider::mstrKTL500FU_ActionDescription, "Directory_UI_KTL500FU_ActionDescription"},
        {&LocalisationProvider::mstrKTL500FU_FailureFileCorrrupted, "Directory_UI_KTL500FU_FailureFileCorrrupted"},
        {&LocalisationProvider::mstrKTL500FU_FailureFileNotFound, "Directory_UI_KTL500FU_FailureFileNotFound"},
        {&LocalisationProvider::mstrKTL500FU_ComPortError, "Directory_UI_KTL500FU_ComPortError"},
        {&LocalisationProvider::mstrKTL500FU_GeneralErrror, "Directory_UI_KTL500FU_GeneralErrror"},
        {&LocalisationProvider::mstrDataUplaodFailedReloadingData, "Directory_UI_UploadFailedOtherReason"},
        {&LocalisationProvider::mstrBusinessFaxPropDescription, "Directory_UI_BusinessFax_PropDescription"},
        {&LocalisationProvider::mstrBusinessStreetPropDescription, "Directory_UI_BusinessStreet_PropDescription"},
        {&LocalisationProvider::mstrBusinessPostalCodePropDescription, "Directory_UI_BusinessPostalCode_PropDescription"},
        {&LocalisationProvider::mstrBusinessCityPropDescription, "Directory_UI_BusinessCity_PropDescription"},
        {&LocalisationProvider::mstrJobTitlePropDescription, "Directory_UI_JobTitle_PropDescription"},
        {&LocalisationProvider::mstrEMailPropDescription, "Directory_UI_EMail_PropDescription"},
        {&LocalisationProvider::mstrDepartmentPropDescription, "Directory_UI_Department_PropDescription"},
        {&LocalisationProvider::mstrCompanyPropDescription, "Directory_UI_Company_PropDescription"},
        {&LocalisationProvider::mstrVIPPropDescription, "Directory_UI_VIP_PropDescription"},
        {&LocalisationProvider::mstrAnniversaryReminderPropDescription, "Directory_UI_AnniversaryReminder_PropDescription"},
        {&LocalisationProvider::mstrAnniversaryDatePropDescription, "Directory_UI_AnniversaryDate_PropDescription"},
        {&LocalisationProvider::mstrAnniversaryTimePropDescription, "Directory_UI_AnniversaryTime_PropDescription"},
        {&LocalisationProvider::mstrStreetPropDescription, "Directory_UI_Street_PropDescription"},
        {&LocalisationProvider::mstrPostalCodePropDescription, "Directory_UI_Postcode_PropDescription"},
        {&LocalisationProvider::mstrCityPropDescription, "Directory_UI_City_PropDescription"},
        {&LocalisationProvider::mstrSoundfilePropDescription, "Directory_UI_SoundFile_PropDescription"},
        {&LocalisationProvider::mstrGroupPropDescription, "Directory_UI_Group_PropDescription"},
        {&LocalisationProvider::mstrBuddyLinkPropDescription, "Directory_UI_BuddyLink_PropDescription"},
        {&LocalisationProvider::mstrHasVoiceDialPropDescription, "Directory_UI_HasVoiceDial_PropDescription"},
        {&LocalisationProvider::mstrDistributorsDeviceNotAvail, "Directory_UI_Device_is_not_accessible_Please_check_your_environment_and_try_again_later"},
        {&LocalisationProvider::mstrOutlookContacts, "Directory_UI_Outlook_contacts"},
        {&LocalisationProvider::mstrWabContacts, "Directory_UI_Windows_adress_book"},
        {&LocalisationProvider::mstrPCDirectory, "Directory_UI_PC_directory"},
        {&LocalisationProvider::mstrDeviceDirectory, "Directory_UI_Device_directory"},
        {&LocalisationProvider::mstrDeleteSelection, "Directory_UI_Delete_Selection"},
        {&LocalisationProvider::mstrNameColon, "Directory_UI_Name_"},
        {&LocalisationProvider::mstrFirstNameColon, "Directory_UI_First_name_"},
        {&LocalisationProvider::mstrNumberColon, "Directory_UI_Number_"},
        {&LocalisationProvider::mstrOfficeNumberColon, "Directory_UI_Office_Number_"},
        {&LocalisationProvider::mstrMobileNumberColon, "Directory_UI_Mobile_Number_"},
        {&LocalisationProvider::mstrUndelete, "Directory_UI_Undelete"},
        {&LocalisationProvider::mstrPreview, "Directory_UI_Preview"},
        {&LocalisationProvider::mstrModName, "Directory_UI_WLAN_phonebook"},
        {&LocalisationProvider::mstrNoItemSelected, "Directory_UI_No_item_selected"},
        {&LocalisationProvider::mstrFailedToOpenTheDevice, "Directory_UI_Failed_to_open_the_device"},
        {&LocalisationProvider::mstrDownloadingABEntriesFailed, "Directory_UI_Downloading_addressbook_entries_failed"},
        {&LocalisationProvider::mstrDeviceNotAvailable, "Directory_UI_Device_is_not_accessible_check_env"},
        {&LocalisationProvider::mstrDeviceNotAvailable2, "Directory_UI_Device_not_available"},
        {&LocalisationProvider::mstrSearchingForDevice, "Directory_UI_Searching_for_device"},
        {&LocalisationProvider::mstrSearchingForWABAndOutlook, "Directory_UI_Searching_for_WAB_and_Outlook"},
        {&LocalisationProvider::mstrNoPCDevices, "Directory _UI_No_PC_directory"},
        {&LocalisationProvider::mstrNoOtherDevices, "Directory_UI_No_device_accessible_Please_check_your_environment_and_try_again_later"},
        {&LocalisationProvider::mstrNumberOfDeletedEntries, "Directory_UI_Number_of_deleted_entries_"},
        {&LocalisationProvider::mstr_Directory_UI_WLAN_phones_XVB, "Directory_UI_WLAN_phones_XVB"},
        {&LocalisationProvider::mstr_Directory_UI_WLAN_phones_XVK, "Directory_UI_WLAN_phones_XVK"},
        {&LocalisationProvider::mstr_Directory_UI_Registration, "Directory_UI_Registration"},
        {&LocalisationProvider::mstr_Pairing_UI_no_phones_available_XVB, "Pairing_UI_no_phones_available_XVB"},
        {&LocalisationProvider::mstr_Pairing_UI_no_phones_available_XVK, "Pairing_UI_no_phones_available_XVK"},
        {&LocalisationProvider::mstr_Pairing_UI_no_base_station_available, "Pairing_UI_no_base_station_available"},
        {&LocalisationProvider::mstr_Directory_UI_Palomina, "Directory_UI_Palomina"},
        {&LocalisationProvider::mstr_Directory_UI_AddRemove, "Directory_UI_AddRemove"},
        {&LocalisationProvider::mstrAFlag, "Directory_UI_AFlag"},
        {&LocalisationProvider::mstrLastNameTagCaption, "LastName"},
        {&LocalisationProvider::mstrFirstNameTagCaption, "FirstName"},
        {&LocalisationProvider::mstrView, "View"},
        {&LocalisationProvider::mstrCopy, "Copy"},
        {&LocalisationProvider::mstrCut, "Cut"},
        {&LocalisationProvider::mstrPaste, "Paste"},
        {&LocalisationProvider::mstrNumberOfCopiedEntries, "Directory_UI_Number_of_copied_entries"},
        {&LocalisationProvider::mstrNumberOfSelectedEntries, "NumberOfSelectedEntries"},
        {&LocalisationProvider::mstrSend, "Send"},
        {&LocalisationProvider::mstrHandsetEraseAVIGraphicsPath, "HandsetEraseAVI"},
        {&LocalisationProvider::mstrHandsetTransferToAVIGraphicsPath, "HandsetTransferToAVI"},
        {&LocalisationProvider::mstrHelp, "Help"},
        {&LocalisationProvider::mstrDistributors3DOTS, "Distributors3DOTS"},
        {&LocalisationProvider::mstrCopyOf, "CopyOf"},
        {&LocalisationProvider::mstrMembersOfDIST, "MembersOfDIST"},
        {&LocalisationProvider::mstrWizardNEXT, "WizardNEXT"},
        {&LocalisationProvider::mstrWizardPREV, "WizardPREV"},
        {&LocalisationProvider::mstrStatusSuccessful, "StatusSuccessful"},
        {&LocalisationProvider::mstrStatusUnsuccessful, "StatusUnsuccessful"},
        {&LocalisationProvider::mstrStatusAborted, "StatusAborded"},
        {&LocalisationProvider::mstrDirectoryInWillBeDeletedThisMayTake, "DirectoryInWillBeDeletedThisMayTake"},
        {&LocalisationProvider::mstrTheDirectoryIsSentToTheHandsetDevice, "Directory_UI_The_directory_is_sent_to_the_handset_device"},
    };
    return keys;
}

}  // namespace pellion
