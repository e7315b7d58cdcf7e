#include "services/ui/TaskDialogPrompter.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>
#include <memory>

#include "core/base/FileUtils.h"
#include "core/base/UiBridge.h"
#include "services/TaskDialogText.h"
#include "services/ui/QtUiBridge.h"

namespace cvp {

namespace {
QString Text(const std::string& s) {
    QString t = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

QIcon IconFor(TaskIcon icon, QStyle* style) {
    switch (icon) {
        case TaskIcon::Information: return style->standardIcon(QStyle::SP_MessageBoxInformation);
        case TaskIcon::Warning: return style->standardIcon(QStyle::SP_MessageBoxWarning);
        case TaskIcon::Error: return style->standardIcon(QStyle::SP_MessageBoxCritical);
        case TaskIcon::Question: return style->standardIcon(QStyle::SP_MessageBoxQuestion);
        case TaskIcon::Shield: return style->standardIcon(QStyle::SP_VistaShield);
        case TaskIcon::None: break;
    }
    return {};
}

QLabel* IconLabel(TaskIcon icon, QStyle* style, int size) {
    auto* l = new QLabel;
    l->setPixmap(IconFor(icon, style).pixmap(size, size));
    l->setAlignment(Qt::AlignTop);
    return l;
}

QLabel* WrappedLabel(const QString& text) {
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

struct Common {
    unsigned bit;
    int result;
    QDialogButtonBox::StandardButton button;
};
const Common kCommon[] = {
    {kButtonOK, kResultOK, QDialogButtonBox::Ok},          {kButtonYes, kResultYes, QDialogButtonBox::Yes},
    {kButtonNo, kResultNo, QDialogButtonBox::No},          {kButtonRetry, kResultRetry, QDialogButtonBox::Retry},
    {kButtonCancel, kResultCancel, QDialogButtonBox::Cancel}, {kButtonClose, kResultClose, QDialogButtonBox::Close},
};
}  // namespace

QLabel* TaskDialogWindow::TextLabel(const std::string& text, bool links) {
    if (!links)
        return WrappedLabel(Text(text));
    // Rich text keeps the line breaks and makes the links clickable; the
    // window opens them itself, so that only web and mail addresses open.
    const std::string html = TaskDialogHtml(text);
    auto* l = new QLabel(QString::fromUtf8(html.data(), static_cast<qsizetype>(html.size())));
    l->setWordWrap(true);
    l->setTextFormat(Qt::RichText);
    l->setOpenExternalLinks(false);
    l->setTextInteractionFlags(Qt::TextBrowserInteraction);
    connect(l, &QLabel::linkActivated, this, &TaskDialogWindow::LinkActivated);
    return l;
}

void TaskDialogWindow::LinkActivated(const QString& url) {
    const std::string u = url.toStdString();
    if (IsOpenableLink(u) && OpenLink)
        OpenLink(u);
}

TaskDialogWindow::TaskDialogWindow(const TaskDialog& d, QWidget* parent) : QDialog(parent), d_(d) {
    setWindowTitle(Text(d.title));
    setObjectName(QStringLiteral("TaskDialog"));
    if (!d.id.empty())
        setProperty("dialogId", QString::fromStdString(d.id));
    OpenLink = [](const std::string& url) { ShellOpen(url); };
    auto* outer = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    if (d.icon != TaskIcon::None)
        top->addWidget(IconLabel(d.icon, style(), 32));
    auto* texts = new QVBoxLayout;
    if (!d.instruction.empty()) {
        auto* instr = WrappedLabel(Text(d.instruction));
        QFont f = instr->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.2);
        instr->setFont(f);
        instr->setObjectName(QStringLiteral("instruction"));
        texts->addWidget(instr);
    }
    if (!d.content.empty()) {
        auto* content = TextLabel(d.content, d.hyperlinks);
        content->setObjectName(QStringLiteral("content"));
        texts->addWidget(content);
    }
    if (!d.radios.empty()) {
        radios_ = new QButtonGroup(this);
        int chosen = d.defaultRadio != 0 ? d.defaultRadio : d.radios.front().id;
        for (const TaskButton& r : d.radios) {
            auto* rb = new QRadioButton(Text(r.caption));
            radios_->addButton(rb, r.id);
            rb->setChecked(r.id == chosen);
            texts->addWidget(rb);
        }
    }
    if (!d.expandedText.empty()) {
        expanded_ = WrappedLabel(Text(d.expandedText));
        expanded_->setVisible(false);
        QString more = d.expandButtonText.empty() ? tr("More Information") : Text(d.expandButtonText);
        QString less = d.collapseButtonText.empty() ? tr("Hide") : Text(d.collapseButtonText);
        expandButton_ = new QPushButton(more);
        expandButton_->setFlat(true);
        expandButton_->setAutoDefault(false);
        connect(expandButton_, &QPushButton::clicked, this, [this, more, less] {
            bool show = !expanded_->isVisible();
            expanded_->setVisible(show);
            expandButton_->setText(show ? less : more);
        });
        texts->addWidget(expandButton_, 0, Qt::AlignLeft);
        texts->addWidget(expanded_);
    }
    top->addLayout(texts, 1);
    outer->addLayout(top);

    auto* bottom = new QHBoxLayout;
    if (!d.verificationText.empty()) {
        verification_ = new QCheckBox(Text(d.verificationText));
        verification_->setChecked(d.verificationChecked);
        bottom->addWidget(verification_);
    }
    bottom->addStretch(1);
    auto* box = new QDialogButtonBox;
    for (const TaskButton& b : d.buttons) {
        auto* pb = new QPushButton(Text(b.caption));
        box->addButton(pb, QDialogButtonBox::ActionRole);
        buttons_[b.id] = pb;
        connect(pb, &QPushButton::clicked, this, [this, id = b.id] { Finish(id); });
    }
    for (const Common& c : kCommon) {
        if (!(d.commonButtons & c.bit))
            continue;
        QPushButton* pb = box->addButton(c.button);
        buttons_[c.result] = pb;
        connect(pb, &QPushButton::clicked, this, [this, r = c.result] { Finish(r); });
    }
    bottom->addWidget(box);
    outer->addLayout(bottom);

    int def = DefaultAnswer(d).result;
    if (auto it = buttons_.find(def); it != buttons_.end()) {
        auto* pb = static_cast<QPushButton*>(it->second);
        pb->setDefault(true);
        pb->setFocus();
    }

    if (!d.footer.empty()) {
        auto* footer = new QHBoxLayout;
        if (d.footerIcon != TaskIcon::None)
            footer->addWidget(IconLabel(d.footerIcon, style(), 16));
        auto* fl = TextLabel(d.footer, d.hyperlinks);
        fl->setObjectName(QStringLiteral("footer"));
        footer->addWidget(fl, 1);
        outer->addLayout(footer);
    }
    setMinimumWidth(420);
}

void TaskDialogWindow::Finish(int result) {
    result_ = result;
    done(QDialog::Accepted);
}

void TaskDialogWindow::reject() {
    // Escape and the close box give Cancel, as the platform dialog does.
    result_ = kResultCancel;
    QDialog::reject();
}

TaskAnswer TaskDialogWindow::Answer() const {
    TaskAnswer a;
    a.result = result_;
    a.radio = radios_ ? radios_->checkedId() : 0;
    if (a.radio < 0)
        a.radio = 0;
    a.verificationChecked = verification_ ? verification_->isChecked() : false;
    return a;
}

QAbstractButton* TaskDialogWindow::ButtonFor(int result) const {
    auto it = buttons_.find(result);
    return it == buttons_.end() ? nullptr : it->second;
}

QAbstractButton* TaskDialogWindow::RadioFor(int id) const { return radios_ ? radios_->button(id) : nullptr; }

TaskAnswer QtPrompter::Show(const TaskDialog& dialog) {
    TaskAnswer answer;
    auto run = [&] {
        const std::shared_ptr<TaskDialogCloser>& closer = dialog.closer;
        if (closer && closer->Closed()) {
            answer.result = closer->Result();
            return;
        }
        TaskDialogWindow w(dialog, QApplication::activeWindow());
        if (closer)
            closer->Bind([&w](int result) { w.CloseWith(result); });
        w.exec();
        if (closer)
            closer->Bind({});
        answer = w.Answer();
    };
    if (OnGuiThread()) {
        run();
    } else if (!Ui().Call(run)) {
        // Nobody can answer any more (the window is closing): as if the
        // dialog had been closed.
        answer.result = kResultCancel;
    }
    return answer;
}

}  // namespace cvp
