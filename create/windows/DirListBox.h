// A directory list: the open folder and its ancestors, then its subfolders.
// Entries are numbered as such lists number them: the open folder is -1, its
// ancestors below that, its subfolders from 0.
#pragma once

#include "create/Folders.h"

#include <QListWidget>

#include <optional>
#include <string>

namespace qdb {

class DirListBox : public QListWidget {
    Q_OBJECT
public:
    explicit DirListBox(QWidget* parent = nullptr);

    // Path: the full path of the open folder.
    const std::string& path() const { return listing_.path; }
    // Opens the folder the text names. On failure nothing changes and the
    // error is given; on success changed() is emitted at once when the path
    // is another one.
    std::optional<folders::FsError> setPath(const std::string& text);

    int listIndex() const; // the highlighted entry (-1: the open folder)
    void setListIndex(int index);
    std::string entryPath(int index) const; // "" for an index outside the list
    int listCount() const { return static_cast<int>(listing_.subfolders.size()); }

signals:
    void changed();
    // A key with a character code; the receiver may set *keyAscii to 0 to
    // swallow it. Enter is 13.
    void keyPressed(int* keyAscii);
    void gotFocus();
    void lostFocus();
    void entryDoubleClicked(int index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class DirItemDelegate;
    int ancestorCount() const { return static_cast<int>(listing_.ancestors.size()); }
    int rowOf(int index) const { return index + ancestorCount(); }
    void fill();

    folders::Listing listing_;
};

} // namespace qdb
