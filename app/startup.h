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

// Every text of the program is British English, and so is every text Qt draws for its windows
// from then on, whatever the desk's language: the calendar's month and day names, its weeks
// starting on Monday. Day texts and numbers keep the program's own fixed forms.
void use_program_locale();

// From the hidden root window to a running main window; returns the process's exit status.
int main_application(const Store& store);

// The program: the store's tables first, then the windows. Status 1 when there is no display to
// show them on, or when the store cannot be made.
int run_program(int argc, char** argv);

} // namespace garage
