#include "TimeOut.h"
#include "wlan/Commands.h"
#include "wlan/DirExRows.h"

namespace wlan {
namespace {

// Whatever ends the download, the entries read are the handset's as they
// stand there: none of them is left New, which the next upload would write
// to the handset a second time.
class ReadEntriesStay {
public:
    explicit ReadEntriesStay(DS::DataStore& store) : store_(store) {}
    ~ReadEntriesStay() { store_.setAllStates(DS::Unchanged); }
    ReadEntriesStay(const ReadEntriesStay&) = delete;
    ReadEntriesStay& operator=(const ReadEntriesStay&) = delete;

private:
    DS::DataStore& store_;
};

}  // namespace

// The entries the store held go whatever happens; when the handset is
// asked, they go while it gathers and sends its own.
void DownloadCommand::execute() {
    auto device = this->device();
    DS::DataStore& store = device->data();
    auto dropHeldEntries = [&store] {
        store.setAllStates(DS::Deleted);
        store.acceptChanges();
    };
    failOnTimeOut(*device, [&] {
        std::shared_ptr<DirExMessager> messager;
        try {
            messager = device->messager(&cancellation());
            if (!isCanceling()) messager->sendReadRequest(kReadAll);
        } catch (...) {
            dropHeldEntries();
            throw;
        }
        dropHeldEntries();
        ReadEntriesStay stay(store);
        const PhoneBookShape& shape = device->shape();
        EntryRowReader reader(shape.columns, shape.numberColumns, store.schema().fields());
        int received = 0;
        std::uint16_t status = kReadMore;
        while (status == kReadMore) {
            if (isCanceling()) return;
            std::u16string row;
            std::tie(status, row) = messager->readReadResponse();
            if (status == kReadNoMore) break;
            notifyProgress(++received, shape.entryCount);
            if (status == kReadGeneralError) break;  // carries no entry
            const DS::EntryPtr entry = store.newEntry();
            try {
                reader.read(row, *entry);
            } catch (...) {
                store.removeEntry(entry->id());  // a row that does not fit is no entry
                throw;
            }
        }
        if (status == kReadGeneralError) throw CommandException("General error", kErrorGeneral);
    });
}

}  // namespace wlan
