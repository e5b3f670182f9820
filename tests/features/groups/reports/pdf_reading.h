#pragma once

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>
#include <ostream>

namespace quorvel::pdf_reading {

// A PDF written to a temporary folder and read back with the poppler and qpdf command-line tools, the way a
// user's viewer would see it.
class PdfOnDisk {
  public:
    explicit PdfOnDisk(const QByteArray& bytes) : dir_(std::make_unique<QTemporaryDir>()) {
        path_ = dir_->filePath(QStringLiteral("report.pdf"));
        QFile file(path_);
        if (file.open(QIODevice::WriteOnly)) file.write(bytes);
        // For looking at the documents by eye: QUORVEL_KEEP_PDFS=<folder> keeps a copy of each, named after
        // the test that made it.
        const QString keep = qEnvironmentVariable("QUORVEL_KEEP_PDFS");
        if (!keep.isEmpty()) {
            const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
            QString name =
                test ? QString::fromStdString(std::string(test->test_suite_name()) + "." + test->name())
                     : QStringLiteral("report");
            name.replace(QLatin1Char('/'), QLatin1Char('_'));
            QDir().mkpath(keep);
            QFile::remove(keep + QLatin1Char('/') + name + QStringLiteral(".pdf"));
            QFile::copy(path_, keep + QLatin1Char('/') + name + QStringLiteral(".pdf"));
        }
    }

    const QString& path() const { return path_; }

    // The text of every page (or of one page), kept in its printed columns.
    QString text(int page = 0) const {
        QStringList args{QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8")};
        if (page > 0)
            args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
                 << QString::number(page);
        args << path_ << QStringLiteral("-");
        return run(QStringLiteral("pdftotext"), args).output;
    }

    // The first line (runs of spaces made single) that contains `needle`, "" when none does.
    QString lineWith(const QString& needle, int page = 0) const {
        for (const QString& line : lines(page))
            if (line.contains(needle)) return line;
        return {};
    }
    // Every non-empty line, runs of spaces made single.
    QStringList lines(int page = 0) const {
        QStringList result;
        for (const QString& line : text(page).split(QLatin1Char('\n'))) {
            const QString simple = line.simplified();
            if (!simple.isEmpty()) result << simple;
        }
        return result;
    }
    // Everything on one line, runs of white space made single.
    QString flat(int page = 0) const { return text(page).simplified(); }

    QString fonts() const { return run(QStringLiteral("pdffonts"), {path_}).output; }

    // A field of pdfinfo ("Pages", "Title", "Page size").
    QString info(const QString& field) const {
        for (const QString& line : run(QStringLiteral("pdfinfo"), {path_}).output.split(QLatin1Char('\n')))
            if (line.startsWith(field + QLatin1Char(':'))) return line.mid(field.size() + 1).trimmed();
        return {};
    }
    int pages() const { return info(QStringLiteral("Pages")).toInt(); }

    // Exit code of qpdf --check (0: the file is sound) and what it said.
    std::pair<int, QString> qpdfCheck() const {
        const Result result = run(QStringLiteral("qpdf"), {QStringLiteral("--check"), path_});
        return {result.exitCode, result.output};
    }

    // One page rendered at `dpi`, as the viewer would paint it.
    QImage pageImage(int page, int dpi = 50) const {
        const QString prefix = dir_->filePath(QStringLiteral("page"));
        run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
             QString::number(page), QStringLiteral("-l"), QString::number(page),
             QStringLiteral("-singlefile"), path_, prefix});
        return QImage(prefix + QStringLiteral(".png"));
    }

  private:
    struct Result {
        int exitCode = -1;
        QString output;
    };
    static Result run(const QString& program, const QStringList& args) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, args);
        if (!process.waitForFinished(60000)) return {};
        return {process.exitCode(), QString::fromUtf8(process.readAll())};
    }

    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;
};

// How many pixels of an image are within `tolerance` of `colour` on every channel.
inline int pixelsNear(const QImage& image, const QColor& colour, int tolerance = 6) {
    int count = 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            if (std::abs(qRed(line[x]) - colour.red()) <= tolerance &&
                std::abs(qGreen(line[x]) - colour.green()) <= tolerance &&
                std::abs(qBlue(line[x]) - colour.blue()) <= tolerance)
                ++count;
        }
    }
    return count;
}

}  // namespace quorvel::pdf_reading

// Failure messages print texts as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
