/*
 * Hands the command line to runApplication and returns its exit code.
 */
#include "gui/startup/Application.h"

int main(int argc, char* argv[]) {
    return velmora::runApplication(argc, argv);
}
