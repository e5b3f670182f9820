/*
 * Switches between a loading page, an error page and whatever content pages the owner adds. Both
 * built-in pages are made in the constructor and stay for the life of the stack, so showing one
 * only changes the current widget. The state is not stored separately: isLoading and
 * isShowingError compare the current page, and both are false while a content page shows.
 */
#include "shared/view_components/load_state_stack.h"

#include "shared/view_components/progress_spinner.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

constexpr int kSpinnerDiameter = 36;

}  // namespace

// Members are initialised in the order the class declares them, so each page has to be declared
// before the layout and the widgets that take it as parent.
LoadStateStack::LoadStateStack(QWidget* parent, int spaceBelowSpinner)
    : QStackedWidget(parent),
      loadingPage_(new QWidget(this)),
      loadingLayout_(new QVBoxLayout(loadingPage_)),
      spinner_(new ProgressSpinner(kSpinnerDiameter, loadingPage_)),
      errorPage_(new QWidget(this)),
      errorLayout_(new QVBoxLayout(errorPage_)),
      errorPicture_(new QLabel(errorPage_)),
      errorMessage_(new QLabel(errorPage_)) {
    loadingLayout_->addStretch(1);
    loadingLayout_->addWidget(spinner_, 0, Qt::AlignCenter);
    // The spare height is divided 1 to spaceBelowSpinner: a value of 3 puts a quarter of it above
    // the spinner and three quarters below.
    loadingLayout_->addStretch(spaceBelowSpinner);
    addWidget(loadingPage_);

    errorLayout_->setContentsMargins(0, 0, 0, 0);
    errorLayout_->setSpacing(12);
    errorLayout_->addStretch(1);
    errorPicture_->setAlignment(Qt::AlignCenter);
    // A hidden widget takes no room in the layout, so without a picture there is no gap above the
    // message.
    errorPicture_->hide();
    errorLayout_->addWidget(errorPicture_);
    errorMessage_->setAlignment(Qt::AlignCenter);
    errorMessage_->setWordWrap(true);
    errorLayout_->addWidget(errorMessage_);
    errorLayout_->addStretch(1);
    addWidget(errorPage_);

    setCurrentWidget(loadingPage_);
}

void LoadStateStack::setErrorPicture(const QPixmap& picture) {
    errorPicture_->setPixmap(picture);
    errorPicture_->setVisible(!picture.isNull());
}

// The last item is the closing stretch, so inserting at count() - 1 lands just before it. A second
// button would come under the first.
void LoadStateStack::setErrorAction(QPushButton* button) {
    button->setParent(errorPage_);
    // Under the message, above the closing stretch.
    errorLayout_->insertWidget(errorLayout_->count() - 1, button, 0, Qt::AlignCenter);
}

// Later calls return the same label, so its text can be changed through this method at any time.
QLabel* LoadStateStack::loadingCaption() {
    if (!loadingCaption_) {
        loadingCaption_ = new QLabel(loadingPage_);
        loadingCaption_->setProperty("role", "muted");
        loadingCaption_->setAlignment(Qt::AlignCenter);
        loadingCaption_->setWordWrap(true);
        // Under the spinner, above the closing stretch.
        const int below = loadingLayout_->count() - 1;
        // At first the layout holds stretch, spinner and stretch, so below is 2: the gap goes in
        // at 2, the caption at 3, and the closing stretch moves to 4.
        loadingLayout_->insertSpacing(below, 8);
        loadingLayout_->insertWidget(below + 1, loadingCaption_);
        loadingCaption_->show();  // also when asked for after the stack is on screen
    }
    return loadingCaption_;
}

void LoadStateStack::showLoading() { setCurrentWidget(loadingPage_); }

// Keeps the message that was set last.
void LoadStateStack::showError() { setCurrentWidget(errorPage_); }

void LoadStateStack::showError(const QString& message) {
    errorMessage_->setText(message);
    showError();
}

bool LoadStateStack::isLoading() const { return currentWidget() == loadingPage_; }

bool LoadStateStack::isShowingError() const { return currentWidget() == errorPage_; }

}  // namespace quorvel
