// The program's entry point: all of it is rt_Main (driver/run_loop.cpp).
#include "driver/run_loop.h"

int main(int argc, char** argv) { return rt_Main(argc, argv); }
