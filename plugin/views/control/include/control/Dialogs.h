// The plug-in's dialog services: translated message and input boxes, the
// distributor dialogs, and the judgement of an upload's outcome. Each runs on
// the user-interface thread and returns when the dialog it opened has closed.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QString>

#include "control/DialogResult.h"
#include "dirvex/ABTypes.h"
#include "dirvex/DirvexLib.h"

class QWidget;

namespace pellion {

class LocalisationProvider;
class abstractViewLogic;

enum class Preselect { No, Yes };

// The input box: a new input form with the translated title and prompt, the
// text and the caller's help context. On OK the text receives what the user
// typed; on Cancel it keeps its value.
DialogResult LocalisedInputBox(LocalisationProvider& lp, const std::string& titleKey, const std::string& promptKey,
                               std::u16string& text, QWidget* owner, Preselect preselect, int helpContextId);

// What the distributor wizard is opened with: the two panes' view logics
// and the handset the right pane shows.
struct DistributorWizardArguments {
    std::shared_ptr<abstractViewLogic> pcLogic;
    std::shared_ptr<abstractViewLogic> handsetLogic;
    std::u16string handsetName;
    bool aFlag = false;  // the handset holds entries changed on it
    LONG handsetIndex = 0;  // 1-based, in the handset view logic's provider list
    std::shared_ptr<LocalisationProvider> lp;
};
// Shows the distributor wizard modally over the owner; returns when it closed.
using DistributorWizardEntryPoint = std::function<void(QWidget* owner, const DistributorWizardArguments&)>;

// Whether the send empties the handset's phone book before it writes the
// members, or overwrites the entries that stand for the same people.
enum class DeleteFirst { No, Yes };

// What the send of a distributor's members to the handset is given.
struct DistributorSendArguments {
    std::shared_ptr<abstractViewLogic> pcLogic;
    std::shared_ptr<abstractViewLogic> handsetLogic;
    std::u16string distributorName;
    LONG handsetIndex = 0;  // 1-based, in the handset view logic's provider list
    DeleteFirst deleteFirst = DeleteFirst::No;
    platform::ComPtr<dirvex::IABDistributors> distributors;
    std::shared_ptr<LocalisationProvider> localisation;
};
// Runs the send modally over the owner (the wizard).
using DistributorSendEntryPoint = std::function<void(QWidget* owner, const DistributorSendArguments&)>;

// What the upload check needs of the snapshot of an uploaded provider's
// entries: after CheckResult it holds only the entries the device refused.
class UploadedEntryList {
public:
    virtual ~UploadedEntryList() = default;
    virtual void CheckResult() = 0;
    virtual long Count() const = 0;
};

// The forms the services open. The plug-in's root makes its own and hands it
// down to the pages and dialogs; tests give a recorder.
class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;
    // A message box; answers the button chosen (IDOK ...).
    virtual int messageBox(QWidget* owner, const QString& text, unsigned style, const QString& title) = 0;
    // The status list of the entries an upload could not write.
    virtual void showFailedEntries(QWidget* owner, UploadedEntryList& entries) = 0;
    // The result of a transfer that ended without failure.
    virtual void showTransferResult(QWidget* owner, ABCommandResult result) = 0;
};

// The form that lists the entries an upload could not write, each with its
// reason, shown modal over the owner.
using FailedEntriesForm = std::function<void(QWidget* owner, UploadedEntryList& entries)>;

// The plug-in's presenter: message boxes, the refused entries in the given
// form, a transfer's end in the transfer status form. Throws
// std::invalid_argument without a form.
std::shared_ptr<DialogPresenter> pluginDialogPresenter(FailedEntriesForm failedEntries);

// A message box with the translations of a prompt and a title key; answers
// the button chosen (IDOK ...).
int LocalisedMsgBox(DialogPresenter& show, LocalisationProvider& lp, const std::string& promptKey, unsigned style,
                    const std::string& titleKey);

enum class ShowStatus { No, Yes };

// Tells the user how an upload ended. A failure is always reported: a full
// phone book by its own message, any other failure by the list of entries the
// device refused, or by a general line when it refused none of them.
void CheckUploadResult(DialogPresenter& presenter, ABCommandResult result, LONG errorCode, ABProviderStates state,
                       UploadedEntryList& entries, QWidget* owner, ShowStatus show);

enum class FlagsChanged { No, Yes };

// Sets "ArchiveFlag" to "0" on the listed entries; the provider is not
// uploaded here. Failures are only written to the debug output.
FlagsChanged ResetAFlagInSelectedItems(dirvex::IABProvider* provider, const std::vector<LONG>& entryIds);

}  // namespace pellion
