#pragma once
// The "&OK" and "&Cancel" buttons that close most dialogs.
class QBoxLayout;
class QDialog;
class QHBoxLayout;
class QPushButton;
class QWidget;

namespace cvp {

// What sets one dialog's pair apart from the usual one.
struct OkCancelOptions {
    const char* okText = "&OK";
    const char* cancelName = "btnCancel";  // OK is always btnOK
    bool okDefault = true;                 // OK is the default button
    bool cancelAutoDefault = true;         // false: Enter on Cancel presses the default button
    bool cancelRejects = true;             // Cancel rejects the dialog (else the caller connects it)
};

// Makes the two buttons as children of `parent` (nullptr: of the widget the
// layout that takes them ends up in). What OK does is the dialog's: the
// caller connects it (to accept, or to its own check). Made where the
// dialog made its own, they keep its focus order.
void MakeOkCancel(QDialog* dialog, QWidget* parent, QPushButton*& ok, QPushButton*& cancel,
                  const OkCancelOptions& options = {});

// The same, added to the end of `row`.
void AddOkCancel(QBoxLayout* row, QDialog* dialog, QWidget* parent, QPushButton*& ok, QPushButton*& cancel,
                 const OkCancelOptions& options = {});

// A new row of the two buttons at the right (a stretch before them).
QHBoxLayout* OkCancelRow(QDialog* dialog, QWidget* parent, QPushButton*& ok, QPushButton*& cancel,
                         const OkCancelOptions& options = {});

}  // namespace cvp
