/*
 * A title and one muted line are laid out in a column, the title either in an app header at the
 * top or as a centred label directly above the line.
 */
#include "shared/view_components/placeholder_screen.h"

#include "shared/view_components/app_header.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quorvel {

PlaceholderScreen::PlaceholderScreen(const QString& title, const QString& text, bool withHeader,
                                     QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (withHeader) layout->addWidget(new AppHeader(title, {}, {}, true, this));
    // This stretch and the equal one at the end share the spare height, which centres the text in
    // the space below the header.
    layout->addStretch(1);
    if (!withHeader) {
        auto* heading = new QLabel(title, this);
        heading->setProperty("role", "titleLarge");
        heading->setAlignment(Qt::AlignCenter);
        layout->addWidget(heading);
    }
    auto* line = new QLabel(text, this);
    line->setProperty("role", "muted");
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    layout->addWidget(line);
    layout->addStretch(1);
}

}  // namespace quorvel
