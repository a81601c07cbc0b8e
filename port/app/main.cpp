#include "port/app/orvendrake_app.h"

// On Windows the entry is WinMain with the command line split by the
// system; elsewhere the command line arrives split and already UTF-8.
int main(int argc, char** argv) { return RunOrvendrake(argc, argv); }
