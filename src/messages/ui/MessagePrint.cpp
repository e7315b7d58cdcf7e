/*
 * Turns a message's date, sender, subject and text lines into a rich text document and sends it to
 * a printer. MessageReport builds the document, PrintMessage sets the margins, prints it and frees
 * it.
 */
#include "messages/ui/MessagePrint.h"

#include <QPrinter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

namespace cvp {

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

QTextDocument* MessageReport(const PrintedMessage& m, QObject* parent) {
    auto* doc = new QTextDocument(parent);
    QFont font(QStringLiteral("Arial"), 10);
    doc->setDefaultFont(font);
    QTextCursor c(doc);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat plain;
    const std::pair<const char*, const std::string*> labels[] = {
        {"Date:", &m.Date}, {"From:", &m.From}, {"Subject:", &m.Subject}};
    QTextTableFormat tf;
    tf.setBorder(0);
    tf.setCellPadding(1);
    // insertTable leaves the cursor inside the first cell, so the cells are filled through their
    // own cursors and c must move to the end before the rule and text are inserted. Otherwise they
    // would land in the table.
    QTextTable* table = c.insertTable(3, 2, tf);
    for (int r = 0; r < 3; ++r) {
        table->cellAt(r, 0).firstCursorPosition().insertText(QString::fromLatin1(labels[r].first), bold);
        table->cellAt(r, 1).firstCursorPosition().insertText(Q(*labels[r].second), plain);
    }
    c.movePosition(QTextCursor::End);
    QTextBlockFormat rule;
    rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
    c.insertBlock(rule);
    c.insertBlock(QTextBlockFormat());
    // The lines are joined by line separators, not paragraph breaks, so the whole text is one
    // block. No separator precedes the first line, and an empty list gives an empty body.
    QString body;
    for (std::size_t k = 0; k < m.Lines.size(); ++k) {
        if (k)
            body += QChar::LineSeparator;
        body += Q(m.Lines[k]);
    }
    c.insertText(body, plain);
    return doc;
}

void PrintMessage(const PrintedMessage& m, QPrinter& printer) {
    // The report is made without a parent, so it is deleted here once print returns.
    QTextDocument* doc = MessageReport(m);
    printer.setPageMargins(QMarginsF(7.62, 12.7, 7.62, 12.7), QPageLayout::Millimeter);
    doc->print(&printer);
    delete doc;
}

}  // namespace cvp
