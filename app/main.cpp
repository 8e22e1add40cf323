/*
 * Passes the arguments to aurel::qMain, whose result becomes the exit code.
 */
#include "app/Startup.h"

int main(int argc, char** argv)
{
    return aurel::qMain(argc, argv);
}
