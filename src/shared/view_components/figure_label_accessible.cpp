/*
 * Gives captioned labels an accessible interface that reports the text on show as their value and
 * description. attach marks a label with a property and installs the factory, and the factory then
 * answers only for labels that carry the mark. text reads the label on each request, so no copy
 * has to be kept up to date.
 */
#include "shared/view_components/figure_label_accessible.h"

#include <QLabel>
#include <QTextDocumentFragment>

namespace quorvel {
namespace {

constexpr const char* kCaptionProperty = "figureCaption";

// Qt offers the factory other objects too; null leaves those to the remaining factories and Qt's
// default.
QAccessibleInterface* figureLabelFactory(const QString&, QObject* object) {
    auto* label = qobject_cast<QLabel*>(object);
    if (!label || !label->property(kCaptionProperty).isValid()) return nullptr;
    return new FigureLabelAccessible(label);
}

}  // namespace

FigureLabelAccessible::FigureLabelAccessible(QLabel* label)
    : QAccessibleWidget(label, QAccessible::StaticText) {}

void FigureLabelAccessible::attach(QLabel* label, const QString& caption) {
    // The static's initialiser runs on the first call only, so the factory is installed once
    // however many labels are attached.
    static const bool installed = [] {
        QAccessible::installFactory(figureLabelFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Set before the name, since changing the name can make Qt ask for the interface, and the
    // factory needs this property to recognise the label.
    label->setProperty(kCaptionProperty, caption);
    label->setAccessibleName(caption);
}

QLabel* FigureLabelAccessible::label() const { return static_cast<QLabel*>(widget()); }

QString FigureLabelAccessible::text(QAccessible::Text kind) const {
    switch (kind) {
        case QAccessible::Value:
        case QAccessible::Description: {
            const QString shown = label()->text();
            // Rich text is read as the words it shows, not its markup.
            return Qt::mightBeRichText(shown) ? QTextDocumentFragment::fromHtml(shown).toPlainText() : shown;
        }
        default:
            return QAccessibleWidget::text(kind);
    }
}

}  // namespace quorvel
