#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QBuffer;
class QGlyphRun;
class QPainter;
class QPointF;
class QRawFont;
class QPdfWriter;
class QTextLayout;

namespace quorvel {

// The page set-up, type and building blocks the two PDF reports share: A4 portrait, margins 28 points (36 at
// the bottom), Noto Sans compiled into the program (the system's Noto CJK and colour emoji faces for what it
// lacks), a footer on every page. Content is added top to bottom
// and flows over as many pages as it needs; finish() paints it and returns the document's bytes.
//
// Building is measured first and painted at the end, because every footer names the page count. One document
// is built on one thread; separate documents may be built on several threads at once.
class GroupPdfDocument {
  public:
    enum class Face { regular, bold, italic };

    // Every colour of a printed report. A page is printed light whatever the screen's theme, so these stay
    // here rather than in the themes.
    struct Palette {
        static const QColor text;
        static const QColor secondaryText;          // table header cells, an expense's notes
        static const QColor headerBackground;       // a table's header row
        static const QColor splitHeaderBackground;  // the header row of an expense's split table
        static const QColor titleBar;               // an expense's title bar
        static const QColor gridLine;
        static const QColor onColour;     // text in a coloured box
        static const QColor settledNote;  // behind the note that nothing needs paying
        // The colours that carry meaning in both reports.
        static const QColor blue;
        static const QColor green;
        static const QColor red;
        static const QColor orange;
        static const QColor grey;
    };

    struct Cell {
        QString text;
        Face face = Face::regular;
        QColor colour = Palette::text;
        Qt::Alignment align = Qt::AlignLeft;
    };

    struct Table {
        std::vector<qreal> widths;  // proportions of the full width
        QStringList headers;
        QColor headerBackground = Palette::headerBackground;
        std::vector<std::vector<Cell>> rows{};
    };

    // One line of a coloured box: its text, size and face.
    struct BoxLine {
        QString text;
        qreal pointSize = 9;
        Face face = Face::regular;
    };

    static constexpr qreal pageWidth = 595.28;
    static constexpr qreal pageHeight = 841.89;
    static constexpr qreal marginLeft = 28;
    static constexpr qreal marginTop = 28;
    static constexpr qreal marginRight = 28;
    static constexpr qreal marginBottom = 36;
    static constexpr qreal sectionGap = 16;

    // `title` is the document's title (metadata); `footerLeft` the text on the left of every footer.
    // Throws std::runtime_error when the report faces cannot be loaded.
    GroupPdfDocument(const QString& title, const QString& footerLeft);
    ~GroupPdfDocument();
    GroupPdfDocument(const GroupPdfDocument&) = delete;
    GroupPdfDocument& operator=(const GroupPdfDocument&) = delete;

    // The family name of the compiled-in report faces; loads them on first use. Throws std::runtime_error
    // when they cannot be loaded (no GUI application, or damaged resources).
    static QString fontFamily();

    QFont font(Face face, qreal pointSize) const;

    // A box in `background` with white lines, the full width.
    void colouredBox(const QColor& background, const std::vector<BoxLine>& lines, qreal padding = 12);
    // A light box with one line of text in `colour`.
    void noteBox(const QColor& background, const QString& text, const QColor& colour);
    // Bold 12-point blue title over a 1.5-point blue rule; kept on the page of what follows it.
    void sectionTitle(const QString& text);
    // A line of small grey italic text (sub-lines and empty-section notes).
    void note(const QString& text, qreal pointSize = 9);
    // A line of text in the given face and colour.
    void paragraph(const QString& text, Face face, qreal pointSize, const QColor& colour);
    void space(qreal points);
    // A full-width table; its header row repeats on each page it continues onto.
    void table(const Table& table);
    // Two tables next to each other, each under its own caption; a gap of `gap` points between them.
    void tablesSideBySide(const QString& leftCaption, const Table& left, const QString& rightCaption,
                          const Table& right, qreal gap = 12);

    // A framed block: a title bar (bold title, a sub-line, an amount on the right and an optional small
    // second amount below it), optional notes, then a table or a note. Kept on one page when it fits on one.
    struct FramedBlock {
        QString title;
        QString subtitle;
        QString amount;
        QString secondaryAmount;  // "" for none
        QString notes;            // "" for none
        std::optional<Table> table;
        QString emptyNote;  // shown instead of the table when there is none
    };
    void framedBlock(const FramedBlock& block);

    int pageCount() const { return static_cast<int>(pages_.size()); }

    // Paints every page with its footer and returns the PDF bytes.
    QByteArray finish();

  private:
    using DrawOp = std::function<void(QPainter&)>;
    struct Row {
        qreal height = 0;
        std::function<void(QPainter&, qreal x, qreal y, qreal height)> draw;
    };
    struct Block {
        std::vector<Row> rows;
        bool keepTogether = false;
        std::optional<Row> repeatedHeader;  // drawn first on every page the block continues onto
        std::optional<QColor> frame;        // a border around each page's part of the block
    };

    struct TextBox {
        std::shared_ptr<QTextLayout> layout;
        qreal width = 0;
        qreal height = 0;
    };
    TextBox text(const QString& text, const QFont& font, qreal width, Qt::Alignment align = Qt::AlignLeft);
    static void drawText(QPainter& painter, const TextBox& box, qreal x, qreal y, const QColor& colour);
    // Whether the text holds emoji sequences (flags, joined or skin-toned emoji, tag sequences).
    static bool needsShaping(const QString& content);
    static bool isColourFont(const QRawFont& font);
    static void drawColourRun(QPainter& painter, const QGlyphRun& run, const QPointF& origin);

    Row tableRow(const std::vector<qreal>& columnWidths, const std::vector<Cell>& cells,
                 const std::optional<QColor>& background);
    std::vector<qreal> columnWidths(const Table& table, qreal width) const;
    std::vector<Cell> headerCells(const Table& table) const;

    void place(Block block);
    void newPage();
    qreal bodyBottom() const { return pageHeight - marginBottom; }
    qreal contentWidth() const { return pageWidth - marginLeft - marginRight; }

    QString title_;
    QString footerLeft_;
    std::unique_ptr<QBuffer> buffer_;
    std::unique_ptr<QPdfWriter> writer_;
    QFont regular_;
    QFont bold_;
    QFont italic_;
    std::vector<std::vector<DrawOp>> pages_;
    qreal y_ = marginTop;
    std::vector<Row> lead_;  // section titles waiting for what follows them
    QHash<QString, TextBox> textCache_;
};

}  // namespace quorvel
