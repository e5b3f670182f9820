/*
 * Builds the footer with its outside contacts replaced by lambdas: the version look-up, the URL
 * launcher, the notice handler and the date come in through Options, and the fixture records what
 * was launched or notified. A test goes from options() through show() or showLoaded() to the
 * widget, then reads its labels or clicks its address. The look-up runs apart from the widget and
 * may end late, so tests wait for it before they judge the version line. The lambdas use the
 * fixture's members, so the footer must not outlive the fixture.
 */
#include "vantrey_design/src/components/vantrey_about_footer.h"

#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace vantrey {
namespace {

const QString kSupport = QStringLiteral("support@vantrey.app");

struct Notice {
    QString text;
    int seconds = 0;
};

class VantreyAboutFooterTest : public ::testing::Test {
  protected:
    // The footer goes first, so a look-up that ends now has no widget left to report to. The pool
    // is reached without a footer and outlives it; the wait keeps a leftover job from running on
    // into the next test.
    void TearDown() override {
        footer_.reset();
        VantreyAboutFooter::workerPool()->waitForDone();
    }

    VantreyAboutFooter::Options options(VantreyAboutFooter::PackageInfoLookup lookup) {
        VantreyAboutFooter::Options o;
        o.applicationName = QStringLiteral("Quorvel");
        o.supportEmail = kSupport;
        o.companyName = QStringLiteral("Vantrey App Development");
        o.packageInfo = std::move(lookup);
        // These lambdas read the fixture's members when they are called, not when the options are
        // made, so a test can change launcherWorks_ or today_ while the footer is already on show.
        o.launchUrl = [this](const QUrl& url) {
            opened_.append(url);
            return launcherWorks_;
        };
        o.notify = [this](const QString& text, int seconds) { notices_.push_back({text, seconds}); };
        o.today = [this] { return today_; };
        return o;
    }

    // The footer stays owned by footer_ and the returned pointer is borrowed. A second call within
    // one test destroys the earlier footer, so pointers to it must not be used afterwards.
    VantreyAboutFooter* show(VantreyAboutFooter::Options o) {
        footer_ = std::make_unique<VantreyAboutFooter>(std::move(o));
        footer_->resize(420, 220);
        footer_->show();
        return footer_.get();
    }

    // Shows a footer and waits for its version look-up to end.
    VantreyAboutFooter* showLoaded(VantreyAboutFooter::Options o) {
        VantreyAboutFooter* footer = show(std::move(o));
        // The wait keeps the event loop turning, so that the outcome can reach the widget. EXPECT
        // is used because the ASSERT macros work only in functions that return void.
        EXPECT_TRUE(QTest::qWaitFor([&] { return footer->versionLookupDone(); }, 5000));
        return footer;
    }

    // The lambda holds its own copies of both strings, so it can run after the arguments are gone.
    static VantreyAboutFooter::PackageInfoLookup fixed(const QString& version, const QString& build) {
        return [version, build] { return VantreyPackageInfo{version, build}; };
    }

    std::unique_ptr<VantreyAboutFooter> footer_;
    QList<QUrl> opened_;
    std::vector<Notice> notices_;
    bool launcherWorks_ = true;
    // A fixed day keeps the expected year 2026 independent of when the test runs.
    QDate today_{2026, 12, 15};
};

TEST_F(VantreyAboutFooterTest, ShowsNameMakerVersionWithBuildAddressAndRights) {
    VantreyAboutFooter* footer = showLoaded(options(fixed(QStringLiteral("1.4.0"), QStringLiteral("42"))));
    EXPECT_EQ(footer->nameLabel()->text(), QStringLiteral("Quorvel"));
    EXPECT_EQ(footer->companyLabel()->text(), QStringLiteral("Vantrey App Development"));
    EXPECT_TRUE(footer->versionLabel()->isVisible());
    EXPECT_EQ(footer->versionLabel()->text(), QStringLiteral("Version 1.4.0  \u2022  Build 42"));
    EXPECT_EQ(footer->version(), QStringLiteral("1.4.0"));
    EXPECT_EQ(footer->buildNumber(), QStringLiteral("42"));
    EXPECT_TRUE(footer->supportEmailButton()->isVisible());
    EXPECT_EQ(footer->supportEmailButton()->text(), kSupport);
    EXPECT_EQ(footer->supportEmailButton()->accessibleName(), kSupport);
    EXPECT_EQ(footer->rightsLabel()->text(),
              QStringLiteral("\u00A9 2026 Vantrey App Development. All rights reserved."));
    EXPECT_FALSE(footer->iconLabel()->pixmap().isNull());
}

TEST_F(VantreyAboutFooterTest, VersionLineFollowsWhatTheLookUpKnows) {
    struct Case {
        const char* name;
        VantreyAboutFooter::PackageInfoLookup lookup;
        bool lineShown;
        QString line;
    };
    // A build of two spaces counts as none and leaves just the version. A build without a version
    // shows no line at all, and a look-up that throws ends the same way instead of taking the
    // program down.
    const std::vector<Case> cases{
        {"empty build", fixed(QStringLiteral("1.4.0"), QString()), true, QStringLiteral("Version 1.4.0")},
        {"blank build", fixed(QStringLiteral("1.4.0"), QStringLiteral("  ")), true,
         QStringLiteral("Version 1.4.0")},
        {"empty version", fixed(QString(), QStringLiteral("42")), false, QString()},
        {"failing look-up", []() -> VantreyPackageInfo { throw std::runtime_error("no package"); }, false,
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VantreyAboutFooter* footer = showLoaded(options(c.lookup));
        EXPECT_EQ(footer->versionLabel()->isVisible(), c.lineShown);
        if (c.lineShown) {
            EXPECT_EQ(footer->versionLabel()->text(), c.line);
        } else {
            // An unknown version is an empty optional, not an empty string inside one.
            EXPECT_FALSE(footer->version().has_value());
        }
        // Everything else is there all the same.
        EXPECT_TRUE(footer->nameLabel()->isVisible());
        EXPECT_TRUE(footer->supportEmailButton()->isVisible());
        EXPECT_TRUE(footer->rightsLabel()->isVisible());
    }
}

TEST_F(VantreyAboutFooterTest, LookUpPastItsTimeLimitShowsNoVersionAndItsLateAnswerIsIgnored) {
    // With no permits the look-up blocks in acquire(). Shared ownership keeps the semaphore alive
    // until both the test and the worker have let go of it.
    auto release = std::make_shared<QSemaphore>(0);
    VantreyAboutFooter::Options o = options([release] {
        release->acquire();  // answers only once the test lets it
        return VantreyPackageInfo{QStringLiteral("9.9.9"), QStringLiteral("99")};
    });
    // The look-up cannot answer before the release further down, so only this limit can end it
    // within the 5000 ms wait.
    o.versionTimeoutMs = 50;
    VantreyAboutFooter* footer = show(std::move(o));
    // The spy is in place before the wait, so it counts the signal of the time-out and would count
    // a second one for the late answer.
    QSignalSpy finished(footer, &VantreyAboutFooter::versionLookupFinished);
    ASSERT_TRUE(QTest::qWaitFor([&] { return footer->versionLookupDone(); }, 5000));
    EXPECT_FALSE(footer->versionLabel()->isVisible());

    // The order matters: let the worker answer, wait until it has finished, then deliver any event
    // it posted. Without the last step the checks would pass even if the late answer were
    // accepted, because it would not have reached the widget yet.
    release->release();
    VantreyAboutFooter::workerPool()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(footer->versionLabel()->isVisible());
    EXPECT_FALSE(footer->version().has_value());
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(VantreyAboutFooterTest, DefaultLookUpReportsTheVersionAndBuildOfThisBuild) {
    const VantreyPackageInfo info = VantreyPackageInfo::fromPlatform();
    EXPECT_EQ(info.version, QStringLiteral(QUORVEL_VERSION));
    EXPECT_EQ(info.buildNumber, QStringLiteral(QUORVEL_BUILD_NUMBER));
    // Guards the comparisons above, which would also hold if the version were empty on both sides.
    EXPECT_FALSE(info.version.isEmpty());

    VantreyAboutFooter::Options o = options({});
    o.packageInfo = nullptr;  // the footer's own default
    VantreyAboutFooter* footer = showLoaded(std::move(o));
    EXPECT_EQ(footer->versionLabel()->text(),
              QStringLiteral("Version %1  \u2022  Build %2")
                  .arg(QStringLiteral(QUORVEL_VERSION), QStringLiteral(QUORVEL_BUILD_NUMBER)));
}

TEST_F(VantreyAboutFooterTest, ClickingOrPressingTheAddressOpensAMailToSupportWithAnEncodedSubject) {
    VantreyAboutFooter* footer = showLoaded(options(fixed(QStringLiteral("1.0.0"), QStringLiteral("1"))));
    QTest::mouseClick(footer->supportEmailButton(), Qt::LeftButton);
    ASSERT_EQ(opened_.size(), 1);
    const QUrl url = opened_.front();
    // Spaces become %20 rather than plus signs, and the long dash U+2014 becomes its three UTF-8
    // bytes, %E2%80%94.
    EXPECT_EQ(url.toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:support@vantrey.app?subject=Quorvel%20%E2%80%94%20Support"));
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), kSupport);
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Quorvel \u2014 Support"));
    EXPECT_TRUE(notices_.empty());

    // From the keyboard: Tab reaches the address, Enter opens it.
    footer->supportEmailButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(footer->supportEmailButton(), Qt::Key_Return);
    ASSERT_EQ(opened_.size(), 2);
    // The keyboard must lead to the very same address and subject as the mouse.
    EXPECT_EQ(opened_.back(), url);
}

TEST_F(VantreyAboutFooterTest, NothingInTheNameOrAddressCanAddFieldsOrRecipientsToTheMail) {
    // Both arguments carry characters that have a meaning in a URL: a bare ? would start the
    // fields, & would part them and # would start a fragment. The outer spaces of the address are
    // trimmed.
    const QUrl url =
        VantreyAboutFooter::supportMailUrl(QStringLiteral(" help+quorvel@example.com?cc=other@example.com "),
                                           QStringLiteral("Tom & Jerry+Co?#1"));
    ASSERT_TRUE(url.isValid());
    const QUrlQuery query(url);
    // An unescaped & in "Tom & Jerry" would split the subject and give two items here.
    ASSERT_EQ(query.queryItems().size(), 1);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Tom & Jerry+Co?#1 \u2014 Support"));
    // The would-be cc field is still part of the one address, not a field of the mail.
    EXPECT_EQ(url.path(QUrl::FullyDecoded), QStringLiteral("help+quorvel@example.com?cc=other@example.com"));
    EXPECT_FALSE(url.hasFragment());
    const QString encoded = url.toString(QUrl::FullyEncoded);
    // In the address + becomes %2B, ? becomes %3F and = becomes %3D, while @ stays. The first bare
    // ? is therefore the one before the subject.
    EXPECT_TRUE(encoded.startsWith(
        QStringLiteral("mailto:help%2Bquorvel@example.com%3Fcc%3Dother@example.com?subject=")))
        << encoded.toStdString();
    EXPECT_TRUE(
        encoded.endsWith(QStringLiteral("?subject=Tom%20%26%20Jerry%2BCo%3F%231%20%E2%80%94%20Support")))
        << encoded.toStdString();
}

TEST_F(VantreyAboutFooterTest, NoMailProgramGivesAFourSecondNotice) {
    // The launcher now returns false, which the footer takes as no mail program.
    launcherWorks_ = false;
    VantreyAboutFooter* footer = showLoaded(options(fixed(QStringLiteral("1.0.0"), QStringLiteral("1"))));
    QTest::mouseClick(footer->supportEmailButton(), Qt::LeftButton);
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_.front().text,
              QStringLiteral("Could not open email client. Write to ") + kSupport + QStringLiteral("."));
    EXPECT_EQ(notices_.front().seconds, 4);
}

TEST_F(VantreyAboutFooterTest, WithoutANoticeHandlerTheNoticeShowsInTheFooter) {
    launcherWorks_ = false;
    VantreyAboutFooter::Options o = options(fixed(QStringLiteral("1.0.0"), QStringLiteral("1")));
    o.notify = nullptr;
    VantreyAboutFooter* footer = showLoaded(std::move(o));
    // Hidden before the click, so the check after it proves that the click brought the notice up.
    EXPECT_FALSE(footer->noticeLabel()->isVisible());
    QTest::mouseClick(footer->supportEmailButton(), Qt::LeftButton);
    EXPECT_TRUE(footer->noticeLabel()->isVisible());
    EXPECT_EQ(footer->noticeLabel()->text(),
              QStringLiteral("Could not open email client. Write to ") + kSupport + QStringLiteral("."));
}

TEST_F(VantreyAboutFooterTest, AnEmptySupportAddressShowsNoLinkThatWouldOpenNothing) {
    VantreyAboutFooter::Options o = options(fixed(QStringLiteral("1.0.0"), QStringLiteral("1")));
    // Two spaces count as no address, just like an empty text.
    o.supportEmail = QStringLiteral("  ");
    VantreyAboutFooter* footer = showLoaded(std::move(o));
    EXPECT_FALSE(footer->supportEmailButton()->isVisible());
    // Called directly because a hidden button offers nothing to click. Without an address it
    // neither opens anything nor complains.
    footer->emailSupport();
    EXPECT_TRUE(opened_.isEmpty());
    EXPECT_TRUE(notices_.empty());
}

TEST_F(VantreyAboutFooterTest, RightsYearFollowsTheClockWhenTheFooterIsDrawn) {
    today_ = QDate(2031, 12, 31);
    VantreyAboutFooter* footer = showLoaded(options(fixed(QStringLiteral("1.0.0"), QStringLiteral("1"))));
    EXPECT_TRUE(footer->rightsLabel()->text().startsWith(QStringLiteral("\u00A9 2031 ")));
    // Only the date changes here and nothing tells the footer about it, so the new year has to be
    // picked up during the painting that grab() causes.
    today_ = QDate(2032, 1, 1);
    footer->grab();  // drawn again after midnight
    EXPECT_EQ(footer->rightsLabel()->text(),
              QStringLiteral("\u00A9 2032 Vantrey App Development. All rights reserved."));
}

}  // namespace
}  // namespace vantrey
