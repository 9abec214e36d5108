/*
 * Hands the command line to runProgram, whose result becomes the exit code.
 */
#include "app/run.h"

int main(int argc, char** argv) { return levelray::runProgram(argc, argv); }
