// The seam between a pane and the transfer of entries into it: a paste or a
// drop hands the request to the transfer entry point, which copies the
// entries into the pane's provider, writes it, shows what failed, reloads
// the panes and answers which source entries arrived. The upload transfer
// dialog installs itself here; until then the plain transfer below runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "control/PaneLogic.h"
#include "dirvex/DirvexLib.h"

namespace pellion {
class DirectoryListView;
}

namespace pellion::lists {

class DLVLogic;

enum class TransferMode { Drop = 0, Paste = 1 };

struct TransferRequest {
    TransferMode mode = TransferMode::Paste;
    DLVLogic* target = nullptr;
    std::u16string sourceType;
    platform::ComPtr<dirvex::IABProvider> source;
    std::vector<LONG> sourceIds;
    DirectoryListView* sourcePane = nullptr;
};

using TransferEntryPoint = std::function<PasteOutcome(const TransferRequest&)>;
// An empty function restores the plain transfer.
void setTransferEntryPoint(TransferEntryPoint entryPoint);
PasteOutcome runTransfer(const TransferRequest& request);

// Copies through the target's view logic, uploads the target synchronously
// and reloads both panes; a refused upload is reported and the target is
// downloaded again so that nothing half-copied stays pending.
PasteOutcome plainTransfer(const TransferRequest& request);

}  // namespace pellion::lists
