/*
 * Offers the host a late-bound image list that reports a size, a count and the keys by position.
 * Count and Key both read the one static list in toolbarImageKeys(), so they cannot disagree.
 */
#include "ToolbarImages.h"

#include "platform/automation.h"

namespace pellion {
namespace {

class ImageList final : public platform::DispatchObject<IDispatch> {
public:
    ImageList() {
        auto number = [](VARIANT* result, LONG value) {
            // A caller that does not want the value passes a null result. Otherwise the old
            // content is cleared before it is overwritten, or what it held would leak.
            if (result) {
                VariantClear(result);
                result->vt = VT_I4;
                result->lVal = value;
            }
            return S_OK;
        };
        members_.add(u"ImageWidth", 1, [=](WORD, const std::vector<VARIANT*>&, VARIANT* r) { return number(r, 16); });
        members_.add(u"ImageHeight", 2, [=](WORD, const std::vector<VARIANT*>&, VARIANT* r) { return number(r, 16); });
        members_.add(u"Count", 3, [=](WORD, const std::vector<VARIANT*>&, VARIANT* r) {
            return number(r, static_cast<LONG>(toolbarImageKeys().size()));
        });
        members_.add(u"Key", 4, [](WORD, const std::vector<VARIANT*>& args, VARIANT* result) -> HRESULT {
            if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
            const LONG index = platform::Variant(*args[0]).toLong(0);
            const auto& keys = toolbarImageKeys();
            // Positions start at 1: with the 14 keys below, 1 gives "edit_cut" and 14 gives
            // "tools_clean", while 0 and 15 are refused.
            if (index < 1 || index > static_cast<LONG>(keys.size())) return DISP_E_BADINDEX;
            if (result) {
                VariantClear(result);
                result->vt = VT_BSTR;
                // detach() gives the string to the result, and whoever clears that variant frees
                // it.
                result->bstrVal = platform::Bstr(keys[static_cast<std::size_t>(index - 1)]).detach();
            }
            return S_OK;
        });
    }
};

}  // namespace

const std::vector<std::u16string>& toolbarImageKeys() {
    // The order matters, since Key(i) is positional. The control's toolbar buttons name their
    // images by these words, so a renamed key must change there as well.
    static const std::vector<std::u16string> keys = {
        u"edit_cut",          u"file_distributors",    u"file_distributors2", u"help_contents", u"options_receive",
        u"options_send",      u"view_preview",         u"view_views",         u"file_print",    u"edit_deleteselection",
        u"edit_undelete",     u"edit_copy",            u"edit_paste",         u"tools_clean"};
    return keys;
}

platform::ComPtr<IDispatch> makeToolbarImageList() {
    return platform::ComPtr<IDispatch>(platform::makeObject<ImageList>().get());
}

}  // namespace pellion
