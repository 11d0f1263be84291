// Drag and drop of entries between the panes: the drag carries only a token
// of this process, page and drag; the entries stay with the page as the
// drag's source (EntrySelection) until one drop takes them.
#include "lists/DLVLogic.h"

#include <QMimeData>

#include <atomic>
#include <unistd.h>

#include "PaneShared.h"
#include "control/DVLogic.h"
#include "control/DirectoryView.h"
#include "control/SharedModules.h"
#include "lists/EntrySelection.h"
#include "logic/abstractViewLogic.h"

namespace pellion::lists {
namespace {

std::atomic<long> dragSerial{0};
std::string dragToken(const DVLogic& page, long serial) {
    return std::to_string(::getpid()) + ":" + std::to_string(reinterpret_cast<std::uintptr_t>(&page)) + ":" +
           std::to_string(serial);
}

}  // namespace

using namespace panes;

std::unique_ptr<QMimeData> DLVLogic::lvListView_OLEStartDrag() {
    const auto types = mLogic ? mLogic->getProviderTypes() : nullptr;
    if (!types || types->empty()) return nullptr;
    DVLogic& page = pageLogic();
    setDragSource(page, selection());
    auto data = std::make_unique<QMimeData>();
    data->setData(kEntriesMimeType, QByteArray::fromStdString(dragToken(page, ++dragSerial)));
    return data;
}

bool DLVLogic::acceptsDrop(const QMimeData& data) const {
    if (!page_.mLogic || !dragRunning(*page_.mLogic) || !data.hasFormat(kEntriesMimeType)) return false;
    return data.data(kEntriesMimeType).toStdString() == dragToken(*page_.mLogic, dragSerial.load());
}

PasteOutcome DLVLogic::lvListView_OLEDragDrop(const QMimeData& data) {
    PasteOutcome outcome;
    guarded({kObject, "lvListView_OLEDragDrop"}, [&] {
        if (!acceptsDrop(data)) return;
        // One drag, one drop: the source is forgotten before the transfer runs.
        const auto source = takeDragSource(pageLogic());
        if (source) outcome = parts_.transfer(transferOf(*source, TransferMode::Drop, this));
    });
    return outcome;
}

}  // namespace pellion::lists
