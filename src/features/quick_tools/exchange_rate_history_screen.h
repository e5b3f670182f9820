#pragma once

#include "features/quick_tools/rate_history_data.h"
#include "shared/services/app_services.h"

#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QThreadPool;

namespace quorvel {

class AppHeader;
class LoadStateStack;
class RateHistoryModel;

// How much of each of a set of currencies one unit of the user's home currency bought on each of the last
// seven weekdays: the user's own currencies, or every currency of the catalogue, with a filter.
class ExchangeRateHistoryScreen : public QWidget {
    Q_OBJECT
  public:
    enum class Content { loading, timedOut, error, noCurrencies, noMatch, list };

    // How long the screen waits for the rates before it says so and offers to try again; the load itself
    // goes on, and rates that come later are still shown.
    static constexpr std::chrono::milliseconds kLoadDeadline{std::chrono::seconds(10)};

    explicit ExchangeRateHistoryScreen(AppServices services, QWidget* parent = nullptr);
    ~ExchangeRateHistoryScreen() override;

    static QThreadPool* workerPool();

    Content content() const;
    bool showAll() const { return showAll_; }
    const std::optional<RateHistoryData>& data() const { return data_; }

    AppHeader* header() const { return header_; }
    QPushButton* myCurrenciesSegment() const { return mySegment_; }
    QPushButton* allCurrenciesSegment() const { return allSegment_; }
    QLineEdit* filterField() const { return filter_; }
    QLabel* errorLabel() const { return error_; }
    // Under the progress indicator: what the load waits for.
    QLabel* waitingLabel() const { return waiting_; }
    QLabel* timedOutLabel() const { return timedOut_; }
    QPushButton* retryButton() const { return retry_; }
    // Under the list heading while a shown rate is carried forward: what the mark means.
    QLabel* carriedLegendLabel() const { return carriedLegend_; }
    QLabel* emptyTitleLabel() const { return emptyTitle_; }
    QLabel* emptyTextLabel() const { return emptyText_; }
    // On the empty page, when the profile can be opened from here: leads to "My currencies".
    QPushButton* openProfileButton() const { return openProfile_; }
    QLabel* noMatchLabel() const { return noMatch_; }
    QLabel* listHeadingLabel() const { return listHeading_; }
    QListView* list() const { return list_; }
    RateHistoryModel* model() const { return model_; }

    // Switches the segment, clears the filter and loads again.
    void setShowAll(bool on);

    // Builds the profile screen the empty page's button opens; the history loads again when it closes.
    void setProfileScreen(std::function<QWidget*()> build);
    // Tests wait less than the user does.
    void setLoadDeadline(std::chrono::milliseconds deadline) { deadline_ = deadline; }
    void openProfile();

  signals:
    // A load has finished (with data or an error) and the body shows it.
    void loaded();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void buildLayout();
    void load();
    void loadRates(std::uint64_t generation, const RateHistoryData& codes);
    void onTimedOut(std::uint64_t generation);
    void render();
    void refreshIcons();

    AppServices services_;
    bool showAll_ = false;
    std::optional<RateHistoryData> data_;
    std::optional<QString> loadError_;
    bool timedOutNow_ = false;  // the latest load has not answered within the deadline
    std::chrono::milliseconds deadline_ = kLoadDeadline;
    std::uint64_t generation_ = 0;

    AppHeader* header_ = nullptr;
    QPushButton* mySegment_ = nullptr;
    QPushButton* allSegment_ = nullptr;
    QLineEdit* filter_ = nullptr;
    LoadStateStack* body_ = nullptr;
    QLabel* waiting_ = nullptr;
    QWidget* timedOutPage_ = nullptr;
    QLabel* timedOut_ = nullptr;
    QPushButton* retry_ = nullptr;
    QLabel* carriedLegend_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    QLabel* emptyIcon_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QPushButton* openProfile_ = nullptr;
    std::function<QWidget*()> profileScreen_;
    QLabel* noMatch_ = nullptr;
    QWidget* listPage_ = nullptr;
    QLabel* listHeading_ = nullptr;
    QListView* list_ = nullptr;
    RateHistoryModel* model_ = nullptr;
};

}  // namespace quorvel
