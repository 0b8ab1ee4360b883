/*
 * Program entry: hands argc and argv to velmora_check_main, returning its result.
 */
#include "check/entry.h"

int main(int argc, char** argv) { return velmora::velmora_check_main(argc, argv); }
