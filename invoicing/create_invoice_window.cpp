/*
 * Lets the user draft an invoice: choose a customer, add product lines, then store them all at
 * once. The choices are read from the store when the window opens and refilled when the customers
 * or products table changes. The handlers read the text in a box, not its selected row. Added
 * lines gather in pending_, from which the visible list is rebuilt, and nothing is written to the
 * store until save_invoice hands them to create_invoice. Stock is tested when a line is added and
 * again on saving, since it may change in between.
 */
#include "invoicing/create_invoice_window.h"

#include "common/busy.h"
#include "common/contrast.h"
#include "common/follow.h"
#include "common/form.h"
#include "common/grid.h"
#include "common/keys.h"
#include "common/modal.h"
#include "common/numbers.h"
#include "invoicing/invoice_store.h"
#include "store/store.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <vector>

namespace garage {
namespace {

QFont label_font()
{
    return QFont("Helvetica", 14);
}
QFont control_font()
{
    return QFont("Helvetica", 12);
}

// The entries "{id} - {name}" of the rows read when the window opened, written out only when the
// combo box shows or reads one, so opening the window builds no text for thousands of customers.
class EntryModel : public QAbstractListModel
{
public:
    explicit EntryModel(Choices rows) : rows_(std::move(rows)) {}

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // An editable combo box reads EditRole for its edit line and DisplayRole for its popup and
        // findText, so both give the same text.
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        const auto row = static_cast<std::size_t>(index.row());
        return entry_text(rows_.ids[row], rows_.name(row));
    }

    void set_rows(Choices rows)
    {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }

private:
    Choices rows_;
};

// The choice as the store holds it now, with what is typed into it left as it is.
void refill_choice(QComboBox& combo, Choices rows)
{
    // Text and cursor are read before the reset, which can change both.
    const QString typed = combo.currentText();
    const int cursor = combo.lineEdit()->cursorPosition();
    const QSignalBlocker quiet(combo);
    // The cast holds because both boxes are given an EntryModel in the constructor.
    static_cast<EntryModel*>(combo.model())->set_rows(std::move(rows));
    // Say "7 - Oil filter" is typed: if a row still reads so, it becomes the selected one,
    // wherever it now stands. If product 7 was renamed, findText gives -1, which clears the
    // selection, and the typed text is put back.
    const int same = combo.findText(typed, Qt::MatchExactly);
    combo.setCurrentIndex(same);
    if (same < 0)
        combo.setEditText(typed);
    // This comes last, because putting text into the edit line moves its cursor.
    combo.lineEdit()->setCursorPosition(cursor);
}

class CreateInvoiceWindow : public QWidget
{
public:
    explicit CreateInvoiceWindow(const Store& store);

private:
    QLabel* label(const char* text, QWidget* control, int row);
    QComboBox* combo_box(const char* name, QAbstractItemModel* entries, int row);
    QPushButton* button(const char* name, const char* text, const Placement& where,
                        void (CreateInvoiceWindow::*handler)(), const char* action);
    void add_item();
    void delete_item();
    void save_invoice();
    void update_invoice_listbox();
    void refill_choices(TableSet lists);

    Store store_;
    // Row n of list_ shows pending_[n]; delete_item relies on that match, so a change here must be
    // followed by update_invoice_listbox.
    std::vector<PendingItem> pending_;
    QGridLayout* grid_ = nullptr;
    QComboBox* customer_ = nullptr;
    QComboBox* product_ = nullptr;
    QLineEdit* quantity_ = nullptr;
    QListWidget* list_ = nullptr;
    QSize row_size_;
};

CreateInvoiceWindow::CreateInvoiceWindow(const Store& store) : store_(store)
{
    setObjectName("create_invoice_window");
    // Closing also deletes the window, so no pointer to it need be kept, and lines not yet saved
    // are lost with it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Create Invoice");
    // A font taller than the form was drawn for makes the window taller rather than cutting off
    // Save Invoice.
    resize(500, 450);

    // The controls keep their natural sizes and sit together in the middle of the window.
    auto* outer = bare_grid(this);
    auto* area = new QWidget(this);
    outer->addWidget(area, 0, 0, Qt::AlignCenter);
    // Set before any label, box or button is made, since those helpers take both their parent and
    // their layout from it.
    grid_ = bare_grid(area);

    InvoiceChoices lists = fetch_invoice_choices(store_);
    customer_ = combo_box("customer_combo", new EntryModel(std::move(lists.customers)), 0);
    product_ = combo_box("product_combo", new EntryModel(std::move(lists.products)), 1);
    quantity_ = new_entry(area, "quantity_entry");
    label("Customer:", customer_, 0);
    label("Product:", product_, 1);
    label("Quantity:", quantity_, 2);

    quantity_->setFont(control_font());
    quantity_->setFixedWidth(width_for_characters(quantity_, 20));
    place(grid_, quantity_, {2, 1, 1, 1, Sticky::none, {10, 10}});

    press_on_return(quantity_, button("add_item_button", "Add Item", {3, 1, 1, 1, Sticky::ew, {0, 10}},
                                      &CreateInvoiceWindow::add_item, "add_item"));
    button("delete_item_button", "Delete Item", {3, 2, 1, 1, Sticky::ew, {0, 10}},
           &CreateInvoiceWindow::delete_item, "delete_item");

    list_ = new QListWidget(area);
    list_->setObjectName("pending_list");
    list_->setAccessibleName("Items");
    list_->setFont(control_font());
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows one text line high, as many as ten of them on view.
    row_size_ = QSize(width_for_characters(list_, 50), QFontMetrics(list_->font()).lineSpacing());
    // The frame is drawn on both sides, so it counts twice: with 18-pixel rows and a 1-pixel frame
    // the list is 10 * 18 + 2 = 182 pixels high.
    const int frame = 2 * list_->frameWidth();
    list_->setFixedSize(row_size_.width() + frame, 10 * row_size_.height() + frame);
    place(grid_, list_, {4, 0, 1, 3, Sticky::none, {10, 10}});

    button("save_invoice_button", "Save Invoice", {5, 1, 1, 1, Sticky::ew, {0, 10}},
           &CreateInvoiceWindow::save_invoice, "save_invoice");
    // Each choice refills only when the table it offers changes.
    follow_changes(this, store_, {GarageTable::customers},
                   [this] { refill_choices({GarageTable::customers}); });
    follow_changes(this, store_, {GarageTable::products},
                   [this] { refill_choices({GarageTable::products}); });
}

// The choices of those tables as the store holds them now.
void CreateInvoiceWindow::refill_choices(TableSet lists)
{
    InvoiceChoices read = fetch_invoice_choices(store_, lists);
    if (lists.meets({GarageTable::customers}))
        refill_choice(*customer_, std::move(read.customers));
    if (lists.meets({GarageTable::products}))
        refill_choice(*product_, std::move(read.products));
}

QLabel* CreateInvoiceWindow::label(const char* text, QWidget* control, int row)
{
    auto* l = new_label(grid_->parentWidget(), text, control);
    l->setFont(label_font());
    place(grid_, l, {row, 0, 1, 1, Sticky::east, {10, 10}});
    return l;
}

QComboBox* CreateInvoiceWindow::combo_box(const char* name, QAbstractItemModel* entries, int row)
{
    auto* combo = new QComboBox(grid_->parentWidget());
    combo->setObjectName(name);
    combo->setFont(control_font());
    combo->setEditable(true);
    // Sized by characters rather than by its longest entry, which would measure every one of
    // thousands of customers when the window opens.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(1);
    combo->setFixedWidth(width_for_characters(combo, 20) +
                         combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    // setModel does not take ownership; the parent makes the combo box delete the model.
    entries->setParent(combo);
    combo->setModel(entries);
    // Without this the popup would ask each entry for its size, and so build all their texts.
    if (auto* popup = qobject_cast<QListView*>(combo->view()))
        popup->setUniformItemSizes(true);
    // What is typed stays as typed: no completion that could turn "7" into "70 - ...", and no
    // new entry on Return.
    combo->setCompleter(nullptr);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // setModel selects the first row by itself; without this the window would open with that
    // customer or product already chosen.
    combo->setCurrentIndex(-1);
    place(grid_, combo, {row, 1, 1, 1, Sticky::none, {10, 10}});
    return combo;
}

QPushButton* CreateInvoiceWindow::button(const char* name, const char* text, const Placement& where,
                                         void (CreateInvoiceWindow::*handler)(), const char* action)
{
    auto* b = new_button(grid_->parentWidget(), name, text, store_, action,
                         [this, handler] { (this->*handler)(); });
    b->setFont(control_font());
    const QColor light_blue(173, 216, 230);
    b->setStyleSheet(
        QString("QPushButton { background-color: %1; color: %2; border: 1px solid rgb(110, 150, 165); "
                "padding: 2px 10px; }")
            .arg(light_blue.name(), text_colour_on(light_blue).name()));
    place(grid_, b, where);
    return b;
}

void CreateInvoiceWindow::add_item()
{
    // Only what stands before the first hyphen is read, so "7 - Oil filter" and a bare "7" both
    // mean product 7.
    const auto product_id = identifier_in(product_->currentText());
    if (!product_id)
        throw Abandon("the product text yields no identifier");
    const auto quantity = parse_whole(quantity_->text());
    if (!quantity)
        throw Abandon("the quantity is not a whole number");
    const auto product = read_product(store_, *product_id);
    // The new quantity counts together with the pending lines of the same product: with 5 in stock
    // and 3 pending, 2 more fit but 3 do not. A quantity below 1 and a product no longer stored
    // get the same message.
    if (!product || !line_fits_stock(*quantity, *product_id, pending_, product->stock)) {
        modal().error("Stock Error", "Not enough stock available or invalid quantity");
        return;
    }
    // Name and price are kept as read now: a later price change in the store does not alter this
    // line, and create_invoice stores and totals this price.
    pending_.push_back({*product_id, product->name, product->sale_price, *quantity});
    update_invoice_listbox();
}

void CreateInvoiceWindow::delete_item()
{
    const auto selected = list_->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        modal().info("Selection Error", "Please select an item to delete.");
        return;
    }
    // Single selection means at most one row, and its number is the line's index in pending_.
    pending_.erase(pending_.begin() + selected.front().row());
    update_invoice_listbox();
}

void CreateInvoiceWindow::save_invoice()
{
    const BusyCursor busy;
    const auto customer_id = identifier_in(customer_->currentText());
    if (!customer_id)
        throw Abandon("the customer text yields no identifier");
    // create_invoice does not refuse an empty list itself, so this keeps an invoice without lines
    // out of the store.
    if (pending_.empty()) {
        modal().error("Error", "No items added to the invoice.");
        return;
    }
    std::int64_t invoice_id = 0;
    try {
        // Customer and stock are tested again inside the transaction. A refusal leaves the window
        // open with its lines, so the user can change them and save again; other exceptions are
        // not caught here.
        invoice_id = create_invoice(store_, *customer_id, pending_);
    } catch (const InvoiceRefused& refused) {
        if (refused.reason() == InvoiceRefused::Reason::customer_not_found)
            modal().error("Error", "Customer not found.");
        else
            modal().error("Stock Error", "Not enough stock available for " + refused.product_name() + ".");
        return;
    }
    modal().info("Invoice Created", "Invoice #" + QString::number(invoice_id) + " created successfully!");
    close();
}

void CreateInvoiceWindow::update_invoice_listbox()
{
    // clear deletes the old items, and addItem hands each new one to the list. The rebuild leaves
    // no row selected, so another deletion needs a fresh choice.
    list_->clear();
    for (const auto& item : pending_) {
        auto* row = new QListWidgetItem(item.name + " - " + QString::number(item.quantity) + " x " +
                                        shortest_text(item.sale_price));
        row->setSizeHint(row_size_);
        list_->addItem(row);
    }
}

} // namespace

void create_invoice_ui(const Store& store)
{
    auto* window = new CreateInvoiceWindow(store);
    show_window(window);
}

} // namespace garage
