// Every message box of the program goes through here, so tests can answer them.
#pragma once

#include <QString>

class QWidget;

namespace qdb {

enum class MsgIcon { None, Critical, Question, Exclamation, Information };
enum class MsgButtons { Ok, YesNo };
enum class MsgAnswer { Ok, Yes, No };

inline constexpr const char* kAppTitle = "Quibel Database Utilities";
inline constexpr const char* kDefaultBoxTitle = "Sorvane"; // for boxes without a title of their own

struct MessageRequest {
    QString text;  // lines separated by "\n"
    QString title; // empty: kDefaultBoxTitle
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
    MsgAnswer defaultAnswer = MsgAnswer::Ok;
};

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual MsgAnswer show(QWidget* parent, const MessageRequest& request) = 0;
};

// The boxes in use: real modal QMessageBoxes unless a test installed others.
MessageBoxes& messageBoxes();
void setMessageBoxes(MessageBoxes* boxes); // nullptr restores the real ones

inline MsgAnswer ShowMessage(QWidget* parent, const MessageRequest& request) {
    return messageBoxes().show(parent, request);
}

// A message titled with the program's name, with its OK button.
MsgAnswer Tell(QWidget* parent, const QString& text, MsgIcon icon);
// A question titled with the program's name, Sim and Não: whether Sim was chosen.
bool Ask(QWidget* parent, const QString& text, MsgAnswer defaultAnswer);

} // namespace qdb
