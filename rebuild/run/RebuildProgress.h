// What the rebuild run needs from whoever shows it: the progress window or the
// command-line companion.
#pragma once

#include <string>

namespace qdb {

class RebuildProgress {
public:
    virtual ~RebuildProgress() = default;
    virtual void setTitle(const std::string& text) = 0;   // lbltTitulo
    virtual void setMessage(const std::string& text) = 0; // lbMensagem
    virtual void setProgress(int value) = 0;              // pbProgresso, 0..100
    virtual void processEvents() = 0; // "let the pending window messages be handled once"
    virtual void showSuccess(
        const std::string& text) = 0; // modal "Atualização efetuada!", returns when acknowledged
    // Asked at each safe point, besides the run's RunControl (its cancel, its
    // timeouts): true stops the run there, replacing nothing.
    virtual bool stopRequested() { return false; }
    // Something the user should know that does not stop the run; by default
    // on standard error and in the error log (WriteRunNotice), never in a box.
    virtual void showNotice(const std::string& text);
};

} // namespace qdb
