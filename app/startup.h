#pragma once

#include <functional>

namespace garage {

class RootWindow;
class Store;

// Asks for agreement to the terms; true only for Agree. Closing the window by its frame counts
// as Disagree. On Agree, build fills the root window, which is then shown before the agreement
// window closes.
bool ask_agreement(RootWindow& root, const std::function<void()>& build = {});

// What Agree builds into the root window: the provisional title, the welcome label and the main
// window.
void build_main_application(const Store& store, RootWindow& root);

// From the hidden root window to a running main window; returns the process's exit status.
int main_application(const Store& store);

// The program: the store's tables first, then the windows. Status 1 when there is no display to
// show them on, or when the store cannot be made.
int run_program(int argc, char** argv);

} // namespace garage
