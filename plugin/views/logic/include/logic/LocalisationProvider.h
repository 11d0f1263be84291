// The plug-in's source of user-visible texts: one public text per caption or
// message, filled once from the translation file by ReadLocStrings; captions
// for a dialog's controls from the translation keys they carry; single keys
// on demand. A key without translation reads "?" followed by the key.
//
// A control carries its key in the dynamic property "Tag" (kTagProperty); a
// list view (QTreeWidget) carries the key of each column in its header item,
// as the data of kColumnTagRole of that column.
#pragma once

#include <QList>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/oleauto.h"

class QWidget;

namespace views {
class GlossorClient;
}

namespace pellion {

inline constexpr char kTagProperty[] = "Tag";
inline constexpr int kColumnTagRole = 0x0100 + 17;  // Qt::UserRole + 17

class LocalisationProvider {
public:
    LocalisationProvider();
    ~LocalisationProvider();
    LocalisationProvider(const LocalisationProvider&) = delete;
    LocalisationProvider& operator=(const LocalisationProvider&) = delete;

    // Connects the translation client to the translation file named in the
    // machine settings; a failure is reported once, and every text then
    // reads "?" followed by its key.
    void Initialize();
    // The form's caption (its own Tag), then its controls.
    void SetDialogCaptions(QWidget& dialog);
    void SetControlCaptions(const QList<QWidget*>& controls);
    // The translation of a key, or "?" followed by the key; never throws.
    std::u16string GetCaptionFor(const std::string& tag);
    void ReadLocStrings();
    LONG ClassDebugID() const { return 0; }

    // The property each key fills, in declaration order (mstrUpdate has no
    // key, mstrKTL500FU_Success is filled apart, as the variant it is).
    using TextMember = std::u16string LocalisationProvider::*;
    static const std::vector<std::pair<TextMember, const char*>>& textKeys();
    static constexpr const char* kKTL500FU_SuccessKey = "Directory_UI_KTL500FU_Success";

    std::u16string mstrLongOpertaion_TransferInProgress;
    std::u16string mstrStatusFailedPhonebookFull;
    std::u16string mstrDataUplaodFailedPhonebookFull;
    std::u16string mstrTemporaryStorage;
    std::u16string mstrTools;
    std::u16string mstrError;
    std::u16string mstrScanForNewDevices;
    std::u16string mstrCleanTemporaryStorage;
    std::u16string mstrNoPhonesAvailableXVB;
    std::u16string mstrNoPhonesAvailableXVK;
    std::u16string mstrRename;
    std::u16string mstrNoBaseStationAvailable;
    std::u16string mstrPalomina;
    std::u16string mstrViewDirectories;
    std::u16string mstrRegistration;
    std::u16string mstrUpdate;
    std::u16string mstrAddRemove;
    std::u16string mstrWLANPhonesXVB;
    std::u16string mstrWLANPhonesXVK;
    std::u16string mstrKTLPropName_LastName;
    std::u16string mstrKTLPropName_FirstName;
    std::u16string mstrKTLPropName_Business;
    std::u16string mstrKTLPropName_Business2;
    std::u16string mstrKTLPropName_Mobile;
    std::u16string mstrKTLPropName_Private;
    std::u16string mstrKTLPropName_Adress;
    std::u16string mstrKTLPropName_Adress2;
    std::u16string mstrKTLPropName_Company;
    std::u16string mstrKTLPropName_Position;
    std::u16string mstrLongOperation_LoggingIn;
    std::u16string mstrLongOperation_DetectingDevices;
    std::u16string mstrLongOperation_ClosingDevice;
    std::u16string mstrLongOperation_UpdatingFirmware;
    std::u16string mstrLongOperation_CheckingStatusOfDevice;
    std::u16string mstrLongOperation_InitialisingDevices;
    std::u16string mstrLongOperation_DeletingEntries;
    std::u16string mstrLongOperation_RestoringEntries;
    std::u16string mstrXVKPairing_DeviceAlreadyRegistered;
    std::u16string mstrPINFailedDlgCaption;
    std::u16string mstrPINFailedLoginFailed;
    std::u16string mstrPINFailedPhoneBlocked;
    std::u16string mstrKTL410420;
    std::u16string mstrKTL500;
    std::u16string mstrKTL_View_Directories;
    std::u16string mstrKTL_Conversion_rules;
    std::u16string mstrKTL500FU_ActionDescription;
    platform::Variant mstrKTL500FU_Success;
    std::u16string mstrKTL500FU_FailureFileCorrrupted;
    std::u16string mstrKTL500FU_FailureFileNotFound;
    std::u16string mstrKTL500FU_ComPortError;
    std::u16string mstrKTL500FU_GeneralErrror;
    std::u16string mstrDataUplaodFailedReloadingData;
    std::u16string mstrBusinessFaxPropDescription;
    std::u16string mstrBusinessStreetPropDescription;
    std::u16string mstrBusinessPostalCodePropDescription;
    std::u16string mstrBusinessCityPropDescription;
    std::u16string mstrJobTitlePropDescription;
    std::u16string mstrEMailPropDescription;
    std::u16string mstrDepartmentPropDescription;
    std::u16string mstrCompanyPropDescription;
    std::u16string mstrVIPPropDescription;
    std::u16string mstrAnniversaryReminderPropDescription;
    std::u16string mstrAnniversaryDatePropDescription;
    std::u16string mstrAnniversaryTimePropDescription;
    std::u16string mstrStreetPropDescription;
    std::u16string mstrPostalCodePropDescription;
    std::u16string mstrCityPropDescription;
    std::u16string mstrSoundfilePropDescription;
    std::u16string mstrGroupPropDescription;
    std::u16string mstrBuddyLinkPropDescription;
    std::u16string mstrHasVoiceDialPropDescription;
    std::u16string mstrDistributorsDeviceNotAvail;
    std::u16string mstrOutlookContacts;
    std::u16string mstrWabContacts;
    std::u16string mstrPCDirectory;
    std::u16string mstrDeviceDirectory;
    std::u16string mstrDeleteSelection;
    std::u16string mstrNameColon;
    std::u16string mstrFirstNameColon;
    std::u16string mstrNumberColon;
    std::u16string mstrOfficeNumberColon;
    std::u16string mstrMobileNumberColon;
    std::u16string mstrUndelete;
    std::u16string mstrPreview;
    std::u16string mstrModName;
    std::u16string mstrNoItemSelected;
    std::u16string mstrFailedToOpenTheDevice;
    std::u16string mstrDownloadingABEntriesFailed;
    std::u16string mstrDeviceNotAvailable;
    std::u16string mstrDeviceNotAvailable2;
    std::u16string mstrSearchingForDevice;
    std::u16string mstrSearchingForWABAndOutlook;
    std::u16string mstrNoPCDevices;
    std::u16string mstrNoOtherDevices;
    std::u16string mstrNumberOfDeletedEntries;
    std::u16string mstr_Directory_UI_WLAN_phones_XVB;
    std::u16string mstr_Directory_UI_WLAN_phones_XVK;
    std::u16string mstr_Directory_UI_Registration;
    std::u16string mstr_Pairing_UI_no_phones_available_XVB;
    std::u16string mstr_Pairing_UI_no_phones_available_XVK;
    std::u16string mstr_Pairing_UI_no_base_station_available;
    std::u16string mstr_Directory_UI_Palomina;
    std::u16string mstr_Directory_UI_AddRemove;
    std::u16string mstrAFlag;
    std::u16string mstrLastNameTagCaption;
    std::u16string mstrFirstNameTagCaption;
    std::u16string mstrView;
    std::u16string mstrCopy;
    std::u16string mstrCut;
    std::u16string mstrPaste;
    std::u16string mstrNumberOfCopiedEntries;
    std::u16string mstrNumberOfSelectedEntries;
    std::u16string mstrSend;
    std::u16string mstrHandsetEraseAVIGraphicsPath;
    std::u16string mstrHandsetTransferToAVIGraphicsPath;
    std::u16string mstrHelp;
    std::u16string mstrDistributors3DOTS;
    std::u16string mstrCopyOf;
    std::u16string mstrMembersOfDIST;
    std::u16string mstrWizardNEXT;
    std::u16string mstrWizardPREV;
    std::u16string mstrStatusSuccessful;
    std::u16string mstrStatusUnsuccessful;
    std::u16string mstrStatusAborted;
    std::u16string mstrDirectoryInWillBeDeletedThisMayTake;
    std::u16string mstrTheDirectoryIsSentToTheHandsetDevice;

private:
    views::GlossorClient& client();

    std::unique_ptr<views::GlossorClient> client_;
    std::u16string localisationPath_;
};

}  // namespace pellion
