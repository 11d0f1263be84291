// The localisation provider against the real translation library and a
// small translation file named in the machine settings.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <fstream>
#include <set>

#include "ViewsTestSupport.h"
#include "platform/registry.h"
#include "testsupport/OwnProcess.h"
#include "testsupport/Sandbox.h"

using namespace pellion;
using namespace viewstest;

namespace {

// A translation file with the rows, named in the machine settings as the
// shell's installation names it.
void installTranslations(const std::string& rows) {
    const auto dir = testsupport::freshDir("translations");
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before anything can load it. Binary mode keeps the line ends as given. Each row
    // is a key, a tab and the text.
    std::ofstream(dir / "kalmora.utx", std::ios::binary) << "Norvane\n\tKZV_1033\n" << rows;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\borealis", 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const std::string path = dir.string(), file = "kalmora.utx";
    // The size of a REG_SZ value counts the closing zero, hence the + 1: "kalmora.utx" has 11
    // characters and is stored as 12 bytes.
    RegSetValueExA(key, "TranslationFilesPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>(path.size() + 1));
    // The file's name serves both as the name of the value and as its data; the folder comes from
    // the value set above.
    RegSetValueExA(key, "kalmora.utx", 0, REG_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                   static_cast<DWORD>(file.size() + 1));
    RegCloseKey(key);
}

std::u16string q(const QString& text) { return text.toStdU16String(); }

class LocalisationProviderTest : public testing::Test {
protected:
    // LC_ALL and LC_MESSAGES take precedence over LANG, so both are cleared to make the language
    // the same on every machine.
    void SetUp() override {
        ensureApplication();
        ::setenv("LANG", "en_US.UTF-8", 1);
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
    }
    // The provider is constructed before SetUp and before any translation file exists. Each test
    // therefore installs its file first and calls Initialize itself.
    LocalisationProvider lp;
    Reports reports;
};

TEST_F(LocalisationProviderTest, EveryPropertyFromItsKey) {
    NV_TEST_IN_OWN_PROCESS();  // the translation table is loaded once a process
    // This key is added by hand because its member is not in the textKeys table; it is not a plain
    // string and is read through toText below.
    std::set<std::string> keys{LocalisationProvider::kKTL500FU_SuccessKey};
    for (const auto& [member, key] : LocalisationProvider::textKeys()) keys.insert(key);
    // The key list as the translation file has it, irregular keys included.
    EXPECT_EQ(LocalisationProvider::textKeys().size() + 1, 125u);
    // The 125 entries share 116 different keys, so nine of them repeat a key already seen. Adding
    // a caption changes the first number, and the second only if its key is new.
    EXPECT_EQ(keys.size(), 116u);
    // Every text is "T:" followed by its own key, so a caption shows which key it was read from
    // and a mix-up between two members cannot go unnoticed.
    std::string rows;
    for (const auto& key : keys)
        if (key != "Directory_UI_AFlag") rows += key + "\tT:" + key + "\n";  // one row missing
    installTranslations(rows);

    // Initialize loads the table and ReadLocStrings then fills the members from it. The missing
    // row causes no report; its caption becomes "?" and the key.
    lp.Initialize();
    lp.ReadLocStrings();
    EXPECT_EQ(reports.count(), 0);
    for (const auto& [member, key] : LocalisationProvider::textKeys()) {
        const std::string expected = std::string(key) == "Directory_UI_AFlag" ? "?Directory_UI_AFlag" : "T:" + std::string(key);
        EXPECT_EQ(lp.*member, platform::utf8ToUtf16(expected)) << key;
    }
    // The odd spellings here and in the next two lines are the lookup keys themselves. Tidying one
    // in the code alone would turn its caption into "?" and the key.
    EXPECT_EQ(lp.mstrNoPCDevices, u"T:Directory _UI_No_PC_directory");
    EXPECT_EQ(lp.mstrStatusAborted, u"T:StatusAborded");
    EXPECT_EQ(lp.mstrKTLPropName_Adress2, u"T:Directory_UI_KTL_Adress2_PropDescription");
    // Because each text contains its key, equal captions mean that both members use the same key.
    EXPECT_EQ(lp.mstrViewDirectories, lp.mstrKTL_View_Directories);
    EXPECT_EQ(lp.mstr_Pairing_UI_no_phones_available_XVK, lp.mstrNoPhonesAvailableXVK);
    EXPECT_EQ(lp.mstrKTL500FU_Success.toText(), u"T:Directory_UI_KTL500FU_Success");
    EXPECT_EQ(lp.mstrUpdate, u"") << "no key";
    EXPECT_EQ(lp.mstrAFlag, u"?Directory_UI_AFlag");
    EXPECT_EQ(lp.GetCaptionFor("NoSuchKey"), u"?NoSuchKey");
    EXPECT_EQ(lp.ClassDebugID(), 0);

    // The shell initialised the library first: the plug-in's start reports nothing.
    LocalisationProvider second;
    second.Initialize();
    EXPECT_EQ(reports.count(), 0);
    // The second provider never calls ReadLocStrings, so GetCaptionFor must look in the table
    // already loaded in this process and not in the members.
    EXPECT_EQ(second.GetCaptionFor("Directory_UI_Preview"), u"T:Directory_UI_Preview");
}

TEST_F(LocalisationProviderTest, CaptionsOfADialogThroughTheirKeys) {
    NV_TEST_IN_OWN_PROCESS();  // the translation table is loaded once a process
    // MissingKey and MissingColumn, used below, are left out of these rows on purpose.
    installTranslations("Phone_login\tPhone login\nDirectory_UI_OK\tOK\nFrameKey\tA frame\nCheckKey\tCheck\n"
                        "OptionKey\tOption\nColumnName\tName\nLabelKey\tA label\n");
    lp.Initialize();
    // The dialog is on the stack and owns the controls created with new below, directly or through
    // the frame, so none of them is deleted by hand.
    QDialog dialog;
    dialog.setWindowTitle("design");
    dialog.setProperty(kTagProperty, "Phone_login");
    auto* layout = new QVBoxLayout(&dialog);
    auto* frame = new QGroupBox("frame design", &dialog);
    frame->setProperty(kTagProperty, "FrameKey");
    // Its parent is the frame and not the dialog, so it gets a caption only if the search goes
    // down into nested controls.
    auto* inFrame = new QPushButton("button design", frame);  // a button inside a frame
    inFrame->setProperty(kTagProperty, "Directory_UI_OK");
    auto* untagged = new QLabel("label design", &dialog);
    auto* missing = new QLabel("missing design", &dialog);
    missing->setProperty(kTagProperty, "MissingKey");
    auto* label = new QLabel("tagged design", &dialog);
    label->setProperty(kTagProperty, "LabelKey");
    auto* check = new QCheckBox("check design", &dialog);
    check->setProperty(kTagProperty, "CheckKey");
    auto* option = new QRadioButton("option design", &dialog);
    option->setProperty(kTagProperty, "OptionKey");
    // The line edit carries a key that does have a row. Its unchanged text thus shows that the
    // kind of control is what excludes it, not a failed lookup.
    auto* edit = new QLineEdit("edit design", &dialog);
    edit->setProperty(kTagProperty, "LabelKey");
    auto* list = new QTreeWidget(&dialog);
    list->setHeaderLabels({"c0", "c1", "c2"});
    // Header columns are not widgets, so each has its key in the item's data under its own role.
    // Column 0 has a known key, column 1 none and column 2 an unknown one.
    list->headerItem()->setData(0, kColumnTagRole, "ColumnName");
    list->headerItem()->setData(2, kColumnTagRole, "MissingColumn");
    // The list type is spelled out because the pointers are of different classes and no common
    // type could be deduced. The button is absent, as it belongs to the frame.
    for (QWidget* w : std::initializer_list<QWidget*>{frame, untagged, missing, label, check, option, edit, list})
        layout->addWidget(w);

    lp.SetDialogCaptions(dialog);
    EXPECT_EQ(q(dialog.windowTitle()), u"Phone login");
    EXPECT_EQ(q(frame->title()), u"A frame");
    EXPECT_EQ(q(inFrame->text()), u"OK");
    EXPECT_EQ(q(untagged->text()), u"label design") << "no key: the design-time caption stays";
    EXPECT_EQ(q(missing->text()), u"?MissingKey");
    EXPECT_EQ(q(label->text()), u"A label");
    EXPECT_EQ(q(check->text()), u"Check");
    EXPECT_EQ(q(option->text()), u"Option");
    EXPECT_EQ(q(edit->text()), u"edit design") << "only captioned kinds of control";
    EXPECT_EQ(q(list->headerItem()->text(0)), u"Name");
    EXPECT_EQ(q(list->headerItem()->text(1)), u"c1");
    EXPECT_EQ(q(list->headerItem()->text(2)), u"?MissingColumn");

    // A collection of controls alone.
    auto* more = new QPushButton("more design", &dialog);
    // This button is created after SetDialogCaptions has run, so only the call below can give it
    // its caption.
    more->setProperty(kTagProperty, "CheckKey");
    lp.SetControlCaptions({more});
    EXPECT_EQ(q(more->text()), u"Check");
    EXPECT_EQ(reports.count(), 0);
}

TEST_F(LocalisationProviderTest, ATranslationFileThatCannotBeLoadedIsReportedOnce) {
    NV_TEST_IN_OWN_PROCESS();  // the translation table is loaded once a process
    // A complete installation comes first and then only the folder is redirected, so the file name
    // in the settings stays valid. Both must happen before Initialize, which loads the table.
    installTranslations("Exit\tExit\n");
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\borealis", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                    nullptr);
    // A folder without the file.
    const std::string wrong = testsupport::freshDir("empty").string();
    RegSetValueExA(key, "TranslationFilesPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(wrong.c_str()),
                   static_cast<DWORD>(wrong.size() + 1));
    RegCloseKey(key);
    lp.Initialize();
    ASSERT_EQ(reports.count(), 1);
    EXPECT_EQ(reports.dialogs(), 1);
    const std::string line = reports.lines()[0];
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: 0 if the line begins with the text, npos otherwise. Whatever follows the error number
    // is left unchecked.
    EXPECT_EQ(line.rfind("Pellion.ocx ERROR:LocalisationProvider:Initialize" + wrong + "\\ERRNO:0xFFFFF002\\", 0),
              0u)
        << line;
    // Reading the captions still works without a table: each lookup falls back to "?" and the key,
    // and the report count stays at the one made by Initialize.
    lp.ReadLocStrings();
    EXPECT_EQ(lp.mstrPreview, u"?Directory_UI_Preview");
    EXPECT_EQ(reports.count(), 1);
}

}  // namespace
