#include "app/startup.h"

#include "app/command_line.h"
#include "app/display.h"
#include "app/image_storage.h"
#include "app/main_window.h"
#include "common/desktop_identity.h"
#include "common/form.h"
#include "common/grid.h"
#include "common/keys.h"
#include "common/modal.h"
#include "store/store.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <clocale>
#include <iostream>
#include <optional>

namespace garage {
namespace {

class AgreementWindow : public QWidget
{
public:
    AgreementWindow(RootWindow& root, const std::function<void()>& build) : QWidget(&root, Qt::Window)
    {
        setWindowTitle("Agreement");
        setObjectName("agreement_window");
        auto* grid = bare_grid(this);
        auto* text = new QLabel("By using this application, you agree to the terms and conditions provided "
                                "alongside the software. "
                                "Please read them carefully, they are found in the READ ME text file "
                                "alongside this program, If you "
                                "disagree with the terms, click 'Disagree' to exit the application.",
                                this);
        text->setObjectName("agreement_text");
        text->setWordWrap(true);
        // The label's own margin: its padding stays with it wherever the grid puts it.
        text->setMargin(20);
        text->setFixedWidth(400 + 40);
        place(grid, text, {0, 0, 1, 2, Sticky::none, {10, 10}});
        auto* agree = new_button(this, "agree_button", "Agree");
        place(grid, agree, {1, 0, 1, 1, Sticky::east, {10, 10}});
        auto* disagree = new_button(this, "disagree_button", "Disagree");
        place(grid, disagree, {1, 1, 1, 1, Sticky::west, {10, 10}});
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);

        // The root window is filled before it is shown, so that it opens at the natural size of
        // its contents.
        connect(agree, &QPushButton::clicked, this, [this, &root, build] {
            agreed_ = true;
            if (build)
                build();
            show_window(&root);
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

bool ask_agreement(RootWindow& root, const std::function<void()>& build)
{
    AgreementWindow agreement(root, build);
    show_window(&agreement);
    agreement.wait_.exec();
    return agreement.agreed();
}

void build_main_application(const Store& store, RootWindow& root)
{
    root.setWindowTitle("Main Application");
    auto* welcome = new QLabel("Welcome to the Application!", &root);
    welcome->setObjectName("welcome_label");
    place(root.grid(), welcome, {0, 0, 1, 1, Sticky::none, {20, 20}});
    main_window(store, root);
}

void use_program_locale()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
}

int main_application(const Store& store)
{
    use_program_locale();
    RootWindow root;
    root.hide();
    load_images(&root);
    int status = 0;
    // A close request that arrives while the agreement window is still closing has already ended
    // the run, and the main window is hidden again.
    if (ask_agreement(root, [&root, &store] { build_main_application(store, root); }) && root.isVisible())
        status = QApplication::exec();
    image_storage().clear();
    return status;
}

// libpq writes its messages in the language of LC_MESSAGES, which QApplication takes from the
// environment: they stay in English, as every other text the program shows.
void use_english_messages()
{
    std::setlocale(LC_MESSAGES, "C");
}

int run_program(int argc, char** argv)
{
    use_english_messages();
    Store store;
    if (const std::optional<int> status = run_command_line(argc, argv, store))
        return *status;
    // Backups and restores need no display; everything else does, and checks before the
    // store too: a program that cannot show its windows leaves no files behind.
    if (const std::string line = missing_display(argc, argv); !line.empty()) {
        std::cerr << line << std::endl;
        return 1;
    }
    try {
        initialize_db(store);
    } catch (const std::exception& e) {
        std::cerr << "Cannot open the database " << store.name() << ": " << e.what() << std::endl;
        // A desk on a server started from the menu has no terminal to show that line on: a server
        // that is down, a table it cannot create or one of another layout is shown in a box too.
        if (store.on_server()) {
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
    use_english_messages();
    // Only the main window's close request, or Disagree, ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    set_desktop_identity();
    return main_application(store);
}

} // namespace garage
