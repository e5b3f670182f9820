#include "features/groups/reports/total_balance_screen.h"

#include "features/groups/detail/group_detail_icons.h"
#include "features/groups/reports/group_pdf_icons.h"
#include "features/groups/reports/total_balance_list_view.h"
#include "features/groups/reports/total_balance_pdf_service.h"
#include "features/groups/reports/total_balance_rows.h"
#include "shared/platform/worker_pools.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/load_state_stack.h"
#include "shared/view_components/pdf_share_dialog.h"
#include "shared/view_components/progress_spinner.h"
#include "shared/view_components/run_async.h"
#include "shared/view_components/snack_bar_messenger.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

QToolButton* headerAction(const QString& name) {
    auto* button = new QToolButton();
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(24, 24));
    return button;
}

QLabel* centredLabel(const QString& text, const char* role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setProperty("role", role);
    return label;
}

}  // namespace

TotalBalanceScreen::TotalBalanceScreen(AppServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("TotalBalanceScreen"));
    buildLayout();
    loadData();
}

TotalBalanceScreen::~TotalBalanceScreen() = default;

QThreadPool* TotalBalanceScreen::workerPool() { return WorkerPools::pool(QStringLiteral("totalBalance"), 2); }

void TotalBalanceScreen::buildLayout() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    export_ = headerAction(QStringLiteral("Export PDF"));
    refresh_ = headerAction(QStringLiteral("Refresh"));
    exportSpinner_ = new ProgressSpinner(20);
    exportSpinner_->setAccessibleName(QStringLiteral("Generating PDF"));
    exportSpinner_->hide();
    connect(export_, &QToolButton::clicked, this, &TotalBalanceScreen::exportPdf);
    connect(refresh_, &QToolButton::clicked, this, &TotalBalanceScreen::loadData);
    header_ = new AppHeader(QStringLiteral("Total balance"), QStringLiteral("Across all groups"),
                            {exportSpinner_, export_, refresh_}, true, this);
    column->addWidget(header_);

    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    f5->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, this, &TotalBalanceScreen::loadData);

    body_ = new LoadStateStack(this);
    body_->errorMessage()->setText(QStringLiteral("Could not load balances."));
    body_->errorMessage()->setProperty("role", "body");
    retry_ = new QPushButton(QStringLiteral("Retry"));
    retry_->setProperty("variant", "tonal");
    retry_->setAccessibleName(QStringLiteral("Retry"));
    retry_->setCursor(Qt::PointingHandCursor);
    connect(retry_, &QPushButton::clicked, this, &TotalBalanceScreen::loadData);
    body_->setErrorAction(retry_);

    emptyPage_ = new QWidget(body_);
    auto* emptyLayout = new QVBoxLayout(emptyPage_);
    emptyLayout->setSpacing(10);
    emptyLayout->addStretch(1);
    emptyIcon_ = new QLabel(emptyPage_);
    emptyIcon_->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyIcon_);
    emptyLayout->addWidget(centredLabel(QStringLiteral("All settled up!"), "titleLarge", emptyPage_));
    emptyLayout->addWidget(centredLabel(QStringLiteral("You have no outstanding balances across any group."),
                                        "muted", emptyPage_));
    emptyLayout->addStretch(1);
    body_->addWidget(emptyPage_);

    rows_ = new TotalBalanceRows(this);
    list_ = new TotalBalanceListView(rows_, body_);
    body_->addWidget(list_);
    column->addWidget(body_, 1);
    refreshIcons();
}

void TotalBalanceScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && export_) refreshIcons();
}

void TotalBalanceScreen::refreshIcons() {
    const AppTheme& theme = AppThemes::current();
    export_->setIcon(GroupPdfIcons::icon(ReportIcon::pdfDocument, theme.headerForeground, 24));
    refresh_->setIcon(GroupPdfIcons::icon(ReportIcon::refresh, theme.headerForeground, 24));
    retry_->setIcon(GroupPdfIcons::icon(ReportIcon::refresh, theme.colors.primary, 18));
    body_->setErrorPicture(GroupPdfIcons::pixmap(ReportIcon::error, theme.colors.error, 56));
    emptyIcon_->setPixmap(DetailIcons::pixmap(DetailIcon::checkCircle, theme.positiveFill, 72));
}

TotalBalanceScreen::Content TotalBalanceScreen::content() const {
    if (body_->isShowingError()) return Content::error;
    if (body_->currentWidget() == emptyPage_) return Content::empty;
    if (body_->currentWidget() == list_) return Content::list;
    return Content::loading;
}

void TotalBalanceScreen::loadData() {
    const int generation = ++loadGeneration_;
    loading_ = true;
    failed_ = false;
    body_->showLoading();
    runAsyncOn(
        workerPool(), this, [services = services_] { return TotalBalanceLoader(services).load(); },
        [this, generation](TotalBalanceData data) {
            if (generation != loadGeneration_) return;  // a newer load is on its way
            loading_ = false;
            data_ = std::move(data);
            rows_->setData(*data_);
            body_->setCurrentWidget(data_->aggregatedBalances.empty() ? emptyPage_
                                                                      : static_cast<QWidget*>(list_));
            emit loaded();
            if (exportWaiting_) startExport();
        },
        [this, generation](const std::exception_ptr& error) {
            if (generation != loadGeneration_) return;
            qWarning().noquote() << "TotalBalanceScreen._loadData:" << errorText(error);
            loading_ = false;
            failed_ = true;
            data_.reset();
            body_->showError();
            // An export waiting for this load fails with it, silently.
            if (exportWaiting_) {
                exportWaiting_ = false;
                setExporting(false);
            }
            emit loaded();
        });
}

void TotalBalanceScreen::exportPdf() {
    if (exporting_) return;
    if (loading_) {
        exportWaiting_ = true;
        setExporting(true);
        return;
    }
    if (failed_ || !data_) return;
    startExport();
}

void TotalBalanceScreen::startExport() {
    exportWaiting_ = false;
    if (!data_) {
        setExporting(false);
        return;
    }
    setExporting(true);
    TotalBalancePdfInput input;
    input.allBalances = data_->aggregatedBalances;
    input.currencySymbol = data_->currencySymbol;
    input.currentUserId = data_->currentUid;
    input.reportForName = data_->myName();
    input.settlements = data_->settlements;
    input.memberNames = data_->userNames;
    input.myBalance = data_->myBalance;
    runAsyncOn(
        workerPool(), this,
        [input, clock = services_.clock] { return TotalBalancePdfService(clock).generate(input); },
        [this](QByteArray bytes) {
            setExporting(false);
            PdfShareDialog::share(
                this, workerPool(), bytes, QString::fromLatin1(TotalBalancePdfService::fileName),
                [this](const PdfShareDialog::Result& result) {
                    if (result.outcome != PdfShareDialog::Outcome::failed) return;
                    if (SnackBarMessenger* messenger = SnackBarMessenger::of(this))
                        messenger->show(QStringLiteral("Error saving PDF: ") + result.error);
                });
            emit exportReady();
        },
        [this](const std::exception_ptr& error) {
            setExporting(false);
            if (SnackBarMessenger* messenger = SnackBarMessenger::of(this))
                messenger->show(QStringLiteral("Error generating PDF: ") + errorText(error));
        });
}

void TotalBalanceScreen::setExporting(bool exporting) {
    exporting_ = exporting;
    export_->setEnabled(!exporting);
    exportSpinner_->setVisible(exporting);
}

}  // namespace quorvel
