#pragma once

#include "features/groups/reports/total_balance_loader.h"
#include "shared/services/app_services.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QThreadPool;
class QToolButton;

namespace quorvel {

class AppHeader;
class LoadStateStack;
class ProgressSpinner;
class TotalBalanceListView;
class TotalBalanceRows;

// Where the signed-in user stands across all of his groups: his own balance, the payments that would settle
// everything and everybody's balance, in his default currency; exports the same as a PDF report.
// Loads off the UI thread when it opens and on "Refresh" (or F5).
class TotalBalanceScreen : public QWidget {
    Q_OBJECT
  public:
    enum class Content { loading, error, empty, list };

    explicit TotalBalanceScreen(AppServices services, QWidget* parent = nullptr);
    ~TotalBalanceScreen() override;

    // The pool the screen's reads and report rendering run on, apart from Qt's shared pool.
    static QThreadPool* workerPool();

    Content content() const;
    AppHeader* header() const { return header_; }
    QToolButton* exportButton() const { return export_; }
    QToolButton* refreshButton() const { return refresh_; }
    QPushButton* retryButton() const { return retry_; }
    TotalBalanceListView* list() const { return list_; }
    TotalBalanceRows* rows() const { return rows_; }
    // The last loaded data; none while the first load runs or after a failure.
    const std::optional<TotalBalanceData>& data() const { return data_; }
    bool exporting() const { return exporting_; }

    // `_loadData`: shows the progress indicator and reads everything again.
    void loadData();
    // `_exportPdf`: waits for a load in progress, renders the report off the UI thread and offers to save it.
    void exportPdf();

  signals:
    // A load finished and the screen shows its result.
    void loaded();
    // The report's bytes are ready and the save dialog is open.
    void exportReady();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void buildLayout();
    void refreshIcons();
    void startExport();
    void setExporting(bool exporting);

    AppServices services_;
    int loadGeneration_ = 0;
    bool loading_ = false;
    bool failed_ = false;
    bool exportWaiting_ = false;
    bool exporting_ = false;
    std::optional<TotalBalanceData> data_;

    AppHeader* header_ = nullptr;
    QToolButton* export_ = nullptr;
    QToolButton* refresh_ = nullptr;
    ProgressSpinner* exportSpinner_ = nullptr;
    LoadStateStack* body_ = nullptr;
    QPushButton* retry_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    QLabel* emptyIcon_ = nullptr;
    TotalBalanceRows* rows_ = nullptr;
    TotalBalanceListView* list_ = nullptr;
};

}  // namespace quorvel
