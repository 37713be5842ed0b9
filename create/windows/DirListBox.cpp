/*
 * Shows one folder listing as flat rows, ancestors first and subfolders after, with a delegate
 * that draws the depth and icons. setPath reads the folder, replaces listing_, rebuilds the rows
 * through fill and then emits changed(). Rows and listing_ must keep the same order, because a row
 * number is used to look up its path. Outside callers use an index that is the row less the number
 * of ancestors, and rowOf turns it back.
 */
#include "create/windows/DirListBox.h"

#include <QKeyEvent>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>

namespace qdb {

// Open folders indented by depth, subfolders one step further; the icon and
// the indent follow from the row, so a folder of thousands of subfolders is
// one insertion of plain texts.
class DirItemDelegate : public QStyledItemDelegate {
public:
    // The list is the delegate's parent and so deletes it. The icons are fetched once here rather
    // than at every paint.
    explicit DirItemDelegate(DirListBox* list)
        : QStyledItemDelegate(list), list_(list),
          open_(list->style()->standardIcon(QStyle::SP_DirOpenIcon)),
          closed_(list->style()->standardIcon(QStyle::SP_DirClosedIcon)) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem indented = option;
        indented.rect.adjust(kIndent * depth(index.row()), 0, 0, 0);
        QStyledItemDelegate::paint(painter, indented, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        return {size.width() + kIndent * depth(index.row()), size.height()};
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // The items carry no icon of their own, so the decoration must be switched on for one to
        // be drawn. The base class calls this for both painting and measuring, which makes room
        // for the icon too.
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->icon = index.row() < list_->ancestorCount() ? open_ : closed_;
    }

private:
    static constexpr int kIndent = 10;
    // With 3 ancestors, rows 0, 1 and 2 have depths 0, 1 and 2, and every subfolder row has depth
    // 3, an indent of 30.
    int depth(int row) const { return std::min(row, list_->ancestorCount()); }

    DirListBox* list_;
    QIcon open_;
    QIcon closed_;
};

DirListBox::DirListBox(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new DirItemDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        emit entryDoubleClicked(row(item) - ancestorCount());
    });
}

std::optional<folders::FsError> DirListBox::setPath(const std::string& text) {
    folders::OpenResult opened = folders::OpenFolder(text);
    if (opened.error)
        return opened.error;
    // Opening the same folder again keeps the old listing, rows and highlight: the names just read
    // are dropped and changed() is not emitted.
    if (opened.listing.path == listing_.path)
        return std::nullopt;
    // The listing and the rows are both replaced before the signal, so that a receiver asking for
    // path() or entryPath() gets the new folder.
    listing_ = std::move(opened.listing);
    fill();
    emit changed();
    return std::nullopt;
}

void DirListBox::fill() {
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(listing_.ancestors.size() + listing_.subfolders.size()));
    for (const std::string& ancestor : listing_.ancestors) {
        // "/home/u" is shown as "u". The root has nothing after its slash and would be a blank
        // row, so it keeps "/".
        const auto slash = ancestor.rfind('/');
        texts.append(ancestor == "/" ? QStringLiteral("/")
                                     : QString::fromStdString(ancestor.substr(slash + 1)));
    }
    for (const std::string& name : listing_.subfolders)
        texts.append(QString::fromStdString(name));
    setUpdatesEnabled(false);
    clear();
    addItems(texts);
    // Index -1 is the last ancestor, the open folder: row 2 when there are 3 ancestors.
    setCurrentRow(rowOf(-1));
    setUpdatesEnabled(true);
}

int DirListBox::listIndex() const {
    const int current = currentRow();
    // No highlighted row also gives -1, the same answer as the open folder. With 3 ancestors, row
    // 0 is -3 and row 3 is 0.
    return current < 0 ? -1 : current - ancestorCount();
}

void DirListBox::setListIndex(int index) { setCurrentRow(rowOf(index)); }

std::string DirListBox::entryPath(int index) const {
    const int row = rowOf(index);
    if (row < 0 || row >= count())
        return {};
    if (row < ancestorCount())
        return listing_.ancestors[static_cast<std::size_t>(row)];
    // Rows of ancestors have already returned, so index is 0 or more here and the cast cannot
    // wrap.
    const std::string& name = listing_.subfolders[static_cast<std::size_t>(index)];
    return listing_.path == "/" ? "/" + name : listing_.path + "/" + name;
}

void DirListBox::keyPressEvent(QKeyEvent* event) {
    int keyAscii = 0;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        keyAscii = 13;
    else if (!event->text().isEmpty())
        keyAscii = event->text().at(0).unicode();
    if (keyAscii != 0) {
        // The pointer is to a local and the answer is read on the next line, so receivers must be
        // connected directly, not queued. Only 0 has an effect: after any other change the list
        // still handles the original event. Keys without text, such as the arrows, skip the
        // signal.
        emit keyPressed(&keyAscii);
        if (keyAscii == 0) { // swallowed: no activation, no default button
            event->accept();
            return;
        }
    }
    QListWidget::keyPressEvent(event);
}

void DirListBox::focusInEvent(QFocusEvent* event) {
    // The base class goes first, so the list has dealt with the focus itself before receivers run;
    // focusOutEvent keeps the same order.
    QListWidget::focusInEvent(event);
    emit gotFocus();
}

void DirListBox::focusOutEvent(QFocusEvent* event) {
    QListWidget::focusOutEvent(event);
    emit lostFocus();
}

} // namespace qdb
