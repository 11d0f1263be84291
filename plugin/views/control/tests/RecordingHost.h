// A host main form of the tests' own, reached late-bound like Kalmora's: it
// keeps the tree nodes, toolbar buttons and menu entries the plug-in makes,
// and a log of the calls.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/oleauto.h"

namespace pellion::test {

// An object whose properties are whatever the plug-in writes, with methods
// added by the host.
class RecObject final : public platform::ComObject<IDispatch> {
public:
    using Method = std::function<HRESULT(const std::vector<VARIANT*>& arguments, VARIANT* result)>;
    RecObject(std::string path, std::shared_ptr<std::vector<std::string>> log);

    void addMethod(const std::string& name, Method method);
    void setProperty(const std::string& name, const platform::Variant& value);
    bool has(const std::string& name) const;
    platform::Variant property(const std::string& name) const;
    std::u16string text(const std::string& name) const;
    bool flag(const std::string& name) const;
    const std::string& path() const { return path_; }

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override;

private:
    std::string path_;
    std::shared_ptr<std::vector<std::string>> log_;
    std::vector<std::string> names_;  // DISPID - 1
    std::map<std::string, platform::Variant> properties_;
    std::map<std::string, Method> methods_;
};

struct HostNode {
    std::u16string key;
    std::u16string text;
    std::u16string relativeKey;  // empty for a top node
    LONG relationship = 0;
    platform::ComPtr<RecObject> object;
};

struct HostButton {
    std::string key;  // empty for a separator
    LONG style = 0;
    platform::ComPtr<RecObject> object;
};

// A menu control array: member 0 always exists, others are loaded.
struct HostMenuArray {
    std::map<LONG, platform::ComPtr<RecObject>> members;
    platform::ComPtr<RecObject> object;
};

class RecordingHost {
public:
    RecordingHost();

    IDispatch* form() const { return form_.get(); }
    std::vector<std::string>& log() { return *log_; }

    std::vector<HostNode> nodes;
    std::vector<HostButton> buttons;
    platform::ComPtr<RecObject> toolbar;
    std::map<std::string, HostMenuArray> menuArrays;  // by lower-case name
    std::map<std::string, platform::ComPtr<RecObject>> menus;

    // Visible members of a menu array, as "caption|tag|enabled|checked".
    std::vector<std::string> visibleEntries(const std::string& array) const;

private:
    std::shared_ptr<std::vector<std::string>> log_;
    platform::ComPtr<RecObject> form_;
};

}  // namespace pellion::test
