/*
 * Parses a line edit's text and shows why it is refused, or else the form's hint. Text edits and
 * the setters all end in update, which sets the label, the field's accessible description and its
 * "invalid" property together. The field is used through a plain pointer and must outlive the
 * calls made here.
 */
#include "shared/view_components/number_field_message.h"

#include "shared/themes/app_themes.h"
#include "shared/view_components/figure_label_accessible.h"

#include <QEvent>
#include <QLineEdit>

namespace quorvel {

NumberFieldMessage::NumberFieldMessage(QLineEdit* field, NumberKind kind, QWidget* parent)
    : QLabel(parent), field_(field), kind_(kind) {
    setWordWrap(true);
    setProperty("role", "caption");
    hide();
    connect(field_, &QLineEdit::textChanged, this, [this] {
        hint_.clear();  // a hint is about the text it was given for
        update();
    });
    // Judges the text already in the field, before any edit.
    update();
}

// Parsed again on each call, so the answer matches the field and the current kind.
TypedNumber NumberFieldMessage::number() const { return TypedNumber::parse(field_->text(), kind_); }

void NumberFieldMessage::setHint(const QString& text) {
    hint_ = text;
    update();
}

void NumberFieldMessage::setKind(NumberKind kind) {
    kind_ = kind;
    update();
}

void NumberFieldMessage::setFieldDescription(const QString& text) {
    fieldDescription_ = text;
    update();
}

void NumberFieldMessage::update() {
    const TypedNumber typed = number();
    // The hint is kept while a refusal hides it, so a change of kind that makes the text
    // acceptable brings it back.
    const QString text = typed.isInvalid() ? typed.message : hint_;
    const bool changed = text != shown_;
    // Repeated on each update so that a name given to the field after construction is picked up.
    FigureLabelAccessible::attach(this, field_->accessibleName() + QStringLiteral(" message"));
    shown_ = text;
    setText(text);
    setVisible(!text.isEmpty());
    applyColour();
    field_->setAccessibleDescription(text.isEmpty() ? fieldDescription_ : text);
    field_->setProperty("invalid", typed.isInvalid());
    // Sent last, when label and field already agree. A changed hint counts too, since the shown
    // texts are compared.
    if (changed) emit validityChanged();
}

void NumberFieldMessage::applyColour() {
    // Setting a style sheet changes the palette, so only a different colour is set.
    const QString sheet = QStringLiteral("color: %1;").arg(AppThemes::current().colors.error.name());
    if (styleSheet() != sheet) setStyleSheet(sheet);
}

void NumberFieldMessage::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyColour();  // the theme changed
}

}  // namespace quorvel
