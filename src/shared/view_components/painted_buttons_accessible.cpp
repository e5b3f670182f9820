/*
 * Painted buttons are given accessible interfaces of their own, although no QObject stands behind
 * them. exposePaintedButtons() stores an owner's callbacks in a registry, and a factory that Qt
 * asks for interfaces looks the widget up there and builds the owner's interface. That one appends
 * the buttons after the widget's real children and creates each button's interface when it is
 * first asked for. Both kinds of interface share the callbacks, so count, name and place are read
 * afresh at every query.
 */
#include "shared/view_components/painted_buttons_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <vector>

namespace quorvel {
namespace {

// Entries are shared pointers, so an interface that still holds the callbacks can use them after
// its owner's entry is removed.
QHash<const QWidget*, std::shared_ptr<PaintedButtons>>& registry() {
    static QHash<const QWidget*, std::shared_ptr<PaintedButtons>> owners;
    return owners;
}

// One painted button: no object of its own, so its owner's interface keeps it.
class PaintedButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    PaintedButtonAccessible(QWidget* owner, std::shared_ptr<PaintedButtons> buttons, int index)
        : owner_(owner), buttons_(std::move(buttons)), index_(index) {}

    // The count is asked each time: when a list shrinks from 5 rows to 3, the interface with index
    // 4 turns invalid and its callbacks are no longer called.
    bool isValid() const override { return owner_ && index_ < buttons_->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return owner_ ? owner_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(owner_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && isValid() ? buttons_->name(index_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect local = buttons_->rect(index_);
        return QRect(owner_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State state;
        // The validity test comes first, so that rect() is not asked for an index past the count.
        // An empty rectangle marks a button that is not painted at present.
        state.invisible = !isValid() || !owner_->isVisible() || buttons_->rect(index_).isEmpty();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction() && isValid()) buttons_->press(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    QPointer<QWidget> owner_;
    std::shared_ptr<PaintedButtons> buttons_;
    int index_;
};

class PaintedButtonsOwnerAccessible : public QAccessibleWidget {
  public:
    PaintedButtonsOwnerAccessible(QWidget* owner, std::shared_ptr<PaintedButtons> buttons)
        : QAccessibleWidget(owner), buttons_(std::move(buttons)) {}
    ~PaintedButtonsOwnerAccessible() override {
        // The button interfaces have no object whose destruction could make Qt drop them, so they
        // are deleted here by the ids they were registered under.
        for (QAccessible::Id id : made_) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return QAccessibleWidget::childCount() + buttons_->count(); }

    QAccessibleInterface* child(int index) const override {
        const int own = QAccessibleWidget::childCount();
        // Real children keep the first indexes. With 2 of them and 3 painted buttons, child(3) is
        // button 1.
        if (index < own) return QAccessibleWidget::child(index);
        const int button = index - own;
        if (button < 0 || button >= buttons_->count()) return nullptr;
        // Filled in order, so that made_[i] stands for button i. Interfaces stay when the count
        // falls and serve again when it rises, which keeps a button's identity the same between
        // queries.
        while (static_cast<int>(made_.size()) <= button) {
            auto* made = new PaintedButtonAccessible(widget(), buttons_, static_cast<int>(made_.size()));
            made_.push_back(QAccessible::registerAccessibleInterface(made));
        }
        return QAccessible::accessibleInterface(made_[static_cast<std::size_t>(button)]);
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        // Compares against the interfaces made so far; anything else is looked for among the
        // widget's real children.
        for (std::size_t i = 0; i < made_.size(); ++i) {
            if (QAccessible::accessibleInterface(made_[i]) == child)
                return QAccessibleWidget::childCount() + static_cast<int>(i);
        }
        return QAccessibleWidget::indexOfChild(child);
    }

  private:
    std::shared_ptr<PaintedButtons> buttons_;
    mutable std::vector<QAccessible::Id> made_;
};

QAccessibleInterface* paintedButtonsFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    const auto found = registry().constFind(widget);
    // Null tells Qt to try its other factories, so widgets that were not registered keep their
    // usual interface.
    if (found == registry().cend()) return nullptr;
    return new PaintedButtonsOwnerAccessible(widget, *found);
}

}  // namespace

void exposePaintedButtons(QWidget* owner, PaintedButtons buttons) {
    static const bool installed = [] {
        QAccessible::installFactory(paintedButtonsFactory);
        return true;
    }();
    Q_UNUSED(installed);
    registry().insert(owner, std::make_shared<PaintedButtons>(std::move(buttons)));
    // A later widget may get the same address, so the entry must go with its owner. The pointer
    // serves only as a key here, since the owner is no longer a whole QWidget when destroyed is
    // emitted.
    QObject::connect(owner, &QObject::destroyed, [owner] { registry().remove(owner); });
}

}  // namespace quorvel
