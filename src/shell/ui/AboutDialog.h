#pragma once
#include <QString>
#include <string>

class QWidget;

namespace cvp {

// "About" (`FrmAbout`): the program's caption and build, the web site when
// one is configured, and an "&Info" button that names the libraries.
void ShowAboutDialog(QWidget* parent, const QString& caption, const QString& version, const std::string& site);

}  // namespace cvp
