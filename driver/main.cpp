/*
 * Passes the command line to rt_Main, whose result becomes the exit status.
 */
#include "driver/run_loop.h"

int main(int argc, char** argv) { return rt_Main(argc, argv); }
