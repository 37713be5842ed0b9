// The program's message boxes answered from a script, for every test.
#pragma once

#include "widgets/MessageBoxes.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace qdb::test {

// Records every box and answers it with the next scripted answer; with none
// left, with its default button, as a user pressing Enter would (Ok for a
// message, the question's own default for Yes/No). Installed for as long as
// it lives.
class ScriptedBoxes final : public MessageBoxes {
public:
    ScriptedBoxes() { setMessageBoxes(this); }
    ~ScriptedBoxes() override { setMessageBoxes(nullptr); }
    ScriptedBoxes(const ScriptedBoxes&) = delete;
    ScriptedBoxes& operator=(const ScriptedBoxes&) = delete;

    MsgAnswer show(QWidget*, const MessageRequest& request) override {
        shown.push_back(request);
        if (whileShown)
            whileShown();
        if (answers.empty())
            return request.buttons == MsgButtons::Ok ? MsgAnswer::Ok
                   : request.defaultAnswer == MsgAnswer::Yes
                       ? MsgAnswer::Yes
                       : MsgAnswer::No; // as the real box's default
        const MsgAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> result;
        for (const MessageRequest& request : shown)
            result.push_back(request.text.toStdString());
        return result;
    }

    std::deque<MsgAnswer> answers;
    std::vector<MessageRequest> shown;
    std::function<void()> whileShown; // runs while the box would be up
};

} // namespace qdb::test
