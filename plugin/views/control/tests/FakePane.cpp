/*
 * Answers as a provider whose entries can be removed and whose removal can be uploaded, with no
 * device involved. Each call to get_Entries or Upload makes a new COM object that shares the
 * provider's log. Removals that succeed and uploads that start add their lines there in the order
 * they happen, so a test can check that the entries went before the upload.
 */
#include "FakePane.h"

#include <algorithm>

namespace pellion::test {
namespace {

class Entries final : public EarlyBound<dirvex::IABEntries> {
public:
    Entries(std::shared_ptr<Log> log, std::vector<LONG> failing, HRESULT refused)
        : log_(std::move(log)), failing_(std::move(failing)), refused_(refused) {}
    HRESULT get_Item(LONG, dirvex::IABEntry**) override { return E_NOTIMPL; }
    HRESULT Create(dirvex::IABEntry**) override { return E_NOTIMPL; }
    HRESULT getIdents(SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT Remove(LONG idx) override {
        // A refused index returns before the log is touched, so the log holds just the removals
        // that took effect.
        if (std::find(failing_.begin(), failing_.end(), idx) != failing_.end()) return refused_;
        log_->push_back("Source:Remove " + std::to_string(idx));
        return S_OK;
    }
    HRESULT RemoveAll() override { return E_NOTIMPL; }

private:
    std::shared_ptr<Log> log_;
    std::vector<LONG> failing_;
    HRESULT refused_;
};

class Upload final : public EarlyBound<dirvex::IABUpload> {
public:
    explicit Upload(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    HRESULT Cancel() override { return S_OK; }
    HRESULT Start(LONG sync, ABCommandResult* result) override {
        log_->push_back("Source:Upload.Start " + std::to_string(sync));
        if (result) *result = CommandFinished;
        return S_OK;
    }
    HRESULT get_Status(ABCommandResult* result) override {
        *result = CommandFinished;
        return S_OK;
    }
    HRESULT get_LastErrorCode(LONG* result) override {
        *result = 0;
        return S_OK;
    }

private:
    std::shared_ptr<Log> log_;
};

}  // namespace

SourceProvider::SourceProvider(std::shared_ptr<Log> log) : log_(std::move(log)) {}

// The new object takes copies of failRemoving and removalRefused, so a test has to set both before
// the entries are fetched. detach hands the reference over to the caller.
HRESULT SourceProvider::get_Entries(dirvex::IABEntries** result) {
    *result = platform::makeObject<Entries>(log_, failRemoving, removalRefused).detach();
    return S_OK;
}

HRESULT SourceProvider::get_name(BSTR* result) {
    *result = platform::Bstr(u"Handset").detach();
    return S_OK;
}

// Inside this class plain Upload names the method, hence test::Upload for the object.
HRESULT SourceProvider::Upload(dirvex::IABUpload** result) {
    *result = platform::makeObject<test::Upload>(log_).detach();
    return S_OK;
}

HRESULT SourceProvider::get_DeviceType(BSTR* result) {
    *result = platform::Bstr(u"DeviceWLAN").detach();
    return S_OK;
}

}  // namespace pellion::test
