#pragma once

#include "shared/models/typed_number.h"

#include <QLabel>

class QLineEdit;

namespace quorvel {

// The line under a number field that says why its text is refused ("Use at most 2 decimals"). It reads the
// field on every change; the form asks `number()` and keeps Save off while the field is invalid. The reason
// also becomes the field's accessible description, so a screen reader says it with the field. The owner
// places the label under its field.
class NumberFieldMessage : public QLabel {
    Q_OBJECT
  public:
    NumberFieldMessage(QLineEdit* field, NumberKind kind, QWidget* parent);

    TypedNumber number() const;
    bool isInvalid() const { return number().isInvalid(); }
    // A message of the form's own about a text the field accepts (an amount of 0, say); empty clears it.
    // A refused text's reason comes first.
    void setHint(const QString& text);
    // Budget totals and percentages share one field: the kind follows the choice.
    void setKind(NumberKind kind);
    // What the field's accessible description says while there is no message (a rate's source, say).
    void setFieldDescription(const QString& text);

  signals:
    // The field's text went from accepted to refused or back, or its reason changed.
    void validityChanged();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void update();
    void applyColour();

    QLineEdit* field_;
    NumberKind kind_;
    QString hint_;
    QString fieldDescription_;
    QString shown_;
};

}  // namespace quorvel
