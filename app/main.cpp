/*
 * Installs the modal boxes first, since run_program may report errors through them.
 */
#include "app/startup.h"
#include "common/qt_boxes.h"

int main(int argc, char** argv)
{
    garage::install_modal(&garage::qt_boxes());
    return garage::run_program(argc, argv);
}
