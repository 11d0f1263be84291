// What a test types and picks in the distributor wizard's own modals, for
// the tests that run the wizard over real stores: the operation dialogs run
// their real loop, each input box takes the next typed name (cancelled when
// none is left), and the add-member dialog adds the picked rows.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>

#include <deque>
#include <optional>

#include "control/dlgInput.h"
#include "lists/DistributorAddMember.h"
#include "control/LongOperationDialog.h"

namespace pellion::lists {

struct WizardScript {
    std::deque<QString> typed;
    QStringList picked;  // rows of the add-member dialog, "Last First"

    // The dialog's result when it is one of the wizard's; nothing otherwise.
    std::optional<int> answer(QDialog& dialog) {
        if (dynamic_cast<LongOperationDialog*>(&dialog)) return dialog.exec();
        if (auto* input = dynamic_cast<dlgInput*>(&dialog)) {
            if (typed.empty()) return 2;
            input->txtInput->setText(typed.front());
            typed.pop_front();
            input->OKButton->click();
            return 1;
        }
        if (auto* add = dynamic_cast<dlgDistributorAddMember*>(&dialog)) {
            for (const QString& name : picked) {
                const auto rows = add->lstEntries->findItems(name, Qt::MatchExactly);
                EXPECT_EQ(rows.size(), 1) << name.toStdString();
                if (!rows.isEmpty()) rows.front()->setSelected(true);
            }
            add->Command2->click();
            add->OKButton->click();
            return 1;
        }
        return std::nullopt;
    }
};

}  // namespace pellion::lists
