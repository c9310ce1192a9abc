#include "srcpack.h"

int main(int argc, char* argv[]) { return srcpack::run(argc, argv); }
