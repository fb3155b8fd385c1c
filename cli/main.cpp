#include "cli/quolt_main.h"

int main(int argc, char** argv) {
  return quolt_main(argc, argv);
}
