// The loader on its own: which registry entries it takes, how it counts the
// failure of each plug-in, and what it raises when the window got none.
#include "PluginLoader.h"
#include "ShellFixture.h"

using namespace kalmora;
using namespace kalmoratest;
using ::testing::ElementsAre;

namespace {

// Drives a PluginLoader directly against a real MainWindow, with no start-up around it. The tests
// get entries from the test registry or write them inline, pass them to the loader, and then
// compare its counters, the error number it raised and the controls left in kept_. SetUp must
// initialise the translation before it builds the window, and the loader can only be made once the
// window can supply its automation object and plug-in area. kept_ plays the window's part as owner
// of the loaded controls, so a test sees in it exactly what was handed over.
class PluginLoaderTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        translation_.InitializeTranslation();
        host_ = std::make_unique<MainWindow>(translation_, commandLine_);
        loader_ = PluginLoader({host_->automationObject(), host_->pluginArea()});
    }
    void TearDown() override {
        // The controls go first, while the window whose plug-in area they were created for still
        // exists.
        kept_.clear();
        host_.reset();
        ShellTest::TearDown();
    }
    // Keeps what the loader hands over, as the window does.
    PluginLoader::Hosting keeping(std::function<void(const PluginData&)> announce = {}) {
        // The first callback takes ownership and returns a reference to the control. That
        // reference stays valid when kept_ grows, because the vector moves the pointers and not
        // the controls.
        return {[this](const PluginData&, PluginLoader::Loaded loaded) -> PluginControl& {
                    kept_.push_back(std::move(loaded.control));
                    return *kept_.back();
                },
                [announce](const PluginData& entry, PluginControl&) {
                    // Without an argument announce is an empty std::function, and calling that
                    // would throw std::bad_function_call.
                    if (announce) announce(entry);
                }};
    }
    std::vector<std::string> keptNames() const {
        std::vector<std::string> names;
        for (const auto& control : kept_) names.push_back(control->name());
        return names;
    }
    // Turns a raised error into its number so that it can be compared; 0 means that nothing was
    // raised. Exceptions of other types pass through and fail the test.
    static std::int32_t errorOf(const std::function<void()>& body) {
        try {
            body();
        } catch (const views::RuntimeError& error) {
            return error.number();
        }
        return 0;
    }

    std::unique_ptr<MainWindow> host_;
    PluginLoader loader_;
    std::vector<std::unique_ptr<PluginControl>> kept_;
};

}  // namespace

TEST_F(PluginLoaderTest, TakesEveryEntryWithAControlNameAndCountsTheOthers) {
    addPlugin("KalmoraTest.Alpha", "Alpha", "alpha.chm", 7);
    addPlugin("KalmoraTest.Beta", "");
    const auto list = loader_.LoadPluginsData();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].PluginName, "KalmoraTest.Alpha");
    EXPECT_EQ(list[0].ControlName, "Alpha");
    EXPECT_EQ(loader_.registryErrors(), 1);
}

TEST_F(PluginLoaderTest, AnEmptyRegistrySaysWhetherEntriesWereThereAtAll) {
    EXPECT_EQ(errorOf([&] { loader_.LoadPluginsData(); }), kErrNoComponentsFound);
    addPlugin("KalmoraTest.Beta", "");
    // A new loader, so that nothing counted in the first call can influence the second. The
    // registry now holds one entry, but without a control name, and that changes the error.
    PluginLoader again({host_->automationObject(), host_->pluginArea()});
    EXPECT_EQ(errorOf([&] { again.LoadPluginsData(); }), kErrNoComponentsCorrectlyInstalled);
}

TEST_F(PluginLoaderTest, EachFailingPluginIsCountedAndTheOthersStillLoad) {
    const std::vector<PluginData> list = {
        {"KalmoraTest.Nowhere", "Nowhere", ""},   // cannot be created
        {"KalmoraTest.InitFails", "Fails", ""},   // cp_init raises +2000
        {"KalmoraTest.Alpha", "Alpha", ""},
        {"KalmoraTest.Unload", "Unload", ""},     // cp_init asks not to be loaded
        {"KalmoraTest.InitOther", "Other", ""},   // cp_init raises another error
        {"KalmoraTest.Beta", "Alpha", ""},        // a second control of one name
    };
    // Nothing may be raised here, since one control is kept. The six entries add up: one kept,
    // three not loaded (Nowhere, Unload and the second Alpha) and two not initialised (InitFails
    // and InitOther).
    loader_.AddPlugins(list, keeping());
    EXPECT_THAT(keptNames(), ElementsAre("Alpha"));
    EXPECT_EQ(loader_.componentsNotLoaded(), 3);
    EXPECT_EQ(loader_.componentsNotInitialized(), 2);
}

TEST_F(PluginLoaderTest, ARefusedInitialisationLeavesNothingInThePluginArea) {
    const auto widgets = [&] { return host_->pluginArea()->findChildren<QWidget*>().size(); };
    const auto before = widgets();
    // Called for a single plug-in, the loader raises the failure to its caller; AddPlugins is the
    // one that turns failures into counts.
    EXPECT_EQ(errorOf([&] { loader_.AddAndInitializePlugin({"KalmoraTest.InitOther", "Other", ""}); }),
              kErrComponentNotInitialized);
    EXPECT_EQ(errorOf([&] { loader_.AddAndInitializePlugin({"KalmoraTest.Unload", "Unload", ""}); }),
              kErrUnloadComponent);
    // No event loop runs in this test, so objects released with deleteLater() would still be
    // children of the area. Delivering the deferred deletions by hand makes the count final.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(widgets(), before);
}

TEST_F(PluginLoaderTest, APluginThatCannotBeAnnouncedIsKeptAndCounted) {
    loader_.AddPlugins({{"KalmoraTest.Alpha", "Alpha", ""}, {"KalmoraTest.Beta", "Beta", ""}},
                       keeping([](const PluginData& entry) {
                           if (entry.ControlName == "Alpha") throw views::RuntimeError(438, "no DisplayName");
                       }));
    EXPECT_THAT(keptNames(), ElementsAre("Alpha", "Beta"));
    // The failed announcement comes after the hand-over, so Alpha is both kept and counted: two
    // entries give two controls and one failure.
    EXPECT_EQ(loader_.componentsNotLoaded(), 1);
}

TEST_F(PluginLoaderTest, WithNoPluginKeptItRaisesWhyTheyFailed) {
    const struct {
        const char* name;
        std::vector<PluginData> list;
        std::int32_t raised;
    } cases[] = {
        {"only initialisations failed", {{"KalmoraTest.InitFails", "Fails", ""}}, kErrNoComponentsInitialized},
        {"a load failure wins", {{"KalmoraTest.InitFails", "Fails", ""}, {"KalmoraTest.Nowhere", "Nowhere", ""}},
         kErrNoComponentsLoaded},
        {"asked not to be loaded", {{"KalmoraTest.Unload", "Unload", ""}}, kErrNoComponentsLoaded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a loader with fresh counters: a load failure left over from the second
        // row would decide the result of the rows after it.
        PluginLoader loader({host_->automationObject(), host_->pluginArea()});
        EXPECT_EQ(errorOf([&] { loader.AddPlugins(c.list, keeping()); }), c.raised);
    }
}

TEST_F(PluginLoaderTest, EveryLoadingErrorHasItsReasonAndNoOtherErrorHasOne) {
    const struct {
        std::int32_t number;
        std::optional<NoComponentReason> reason;
    } cases[] = {
        {kErrNoComponentsFound, NoComponentReason::NoneRegistered},
        {kErrNoComponentsLoaded, NoComponentReason::NoneLoaded},
        {kErrNoComponentsInitialized, NoComponentReason::NoneInitialised},
        {kErrNoComponentsCorrectlyInstalled, NoComponentReason::NoneCorrectlyInstalled},
        {kErrNoSuchControl, NoComponentReason::NoneCorrectlyInstalled},
        {kErrComponentNotInitialized, std::nullopt},
        {5, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(PluginLoader::reasonFor(c.number), c.reason);
    }
}
