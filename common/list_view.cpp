#include "common/list_view.h"

#include "common/bit_sort.h"
#include "common/contrast.h"
#include "common/numbers.h"

#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QItemSelection>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionComplex>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <utility>

namespace garage {
namespace {

// A row's place in the storage beside the value it sorts by, as 64 bits that order as it does,
// kept as two halves so a key takes twelve bytes rather than sixteen through every pass of the sort.
struct NumberKey
{
    std::uint32_t high;
    std::uint32_t low;
    std::uint32_t stored;

    std::uint64_t bits() const { return std::uint64_t{high} << 32 | low; }
};

// The first eight bytes of a text as a number that orders as the texts do, a shorter text padded
// with zero bytes (which order below every other byte, as the end of a text does).
std::uint64_t leading_bytes(std::string_view text)
{
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 8; ++i)
        bits = bits << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
    return bits;
}

// A row's text as a sort by its bytes takes it: its first eight bytes as one number, the eight after
// them as another, and where the bytes after the first eight lie, apart from the other columns'
// cells, for the rows that share the sixteen. Many names share their first eight bytes, and a
// garage's list grows longer runs of them as it grows; few share sixteen.
struct TextKey
{
    std::uint32_t leading_high;
    std::uint32_t leading_low;
    std::uint32_t second_high;
    std::uint32_t second_low;
    std::uint32_t tail;
    std::uint32_t size;
    std::uint32_t stored;

    std::uint64_t leading() const { return std::uint64_t{leading_high} << 32 | leading_low; }
    std::uint64_t second() const { return std::uint64_t{second_high} << 32 | second_low; }
};

// The texts of the rows in list order, keyed for a sort by their bytes: each text's first eight
// bytes in its key, and the bytes after them end to end in tails, so the texts that share their
// first eight are told apart by reading a few megabytes rather than the whole list.
class TextKeys
{
public:
    void add(std::string_view text, std::uint32_t stored)
    {
        const std::uint64_t leading = leading_bytes(text);
        const std::uint64_t second = text.size() > 8 ? leading_bytes(text.substr(8)) : 0;
        const auto tail = static_cast<std::uint32_t>(tails_.size());
        if (text.size() > 8)
            tails_.append(text.substr(8));
        keys_.push_back({static_cast<std::uint32_t>(leading >> 32), static_cast<std::uint32_t>(leading),
                         static_cast<std::uint32_t>(second >> 32), static_cast<std::uint32_t>(second), tail,
                         static_cast<std::uint32_t>(text.size()), stored});
    }

    void reserve(std::size_t rows) { keys_.reserve(rows); }

    // A stable sort: equal texts keep their order in both directions.
    const std::vector<TextKey>& sorted(bool descending)
    {
        // Eight bytes past the last tail, so each tail is read eight bytes at a time.
        tails_.append(8, '\0');
        const auto less = [this](const TextKey& a, const TextKey& b) {
            if (a.leading() != b.leading())
                return a.leading() < b.leading();
            // A text that ends within its first eight bytes is the start of the other.
            if (std::min(a.size, b.size) <= 8)
                return a.size < b.size;
            if (a.second() != b.second())
                return a.second() < b.second();
            if (std::min(a.size, b.size) <= 16)
                return a.size < b.size;
            for (std::uint32_t at = 8;; at += 8) {
                const std::uint32_t left_a = a.size - 8 - at;
                const std::uint32_t left_b = b.size - 8 - at;
                const std::uint64_t bytes_a = tail_bytes(a.tail + at, left_a);
                const std::uint64_t bytes_b = tail_bytes(b.tail + at, left_b);
                if (bytes_a != bytes_b)
                    return bytes_a < bytes_b;
                if (std::min(left_a, left_b) <= 8)
                    return left_a < left_b;
            }
        };
        if (descending)
            sort_by_leading_bits(
                keys_, [](const TextKey& k) { return ~k.leading(); },
                [](const TextKey& k) { return ~k.second(); },
                [&less](const TextKey& a, const TextKey& b) { return less(b, a); });
        else
            sort_by_leading_bits(
                keys_, [](const TextKey& k) { return k.leading(); },
                [](const TextKey& k) { return k.second(); }, less);
        return keys_;
    }

private:
    // The next eight of the left bytes of a tail as a number that orders as they do, as
    // leading_bytes gives them.
    std::uint64_t tail_bytes(std::uint32_t at, std::uint32_t left) const
    {
        std::uint64_t bits;
        std::memcpy(&bits, tails_.data() + at, sizeof bits);
        if constexpr (std::endian::native == std::endian::little)
            bits = __builtin_bswap64(bits);
        return left >= 8 ? bits : bits & ~(~std::uint64_t{0} >> (8 * left));
    }

    std::vector<TextKey> keys_;
    std::string tails_;
};

// Room for more than an eighth again, and more than a megabyte.
template <typename Container> bool has_much_slack(const Container& c)
{
    const std::size_t slack = (c.capacity() - c.size()) * sizeof(c[0]);
    return c.capacity() - c.size() > c.size() / 8 && slack > (std::size_t{1} << 20);
}

// Qt's raster painting hands a long fill or line to its thread pool in pieces. A tall scroll bar's
// gradients and edges are such, and waking the pool's threads for them costs far more than the
// few pixels they paint: a list's first paint waited a millisecond on it. A tall bar is painted in
// short pieces, each drawn whole into an image of its own and put in place, so everything stays
// on the painting thread. (The style sets clips of its own while it draws, so clipping alone
// could not keep the pieces apart.)
class PiecewiseScrollBarStyle : public QProxyStyle
{
public:
    explicit PiecewiseScrollBarStyle(QStyle* base) : QProxyStyle(base) {}

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        const QRect whole = option->rect;
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        const int piece_height = std::max(1, static_cast<int>(piece_pixels / ratio));
        if (control != CC_ScrollBar || whole.height() <= piece_height || whole.height() < whole.width() ||
            painter->transform().type() > QTransform::TxTranslate) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        for (int top = 0; top < whole.height(); top += piece_height) {
            const QRect piece(whole.left(), whole.top() + top, whole.width(),
                              std::min(piece_height, whole.height() - top));
            QImage image(piece.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            {
                QPainter on_piece(&image);
                on_piece.setRenderHints(painter->renderHints());
                on_piece.setPen(painter->pen());
                on_piece.setBrush(painter->brush());
                on_piece.setFont(painter->font());
                on_piece.translate(-piece.topLeft());
                QProxyStyle::drawComplexControl(control, option, &on_piece, widget);
            }
            painter->drawImage(piece.topLeft(), image);
        }
    }

private:
    static constexpr int piece_pixels = 64;
};

// A list's rows are all of one height, and the view asks for it afresh on every fill by laying
// out the first row's cells as text. The size of a cell is kept while its text, the font, the
// screen's dots per inch and the style are the same, so a reload of the same first row lays out
// nothing.
class ListDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QString text = index.data(Qt::DisplayRole).toString();
        const QWidget* view = option.widget;
        const QStyle* style = view ? view->style() : nullptr;
        const int dpi = view ? view->logicalDpiY() : 0;
        Kept& kept = kept_[index.column()];
        if (!kept.size.isValid() || kept.text != text || kept.font != option.font || kept.style != style ||
            kept.dpi != dpi)
            kept = {text, option.font, style, dpi, QStyledItemDelegate::sizeHint(option, index)};
        return kept.size;
    }

    // A cell whose text fills its whole row's width, as in every list here, is painted with the
    // text where the style would put it anyway; the style is spared measuring the text a first
    // time for a place it does not use, which made up a third of a list's first paint. Under the
    // style whose item painting this follows, a text on one line is laid out once and drawn as the
    // style draws it, cut short as the style cuts it where it is too wide for its cell; the style
    // itself paints the rest of the cell.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QWidget* view = cell.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        constexpr auto beside_text =
            QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
        if (cell.showDecorationSelected && !(cell.features & beside_text) &&
            !style->inherits("QStyleSheetStyle")) {
            cell.features &= ~QStyleOptionViewItem::HasDisplay;
            if (paint_one_line_text(painter, cell, style))
                return;
        }
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, view);
    }

private:
    // A cell's text laid out for its width, kept so that painting the same cells again (after a
    // sort, a scroll back, a change of selection) shapes and lays out no text afresh.
    struct LaidOut
    {
        std::unique_ptr<QTextLayout> drawn; // the text, or its cut-short form, as it is drawn
        QSize whole;                        // the whole text's laid-out size, which places it
        qreal line_height = 0;
        bool paintable = false; // on one line, and fitting or cut short as the style cuts it
    };
    struct LayoutKey
    {
        QString text;
        int width;
        int alignment;
        int direction;
        int elide;
        bool operator==(const LayoutKey&) const = default;
    };
    struct LayoutKeyHash
    {
        std::size_t operator()(const LayoutKey& k) const
        {
            return qHashMulti(0, k.text, k.width, k.alignment, k.direction, k.elide);
        }
    };
    using LaidOutCells = std::unordered_map<LayoutKey, LaidOut, LayoutKeyHash>;
    // About two screens of cells are kept: those painted lately, and those of the while before.
    static constexpr std::size_t kept_layouts = 1024;

    // The text's first line laid out at the top of a line of that width; one_line tells whether
    // the whole text went on it. The glyphs shaped to measure the line are the ones drawn, rather
    // than shaped again.
    static std::unique_ptr<QTextLayout> first_line_laid_out(const QString& text, const QFont& font,
                                                            const QTextOption& text_option, int width,
                                                            bool& one_line)
    {
        auto layout = std::make_unique<QTextLayout>(text, font);
        layout->setTextOption(text_option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        QTextLine line = layout->createLine();
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
        one_line = !layout->createLine().isValid();
        layout->endLayout();
        return layout;
    }

    // The cell's text laid out as the style's item painting lays out a text of one line, cut short
    // by the cell's own mode where it does not fit.
    static LaidOut lay_out(const QStyleOptionViewItem& cell, const QTextOption& text_option, int width)
    {
        LaidOut laid;
        bool one_line = false;
        auto layout = first_line_laid_out(cell.text, cell.font, text_option, width, one_line);
        const QTextLine line = layout->lineAt(0);
        // A text with a choice of lengths marked in it is cut short by the style, which picks one.
        const bool fits = line.naturalTextWidth() <= width;
        if (!one_line || (!fits && (cell.textElideMode == Qt::ElideNone || cell.text.contains(QChar(0x9C)))))
            return laid;
        laid.paintable = true;
        laid.whole = layout->boundingRect().size().toSize();
        laid.line_height = line.height();
        // A text too wide is cut short to the cell's width and laid out again, where the whole
        // text's line would have stood.
        if (!fits)
            layout =
                first_line_laid_out(QFontMetrics(cell.font).elidedText(cell.text, cell.textElideMode, width),
                                    cell.font, text_option, width, one_line);
        laid.drawn = std::move(layout);
        return laid;
    }

    // The cell's text laid out, from those kept when it was laid out lately for the same width.
    const LaidOut& laid_out(const QStyleOptionViewItem& cell, int width) const
    {
        if (cell.font != laid_out_font_) {
            laid_out_.clear();
            laid_out_before_.clear();
            laid_out_font_ = cell.font;
        }
        const Qt::Alignment alignment = QStyle::visualAlignment(cell.direction, cell.displayAlignment);
        LayoutKey key{cell.text, width, static_cast<int>(alignment), static_cast<int>(cell.direction),
                      static_cast<int>(cell.textElideMode)};
        if (const auto found = laid_out_.find(key); found != laid_out_.end())
            return found->second;
        if (laid_out_.size() >= kept_layouts)
            laid_out_before_ = std::exchange(laid_out_, {});
        if (auto before = laid_out_before_.extract(key))
            return laid_out_.insert(std::move(before)).position->second;
        QTextOption text_option;
        text_option.setWrapMode(QTextOption::ManualWrap);
        text_option.setTextDirection(cell.direction);
        text_option.setAlignment(alignment);
        return laid_out_.emplace(std::move(key), lay_out(cell, text_option, width)).first->second;
    }

    // Paints the cell with its text laid out as the style's item painting lays out a text of one
    // line, cut short by the cell's own mode where it does not fit; false, with nothing painted,
    // for any other cell.
    bool paint_one_line_text(QPainter* painter, const QStyleOptionViewItem& cell, QStyle* style) const
    {
        constexpr auto not_plain = QStyle::State_HasFocus | QStyle::State_Editing;
        if (cell.text.isEmpty() || (cell.state & not_plain) ||
            (cell.features & QStyleOptionViewItem::WrapText) ||
            style->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
            return false;
        const QWidget* view = cell.widget;
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const QRect text_rect = cell.rect.adjusted(margin, 0, -margin, 0);
        const LaidOut& laid = laid_out(cell, text_rect.width());
        if (!laid.paintable)
            return false;
        // The line's top, as the style centres the laid-out text in the cell.
        const QRect placed =
            QStyle::alignedRect(Qt::LayoutDirectionAuto, cell.displayAlignment, laid.whole, text_rect);
        if (laid.line_height + placed.top() <= text_rect.top())
            return false;

        // Without its text, an unselected cell of no colour of its own has nothing for the style
        // to paint: the row beneath it is painted already.
        if ((cell.state & QStyle::State_Selected) || cell.backgroundBrush.style() != Qt::NoBrush) {
            QStyleOptionViewItem without_text = cell;
            without_text.text.clear();
            style->drawControl(QStyle::CE_ItemViewItem, &without_text, painter, view);
        }

        QPalette::ColorGroup group =
            cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(cell.state & QStyle::State_Active))
            group = QPalette::Inactive;
        painter->save();
        painter->setClipRect(cell.rect, painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
        painter->setPen(cell.palette.color(
            group, cell.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        laid.drawn->draw(painter, QPointF(text_rect.x(), placed.top()));
        painter->restore();
        return true;
    }

    struct Kept
    {
        QString text;
        QFont font;
        const QStyle* style = nullptr;
        int dpi = 0;
        QSize size;
    };
    mutable std::unordered_map<int, Kept> kept_; // by column
    mutable LaidOutCells laid_out_, laid_out_before_;
    mutable QFont laid_out_font_; // the font of every kept layout
};

// The heading row's height is the tallest of its headings, which never change; the view asks for
// it on every fill, and the headings are laid out as text each time. It is kept while the number
// of headings, the font, the screen's dots per inch and the style are the same.
class ListHeading : public QHeaderView
{
public:
    explicit ListHeading(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

    QSize sizeHint() const override
    {
        const QStyle* const now_style = style();
        if (!kept_.isValid() || kept_count_ != count() || kept_font_ != font() || kept_style_ != now_style ||
            kept_dpi_ != logicalDpiY()) {
            kept_ = QHeaderView::sizeHint();
            kept_count_ = count();
            kept_font_ = font();
            kept_style_ = now_style;
            kept_dpi_ = logicalDpiY();
        }
        return kept_;
    }

private:
    mutable QSize kept_;
    mutable int kept_count_ = 0;
    mutable QFont kept_font_;
    mutable const QStyle* kept_style_ = nullptr;
    mutable int kept_dpi_ = 0;
};

// One for every list's scroll bars, over the program's own style.
QStyle* scroll_bar_style()
{
    static QStyle* const style =
        new PiecewiseScrollBarStyle(QStyleFactory::create(QApplication::style()->name()));
    return style;
}

} // namespace

ListModel::ListModel(std::vector<ListColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns))
{
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        numeric_slot_.push_back(columns_[c].numeric ? numeric_count_++ : -1);
        if (columns_[c].numeric)
            numeric_columns_.push_back(static_cast<int>(c));
    }
}

int ListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int ListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QModelIndex ListModel::index(int row, int column, const QModelIndex& parent) const
{
    return !parent.isValid() && shown(row, column) ? createIndex(row, column) : QModelIndex();
}

bool ListModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && !order_.empty() && !columns_.empty();
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const
{
    if (index.model() != this || !shown(index.row(), index.column()))
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

QVariant ListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return cell_text(index.row(), index.column());
    if (role == Qt::BackgroundRole || role == Qt::ForegroundRole) {
        const int tag = tag_of(stored_at(index.row()));
        if (tag >= 0) {
            const QColor& background = tag_colours_[static_cast<std::size_t>(tag)];
            return QBrush(role == Qt::BackgroundRole ? background : text_colour_on(background));
        }
    }
    return {};
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < static_cast<int>(columns_.size()))
        return columns_[static_cast<std::size_t>(section)].heading;
    return {};
}

int ListModel::column_index(const QString& id) const
{
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].id == id)
            return static_cast<int>(i);
    return -1;
}

void ListModel::define_tag(const QString& tag, const QColor& background)
{
    const auto at = tag_names_.indexOf(tag);
    if (at >= 0) {
        tag_colours_[static_cast<std::size_t>(at)] = background;
        return;
    }
    tag_names_.append(tag);
    tag_colours_.push_back(background);
}

void ListModel::add_cell(std::string_view text)
{
    if (text_.size() + text.size() > UINT32_MAX)
        throw std::length_error("a list's texts are too long");
    const auto start = static_cast<std::uint32_t>(text_.size());
    text_ += text;
    // After a rewritten cell's text, the cell before this one no longer ends where it starts.
    if ((ends_.empty() ? 0 : ends_.back()) != start)
        moved_[ends_.size()] = {start, static_cast<std::uint32_t>(text.size())};
    ends_.push_back(static_cast<std::uint32_t>(text_.size()));
}

void ListModel::move_cell(std::size_t at, std::string_view text)
{
    if (text_.size() + text.size() > UINT32_MAX)
        throw std::length_error("a list's texts are too long");
    moved_[at] = {static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(text.size())};
    text_ += text;
}

std::string_view ListModel::stored_cell(std::size_t at) const
{
    if (!moved_.empty())
        if (const auto moved = moved_.find(at); moved != moved_.end())
            return std::string_view(text_).substr(moved->second.start, moved->second.length);
    const std::uint32_t start = at == 0 ? 0 : ends_[at - 1];
    return std::string_view(text_).substr(start, ends_[at] - start);
}

void ListModel::store_row(ListRow&& row)
{
    const auto width = columns_.size();
    const std::size_t stored = ends_.size() / width;
    for (std::size_t c = 0; c < width; ++c)
        add_cell(c < static_cast<std::size_t>(row.cells.size())
                     ? row.cells[static_cast<qsizetype>(c)].toUtf8().toStdString()
                     : std::string());
    if (!row.tag.isEmpty() || !tags_.empty()) {
        tags_.resize(stored, -1);
        tags_.push_back(row.tag.isEmpty() ? -1 : static_cast<std::int16_t>(tag_names_.indexOf(row.tag)));
    }
    numbers_.resize(numbers_.size() + static_cast<std::size_t>(numeric_count_));
    order_.push_back(static_cast<int>(stored));
    store_numbers(stored);
}

void ListModel::store_numbers(std::size_t stored)
{
    for (std::size_t slot = 0; slot < numeric_columns_.size(); ++slot)
        numbers_[stored * numeric_columns_.size() + slot] =
            parse_decimal_utf8(
                stored_cell(stored * columns_.size() + static_cast<std::size_t>(numeric_columns_[slot])))
                .value_or(std::numeric_limits<double>::quiet_NaN());
}

void ListModel::set_rows(std::vector<ListRow> rows)
{
    beginResetModel();
    last_sort_.reset();
    text_.clear();
    ends_.clear();
    moved_.clear();
    tags_.clear();
    numbers_.clear();
    order_.clear();
    order_.reserve(rows.size());
    ends_.reserve(rows.size() * columns_.size());
    numbers_.reserve(rows.size() * static_cast<std::size_t>(numeric_count_));
    for (auto& row : rows)
        store_row(std::move(row));
    endResetModel();
}

void ListModel::set_cells(ListCells cells)
{
    const std::size_t width = columns_.size();
    const std::size_t count = (cells.size() + width - 1) / width;
    beginResetModel();
    last_sort_.reset();
    text_ = std::move(cells.text);
    // The text grew by doubling as it was read; a list of millions of rows gives back the slack,
    // and a short list keeps it rather than copying itself again.
    if (has_much_slack(text_))
        text_.shrink_to_fit();
    ends_ = std::move(cells.ends);
    // The missing cells of a last row cut short are empty.
    ends_.resize(count * width, static_cast<std::uint32_t>(text_.size()));
    if (has_much_slack(ends_))
        ends_.shrink_to_fit();
    moved_.clear();
    tags_.clear();
    tags_.shrink_to_fit();
    order_.resize(count);
    order_.shrink_to_fit();
    std::iota(order_.begin(), order_.end(), 0);
    // A number the store held is the value its text reads as; any other text is read.
    const auto numbers = count * static_cast<std::size_t>(numeric_count_);
    if (cells.number_columns == numeric_columns_ && cells.numbers.size() == numbers)
        numbers_ = std::move(cells.numbers);
    else
        numbers_.assign(numbers, std::numeric_limits<double>::quiet_NaN());
    if (has_much_slack(numbers_))
        numbers_.shrink_to_fit();
    for (std::size_t r = 0; r < count; ++r)
        for (std::size_t slot = 0; slot < numeric_columns_.size(); ++slot) {
            double& value = numbers_[r * numeric_columns_.size() + slot];
            if (!std::isfinite(value))
                value = parse_decimal_utf8(
                            stored_cell(r * width + static_cast<std::size_t>(numeric_columns_[slot])))
                            .value_or(std::numeric_limits<double>::quiet_NaN());
        }
    endResetModel();
}

void ListModel::append(ListRow row)
{
    const int at = rowCount();
    beginInsertRows({}, at, at);
    store_row(std::move(row));
    endInsertRows();
}

void ListModel::clear()
{
    set_rows({});
}

void ListModel::remove_row(int row)
{
    beginRemoveRows({}, row, row);
    // The stored row stays as an empty hole until the next bulk replace; nothing refers to it.
    const std::size_t stored = stored_at(row);
    for (std::size_t c = 0; c < columns_.size(); ++c)
        moved_[stored * columns_.size() + c] = {};
    order_.erase(order_.begin() + row);
    endRemoveRows();
}

void ListModel::rewrite_row(int row, const QStringList& cells)
{
    const auto width = columns_.size();
    const std::size_t stored = stored_at(row);
    for (std::size_t c = 0; c < width; ++c)
        move_cell(stored * width + c, c < static_cast<std::size_t>(cells.size())
                                          ? cells[static_cast<qsizetype>(c)].toUtf8().toStdString()
                                          : std::string());
    store_numbers(stored);
    emit dataChanged(index(row, 0), index(row, static_cast<int>(width) - 1));
}

QString ListModel::cell_text(int row, int column) const
{
    const std::string_view text = cell_utf8(row, column);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string_view ListModel::cell_utf8(int row, int column) const
{
    return stored_cell(stored_at(row) * columns_.size() + static_cast<std::size_t>(column));
}

QString ListModel::row_tag(int row) const
{
    const int tag = tag_of(stored_at(row));
    return tag < 0 ? QString() : tag_names_[tag];
}

template <typename PlaceAll> void ListModel::move_into_order(PlaceAll place_all)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Selected rows move with their rows, so the selection itself does not change. The few rows
    // that persistent indexes name are found in the new order as it is written, rather than the
    // place of every row being kept.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::uint32_t> named_stored;
    named_stored.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& i : before)
        named_stored.push_back(static_cast<std::uint32_t>(stored_at(i.row())));
    std::vector<bool> named;
    if (!named_stored.empty())
        named.resize(*std::max_element(named_stored.begin(), named_stored.end()) + std::size_t{1});
    for (const std::uint32_t stored : named_stored)
        named[stored] = true;

    // Only the order of the shown rows changes; the rows themselves stay where they are stored.
    std::vector<std::pair<std::uint32_t, int>> found; // stored row, its new place
    place_all([&](std::size_t to, std::uint32_t stored) {
        order_[to] = static_cast<int>(stored);
        if (stored < named.size() && named[stored])
            found.emplace_back(stored, static_cast<int>(to));
    });
    std::sort(found.begin(), found.end());

    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k) {
        const auto place = std::lower_bound(found.begin(), found.end(),
                                            std::pair{named_stored[static_cast<std::size_t>(k)], 0});
        after.append(index(place->second, before[k].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ListModel::sort_by_text(int column, bool descending)
{
    const std::size_t n = order_.size();
    // UTF-8 compared byte by byte, as unsigned bytes, is compared by character code.
    TextKeys keys;
    keys.reserve(n);
    for (std::size_t r = 0; r < n; ++r)
        keys.add(cell_utf8(static_cast<int>(r), column), static_cast<std::uint32_t>(order_[r]));
    move_into_order([&](const auto& place) {
        const std::vector<TextKey>& sorted = keys.sorted(descending);
        for (std::size_t to = 0; to < sorted.size(); ++to)
            place(to, sorted[to].stored);
    });
    last_sort_ = ListSort{column, descending, false};
}

void ListModel::sort(const ListSort& sort)
{
    if (!sort.by_number || !sort_by_number(sort.column, sort.descending))
        sort_by_text(sort.column, sort.descending);
}

bool ListModel::sort_by_number(int column, bool descending)
{
    const std::size_t n = order_.size();
    std::vector<NumberKey> keys;
    keys.reserve(n);
    const int slot = numeric_slot_[static_cast<std::size_t>(column)];
    // After another sort the rows' numbers are read out of their stored order: each is asked for
    // a few rows ahead, so the reads wait on memory together rather than one after another.
    constexpr std::size_t ahead = 16;
    const std::size_t width = static_cast<std::size_t>(numeric_count_);
    for (std::size_t r = 0; r < n; ++r) {
        const std::size_t stored = stored_at(static_cast<int>(r));
        if (slot >= 0 && r + ahead < n)
            __builtin_prefetch(
                &numbers_[stored_at(static_cast<int>(r + ahead)) * width + static_cast<std::size_t>(slot)]);
        std::optional<double> key;
        if (slot >= 0) {
            const double value = numbers_[stored * width + static_cast<std::size_t>(slot)];
            if (!std::isnan(value))
                key = value;
        } else {
            key = parse_decimal_utf8(cell_utf8(static_cast<int>(r), column));
        }
        if (!key)
            return false;
        // Flipped bits for descending keep equal values in their current order, as ascending does.
        const std::uint64_t bits = ordered_bits(*key);
        const std::uint64_t sorted_bits = descending ? ~bits : bits;
        keys.push_back({static_cast<std::uint32_t>(sorted_bits >> 32),
                        static_cast<std::uint32_t>(sorted_bits), static_cast<std::uint32_t>(stored)});
    }
    // The rows are written into the list's order as the last pass of the sort finds their places.
    std::vector<NumberKey> moved;
    move_into_order([&](const auto& place) {
        place_by_bits(
            keys, moved, [](const NumberKey& k) { return k.bits(); },
            [&place](std::size_t at, const NumberKey& k) { place(at, k.stored); });
    });
    last_sort_ = ListSort{column, descending, true};
    return true;
}

void ListView::refill(int id_column, const std::function<void()>& fill)
{
    std::vector<std::int64_t> selected;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        if (const auto id = cell_whole(index.row(), id_column))
            selected.push_back(*id);
    const QModelIndex top = indexAt(viewport()->rect().topLeft());
    const std::optional<std::int64_t> top_id =
        top.isValid() ? cell_whole(top.row(), id_column) : std::nullopt;
    const std::optional<ListSort> sort = model_->last_sort();
    fill();
    if (sort)
        model_->sort(*sort);
    QItemSelection again;
    QModelIndex top_again;
    for (int row = 0; row < model_->rowCount(); ++row) {
        const auto id = cell_whole(row, id_column);
        if (!id)
            continue;
        if (std::find(selected.begin(), selected.end(), *id) != selected.end())
            again.select(model_->index(row, 0), model_->index(row, model_->columnCount() - 1));
        if (*id == top_id)
            top_again = model_->index(row, 0);
    }
    selectionModel()->select(again, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (top_again.isValid())
        scrollTo(top_again, QAbstractItemView::PositionAtTop);
}

ListView::ListView(std::vector<ListColumn> columns, QWidget* parent)
    : QTreeView(parent), model_(new ListModel(std::move(columns), this))
{
    // As the view's own heading row is made.
    auto* heading = new ListHeading(this);
    heading->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setHeader(heading);
    setModel(model_);
    setItemDelegate(new ListDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    verticalScrollBar()->setStyle(scroll_bar_style());
    horizontalScrollBar()->setStyle(scroll_bar_style());
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(true);
    header()->setSortIndicatorShown(false);
    for (std::size_t c = 0; c < model_->columns().size(); ++c)
        setColumnWidth(static_cast<int>(c), model_->columns()[c].width);
    header()->setSectionsClickable(true);
    // Whether the rows overflow changes the natural width; a list filled before its window is first
    // shown lets the window's layout know. A window that is open keeps the size it opened at.
    const auto recheck_overflow = [this] {
        if (window()->isVisible())
            return;
        const bool overflows = rows_overflow();
        if (overflows != overflows_)
            updateGeometry();
        overflows_ = overflows;
    };
    const auto rows_moved_out_of_place = [this] { rows_in_place_ = false; };
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, rows_moved_out_of_place);
    connect(model_, &QAbstractItemModel::rowsInserted, this, rows_moved_out_of_place);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, rows_moved_out_of_place);
    connect(model_, &QAbstractItemModel::rowsMoved, this, rows_moved_out_of_place);
    connect(model_, &QAbstractItemModel::columnsInserted, this, rows_moved_out_of_place);
    connect(model_, &QAbstractItemModel::columnsRemoved, this, rows_moved_out_of_place);
    connect(model_, &QAbstractItemModel::columnsMoved, this, rows_moved_out_of_place);
    connect(model_, &QAbstractItemModel::layoutChanged, this,
            [this](const QList<QPersistentModelIndex>&, QAbstractItemModel::LayoutChangeHint hint) {
                if (hint != QAbstractItemModel::VerticalSortHint)
                    rows_in_place_ = false;
            });
    connect(model_, &QAbstractItemModel::modelReset, this, recheck_overflow);
    connect(model_, &QAbstractItemModel::rowsInserted, this, recheck_overflow);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, recheck_overflow);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (heading_action_)
            heading_action_(column);
    });
}

std::optional<int> ListView::selected_row() const
{
    std::optional<int> top;
    for (const QModelIndex& i : selectionModel()->selectedRows())
        if (!top || i.row() < *top)
            top = i.row();
    return top;
}

std::optional<std::int64_t> ListView::cell_whole(int row, int column) const
{
    return parse_whole_utf8(model_->cell_utf8(row, column));
}

void ListView::on_heading_click(std::function<void(int)> action)
{
    heading_action_ = std::move(action);
}

void ListView::stretch_every_column()
{
    stretch_every_column_ = true;
    header()->setStretchLastSection(false);
    share_out_width();
}

void ListView::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    share_out_width();
}

void ListView::doItemsLayout()
{
    // A sort leaves the view's own table of its rows as it was: row r is still row r of the model
    // and only the texts it shows have changed. Laying out 200,000 rows again after every heading
    // click took longer than the sort; the scroll range, the heading and the paint follow as ever.
    if (rows_in_place_) {
        QAbstractItemView::doItemsLayout();
        header()->doItemsLayout();
        return;
    }
    QTreeView::doItemsLayout();
    rows_in_place_ = true;
    ++full_layouts_;
}

void ListView::changeEvent(QEvent* event)
{
    // A new font or style gives the rows another height.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        rows_in_place_ = false;
    QTreeView::changeEvent(event);
}

void ListView::share_out_width()
{
    if (!stretch_every_column_)
        return;
    const auto& columns = model_->columns();
    const int n = static_cast<int>(columns.size());
    int own = 0;
    for (const ListColumn& c : columns)
        own += c.width;
    const int extra = std::max(0, viewport()->width() - own);
    for (int c = 0; c < n; ++c)
        setColumnWidth(c, columns[static_cast<std::size_t>(c)].width + extra / n + (c < extra % n ? 1 : 0));
}

QSize ListView::sizeHint() const
{
    // Ten visible rows under the heading, and the columns side by side.
    int width = 0;
    // Columns that stretch keep asking for their own widths, not for what the list gave them.
    for (int c = 0; c < model_->columnCount(); ++c)
        width +=
            stretch_every_column_ ? model_->columns()[static_cast<std::size_t>(c)].width : columnWidth(c);
    const int frame = 2 * frameWidth();
    // A list with more rows than it shows takes its vertical scroll bar's width as well, so the bar
    // covers none of its columns and calls for no horizontal one.
    if (rows_overflow())
        width += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    return {width + frame, header()->sizeHint().height() + shown_height() + frame};
}

int ListView::shown_height() const
{
    return shown_rows * (fontMetrics().height() + 4);
}

bool ListView::rows_overflow() const
{
    const int rows = model_->rowCount();
    return rows > 0 && static_cast<qint64>(rows) * sizeHintForRow(0) > shown_height();
}

} // namespace garage
