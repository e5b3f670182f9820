#pragma once

#include "vantrey_design/src/components/vantrey_package_info.h"

#include <QDate>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QThreadPool;
class QTimer;

namespace vantrey {

// The small about block at the bottom of a settings or profile page: the application's name and maker, the
// installed version and build, a support e-mail address that opens the desktop's mail program, and a rights
// notice for the current year.
class VantreyAboutFooter : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kVersionTimeoutMs = 3000;
    static constexpr int kNoticeSeconds = 4;
    static inline const QString kNoMailClientText = QStringLiteral("Could not open email client");
    // The notice with the address to write to by other means.
    static QString noMailClientText(const QString& address);

    // Blocking; runs on a worker thread. May throw: the footer then shows no version.
    using PackageInfoLookup = std::function<VantreyPackageInfo()>;
    // Opens a URL with the desktop's handler; false when nothing could be opened.
    using UrlLauncher = std::function<bool(const QUrl& url)>;
    // Shows a short notice for the given seconds (typically the page's message bar).
    using NoticeHandler = std::function<void(const QString& text, int seconds)>;

    struct Options {
        QString applicationName;
        QString supportEmail;
        QString companyName;
        // Defaults: the compiled-in version, QDesktopServices, a notice line inside the footer, the system
        // date.
        PackageInfoLookup packageInfo;
        UrlLauncher launchUrl;
        NoticeHandler notify;
        std::function<QDate()> today;
        int versionTimeoutMs = kVersionTimeoutMs;
    };

    explicit VantreyAboutFooter(Options options, QWidget* parent = nullptr);
    ~VantreyAboutFooter() override;

    // "mailto:" + address + "?subject=" + application name + " — Support", every part percent-encoded, so
    // that nothing in either text can add recipients or fields to the message.
    static QUrl supportMailUrl(const QString& address, const QString& applicationName);
    // The pool the version look-up runs on; it belongs to the application, so closing a page never waits.
    static QThreadPool* workerPool();

    // Both none until the look-up has answered, and after it failed or took too long.
    std::optional<QString> version() const { return version_; }
    std::optional<QString> buildNumber() const { return build_; }
    bool versionLookupDone() const { return versionDone_; }

    QLabel* iconLabel() const { return icon_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* companyLabel() const { return company_; }
    QLabel* versionLabel() const { return versionLine_; }
    QPushButton* supportEmailButton() const { return mail_; }
    QLabel* rightsLabel() const { return rights_; }
    // The footer's own notice line, used when no notice handler is given.
    QLabel* noticeLabel() const { return notice_; }

    // Opens the support e-mail; what tapping the address does.
    void emailSupport();

  signals:
    void versionLookupFinished();

  protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void loadVersion();
    void finishVersion(quint64 attempt, const std::optional<VantreyPackageInfo>& info);
    void showNotice(const QString& text, int seconds);
    void refreshRights();
    void refreshColours();

    Options options_;
    std::optional<QString> version_;
    std::optional<QString> build_;
    bool versionDone_ = false;
    quint64 attempt_ = 0;
    int rightsYear_ = 0;

    QLabel* icon_;
    QLabel* name_;
    QLabel* company_;
    QLabel* versionLine_;
    QWidget* mailRow_;
    QPushButton* mail_;
    QLabel* rights_;
    QLabel* notice_;
    QTimer* noticeTimer_;
};

}  // namespace vantrey
