#include "schema/ui/FrmMySQLHelp.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "schema/ParamDialogs.h"

namespace cvp {

namespace {
QLineEdit* ReadOnlyEdit(QWidget* parent, const QString& text = {}) {
    auto* e = new QLineEdit(text, parent);
    e->setReadOnly(true);
    e->setBackgroundRole(QPalette::Button);
    QPalette p = e->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    e->setPalette(p);
    return e;
}
}  // namespace

TFrmMySQLHelp::TFrmMySQLHelp(QWidget* parent) : QDialog(parent) {
    setWindowTitle("MySQL Memory Settings");
    auto* layout = new QVBoxLayout(this);
    auto* head = new QGridLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    head->addWidget(icon, 0, 0, 2, 1);
    head->addWidget(new QLabel("<b>Warning!</b>", this), 0, 1);
    auto* text = new QLabel("The following MySQL settings are critical in order for Corvane Pro\nto function properly:", this);
    text->setTextFormat(Qt::PlainText);
    head->addWidget(text, 1, 1);
    layout->addLayout(head);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Current Value", this), 0, 1);
    grid->addWidget(new QLabel("Recommended", this), 0, 2);
    edtKeyBuffer1 = ReadOnlyEdit(this);
    edtKeyBuffer2 = ReadOnlyEdit(this, "18000000 or more");
    edtSortBuffer1 = ReadOnlyEdit(this);
    edtSortBuffer2 = ReadOnlyEdit(this, "8000000 or more");
    edtPacket1 = ReadOnlyEdit(this);
    edtPacket2 = ReadOnlyEdit(this, "16000000 or more");
    grid->addWidget(new QLabel("Key Buffer:", this), 1, 0);
    grid->addWidget(edtKeyBuffer1, 1, 1);
    grid->addWidget(edtKeyBuffer2, 1, 2);
    grid->addWidget(new QLabel("Sort Buffer:", this), 2, 0);
    grid->addWidget(edtSortBuffer1, 2, 1);
    grid->addWidget(edtSortBuffer2, 2, 2);
    grid->addWidget(new QLabel("Max Packet Size:", this), 3, 0);
    grid->addWidget(edtPacket1, 3, 1);
    grid->addWidget(edtPacket2, 3, 2);
    layout->addLayout(grid);

    lblIniPath = new QLabel("To change these settings, edit the MY.INI configuration file.", this);
    layout->addWidget(lblIniPath);
    auto* lines = new QLabel(
        "Add or change lines in the [mysqld] section to match the following:\n"
        "key_buffer_size=18M\nmyisam_sort_buffer_size=8M\nmax_allowed_packet=16M",
        this);
    lines->setTextFormat(Qt::PlainText);
    layout->addWidget(lines);

    Button1 = new QPushButton("&OK", this);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(Button1, 0, Qt::AlignRight);
}

void TFrmMySQLHelp::FormShow() {
    const auto fill = [](QLineEdit* e, std::int64_t value, std::int64_t minimum) {
        e->setText(QString::number(value));
        QPalette p = e->palette();
        p.setColor(QPalette::Text, value < minimum ? Qt::red : e->palette().color(QPalette::WindowText));
        e->setPalette(p);
        e->setProperty("belowMinimum", value < minimum);
    };
    fill(edtKeyBuffer1, KeyBufferSize, kKeyBufferMinimum);
    fill(edtSortBuffer1, SortBufferSize, kSortBufferMinimum);
    fill(edtPacket1, MaxAllowedPacket, kMaxPacketMinimum);
    lblIniPath->setText("To change these settings, edit your MY.INI file and restart MySQL...");
}

void TFrmMySQLHelp::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

}  // namespace cvp
