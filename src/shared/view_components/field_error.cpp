/*
 * Keeps a field's accessible description, and for show also its look, in step with the message
 * about it. show updates the message label and the "error" property, then hands the text to tie,
 * which puts it before the field's own description. That description is stored on the field
 * itself, so calls for different fields share no state.
 */
#include "shared/view_components/field_error.h"

#include <QLabel>
#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace quorvel::FieldError {
namespace {

// Where the field keeps the description it had before a message was tied to it.
constexpr char kOwnDescription[] = "quorvelOwnAccessibleDescription";

}  // namespace

void tie(QWidget* field, const QString& text) {
    if (!field) return;
    // Only the first call saves the description; a later one would save a text that already
    // contains a message. An empty description still makes a valid QVariant, so it counts as
    // saved.
    const QVariant own = field->property(kOwnDescription);
    if (!own.isValid()) field->setProperty(kOwnDescription, field->accessibleDescription());
    const QString plain = field->property(kOwnDescription).toString();
    field->setAccessibleDescription(text.isEmpty()    ? plain
                                    : plain.isEmpty() ? text
                                                      : text + QLatin1Char('\n') + plain);
}

void show(QWidget* field, QLabel* message, const QString& text) {
    if (message) {
        message->setText(text);
        message->setVisible(!text.isEmpty());
    }
    // The style is applied again only when the mark flips, because property selectors in a style
    // sheet are not evaluated anew when the property changes.
    if (field && field->property("error").toBool() != !text.isEmpty()) {
        field->setProperty("error", !text.isEmpty());
        field->style()->unpolish(field);
        field->style()->polish(field);
    }
    tie(field, text);
}

}  // namespace quorvel::FieldError
