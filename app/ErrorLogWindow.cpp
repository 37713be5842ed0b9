/*
 * Shows the last lines of the error log in a read-only text box, with the log's path above it. The
 * constructor builds the widgets and calls reload() for the first contents; the Atualizar button
 * and outside callers use the same method. Each reload replaces the whole text, and nothing
 * follows the file in between.
 */
#include "app/ErrorLogWindow.h"

#include "core/ErrorReporter.h"
#include "widgets/FatalError.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace qdb {

ErrorLogWindow::ErrorLogWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmRegistroErros"));
    setWindowTitle(QStringLiteral("Registro de erros"));
    // Closing destroys the window, so it has to be created with new, and a plain pointer to it
    // dangles after the close.
    setAttribute(Qt::WA_DeleteOnClose);

    lblArquivo = new QLabel(this);
    lblArquivo->setObjectName(QStringLiteral("lblArquivo"));
    // Keeps a path with markup characters from being read as rich text.
    lblArquivo->setTextFormat(Qt::PlainText);
    lblArquivo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    txtRegistro = new QPlainTextEdit(this);
    txtRegistro->setObjectName(QStringLiteral("txtRegistro"));
    txtRegistro->setReadOnly(true);
    txtRegistro->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtRegistro->setAccessibleName(QStringLiteral("Registro de erros"));
    txtRegistro->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* cmdAtualizar = new QPushButton(QStringLiteral("&Atualizar"), this);
    cmdAtualizar->setObjectName(QStringLiteral("cmdAtualizar"));
    // A dialog's buttons are auto-default: with the focus here, Enter would otherwise press this
    // one instead of Fechar.
    cmdAtualizar->setAutoDefault(false);
    auto* cmdFechar = new QPushButton(QStringLiteral("&Fechar"), this);
    cmdFechar->setObjectName(QStringLiteral("cmdFechar"));
    cmdFechar->setDefault(true);
    ConnectGuarded(cmdAtualizar, &QPushButton::clicked, this, &ErrorLogWindow::reload);
    connect(cmdFechar, &QPushButton::clicked, this, &QDialog::close);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdAtualizar);
    buttons->addWidget(cmdFechar);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblArquivo);
    layout->addWidget(txtRegistro);
    layout->addLayout(buttons);
    resize(720, 420);
    // Only now, since it writes to both the label and the text box.
    reload();
    txtRegistro->setFocus();
}

void ErrorLogWindow::reload() {
    const ErrorLogTail tail = ReadErrorLogTail(kShownLines);
    lblArquivo->setText(QStringLiteral("Arquivo: ") +
                        QString::fromStdString(ErrorLogPath().string()));
    QString text;
    // A read error does not hide lines that were read: they follow the message. The empty-log text
    // appears only without an error.
    if (!tail.error.empty())
        text = QStringLiteral("Não foi possível ler o registro: ") +
               QString::fromStdString(tail.error);
    else if (tail.lines.empty())
        text = QStringLiteral("Nenhum erro registrado.");
    for (const std::string& line : tail.lines) {
        // Puts the break between entries only: "a" and "b" give "a\nb".
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += QString::fromStdString(line);
    }
    txtRegistro->setPlainText(text);
    // setPlainText puts the cursor back at the start, so the move to the newest line has to follow
    // it.
    txtRegistro->moveCursor(QTextCursor::End);
    txtRegistro->verticalScrollBar()->setValue(txtRegistro->verticalScrollBar()->maximum());
}

} // namespace qdb
