// The seam between a pane and the transfer of entries into it: a paste or a
// drop hands the request to the pane's transfer part (the upload transfer
// dialog in the plug-in), which copies the entries into the pane's
// provider, writes it, shows what failed, reloads the panes and answers
// which source entries arrived.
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

}  // namespace pellion::lists
