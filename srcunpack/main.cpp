#include "srcunpack.h"

int main(int argc, char* argv[]) { return srcunpack::run(argc, argv); }
