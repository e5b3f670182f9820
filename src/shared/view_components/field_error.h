#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace quorvel {

// A message about what a field holds ("Enter a name") belongs to that field. Tying it makes the message the
// field's accessible description, so a screen reader says it with the field's name, and hears the change
// while the field has focus; the field is marked too (its "error" property restyles it). Clearing gives the
// field back the description it had before.
namespace FieldError {

// Shows text under the field in message (hidden when text is empty), marks the field and ties the text to it.
void show(QWidget* field, QLabel* message, const QString& text);

// Ties a message the form shows elsewhere (one error line under several fields) to the field it is about,
// leaving the field's look alone; an empty text unties it.
void tie(QWidget* field, const QString& text);

}  // namespace FieldError
}  // namespace quorvel
