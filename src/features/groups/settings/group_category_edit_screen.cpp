#include "features/groups/settings/group_category_edit_screen.h"

#include "shared/services/category_service.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/flow_layout.h"
#include "shared/view_components/navigator.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvel {

GroupCategoryEditScreen::GroupCategoryEditScreen(GroupType type, QStringList starting, QWidget* parent)
    : QWidget(parent),
      type_(type),
      selection_(std::move(starting)),
      reset_(new QPushButton(QStringLiteral("Reset"))),
      // Parented when laid out, after the header and the chips: Tab reaches it last, where it is shown.
      done_(new QPushButton()) {
    const QString typeLabel = GroupTypeX::label(type);
    setWindowTitle(typeLabel + QStringLiteral(" categories"));
    reset_->setProperty("variant", "text");
    // Drawn on the header, so in the header's colour.
    reset_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; }").arg(AppThemes::current().headerForeground.name()));
    reset_->setAccessibleName(QStringLiteral("Reset"));
    connect(reset_, &QPushButton::clicked, this, [this] {
        selection_.reset(type_);
        refresh();
    });
    header_ = new AppHeader(typeLabel + QStringLiteral(" categories"), {}, {reset_}, true, this);

    auto* intro =
        new QLabel(QStringLiteral("Choose which categories appear by default when adding an expense to a ") +
                       typeLabel + QStringLiteral(" group."),
                   this);
    intro->setProperty("role", "muted");
    intro->setWordWrap(true);
    auto* divider = new QFrame(this);
    divider->setProperty("role", "divider");

    auto* scroll = new QScrollArea(this);
    auto* chipArea = new QWidget(scroll);
    auto* flow = new FlowLayout(chipArea, 8, 8);
    flow->setContentsMargins(16, 16, 16, 16);
    for (const QString& id : GroupCategorySelection::offeredIds()) {
        const QString name = CategoryService::displayName(id);
        auto* chip = new QPushButton(QString(name).replace(QLatin1Char('&'), QStringLiteral("&&")), chipArea);
        chip->setProperty("role", "chip");
        chip->setProperty("categoryId", id);
        chip->setStyleSheet(QStringLiteral("QPushButton { font-size: 12px; }"));
        chip->setCheckable(true);
        chip->setAccessibleName(name);
        // Toggled, not clicked: a screen reader ticks a chip without clicking it.
        connect(chip, &QPushButton::toggled, this, [this, id](bool checked) {
            if (checked == selection_.contains(id)) return;  // the screen's own refresh
            selection_.toggle(id);
            refresh();
        });
        flow->addWidget(chip);
        chips_.append(chip);
    }
    scroll->setWidget(chipArea);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);  // the chips take focus, not the area around them

    done_->setMinimumHeight(44);
    connect(done_, &QPushButton::clicked, this, &GroupCategoryEditScreen::finish);

    auto* body = new QVBoxLayout();
    body->setContentsMargins(16, 12, 16, 0);
    body->addWidget(intro);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(8);
    layout->addWidget(header_);
    layout->addLayout(body);
    layout->addWidget(divider);
    layout->addWidget(scroll, 1);
    auto* bottom = new QVBoxLayout();
    bottom->setContentsMargins(16, 0, 16, 0);
    bottom->addWidget(done_);
    layout->addLayout(bottom);
    refresh();
}

void GroupCategoryEditScreen::refresh() {
    for (QPushButton* chip : chips_)
        chip->setChecked(selection_.contains(chip->property("categoryId").toString()));
    done_->setText(QStringLiteral("Done (") + QString::number(selection_.ids().size()) +
                   QStringLiteral(" selected)"));
    done_->setAccessibleName(done_->text());
}

void GroupCategoryEditScreen::finish() {
    emit categoriesChosen(selection_.ids());
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->popScreen(this, true);
    } else {
        close();
    }
}

}  // namespace quorvel
