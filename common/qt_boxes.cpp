/*
 * Puts the program's notices and questions to the user as modal Qt boxes, all through one shared
 * Modal object. Each call blocks until its box is answered, shows the arrow in place of a busy
 * cursor meanwhile, and makes the active window the box's parent. Whole numbers come from a dialog
 * that stays open until the entry parses and lies within the range, or the user cancels.
 */
#include "common/qt_boxes.h"

#include "common/numbers.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace garage {
namespace {

// The modal boxes belong to whichever window the user was working in.
QWidget* owner()
{
    return QApplication::activeWindow();
}

// value_ is set just before accept(), so it holds a number whenever exec() returns Accepted.
class WholeNumberPrompt : public QDialog
{
public:
    WholeNumberPrompt(const QString& title, const QString& text, std::int64_t lowest, std::int64_t highest)
        : QDialog(owner()), lowest_(lowest), highest_(highest)
    {
        setWindowTitle(title);
        setModal(true);
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(text, this);
        label->setWordWrap(true);
        layout->addWidget(label);
        entry_ = new QLineEdit(this);
        entry_->setObjectName("whole_number_entry");
        layout->addWidget(entry_);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        layout->addWidget(buttons);
        // OK goes to try_accept and not straight to accept(), so a refused entry keeps the dialog
        // open.
        connect(buttons, &QDialogButtonBox::accepted, this, &WholeNumberPrompt::try_accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }

    std::optional<std::int64_t> value_;

private:
    void try_accept()
    {
        const auto value = parse_whole(entry_->text());
        QString problem;
        // Both limits are themselves allowed: for 1 to 10, an entry of 0 gets the minimum message,
        // 11 the maximum one, and 1 and 10 pass.
        if (!value)
            problem = "Not an integer.\nPlease try again.";
        else if (*value < lowest_)
            problem = QString("The allowed minimum value is %1.\nPlease try again.").arg(lowest_);
        else if (*value > highest_)
            problem = QString("The allowed maximum value is %1.\nPlease try again.").arg(highest_);
        if (!problem.isEmpty()) {
            QMessageBox::warning(this, "Illegal value", problem);
            // With the refused text selected and focused, the next typing replaces it.
            entry_->selectAll();
            entry_->setFocus();
            return;
        }
        value_ = value;
        accept();
    }

    std::int64_t lowest_;
    std::int64_t highest_;
    QLineEdit* entry_ = nullptr;
};

// A box asks for an answer, so it shows the ordinary pointer even in the middle of busy work;
// the busy cursor comes back when the box is answered.
class PointerWhileAsking
{
public:
    // Qt stacks override cursors, so the destructor may pop one only if this constructor pushed
    // one; busy_ remembers which.
    PointerWhileAsking() : busy_(QGuiApplication::overrideCursor() != nullptr)
    {
        if (busy_)
            QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    }
    ~PointerWhileAsking()
    {
        if (busy_)
            QGuiApplication::restoreOverrideCursor();
    }
    // A copy would pop the cursor a second time and take the busy cursor off the stack too.
    PointerWhileAsking(const PointerWhileAsking&) = delete;
    PointerWhileAsking& operator=(const PointerWhileAsking&) = delete;

private:
    bool busy_;
};

class QtModal : public Modal
{
public:
    void info(const QString& title, const QString& text) override
    {
        const PointerWhileAsking pointer;
        QMessageBox::information(owner(), title, text);
    }
    void error(const QString& title, const QString& text) override
    {
        const PointerWhileAsking pointer;
        QMessageBox::critical(owner(), title, text);
    }
    bool ask_yes_no(const QString& title, const QString& text) override
    {
        const PointerWhileAsking pointer;
        return QMessageBox::question(owner(), title, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    }
    std::optional<std::int64_t> ask_whole_number(const QString& title, const QString& text,
                                                 std::int64_t lowest, std::int64_t highest) override
    {
        // Declared before the prompt, so it is destroyed after it.
        const PointerWhileAsking pointer;
        WholeNumberPrompt prompt(title, text, lowest, highest);
        if (prompt.exec() != QDialog::Accepted)
            return std::nullopt;
        return prompt.value_;
    }
};

} // namespace

Modal& qt_boxes()
{
    // Built on the first call, then shared by later ones.
    static QtModal boxes;
    return boxes;
}

} // namespace garage
