// Ajuda › "Registro de erros...": the end of the error log, newest last, to
// read and copy from, never to edit.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;

namespace qdb {

class ErrorLogWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr size_t kShownLines = 200;

    explicit ErrorLogWindow(QWidget* parent);
    // Reads the log again, scrolled to its newest line.
    void reload();

private:
    QLabel* lblArquivo = nullptr;
    QPlainTextEdit* txtRegistro = nullptr;
};

} // namespace qdb
