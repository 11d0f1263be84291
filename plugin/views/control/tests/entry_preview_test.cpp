// The entry preview control: its list fills the control, and the value
// column takes what the property column leaves, without a horizontal scroll
// bar.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScrollBar>
#include <QTreeWidget>

#include "control/EntryPreview.h"
#include "QtTestApp.h"
#include "control/Twips.h"

namespace pellion {
namespace {

// Checks how the preview sizes its two-column list, first through the width and twips helpers
// alone, then on a shown control that is resized. The second test gives the list three columns and
// expects the widths to be left alone.
TEST(EntryPreviewControl, ValueColumnFillsTheList) {
    // 4000 less the 1500 of the first column leaves 2500, and a margin of 50 gives 2450.
    EXPECT_DOUBLE_EQ(previewValueColumnWidth(4000, 1500), 2450);
    EXPECT_DOUBLE_EQ(twipsToPixels(1440, 96), 96) << "1440 twips are one inch";
    EXPECT_DOUBLE_EQ(twipsToPixels(1440, 120), 120);

    EntryPreview preview;
    preview.resize(400, 200);
    preview.show();
    for (const char* property : {"Last name", "First name", "Office"})
        new QTreeWidgetItem(preview.lvDesc, {property, "value"});
    // Resizing with rows present makes the control lay out its columns again.
    preview.resize(360, 180);
    QCoreApplication::processEvents();
    EXPECT_EQ(preview.lvDesc->geometry(), QRect(0, 0, 360, 180));
    const int firstColumn = preview.lvDesc->columnWidth(0);
    const int valueColumn = preview.lvDesc->columnWidth(1);
    const int inner = preview.lvDesc->contentsRect().width();
    // The same 50 twips in pixels: at 96 dpi 50 * 96 / 1440 is 3.33, cut to 3. The tolerance of 1
    // below absorbs such rounding.
    const int margin = static_cast<int>(twipsToPixels(50, preview.logicalDpiX()));
    EXPECT_NEAR(firstColumn + valueColumn, inner - margin, 1);
    EXPECT_FALSE(preview.lvDesc->horizontalScrollBar()->isVisible());
    test::saveScreenshot(preview, "entry-preview");

    preview.RemoveAll();
    EXPECT_EQ(preview.lvDesc->topLevelItemCount(), 0);
}

TEST(EntryPreviewControl, AListWithOtherThanTwoColumnsIsOnlyMovedAndSized) {
    EntryPreview preview;
    preview.lvDesc->setColumnCount(3);
    preview.lvDesc->setColumnWidth(1, 77);
    preview.resize(300, 120);
    preview.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(preview.lvDesc->geometry(), QRect(0, 0, 300, 120));
    EXPECT_EQ(preview.lvDesc->columnWidth(1), 77);
}

}  // namespace
}  // namespace pellion
