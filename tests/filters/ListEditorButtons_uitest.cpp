// The button strip and the first show that the filters' list editors share.
#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>

#include "filters/ui/ListEditorButtons.h"
#include "settings/Settings.h"

namespace cvp {
namespace {

TEST(ListEditorButtons, CommandsThenAStretchThenTheClosingButtonsEachWired) {
    for (Qt::Orientation o : {Qt::Vertical, Qt::Horizontal}) {
        SCOPED_TRACE(o == Qt::Vertical ? "column" : "row");
        QDialog d;
        QPushButton *add = nullptr, *del = nullptr, *apply = nullptr, *close = nullptr;
        std::vector<std::string> clicked;
        QBoxLayout* strip = EditorButtons(&d, o,
                                          {{&add, "btnAdd", "&Add", [&] { clicked.push_back("add"); }},
                                           {&del, "btnDelete", "&Delete", [&] { clicked.push_back("delete"); }}},
                                          {{&apply, "btnApply", "&Apply", [&] { clicked.push_back("apply"); }},
                                           {&close, "btnClose", "&Close", {}}});
        auto* lay = new QHBoxLayout(&d);
        lay->addLayout(strip);
        EXPECT_EQ(strip->direction(), o == Qt::Vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        ASSERT_EQ(strip->count(), 5);
        const QPushButton* order[] = {add, del, nullptr, apply, close};
        for (int i = 0; i < 5; ++i) {
            if (order[i])
                EXPECT_EQ(strip->itemAt(i)->widget(), order[i]) << i;
            else
                EXPECT_NE(strip->itemAt(i)->spacerItem(), nullptr) << i;
        }
        EXPECT_EQ(add->text(), QStringLiteral("&Add"));
        EXPECT_EQ(del->objectName(), QStringLiteral("btnDelete"));
        EXPECT_EQ(close->parentWidget(), &d);
        EXPECT_EQ(add->nextInFocusChain(), del);  // made in their order

        d.open();
        d.setResult(-1);
        for (QPushButton* b : {add, del, apply})
            b->click();
        EXPECT_EQ(clicked, (std::vector<std::string>{"add", "delete", "apply"}));
        EXPECT_TRUE(d.isVisible());
        close->click();  // no handler: the editor is closed
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_FALSE(d.isVisible());
    }
}

TEST(ListEditorButtons, TheFirstShowStylesTheListAndLoadsItOnce) {
    auto s = std::make_shared<Settings>(CurrentSettings() ? *CurrentSettings() : Settings{});
    PublishSettings(s);
    QTreeWidget list;
    bool shown = false;
    int loads = 0;
    ShowEditorOnce(shown, &list, [&] { ++loads; });
    ShowEditorOnce(shown, &list, [&] { ++loads; });
    EXPECT_TRUE(shown);
    EXPECT_EQ(loads, 1);
}

}  // namespace
}  // namespace cvp
