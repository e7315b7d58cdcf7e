#pragma once
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace cvp {

// The SQL Server instances that answer on the local network, for the
// server field of the SQL Server parameters.
class TFrmMSSQLServerBrowse : public QDialog {
    Q_OBJECT
public:
    using Lister = std::function<std::vector<std::string>()>;
    // `lister` lists the instances (the SQL Server Browser broadcast by default).
    explicit TFrmMSSQLServerBrowse(QWidget* parent = nullptr, Lister lister = {});

    QListWidget* lbServers;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    // Fills the list; an error while listing keeps what was found.
    void FormShow();
    void btnOKClick();
    void lbServersDblClick();
    // The chosen instance after OK.
    std::string Selected() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    Lister lister_;
    bool filled_ = false;
};

}  // namespace cvp
