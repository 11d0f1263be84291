// The pane's rules over the address-book server without a window: what a
// device event does to the pane, what a download leaves shown, and the
// entries a cut, a copy or a drag hands over, against the fake server.
#include <gtest/gtest.h>

#include <algorithm>

#include "control/DVLogic.h"
#include "fakedirvex/FakeDirvex.h"
#include "lists/DeviceReactions.h"
#include "lists/EntryDeletion.h"
#include "lists/EntrySelection.h"
#include "lists/ListRules.h"
#include "logic/ServerCalls.h"

namespace pellion::lists {
namespace {

using platform::ComPtr;
using fakedirvex::FakeDirvex;

// Fetches a provider the way a client of the server does: first the collection of its type, then
// the item with the given id, which is the number the fake's model reports and not a position in
// the test's table. The temporary Bstr lives until the end of the whole call expression, so the
// raw pointer it lends stays valid while get_Providers runs.
ComPtr<dirvex::IABProvider> providerOf(FakeDirvex& fake, const std::u16string& type, LONG id) {
    ComPtr<dirvex::IABProviders> providers;
    server::check(fake.server()->get_Providers(platform::Bstr(type).get(), providers.put()));
    ComPtr<dirvex::IABProvider> provider;
    server::check(providers->get_Item(id, provider.put()));
    return provider;
}

// The type string alone decides the family: every row uses the PC schema, the phones too, and gets
// its family all the same. The seven providers pile up in one fake under the same name and uid,
// which does no harm because each is looked up through its own type and id.
TEST(DeviceReactions, EveryProviderTheServerOffersBelongsToItsFamily) {
    FakeDirvex fake;
    struct Case {
        const char16_t* type;
        StoreFamily family;
        // Whether hasAFlagColumn must hold for the family; in this table it is true for both phone
        // families and false for the PC stores and for Other.
        bool aFlag;
    };
    const Case cases[] = {
        {u"DeviceOutlook", StoreFamily::PcStore, false},
        {u"DeviceWAB", StoreFamily::PcStore, false},
        {u"DeviceTemporaryStorage", StoreFamily::PcStore, false},
        {u"DeviceWLAN", StoreFamily::WlanHandset, true},
        {u"DeviceKTL500", StoreFamily::KtlPhone, true},
        {u"DeviceKTL410-420", StoreFamily::KtlPhone, true},
        {u"DeviceBorealis", StoreFamily::Other, false},
    };
    for (const Case& c : cases) {
        auto& model = fake.addProvider(c.type, u"One", u"uid", fakedirvex::pcSchema());
        const StoreFamily family = familyOf(server::deviceType(providerOf(fake, c.type, model.id()).get()));
        EXPECT_EQ(family, c.family) << fakedirvex::narrow(c.type);
        EXPECT_EQ(hasAFlagColumn(family), c.aFlag) << fakedirvex::narrow(c.type);
    }
    EXPECT_EQ(familyOf(u"devicewlan"), StoreFamily::Other) << "the types are compared as they are written";
}

// reactTo works on four plain values, so this table needs no server and no pane.
TEST(DeviceReactions, AChangeOfTheShownProviderIsAnsweredByItsFamilyAndState) {
    using F = StoreFamily;
    using R = DeviceReaction;
    struct Case {
        ABDevicesListChanges change;
        ABProviderStates state;
        // True when the provider that changed is the one the pane is displaying.
        bool shown;
        F family;
        R reaction;
    };
    const Case cases[] = {
        // A PC store is read again on a content change, shown or not, whatever its state.
        {DeviceContentChanged, ProviderOpened, true, F::PcStore, R::ReloadPcStore},
        {DeviceContentChanged, ProviderClosed, false, F::PcStore, R::ReloadPcStore},
        {DeviceStateChanged, ProviderNotAvail, true, F::PcStore, R::Nothing},
        {DeviceAdded, ProviderOpened, true, F::PcStore, R::Nothing},
        // The shown handset: searching, gone, closed behind the plug-in's back.
        {DeviceStateChanged, ProviderSearching, true, F::WlanHandset, R::ShowSearching},
        {DeviceStateChanged, ProviderNotAvail, true, F::WlanHandset, R::ShowNotAvailable},
        {DeviceStateChanged, ProviderClosed, true, F::WlanHandset, R::ReopenHandset},
        {DeviceStateChanged, ProviderOpened, true, F::WlanHandset, R::Nothing},
        // Another handset changes nothing in this pane.
        {DeviceStateChanged, ProviderSearching, false, F::WlanHandset, R::Nothing},
        {DeviceStateChanged, ProviderNotAvail, false, F::WlanHandset, R::Nothing},
        {DeviceStateChanged, ProviderClosed, false, F::WlanHandset, R::Nothing},
        // The other phones show their state but are never reopened.
        {DeviceStateChanged, ProviderSearching, true, F::KtlPhone, R::ShowSearching},
        {DeviceStateChanged, ProviderNotAvail, true, F::Other, R::ShowNotAvailable},
        {DeviceStateChanged, ProviderClosed, true, F::KtlPhone, R::Nothing},
        // Additions, deletions and content changes of phones change nothing.
        {DeviceAdded, ProviderClosed, true, F::WlanHandset, R::Nothing},
        {DeviceDeleted, ProviderNotAvail, true, F::WlanHandset, R::Nothing},
        {DeviceContentChanged, ProviderOpened, true, F::WlanHandset, R::Nothing},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reactTo(c.change, c.state, c.shown, c.family), c.reaction)
            << "change " << c.change << ", state " << c.state << ", shown " << c.shown << ", family "
            << static_cast<int>(c.family);
        // The state is read only where the answer depends on it.
        if (!reactionNeedsState(c.change, c.family)) {
            // Where reactionNeedsState says no, a caller may pass any state, so all four must give
            // the row's reaction. This also forces a yes for a state change of a handset: the
            // shown one expects ShowSearching while searching and ShowNotAvailable when gone, and
            // one answer could not satisfy both.
            for (ABProviderStates other : {ProviderSearching, ProviderNotAvail, ProviderClosed, ProviderOpened}) {
                EXPECT_EQ(reactTo(c.change, other, c.shown, c.family), c.reaction);
            }
        }
    }
}

// The second half of the decision for PC stores. reactTo answers ReloadPcStore without regard to
// the state, and reloadFor then weighs it: a closed store that is not shown gets ReloadPcStore in
// the table above, yet ends here as Nothing.
TEST(DeviceReactions, AChangedStoreIsReadAgainOnlyWhileItIsOpen) {
    struct Case {
        bool shown;
        ABProviderStates state;
        ContentReload reload;
    };
    const Case cases[] = {
        {true, ProviderOpened, ContentReload::DownloadShown},
        {true, ProviderClosed, ContentReload::ShowNotAvailable},
        {true, ProviderNotAvail, ContentReload::ShowNotAvailable},
        {true, ProviderSearching, ContentReload::ShowNotAvailable},
        {false, ProviderOpened, ContentReload::DownloadOther},
        {false, ProviderClosed, ContentReload::Nothing},
        {false, ProviderNotAvail, ContentReload::Nothing},
    };
    for (const Case& c : cases) EXPECT_EQ(reloadFor(c.shown, c.state), c.reload) << c.shown << " " << c.state;
}

// A cancelled download counts as neither success nor failure, so the pane keeps what it had, just
// as it does for results that mean the command has not ended.
TEST(DeviceReactions, OnlyAFinishedDownloadShowsTheEntriesAndOnlyAFailedOneTheFailure) {
    const std::pair<ABCommandResult, DownloadView> cases[] = {
        {CommandFinished, DownloadView::ShowEntries},   {CommandFailed, DownloadView::ShowDownloadFailed},
        {CommandCanceled, DownloadView::Unchanged},     {CommandCanceling, DownloadView::Unchanged},
        {CommandRunning, DownloadView::Unchanged},      {CommandReady, DownloadView::Unchanged},
    };
    for (const auto& [result, view] : cases) EXPECT_EQ(viewAfterDownload(result), view) << result;
}

// The result follows the order of the keys, not of the numbers: 7 stays before 3. Strings that
// carry no entry ident are dropped without an error, so the result can be shorter than the input,
// while a negative ident such as -1 is a valid one and survives.
TEST(EntrySelection, TheKeysOfRowsGiveTheirEntriesInOrderAndNothingElse) {
    EXPECT_EQ(entryIdsOfKeys({entryListKey(7), u"junk", entryListKey(3), u"entrykey", entryListKey(-1)}),
              (std::vector<LONG>{7, 3, -1}));
    EXPECT_TRUE(entryIdsOfKeys({}).empty());
}

class SelectionOnThePage : public ::testing::Test {
protected:
    // The provider is fetched after both entries exist, and the idents are kept because the tests
    // compare against them.
    SelectionOnThePage() {
        auto& handset = fake_.addProvider(u"DeviceWLAN", u"Hall", u"hall", fakedirvex::handsetSchema());
        first_ = handset.addEntry({{u"LastName", u"Berg"}});
        second_ = handset.addEntry({{u"LastName", u"Cruz"}});
        provider_ = providerOf(fake_, u"DeviceWLAN", handset.id());
    }
    // Builds a new selection at each call. The ids run against the order of creation, so a rule
    // that sorted them or read them again from the provider would fail the comparisons.
    EntrySelection selection() {
        return EntrySelection{u"DeviceWLAN", provider_, pane_, {second_, first_}};
    }

    // Declared first and therefore destroyed last: provider_ and page_, which can hold references
    // into the fake server, let go of them before it disappears.
    FakeDirvex fake_;
    ComPtr<dirvex::IABProvider> provider_;
    LONG first_ = 0, second_ = 0;
    // Only compared, never reached: the rules carry the pane along.
    DirectoryListView* pane_ = reinterpret_cast<DirectoryListView*>(&fake_);
    // Holds the clipboard and the drag source between calls. GoogleTest builds a new fixture for
    // each test, so both start empty.
    DVLogic page_;
};

// The copy is put over the cut without clearing in between, so the second round also shows that a
// new operation replaces the old one. Each round reads twice because clipboardOf must not consume
// what it returns, unlike takeDragSource.
TEST_F(SelectionOnThePage, TheClipboardKeepsACutOrACopyForEveryPasteUntilTheNextOne) {
    EXPECT_FALSE(clipboardOf(page_)) << "an empty clipboard offers nothing";
    for (ClipOperation operation : {ClipOperation::Cut, ClipOperation::Copy}) {
        putOnClipboard(page_, operation, selection());
        EXPECT_EQ(page_.ClipOp, operation);
        for (int paste = 0; paste < 2; ++paste) {
            const auto held = clipboardOf(page_);
            ASSERT_TRUE(held) << "paste " << paste;
            EXPECT_EQ(held->providerType, u"DeviceWLAN");
            EXPECT_EQ(held->provider.get(), provider_.get());
            EXPECT_EQ(held->pane, pane_);
            EXPECT_EQ(held->ids, (std::vector<LONG>{second_, first_}));
            // The request takes its mode from the argument, so it is Paste after a cut and after a
            // copy alike; the difference between the two stays in the page's ClipOp.
            const TransferRequest request = transferOf(*held, TransferMode::Paste, nullptr);
            EXPECT_EQ(request.sourceIds, held->ids);
            EXPECT_EQ(request.source.get(), provider_.get());
            EXPECT_EQ(request.sourcePane, pane_);
            EXPECT_EQ(request.mode, TransferMode::Paste);
        }
    }
    // The provider lists its entries in its own order, first then second, while the selection
    // holds them reversed. Both are still there after a cut, so cutting by itself deletes nothing.
    EXPECT_EQ(server::idents(server::entries(provider_.get()).get()), (std::vector<LONG>{first_, second_}))
        << "putting entries on the clipboard leaves the provider as it is";
}

TEST_F(SelectionOnThePage, ADragHandsItsEntriesToOneDropOnly) {
    EXPECT_FALSE(dragRunning(page_));
    EXPECT_FALSE(takeDragSource(page_)) << "a drop without a drag takes nothing";
    setDragSource(page_, selection());
    EXPECT_TRUE(dragRunning(page_));
    // Taking the source hands it over and clears it on the page in one step, which is why
    // dragRunning turns false right after.
    const auto dropped = takeDragSource(page_);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->ids, (std::vector<LONG>{second_, first_}));
    EXPECT_EQ(dropped->provider.get(), provider_.get());
    EXPECT_FALSE(dragRunning(page_));
    EXPECT_FALSE(takeDragSource(page_)) << "a second drop of the same drag takes nothing";
    EXPECT_FALSE(page_.DragSourceProvider) << "the page lets the provider go";
    EXPECT_TRUE(page_.DragSourceEntriesIds.empty());
    EXPECT_FALSE(clipboardOf(page_)) << "a drag leaves the clipboard alone";
}

TEST(EntryDeletion, DeletedEntriesLeaveTheSetAndTheirCopiesKeepEveryPropertyInDeletionOrder) {
    FakeDirvex fake;
    auto& handset = fake.addProvider(u"DeviceWLAN", u"Hall", u"hall", fakedirvex::handsetSchema());
    const LONG ahl = handset.addEntry({{u"LastName", u"Ahl"}, {u"FirstName", u"Erik"}, {u"NumberHomeInter", u"+461"}});
    const LONG berg = handset.addEntry({{u"LastName", u"Berg"}});
    const LONG cruz = handset.addEntry({{u"LastName", u"Cruz"}, {u"FirstName", u""}});
    const auto provider = providerOf(fake, u"DeviceWLAN", handset.id());

    // The ids are given as Cruz, then Ahl, against the order in the provider, so the copies below
    // show which of the two orders is kept.
    const auto copies = deleteEntries(provider.get(), {cruz, ahl});
    // An assertion that ends the test, since the lines below index the copies and would read past
    // the end of a shorter vector.
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(server::property(copies[0].get(), u"LastName"), u"Cruz");
    EXPECT_EQ(server::property(copies[1].get(), u"LastName"), u"Ahl");
    EXPECT_EQ(server::property(copies[1].get(), u"NumberHomeInter"), u"+461");
    EXPECT_TRUE(server::isEmpty(copies[1].get(), u"NumberOfficeInter")) << "an empty property stays empty";
    EXPECT_TRUE(handset.isDeleted(cruz));
    EXPECT_TRUE(handset.isDeleted(ahl));
    EXPECT_FALSE(handset.isDeleted(berg));
    // Reads the set through the server interface, where the checks above ask the fake's own model;
    // both views must agree that only Berg remains.
    EXPECT_EQ(server::idents(server::entries(provider.get()).get()), (std::vector<LONG>{berg}));
    // With a start position of 0, rfind tests whether a journal line begins with the word; a line
    // that has it further on does not count.
    EXPECT_TRUE(std::none_of(fake.journal().begin(), fake.journal().end(),
                             [](const std::string& line) { return line.rfind("Upload", 0) == 0; }))
        << "nothing is written to the device";
}

TEST(EntryDeletion, AnEntryThatCannotBeKeptStaysInTheSet) {
    FakeDirvex fake;
    auto& handset = fake.addProvider(u"DeviceWLAN", u"Hall", u"hall", fakedirvex::handsetSchema());
    const LONG ahl = handset.addEntry({{u"LastName", u"Ahl"}});
    const LONG berg = handset.addEntry({{u"LastName", u"Berg"}});
    const auto provider = providerOf(fake, u"DeviceWLAN", handset.id());
    // The third argument makes the copy that is kept of each entry. A null result for Ahl means it
    // cannot be kept, so Ahl must not be deleted, and the run still goes on to Berg.
    const auto copies = deleteEntries(provider.get(), {ahl, berg}, [&](dirvex::IABProvider* from, dirvex::IABEntry* entry) {
        return server::property(entry, u"LastName") == u"Ahl" ? ComPtr<dirvex::IABEntry>() : copyOfEntry(from, entry);
    });
    // With a refused entry the copies no longer match the ids by index: Berg is second among the
    // ids but copies[0] here.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(server::property(copies[0].get(), u"LastName"), u"Berg");
    EXPECT_FALSE(handset.isDeleted(ahl));
    EXPECT_TRUE(handset.isDeleted(berg));
}

}  // namespace
}  // namespace pellion::lists
