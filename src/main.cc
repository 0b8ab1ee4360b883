/*
 * Hands the process's arguments to velmora_main and returns its result as the exit status.
 */
#include "driver/entry.h"

int main(int argc, char** argv) { return velmora::velmora_main(argc, argv); }
