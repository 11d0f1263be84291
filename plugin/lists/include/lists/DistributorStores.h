// What the distributor dialogs share: the PC stores of the PC view logic,
// addressed by their 1-based position in its provider list, every entry of
// them, the server's distribution-list calls, and the writing of the stores
// an operation changed.
//
// A distributor is only a name inside the "Distributors" text of PC entries,
// names separated by ","; an edit changes the entry in the server's memory,
// and only an upload of its store makes it permanent. So an operation that
// fails part-way must not leave its edits pending: the next upload of that
// store, for any other reason, would write them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/Dialogs.h"
#include "dirvex/DirvexLib.h"

class QWidget;

namespace pellion {
class abstractViewLogic;
}

namespace pellion::lists {

// One PC entry as the distributor dialogs address it.
struct PcEntry {
    LONG position = 0;  // of its store in the PC view logic's provider list, 1-based
    std::u16string deviceType;
    LONG id = 0;
};

// Why a name cannot name a distributor; None when it can.
enum class NameProblem { None, Blank, HoldsSeparator };
// A name the "Distributors" text can hold and give back as one name: not
// blank, and without the separator ",".
NameProblem checkDistributorName(const std::u16string& name);

class DistributorStores {
public:
    DistributorStores(std::shared_ptr<abstractViewLogic> pcLogic, platform::ComPtr<dirvex::IABDistributors> lists);

    LONG count() const;
    platform::ComPtr<dirvex::IABProvider> provider(LONG position) const;
    std::u16string deviceType(LONG position) const;
    std::vector<LONG> ids(LONG position) const;
    // Every entry of every PC store, store by store, in the stores' order.
    void forEachEntry(const std::function<void(const PcEntry&)>& visit) const;

    // The server's calls; a failure throws.
    std::vector<std::u16string> allDistributors() const;
    bool isIn(const std::u16string& name, const PcEntry& entry) const;
    void add(const PcEntry& entry, const std::u16string& name) const;
    void remove(const PcEntry& entry, const std::u16string& name) const;
    // Whether any entry of any PC store holds the name, the stores that
    // getAllDistributors does not read (the temporary store) included.
    bool isHeldAnywhere(const std::u16string& name) const;

    dirvex::IABDistributors* lists() const { return lists_.get(); }
    abstractViewLogic& pcLogic() const { return *pcLogic_; }

private:
    std::shared_ptr<abstractViewLogic> pcLogic_;
    platform::ComPtr<dirvex::IABDistributors> lists_;
};

enum class WriteOutcome { Written, Failed };

// The stores one operation changed, remembered in the order first touched.
// write() uploads each once; a failed upload is reported to the user, and it
// and the stores not yet written are downloaded again, so that no edit stays
// pending. Left without a write (a failure threw), the destructor downloads
// every touched store again.
class StoreEdits {
public:
    StoreEdits(const DistributorStores& stores, DialogPresenter& dialogs, QWidget* owner);
    ~StoreEdits();
    StoreEdits(const StoreEdits&) = delete;
    StoreEdits& operator=(const StoreEdits&) = delete;

    void touched(LONG position);
    const std::vector<LONG>& positions() const { return positions_; }
    WriteOutcome write();

private:
    platform::ComPtr<dirvex::IABProvider> provider(LONG position) const;
    void downloadAgain(std::size_t from);

    const DistributorStores& stores_;
    DialogPresenter& dialogs_;
    QWidget* owner_;
    std::vector<LONG> positions_;
    bool settled_ = false;
};

}  // namespace pellion::lists
