#include "invoicing/invoice_document.h"

#include "common/abandon.h"
#include "common/desktop.h"
#include "common/numbers.h"
#include "common/resources.h"
#include "common/save_file.h"
#include "common/vat.h"
#include "invoicing/saved_invoices_store.h"
#include "settings/settings_file.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <iostream>
#include <mutex>
#include <stdexcept>

namespace garage {
namespace {

constexpr double page_width = 612; // US Letter, in points
constexpr double page_height = 792;

constexpr double letterhead_x = page_width - 200;
constexpr double price_x = 425;
constexpr double customer_top = page_height - 190;
constexpr double first_line = customer_top - 140;
constexpr double continued_line = page_height - 100;
constexpr double line_step = 20;
constexpr double lowest_line = 50;
constexpr double lowest_totals = 100;
constexpr double continued_totals = page_height - 200;

// The document's pages, addressed in points from the bottom-left corner with y growing upward.
class InvoicePages
{
public:
    explicit InvoicePages(QPdfWriter& writer) : writer_(writer)
    {
        if (!painter_.begin(&writer_))
            throw std::runtime_error("the invoice document could not be started");
        // One face that holds the pound sign, drawn glyph by glyph so that "fi" or "ffl" reach
        // the text layer as the letters typed rather than as a ligature.
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(12);
        font.setStyleStrategy(QFont::PreferNoShaping);
        font.setKerning(false);
        font.setHintingPreference(QFont::PreferNoHinting);
        painter_.setFont(font);
    }

    static QPointF on_page(double x, double y) { return {x, page_height - y}; }

    // One line of text, left-aligned from x on the baseline y, never wrapped or cut.
    void text(double x, double y, const QString& text) { painter_.drawText(on_page(x, y), text); }

    // The image scaled to fit the box with its proportions kept, centred in it.
    void image_in_box(const QImage& image, double left, double bottom, double side)
    {
        const double scale = std::min(side / image.width(), side / image.height());
        const double w = image.width() * scale;
        const double h = image.height() * scale;
        const QPointF top_left = on_page(left + (side - w) / 2, bottom + (side - h) / 2 + h);
        painter_.drawImage(QRectF(top_left, QSizeF(w, h)), image);
    }

    void add_page()
    {
        if (!writer_.newPage())
            throw std::runtime_error("the invoice document could not start a new page");
        text(100, page_height - 50, QStringLiteral("Invoice Details"));
    }

    void finish()
    {
        if (!painter_.end())
            throw std::runtime_error("the invoice document could not be finished");
    }

private:
    QPdfWriter& writer_;
    QPainter painter_;
};

void draw_first_page(InvoicePages& pages, const QImage& logo, const InvoiceDocumentData& invoice,
                     const GarageSettings& garage, bool vat_enabled)
{
    pages.image_in_box(logo, 100, page_height - 95, 50);

    const QString letterhead[] = {invoice.date,
                                  garage.text(QStringLiteral("Name")),
                                  garage.text(QStringLiteral("Address1")),
                                  garage.text(QStringLiteral("Address2")),
                                  garage.text(QStringLiteral("Postcode")),
                                  garage.text(QStringLiteral("Contact Number"))};
    double y = page_height - 50;
    for (const QString& line : letterhead) {
        pages.text(letterhead_x, y, line);
        y -= 20;
    }
    if (vat_enabled)
        pages.text(letterhead_x, y, QStringLiteral("VAT No: ") + garage.text(QStringLiteral("VAT Number")));

    const QString customer[] = {invoice.customer_name, invoice.customer_address1, invoice.customer_address2,
                                invoice.customer_postcode};
    y = customer_top;
    for (const QString& line : customer) {
        pages.text(100, y, line);
        y -= 20;
    }

    pages.text(100, customer_top - 100, QStringLiteral("No"));
    pages.text(150, customer_top - 100, QStringLiteral("Items:"));
    pages.text(price_x, customer_top - 100, QStringLiteral("Price:"));
}

// The lines, breaking to a continuation page whenever the next one would fall below the margin;
// gives the baseline under the last line.
double draw_lines(InvoicePages& pages, const std::vector<DocumentLine>& lines)
{
    double y = first_line;
    for (const DocumentLine& line : lines) {
        if (y < lowest_line) {
            pages.add_page();
            y = continued_line;
        }
        pages.text(100, y, QString::number(line.quantity) + QStringLiteral(" - ") + line.product_name);
        pages.text(price_x, y, pound_text(line.sale_price));
        y -= line_step;
    }
    return y;
}

// The net is the total stored with the invoice, so a line of a deleted product still counts.
void draw_totals(InvoicePages& pages, double y, double net, bool vat_enabled)
{
    if (y < lowest_totals) {
        pages.add_page();
        y = continued_totals;
    }
    // VAT is rounded to the penny before it is added, as the printed figure reads.
    const double vat = vat_enabled ? money_text(net * vat_rate).toDouble() : 0.0;
    pages.text(price_x, y - 20, QStringLiteral("Net Amount: ") + pound_text(net));
    if (vat_enabled)
        pages.text(price_x, y - 40, QStringLiteral("VAT: ") + pound_text(vat));
    pages.text(price_x, y - 60, QStringLiteral("Total: ") + pound_text(net + vat));
}

// The logo as last read from its file. Every document carries it, and reading it is a fair part of
// a document's own work, so it is read again only when the file has changed since.
QImage letterhead_logo(const QString& path)
{
    struct Read
    {
        QString path;
        qint64 size = -1;
        QDateTime modified;
        QImage image;
    };
    static std::mutex guard;
    static Read last;
    const QFileInfo file(path);
    const std::lock_guard<std::mutex> hold(guard);
    if (last.image.isNull() || last.path != path || last.size != file.size() ||
        last.modified != file.lastModified())
        last = {path, file.size(), file.lastModified(), QImage(path)};
    return last.image;
}

} // namespace

std::optional<QString> generate_pdf(const Store& store, std::int64_t invoice_id)
{
    const GarageSettings garage = read_garage_settings(store);
    const bool vat_enabled = load_vat_enabled_setting(store);

    const QString folder = QStringLiteral("saved_invoices");
    if (!make_private_folder(folder))
        throw std::runtime_error("the folder saved_invoices could not be created");

    const QString logo_path = resource_path(QStringLiteral("images/Garage.png"));
    if (!QFile::exists(logo_path)) {
        std::cout << "Failed to load the image from " << logo_path.toStdString()
                  << ". Check if the file exists." << std::endl;
        return std::nullopt;
    }
    const QImage logo = letterhead_logo(logo_path);
    if (logo.isNull())
        throw std::runtime_error("the logo image " + logo_path.toStdString() + " could not be read");

    const auto invoice = fetch_invoice_document(store, invoice_id);
    if (!invoice)
        throw Abandon("invoice " + std::to_string(invoice_id) + " or its customer no longer exists");

    const QString path =
        QDir::toNativeSeparators(folder + "/invoice_" + QString::number(invoice_id) + QStringLiteral(".pdf"));
    // Drawn whole in memory, then written through a temporary file renamed into place, so a
    // failure at any point leaves an earlier document whole.
    QBuffer document;
    document.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&document);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(72);
        writer.setTitle(QStringLiteral("Invoice ") + QString::number(invoice_id));
        InvoicePages pages(writer);
        draw_first_page(pages, logo, *invoice, garage, vat_enabled);
        const double y = draw_lines(pages, invoice->lines);
        draw_totals(pages, y, invoice->total, vat_enabled);
        pages.finish();
    }
    if (const auto failure = save_whole_file(path, document.data()))
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + failure->toStdString());
    return path;
}

void preview_pdf(const QString& file_path)
{
    open_with_desktop(file_path);
}

} // namespace garage
