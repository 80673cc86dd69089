// Quorvel: builds the desktop shell and the platform services and runs the program.
#include "quorvel/desktop.hpp"

int main(int argc, char** argv) { return quorvel::run_desktop(argc, argv); }
