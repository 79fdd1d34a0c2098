#include "common/modal.h"

#include <stdexcept>

namespace garage {
namespace {

Modal* installed = nullptr;

} // namespace

Modal& modal()
{
    // A box with nobody to answer it would be lost; this shows the program that forgot to
    // put its boxes in force.
    if (!installed)
        throw std::logic_error("no message boxes are in force");
    return *installed;
}

Modal* install_modal(Modal* replacement)
{
    Modal* previous = installed;
    installed = replacement;
    return previous;
}

} // namespace garage
