/*
 * Hands the process arguments to KibApp::main and returns its exit code.
 */
#include "app/KibApp.h"

int main(int argc, char** argv)
{
    return KibApp::main(argc, argv);
}
