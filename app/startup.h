#pragma once

namespace garage {

class RootWindow;

// Asks for agreement to the terms; true only for Agree. Closing the window by its frame counts
// as Disagree. On Agree the root window is shown before the agreement window closes.
bool ask_agreement(RootWindow& root);

// From the hidden root window to a running main window; returns the process's exit status.
int main_application();

// The program: the store's tables first, then the windows. Status 1 when there is no display to
// show them on, or when the store cannot be made.
int run_program(int argc, char** argv);

} // namespace garage
