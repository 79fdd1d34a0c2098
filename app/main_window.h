#pragma once

#include <QWidget>
#include <functional>

class QGridLayout;

namespace garage {

class Store;

inline constexpr const char* product_title = "Corvane Billing kit v2.1";

// The application's one root window: hidden until the terms are agreed, then the main window.
class RootWindow : public QWidget
{
public:
    RootWindow();
    QGridLayout* grid() const { return grid_; }
    void on_close_request(std::function<void()> action) { close_request_ = std::move(action); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QGridLayout* grid_;
    std::function<void()> close_request_;
};

// Builds the calendar, the bookings list, the buttons and the banner into the root window.
void main_window(const Store& store, RootWindow& root);

} // namespace garage
