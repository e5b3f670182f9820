/*
 * Builds an A4 report in two passes. The content methods measure their text at once and turn it
 * into rows, each a height and a draw function; place() assigns these to pages, and finish()
 * replays the pages through one painter. Because drawing comes later, the draw functions hold
 * copies of all they need, and the page total is known when the footers are printed. Titles and
 * captions wait in lead_ until the next place() puts them above its block. y_ is the cursor all of
 * this shares, and finish() must come last because it empties the pages.
 */
#include "features/groups/reports/group_pdf_document.h"

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QMarginsF>
#include <QMutex>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>
#include <QtMath>

#include <algorithm>
#include <numeric>
#include <stdexcept>

// Stays outside the namespace because Q_INIT_RESOURCE declares a function that has to be found in
// the global one.
static void initPdfFontResources() { Q_INIT_RESOURCE(pdf_fonts); }

namespace quorvel {

const QColor GroupPdfDocument::Palette::text(0x21, 0x21, 0x21);
const QColor GroupPdfDocument::Palette::secondaryText(0x42, 0x42, 0x42);
const QColor GroupPdfDocument::Palette::headerBackground(0xF5, 0xF5, 0xF5);
const QColor GroupPdfDocument::Palette::splitHeaderBackground(0xEE, 0xEE, 0xEE);
const QColor GroupPdfDocument::Palette::titleBar(0xE3, 0xF2, 0xFD);
const QColor GroupPdfDocument::Palette::gridLine(0xBD, 0xBD, 0xBD);
const QColor GroupPdfDocument::Palette::onColour(Qt::white);
const QColor GroupPdfDocument::Palette::settledNote(0xE8, 0xF5, 0xE9);
const QColor GroupPdfDocument::Palette::blue(0x15, 0x65, 0xC0);
const QColor GroupPdfDocument::Palette::green(0x38, 0x8E, 0x3C);
const QColor GroupPdfDocument::Palette::red(0xC6, 0x28, 0x28);
const QColor GroupPdfDocument::Palette::orange(0xF5, 0x7F, 0x17);
const QColor GroupPdfDocument::Palette::grey(0x75, 0x75, 0x75);

namespace {

// These are points. The cell paddings apply on both sides, so a cell's text gets its column's
// width less 10 and a row is 7 higher than its tallest text.
constexpr qreal kCellPadX = 5;
constexpr qreal kCellPadY = 3.5;
constexpr qreal kBodyPoints = 8.5;
constexpr qreal kHeaderPoints = 8;
constexpr qreal kBlockInset = 7;

struct LoadedFaces {
    QString family;
    QString error;
};

// Registers the three faces once per process; every later call returns the same answer.
const LoadedFaces& loadedFaces() {
    static QMutex mutex;
    static std::optional<LoadedFaces> faces;
    // Held during the whole load, so a second thread waits for the result instead of registering
    // the fonts again.
    QMutexLocker lock(&mutex);
    if (faces) return *faces;
    // The font database needs a QGuiApplication; a plain QCoreApplication fails this cast too.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Not remembered: an application may still be created later.
        static const LoadedFaces noApplication{QString(),
                                               QStringLiteral("PDF fonts need a running application")};
        return noApplication;
    }
    initPdfFontResources();
    LoadedFaces result;
    for (const char* name : {"NotoSans-Regular.ttf", "NotoSans-Bold.ttf", "NotoSans-Italic.ttf"}) {
        QFile file(QStringLiteral(":/pdf_fonts/") + QLatin1String(name));
        if (!file.open(QIODevice::ReadOnly)) {
            result.error = QStringLiteral("Font %1 is missing").arg(QLatin1String(name));
            break;
        }
        const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            result.error = QStringLiteral("Font %1 could not be loaded").arg(QLatin1String(name));
            break;
        }
        // The name from the last file is kept. The constructor reaches bold and italic through
        // this one name by weight and slant, so the three files have to share a family.
        result.family = families.first();
    }
    // One missing face makes the whole set unusable. The failure is remembered like a success, so
    // later calls report the same error without trying again.
    if (!result.error.isEmpty()) result.family.clear();
    faces = result;
    return *faces;
}

}  // namespace

// Turns a remembered load error into an exception, which the constructor lets through before it
// has created a buffer or writer.
QString GroupPdfDocument::fontFamily() {
    const LoadedFaces& faces = loadedFaces();
    if (faces.family.isEmpty()) throw std::runtime_error(faces.error.toStdString());
    return faces.family;
}

GroupPdfDocument::GroupPdfDocument(const QString& title, const QString& footerLeft)
    : title_(title), footerLeft_(footerLeft) {
    const QString family = fontFamily();
    // The writer keeps a pointer to this buffer and writes into it until the painter ends, so the
    // buffer is opened first and has to outlive the writer.
    buffer_ = std::make_unique<QBuffer>();
    buffer_->open(QIODevice::WriteOnly);
    writer_ = std::make_unique<QPdfWriter>(buffer_.get());
    // One device unit is one point, so every size below is in points.
    writer_->setResolution(72);
    writer_->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                       QPageLayout::Point));
    writer_->setTitle(title);
    writer_->setCreator(QStringLiteral("Quorvel"));

    QFont base(family);
    // Faces for what Noto Sans lacks: Chinese, Japanese and Korean, and emoji (flags among them).
    base.setFamilies({family, QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Color Emoji")});
    // No ligatures: a viewer's search and copy must find "financial" as typed.
    base.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::PreferNoShaping));
    // Bound to the writer so that text is measured at its resolution and not the screen's.
    // Otherwise the heights worked out now would not match what finish() draws.
    regular_ = QFont(base, writer_.get());
    bold_ = regular_;
    bold_.setWeight(QFont::Bold);
    italic_ = regular_;
    italic_.setItalic(true);
    // place() appends to the last page, so there has to be one from the start.
    pages_.emplace_back();
}

GroupPdfDocument::~GroupPdfDocument() = default;

QFont GroupPdfDocument::font(Face face, qreal pointSize) const {
    QFont result = face == Face::bold ? bold_ : face == Face::italic ? italic_ : regular_;
    result.setPointSizeF(pointSize);
    return result;
}

// Breaks the text into lines of the given width and returns the layout with its total height.
// Equal calls share one layout through the cache, so a returned layout must not be changed. The
// key joins everything that affects the result; the family is left out because font() uses the
// same one throughout. "Name" in bold 8 points, 90 wide and left-aligned gives "Name", a
// separator, "8bn90", a separator and "1".
GroupPdfDocument::TextBox GroupPdfDocument::text(const QString& content, const QFont& font, qreal width,
                                                 Qt::Alignment align) {
    // Reports repeat the same short texts (headers, statuses, names) thousands of times: shape each once.
    const QString key = content + QChar(0x1F) + QString::number(font.pointSizeF()) +
                        QChar(font.bold() ? 'b' : 'r') + QChar(font.italic() ? 'i' : 'n') +
                        QString::number(width) + QChar(0x1F) + QString::number(int(align));
    if (auto it = textCache_.constFind(key); it != textCache_.constEnd()) return *it;

    TextBox box;
    box.width = width;
    QFont shaped = font;
    // Flags and joined emoji are sequences the emoji face turns into one picture; only shaping does that.
    if (needsShaping(content))
        shaped.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() & ~QFont::PreferNoShaping));
    box.layout = std::make_shared<QTextLayout>(content, shaped, writer_.get());
    QTextOption option(align);
    // A word wider than its column is broken inside the word, so a long name cannot run into the
    // next cell.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    box.layout->setTextOption(option);
    box.layout->setCacheEnabled(true);
    box.layout->beginLayout();
    qreal height = 0;
    for (;;) {
        QTextLine line = box.layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // Lines are not stacked automatically: each is placed at the sum of the heights before it,
        // and that sum becomes the height of the box.
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    box.layout->endLayout();
    box.height = height;
    textCache_.insert(key, box);
    return box;
}

// Text without colour glyphs is drawn as a whole layout. If one run uses a colour font, the runs
// are drawn one by one, so only those become pictures and the rest stays real text.
void GroupPdfDocument::drawText(QPainter& painter, const TextBox& box, qreal x, qreal y,
                                const QColor& colour) {
    painter.setPen(colour);
    const QList<QGlyphRun> runs = box.layout->glyphRuns();
    const bool anyColour = std::any_of(runs.begin(), runs.end(),
                                       [](const QGlyphRun& run) { return isColourFont(run.rawFont()); });
    if (!anyColour) {
        box.layout->draw(&painter, QPointF(x, y));
        return;
    }
    for (const QGlyphRun& run : runs) {
        if (isColourFont(run.rawFont())) {
            drawColourRun(painter, run, QPointF(x, y));
        } else {
            painter.drawGlyphRun(QPointF(x, y), run);
        }
    }
}

// Looks for the code points that join with their neighbours: flag letters, the joiner and
// variation selector, skin tones and tag characters. A flag of two regional letters needs shaping,
// while a single plain emoji does not and keeps the faster path.
bool GroupPdfDocument::needsShaping(const QString& content) {
    for (const char32_t c : content.toStdU32String()) {
        const bool regionalIndicator = c >= 0x1F1E6 && c <= 0x1F1FF;
        const bool joinerOrSelector = c == 0x200D || c == 0xFE0F;
        const bool modifier = c >= 0x1F3FB && c <= 0x1F3FF;
        if (regionalIndicator || joinerOrSelector || modifier || (c >= 0xE0020 && c <= 0xE007F)) return true;
    }
    return false;
}

bool GroupPdfDocument::isColourFont(const QRawFont& font) {
    // Emoji faces hold bitmaps or colour layers instead of outlines; a PDF font cannot show either.
    static QMutex mutex;
    // Reading font tables for every run would be slow, so the answer is kept per family and style.
    // The map is shared by all documents, which may be built on different threads, hence the lock.
    static QHash<QString, bool> known;
    const QString key = font.familyName() + QLatin1Char('/') + font.styleName();
    QMutexLocker lock(&mutex);
    if (auto it = known.constFind(key); it != known.constEnd()) return *it;
    const bool colour = !font.fontTable("CBDT").isEmpty() || !font.fontTable("COLR").isEmpty() ||
                        !font.fontTable("sbix").isEmpty();
    known.insert(key, colour);
    return colour;
}

// Enlarges the run six times, draws it into a transparent image and places that image at the run's
// original size. A run of 10 by 12 points becomes a picture of 60 by 72 pixels.
void GroupPdfDocument::drawColourRun(QPainter& painter, const QGlyphRun& run, const QPointF& origin) {
    // Painted as a picture at print resolution in the run's place, so that flags and emoji keep their
    // colours.
    constexpr qreal kScale = 6.0;  // 432 dpi at one point per device unit
    const QRectF bounds = run.boundingRect();
    if (bounds.isEmpty()) return;
    QRawFont large = run.rawFont();
    large.setPixelSize(run.rawFont().pixelSize() * kScale);
    QGlyphRun scaled = run;
    scaled.setRawFont(large);
    QList<QPointF> positions = run.positions();
    // Moves the run so that its bounds start at the image's corner. With bounds starting at (20,
    // 4), a glyph at (20, 14) lands at (0, 60).
    for (QPointF& point : positions) point = (point - bounds.topLeft()) * kScale;
    scaled.setPositions(positions);
    QImage picture(qCeil(bounds.width() * kScale), qCeil(bounds.height() * kScale),
                   QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter canvas(&picture);
        canvas.setRenderHint(QPainter::SmoothPixmapTransform);
        canvas.drawGlyphRun(QPointF(0, 0), scaled);
    }
    painter.drawImage(QRectF(origin + bounds.topLeft(), bounds.size()), picture);
}

// Only starts a new list of draw operations and resets the cursor. The writer's own page is added
// in finish().
void GroupPdfDocument::newPage() {
    pages_.emplace_back();
    y_ = marginTop;
}

void GroupPdfDocument::space(qreal points) {
    // The small tolerance absorbs rounding in y_. Lead rows still waiting are drawn below this
    // gap, so a gap meant to go above a title works before or after sectionTitle(), but it never
    // comes between the title and its block.
    if (y_ <= marginTop + 0.01) return;  // no gap at the top of a page
    y_ += points;
}

// Puts the waiting lead rows and then the block's rows on pages, advancing y_ by each height. A
// row is never split; a page break falls between rows. Each operation stores its own position,
// because y_ has moved on by the time it is drawn.
void GroupPdfDocument::place(Block block) {
    const qreal bodyHeight = bodyBottom() - marginTop;
    const auto atTop = [this] { return y_ <= marginTop + 0.01; };
    qreal leadHeight = 0;
    for (const Row& row : lead_) leadHeight += row.height;
    qreal total = 0;
    for (const Row& row : block.rows) total += row.height;
    const qreal first = block.rows.empty() ? 0 : block.rows.front().height;

    if (!atTop()) {
        const qreal remaining = bodyBottom() - y_;
        // A block to be kept together moves to a new page only if it fits there. With 100 points
        // left, a lead of 30 and rows of 90, the 120 needed starts a new page. If it is taller
        // than a whole page, moving it would gain nothing, and only the test below applies.
        if (block.keepTogether && leadHeight + total > remaining && leadHeight + total <= bodyHeight) {
            newPage();
        } else if (leadHeight + first > remaining) {
            newPage();
        }
    }
    for (Row& row : lead_) {
        pages_.back().push_back([draw = std::move(row.draw), x = marginLeft, y = y_,
                                 h = row.height](QPainter& p) { draw(p, x, y, h); });
        y_ += row.height;
    }
    lead_.clear();

    qreal segmentTop = y_;
    // Draws the frame around the rows placed since segmentTop. It has to run before newPage(),
    // while the last page and y_ still belong to that part. Being added after the rows, the frame
    // is painted over their backgrounds, and a part without rows gets none.
    const auto closeSegment = [&] {
        if (!block.frame || y_ <= segmentTop) return;
        pages_.back().push_back([rect = QRectF(marginLeft, segmentTop, contentWidth(), y_ - segmentTop),
                                 colour = *block.frame](QPainter& p) {
            p.setPen(QPen(colour, 0.75));
            p.setBrush(Qt::NoBrush);
            p.drawRect(rect);
        });
    };
    for (size_t i = 0; i < block.rows.size(); ++i) {
        Row& row = block.rows[i];
        // Without the test for the top of the page, a row taller than the page would be preceded
        // by an empty one.
        if (y_ + row.height > bodyBottom() && !atTop()) {
            closeSegment();
            newPage();
            segmentTop = y_;
            // Row 0 is excluded because in a plain table it is the header itself, which would
            // otherwise appear twice.
            if (block.repeatedHeader && i > 0) {
                const Row& header = *block.repeatedHeader;
                pages_.back().push_back([draw = header.draw, x = marginLeft, y = y_,
                                         h = header.height](QPainter& p) { draw(p, x, y, h); });
                y_ += header.height;
            }
        }
        pages_.back().push_back([draw = std::move(row.draw), x = marginLeft, y = y_,
                                 h = row.height](QPainter& p) { draw(p, x, y, h); });
        y_ += row.height;
    }
    closeSegment();
}

// Measures the lines first, since the background must be drawn before the text and needs the full
// height. Two lines of 12 and 10 points with a padding of 10 give 20 + 12 + 3 + 10 = 45. Without
// lines the box gets no width and nothing is visible.
void GroupPdfDocument::colouredBox(const QColor& background, const std::vector<BoxLine>& lines,
                                   qreal padding) {
    const qreal width = contentWidth();
    std::vector<TextBox> boxes;
    qreal height = 2 * padding;
    for (size_t i = 0; i < lines.size(); ++i) {
        boxes.push_back(text(lines[i].text, font(lines[i].face, lines[i].pointSize), width - 2 * padding));
        height += boxes.back().height + (i + 1 < lines.size() ? 3 : 0);
    }
    Block block;
    block.keepTogether = true;
    block.rows.push_back(
        {height, [boxes, background, padding](QPainter& p, qreal x, qreal y, qreal h) {
             p.setPen(Qt::NoPen);
             p.setBrush(background);
             p.drawRoundedRect(QRectF(x, y, boxes.empty() ? 0 : boxes.front().width + 2 * padding, h), 4, 4);
             qreal lineY = y + padding;
             for (const TextBox& box : boxes) {
                 drawText(p, box, x + padding, lineY, Palette::onColour);
                 lineY += box.height + 3;
             }
         }});
    place(std::move(block));
}

// The box is a single row, and rows are not split, so it stays on one page without keepTogether.
void GroupPdfDocument::noteBox(const QColor& background, const QString& content, const QColor& colour) {
    const qreal padding = 10;
    const TextBox box = text(content, font(Face::bold, 9.5), contentWidth() - 2 * padding);
    Block block;
    block.rows.push_back({box.height + 2 * padding,
                          [box, background, colour, padding](QPainter& p, qreal x, qreal y, qreal h) {
                              p.setPen(Qt::NoPen);
                              p.setBrush(background);
                              p.drawRoundedRect(QRectF(x, y, box.width + 2 * padding, h), 4, 4);
                              drawText(p, box, x + padding, y + padding, colour);
                          }});
    place(std::move(block));
}

// Does not place anything yet. The title waits in lead_ so that place() can keep it with the
// content that follows, and finish() places one that is left over.
void GroupPdfDocument::sectionTitle(const QString& content) {
    const TextBox box = text(content, font(Face::bold, 12), contentWidth());
    const qreal ruleGap = 3;
    const qreal after = 6;
    lead_.push_back(
        {box.height + ruleGap + 1.5 + after, [box, ruleGap](QPainter& p, qreal x, qreal y, qreal) {
             drawText(p, box, x, y, Palette::blue);
             // The pen is centred on its line, so half its width is added: the rule fills the
             // range from 3 to 4.5 points below the text. It runs across the full content width,
             // because the box is as wide as the page's content.
             const qreal ruleY = y + box.height + ruleGap + 0.75;
             p.setPen(QPen(Palette::blue, 1.5));
             p.drawLine(QPointF(x, ruleY), QPointF(x + box.width, ruleY));
         }});
}

void GroupPdfDocument::paragraph(const QString& content, Face face, qreal pointSize, const QColor& colour) {
    const TextBox box = text(content, font(face, pointSize), contentWidth());
    Block block;
    // The 4 extra points are split into 2 above and 2 below the text.
    block.rows.push_back({box.height + 4, [box, colour](QPainter& p, qreal x, qreal y, qreal) {
                              drawText(p, box, x, y + 2, colour);
                          }});
    place(std::move(block));
}

void GroupPdfDocument::note(const QString& content, qreal pointSize) {
    paragraph(content, Face::italic, pointSize, Palette::grey);
}

// Treats the table's widths as shares of the space available, so they need not add up to anything
// in particular. Shares of 2, 1 and 1 in 500 points give 250, 125 and 125. If the sum is zero, all
// columns get zero and the division is avoided.
std::vector<qreal> GroupPdfDocument::columnWidths(const Table& table, qreal width) const {
    const qreal sum = std::accumulate(table.widths.begin(), table.widths.end(), 0.0);
    std::vector<qreal> widths;
    for (qreal share : table.widths) widths.push_back(sum > 0 ? width * share / sum : 0);
    return widths;
}

std::vector<GroupPdfDocument::Cell> GroupPdfDocument::headerCells(const Table& table) const {
    std::vector<Cell> cells;
    for (const QString& header : table.headers)
        cells.push_back({header, Face::bold, Palette::secondaryText, Qt::AlignLeft});
    return cells;
}

// Measures every cell and makes the row as high as the tallest. The column list decides the count:
// missing cells are drawn empty and surplus ones are ignored. A background marks a header row and
// also selects the smaller header size.
GroupPdfDocument::Row GroupPdfDocument::tableRow(const std::vector<qreal>& widths,
                                                 const std::vector<Cell>& cells,
                                                 const std::optional<QColor>& background) {
    struct Placed {
        TextBox box;
        QColor colour;
    };
    std::vector<Placed> placed;
    qreal contentHeight = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        const Cell cell = i < cells.size() ? cells[i] : Cell{};
        const qreal points = background ? kHeaderPoints : kBodyPoints;
        // A column narrower than its padding would give a negative text width. At 8 points wide, 8
        // - 10 = -2 becomes 1.
        TextBox box = text(cell.text, font(cell.face, points), std::max<qreal>(1, widths[i] - 2 * kCellPadX),
                           cell.align);
        contentHeight = std::max(contentHeight, box.height);
        placed.push_back({std::move(box), cell.colour});
    }
    const std::vector<qreal> columnWidths = widths;
    return {contentHeight + 2 * kCellPadY,
            [placed = std::move(placed), columnWidths, background](QPainter& p, qreal x, qreal y, qreal h) {
                const qreal total = std::accumulate(columnWidths.begin(), columnWidths.end(), 0.0);
                if (background) p.fillRect(QRectF(x, y, total, h), *background);
                p.setPen(QPen(Palette::gridLine, 0.5));
                p.setBrush(Qt::NoBrush);
                qreal cellX = x;
                for (size_t i = 0; i < placed.size(); ++i) {
                    // Set again for each cell, because drawText() leaves the pen in the colour of
                    // the text.
                    p.setPen(QPen(Palette::gridLine, 0.5));
                    p.drawRect(QRectF(cellX, y, columnWidths[i], h));
                    drawText(p, placed[i].box, cellX + kCellPadX, y + kCellPadY, placed[i].colour);
                    cellX += columnWidths[i];
                }
            }};
}

void GroupPdfDocument::table(const Table& table) {
    const std::vector<qreal> widths = columnWidths(table, contentWidth());
    Block block;
    Row header = tableRow(widths, headerCells(table), table.headerBackground);
    // Copied before the move below, since the header is needed both as the first row and for the
    // pages the table continues on.
    block.repeatedHeader = header;
    block.rows.push_back(std::move(header));
    for (const std::vector<Cell>& row : table.rows) block.rows.push_back(tableRow(widths, row, std::nullopt));
    place(std::move(block));
}

// Joins the two tables row by row into one block, so both break at the same place and repeat their
// headers together. With 515 points and a gap of 15, each half is 250 wide and the right one
// starts at 265.
void GroupPdfDocument::tablesSideBySide(const QString& leftCaption, const Table& left,
                                        const QString& rightCaption, const Table& right, qreal gap) {
    const qreal half = (contentWidth() - gap) / 2;
    const std::vector<qreal> leftWidths = columnWidths(left, half);
    const std::vector<qreal> rightWidths = columnWidths(right, half);
    // Both sides are drawn with the height of the taller one, which keeps the grid lines level. A
    // side without a row leaves its half blank.
    const auto pair = [half, gap](std::optional<Row> a, std::optional<Row> b) {
        const qreal height = std::max(a ? a->height : 0.0, b ? b->height : 0.0);
        return Row{height,
                   [a = std::move(a), b = std::move(b), half, gap](QPainter& p, qreal x, qreal y, qreal h) {
                       if (a) a->draw(p, x, y, h);
                       if (b) b->draw(p, x + half + gap, y, h);
                   }};
    };

    const TextBox leftTitle = text(leftCaption, font(Face::bold, 9.5), half);
    const TextBox rightTitle = text(rightCaption, font(Face::bold, 9.5), half);
    const qreal captionHeight = std::max(leftTitle.height, rightTitle.height) + 4;
    // The captions wait as a lead row, below any section title queued before them, and move
    // together with the header.
    lead_.push_back({captionHeight, [leftTitle, rightTitle, half, gap](QPainter& p, qreal x, qreal y, qreal) {
                         drawText(p, leftTitle, x, y, Palette::secondaryText);
                         drawText(p, rightTitle, x + half + gap, y, Palette::secondaryText);
                     }});

    Block block;
    Row header = pair(tableRow(leftWidths, headerCells(left), left.headerBackground),
                      tableRow(rightWidths, headerCells(right), right.headerBackground));
    block.repeatedHeader = header;
    block.rows.push_back(std::move(header));
    const size_t rows = std::max(left.rows.size(), right.rows.size());
    for (size_t i = 0; i < rows; ++i) {
        std::optional<Row> a;
        std::optional<Row> b;
        if (i < left.rows.size()) a = tableRow(leftWidths, left.rows[i], std::nullopt);
        if (i < right.rows.size()) b = tableRow(rightWidths, right.rows[i], std::nullopt);
        block.rows.push_back(pair(std::move(a), std::move(b)));
    }
    place(std::move(block));
}

// Stacks a title bar, optional notes and a table or a note in its place as rows of one framed
// block. The small rows without drawing are gaps; as real rows they count in the height, so the
// frame encloses them too.
void GroupPdfDocument::framedBlock(const FramedBlock& content) {
    const qreal width = contentWidth();
    const qreal inner = width - 2 * kBlockInset;
    // The amount column takes 30 percent, but at most 150 points. An inner width of 500 gives 150
    // for the amount and 342 for the title, and one of 400 gives 120 and 272.
    const qreal amountWidth = std::min<qreal>(150, inner * 0.3);
    const qreal titleWidth = inner - amountWidth - 8;

    Block block;
    block.keepTogether = true;
    block.frame = Palette::gridLine;

    const TextBox title = text(content.title, font(Face::bold, 10), titleWidth);
    const TextBox subtitle = text(content.subtitle, font(Face::regular, 7.5), titleWidth);
    const TextBox amount = text(content.amount, font(Face::bold, 10), amountWidth, Qt::AlignRight);
    std::optional<TextBox> secondary;
    if (!content.secondaryAmount.isEmpty())
        secondary = text(content.secondaryAmount, font(Face::regular, 7), amountWidth, Qt::AlignRight);
    const qreal leftHeight = title.height + 1 + subtitle.height;
    const qreal rightHeight = amount.height + (secondary ? 1 + secondary->height : 0);
    // The higher side sets the bar. A title of 12 and a subtitle of 9 need 22, amounts of 12 and 8
    // need 21, so the bar is 22 + 12 = 34.
    const qreal barHeight = std::max(leftHeight, rightHeight) + 2 * 6;
    block.rows.push_back({barHeight, [=](QPainter& p, qreal x, qreal y, qreal h) {
                              p.fillRect(QRectF(x, y, width, h), Palette::titleBar);
                              drawText(p, title, x + kBlockInset, y + 6, Palette::text);
                              drawText(p, subtitle, x + kBlockInset, y + 6 + title.height + 1, Palette::grey);
                              const qreal amountX = x + width - kBlockInset - amountWidth;
                              drawText(p, amount, amountX, y + 6, Palette::text);
                              if (secondary)
                                  drawText(p, *secondary, amountX, y + 6 + amount.height + 1, Palette::grey);
                          }});

    if (!content.notes.isEmpty()) {
        const TextBox label = text(QStringLiteral("Notes"), font(Face::bold, 8), inner);
        const TextBox notes = text(content.notes, font(Face::italic, 8), inner);
        block.rows.push_back({6 + label.height + 1 + notes.height, [=](QPainter& p, qreal x, qreal y, qreal) {
                                  drawText(p, label, x + kBlockInset, y + 6, Palette::secondaryText);
                                  drawText(p, notes, x + kBlockInset, y + 6 + label.height + 1,
                                           Palette::secondaryText);
                              }});
    }

    block.rows.push_back({6, [](QPainter&, qreal, qreal, qreal) {}});
    if (content.table) {
        const std::vector<qreal> widths = columnWidths(*content.table, inner);
        // place() draws each row from the left margin, so table rows are shifted here to sit
        // inside the frame. The repeated header is wrapped as well, or it would be out of line
        // after a page break.
        const auto inset = [](Row row) {
            return Row{row.height, [draw = std::move(row.draw)](QPainter& p, qreal x, qreal y, qreal h) {
                           draw(p, x + kBlockInset, y, h);
                       }};
        };
        Row header = inset(tableRow(widths, headerCells(*content.table), content.table->headerBackground));
        block.repeatedHeader = header;
        block.rows.push_back(std::move(header));
        for (const std::vector<Cell>& row : content.table->rows)
            block.rows.push_back(inset(tableRow(widths, row, std::nullopt)));
    } else {
        const TextBox empty = text(content.emptyNote, font(Face::italic, 8.5), inner);
        block.rows.push_back({empty.height, [=](QPainter& p, qreal x, qreal y, qreal) {
                                  drawText(p, empty, x + kBlockInset, y, Palette::grey);
                              }});
    }
    block.rows.push_back({kBlockInset, [](QPainter&, qreal, qreal, qreal) {}});
    place(std::move(block));
}

// Draws all pages with one painter and returns the bytes. The document cannot take more content
// afterwards: the page list is empty, and place() needs a last page.
QByteArray GroupPdfDocument::finish() {
    // A title with nothing after it would be lost without this; an empty block is enough to place
    // it.
    if (!lead_.empty()) place(Block{});
    QPainter painter;
    if (!painter.begin(writer_.get())) throw std::runtime_error("The PDF document could not be started");
    painter.setRenderHint(QPainter::Antialiasing);
    // Taken after the leftover lead rows are placed, since these may still add a page that the
    // footer has to count.
    const int count = pageCount();
    const QFont footerFont = font(Face::regular, 7);
    const qreal ruleY = bodyBottom() + 8;
    const qreal footerWidth = contentWidth();
    const TextBox left = text(footerLeft_, footerFont, footerWidth * 0.7);
    for (int index = 0; index < count; ++index) {
        // The painter's begin() already opened the first page, so only later ones are added.
        if (index > 0 && !writer_->newPage())
            throw std::runtime_error("The PDF document could not add a page");
        for (const DrawOp& op : pages_[size_t(index)]) op(painter);
        painter.setPen(QPen(Palette::gridLine, 0.5));
        painter.drawLine(QPointF(marginLeft, ruleY), QPointF(marginLeft + footerWidth, ruleY));
        drawText(painter, left, marginLeft, ruleY + 3, Palette::grey);
        const TextBox right = text(QStringLiteral("Page %1 of %2").arg(index + 1).arg(count), footerFont,
                                   footerWidth * 0.3, Qt::AlignRight);
        drawText(painter, right, marginLeft + footerWidth * 0.7, ruleY + 3, Palette::grey);
    }
    // Ending the painter completes the PDF in the buffer, so the data is read only after this.
    if (!painter.end()) throw std::runtime_error("The PDF document could not be finished");
    pages_.clear();
    textCache_.clear();
    return buffer_->data();
}

}  // namespace quorvel
