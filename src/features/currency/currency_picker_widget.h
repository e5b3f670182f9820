#pragma once

#include "features/currency/currency_picker_dialog.h"

#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include <functional>

class QLabel;

namespace quorvel {

// A labelled currency field ("From", "To"): "£ British Pound (GBP)" with a drop-down arrow. Clicking it opens
// the selection dialog over the codes the screen offers at that moment; a chosen code is reported by
// codeChosen, closing the dialog without a choice changes nothing.
class CurrencyPickerWidget : public QPushButton {
    Q_OBJECT
  public:
    CurrencyPickerWidget(const QString& label, std::function<QStringList()> offeredCodes,
                         QWidget* parent = nullptr);

    void setCode(const QString& code);
    QString code() const { return code_; }
    QString label() const { return label_; }
    QString shownText() const;
    // As tall as the caption and the currency need: a button's own hint knows nothing of its layout.
    QSize sizeHint() const override;

    // Opens the selection dialog (as a click does) and returns it; it deletes itself when it closes.
    CurrencyPickerDialog* openDialog();
    CurrencyPickerDialog* openedDialog() const { return dialog_; }

  signals:
    void codeChosen(const QString& code);

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void refreshIcon();

    QString label_;
    QString code_;
    std::function<QStringList()> offeredCodes_;
    QLabel* caption_;
    QLabel* text_;
    QLabel* arrow_;
    QPointer<CurrencyPickerDialog> dialog_;
};

}  // namespace quorvel
