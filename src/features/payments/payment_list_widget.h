#pragma once

#include "shared/models/payment.h"
#include "shared/models/user.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QListView;

namespace quorvel {

// The payments recorded between a group's members, each with a delete button. It only displays: what a delete
// does is the caller's action, run at once when the button is pressed. A model/view list, so that thousands
// of payments cost no more than the rows on screen; it is as tall as its rows and scrolls with the page.
class PaymentList : public QWidget {
    Q_OBJECT
  public:
    using DeleteAction = std::function<void(const Payment&)>;

    explicit PaymentList(QWidget* parent = nullptr);
    PaymentList(std::vector<Payment> payments, QHash<QString, User> users, DeleteAction onDelete,
                QWidget* parent = nullptr);

    // untaggedCurrency: what the amounts of older payments, stored without a currency, are shown in.
    void setPayments(std::vector<Payment> payments, QHash<QString, User> users, DeleteAction onDelete,
                     QString untaggedCurrency = QStringLiteral("GBP"));

    int count() const { return static_cast<int>(payments_.size()); }
    QLabel* emptyLabel() const { return empty_; }
    QLabel* heading() const { return heading_; }
    QListView* listView() const { return list_; }
    // What a row shows.
    QString titleAt(int row) const;
    QString dateAt(int row) const;
    QString amountAt(int row) const;
    // The row's bin button, in the list's viewport coordinates.
    QRect deleteButtonRect(int row) const;

    // "Ann paid Bob"; a user without a display name by the e-mail address, one not in the map (or with
    // neither) as "Someone" / "someone".
    // "Ann paid Bob", from the names to show by id (User::distinctNames).
    static QString titleFor(const Payment& payment, const QHash<QString, QString>& names);
    // "£12.50" in the payment's currency's symbol; "£NaN" for a value that is not a number.
    static QString amountText(double amount, const QString& currencyCode);

  private:
    class Model;
    class Delegate;
    friend class Delegate;

    void requestDelete(int row);

    std::vector<Payment> payments_;
    QHash<QString, User> users_;
    QHash<QString, QString> names_;  // shown names by id, namesakes told apart
    DeleteAction onDelete_;
    QString untaggedCurrency_ = QStringLiteral("GBP");
    QLabel* empty_;
    QLabel* heading_;
    QListView* list_ = nullptr;
    Model* model_;
};

}  // namespace quorvel
