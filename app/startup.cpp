#include "app/startup.h"

#include "app/command_line.h"
#include "app/display.h"
#include "app/main_window.h"
#include "app/resources.h"
#include "common/desktop_identity.h"
#include "common/grid.h"
#include "common/keys.h"
#include "common/modal.h"
#include "store/store.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <iostream>
#include <optional>

namespace garage {
namespace {

class AgreementWindow : public QWidget
{
public:
    explicit AgreementWindow(RootWindow& root) : QWidget(&root, Qt::Window)
    {
        setWindowTitle("Agreement");
        setObjectName("agreement_window");
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);
        auto* text = new QLabel("By using this application, you agree to the terms and conditions provided "
                                "alongside the software. "
                                "Please read them carefully, they are found in the READ ME text file "
                                "alongside this program, If you "
                                "disagree with the terms, click 'Disagree' to exit the application.",
                                this);
        text->setObjectName("agreement_text");
        text->setWordWrap(true);
        text->setContentsMargins(20, 20, 20, 20);
        text->setFixedWidth(400 + 40);
        place(grid, text, {0, 0, 1, 2, Sticky::none, {10, 10}});
        auto* agree = new QPushButton("Agree", this);
        agree->setObjectName("agree_button");
        place(grid, agree, {1, 0, 1, 1, Sticky::east, {10, 10}});
        auto* disagree = new QPushButton("Disagree", this);
        disagree->setObjectName("disagree_button");
        place(grid, disagree, {1, 1, 1, 1, Sticky::west, {10, 10}});
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);

        connect(agree, &QPushButton::clicked, this, [this, &root] {
            agreed_ = true;
            root.show();
            close();
        });
        connect(disagree, &QPushButton::clicked, this, &QWidget::close);
        // Escape is the frame's close button: Disagree.
        close_on_escape(this);
    }

    bool agreed() const { return agreed_; }
    QEventLoop wait_;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->accept();
        wait_.quit();
    }

private:
    bool agreed_ = false;
};

} // namespace

bool ask_agreement(RootWindow& root)
{
    AgreementWindow agreement(root);
    agreement.show();
    agreement.wait_.exec();
    return agreement.agreed();
}

int main_application()
{
    RootWindow root;
    root.hide();
    load_images(&root);
    int status = 0;
    if (ask_agreement(root)) {
        root.setWindowTitle("Main Application");
        auto* welcome = new QLabel("Welcome to the Application!", &root);
        welcome->setObjectName("welcome_label");
        place(root.grid(), welcome, {0, 0, 1, 1, Sticky::none, {20, 20}});
        main_window(root);
        status = QApplication::exec();
    }
    image_storage().clear();
    return status;
}

int run_program(int argc, char** argv)
{
    if (const std::optional<int> status = run_command_line(argc, argv))
        return *status;
    // Backups and restores need no display; everything else does, and checks before the
    // store too: a program that cannot show its windows leaves no files behind.
    if (const std::string line = missing_display(argc, argv); !line.empty()) {
        std::cerr << line << std::endl;
        return 1;
    }
    try {
        initialize_db();
    } catch (const std::exception& e) {
        std::cerr << "Cannot open the database " << store_name() << ": " << e.what() << std::endl;
        // A desk started from the menu has no terminal to show that line on.
        const auto* store_error = dynamic_cast<const StoreError*>(&e);
        if (store_error && store_error->failure() == StoreFailure::connection_lost) {
            std::optional<QApplication> app;
            if (!qApp)
                app.emplace(argc, argv);
            QString why = QString::fromStdString(e.what());
            if (!why.isEmpty())
                why[0] = why[0].toUpper();
            modal().error("Database Error", why);
        }
        return 1;
    }
    QApplication app(argc, argv);
    // Only the main window's close request, or Disagree, ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    set_desktop_identity();
    return main_application();
}

} // namespace garage
