#pragma once

#include <QString>

class QLineEdit;

namespace quorvel {

// Turns on the field's clear button (the cross that shows while there is text) and gives it a name and
// tooltip ("Clear search"): Qt leaves the button nameless, so a screen reader would meet an unnamed button.
void enableClearButton(QLineEdit* field, const QString& name);

}  // namespace quorvel
