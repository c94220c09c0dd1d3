/*
 * Passes the arguments to ProgramEntry; its result is the exit status.
 */
#include "ui/ProgramEntry.h"

int main(int argc, char** argv)
{
    return ProgramEntry(argc, argv);
}
