#include "app/startup.h"

int main(int argc, char** argv)
{
    return garage::run_program(argc, argv);
}
