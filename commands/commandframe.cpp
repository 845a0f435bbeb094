/*
 * Prints an option error and gives the exit status 1.
 */
#include "commands/commandframe.h"

#include <iostream>

int CommandFrame::reportArgException(const TCLAP::ArgException& e) {
  std::cerr << "Error: " << e.error() << " for argument " << e.argId() << std::endl;
  return 1;
}
