/*
 * Gives a menu item whose caption ends in blanks an accessible interface that reports the caption
 * trimmed. Once NameMenuItemsWithoutTrailingBlanks has installed the factory, QAccessible consults
 * it when it needs an interface for an object; the factory answers for such captions alone and
 * leaves other objects to Qt. The interface keeps no copy of the item: name, state and geometry
 * are read from the QAction at each call, and owner() finds the menu or menu bar that parent,
 * place and focus depend on.
 */
#include "widgets/MenuItemNames.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <QStyle>

namespace qdb {

namespace {

bool EndsInBlank(const QString& text) { return !text.isEmpty() && text.back().isSpace(); }

// A menu item as Qt describes one, its name trimmed; Qt's own class is private.
class TrimmedMenuItem final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit TrimmedMenuItem(QAction* action) : action_(action) {}

    // action_ turns null when the QAction is deleted, so a client still holding this interface has
    // to ask here before the calls that dereference it.
    bool isValid() const override { return action_ && owner(); }
    QObject* object() const override { return action_; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(owner());
    }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && action_->menu()
                   ? QAccessible::queryAccessibleInterface(action_->menu())
                   : nullptr;
    }
    int childCount() const override { return action_->menu() ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && action_->menu() && child->object() == action_->menu() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* menu = child(0);
        return menu && menu->rect().contains(x, y) ? menu : nullptr;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            QString name = action_->text();
            // A lone & marks the mnemonic and goes; of a pair the first stays, so "R&&D" becomes
            // "R&D" here. The next step serves longer runs: "&&&Save" is "&&Save" after this one
            // and "&Save" after that.
            name.remove(QRegularExpression(QStringLiteral("&(?!&)")));
            name.replace(QStringLiteral("&&"), QStringLiteral("&"));
            return name.trimmed();
        }
        if (t == QAccessible::Accelerator)
            return action_->shortcut().isEmpty()
                       ? QKeySequence::mnemonic(action_->text()).toString(QKeySequence::NativeText)
                       : action_->shortcut().toString(QKeySequence::NativeText);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    // actionGeometry is relative to the menu, while accessibility wants screen coordinates: an
    // item at (0, 22) in a menu at (300, 100) is reported at (300, 122).
    QRect rect() const override {
        if (auto* bar = qobject_cast<QMenuBar*>(owner()))
            return bar->actionGeometry(action_).translated(bar->mapToGlobal(QPoint(0, 0)));
        if (auto* menu = qobject_cast<QMenu*>(owner()))
            return menu->actionGeometry(action_).translated(menu->mapToGlobal(QPoint(0, 0)));
        return {};
    }
    QAccessible::Role role() const override {
        return action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        QWidget* shownIn = owner();
        s.invisible = !shownIn || !shownIn->isVisible() || !action_->isVisible();
        if (auto* menu = qobject_cast<QMenu*>(shownIn))
            s.focused = menu->activeAction() == action_;
        else if (auto* bar = qobject_cast<QMenuBar*>(shownIn))
            s.focused = bar->activeAction() == action_;
        s.disabled = !action_->isEnabled();
        s.checkable = action_->isCheckable();
        s.checked = action_->isChecked();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                 : nullptr;
    }

    QStringList actionNames() const override {
        return {action_->menu() ? showMenuAction() : pressAction()};
    }
    void doAction(const QString& name) override {
        if (!action_->isEnabled())
            return;
        if (name == pressAction()) {
            action_->trigger();
        } else if (name == showMenuAction()) {
            // Making the item the active one of its bar or menu is what opens its submenu.
            if (auto* bar = qobject_cast<QMenuBar*>(owner()))
                bar->setActiveAction(action_);
            else if (auto* menu = qobject_cast<QMenu*>(owner()))
                menu->setActiveAction(action_);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // The menu or menu bar the item stands in.
    QWidget* owner() const {
        if (!action_)
            return nullptr;
        // An action shown in several places counts as standing in the first menu or menu bar
        // listed; other associated objects, such as tool bars, are passed over.
        for (QObject* shown : action_->associatedObjects())
            if (qobject_cast<QMenu*>(shown) || qobject_cast<QMenuBar*>(shown))
                return static_cast<QWidget*>(shown);
        return nullptr;
    }

    QPointer<QAction> action_;
};

// QAccessible asks with the object's class name and then those of its base classes, so a subclass
// of QAction is caught when the key reaches "QAction". A null answer passes the query on.
// QAccessible takes ownership of the interface returned.
QAccessibleInterface* MenuItemWithoutTrailingBlanks(const QString& key, QObject* object) {
    auto* action = qobject_cast<QAction*>(object);
    if (key != QLatin1String("QAction") || !action || !EndsInBlank(action->text()))
        return nullptr;
    return new TrimmedMenuItem(action);
}

} // namespace

void NameMenuItemsWithoutTrailingBlanks() {
    static bool installed = false;
    if (!installed)
        QAccessible::installFactory(&MenuItemWithoutTrailingBlanks);
    installed = true;
}

} // namespace qdb
