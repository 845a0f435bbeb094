#ifndef COMMANDS_MODELDIRMOVE_H_
#define COMMANDS_MODELDIRMOVE_H_

#include <string>

#include "core/logger.h"

// Moves a network's directory to its new place (the gatekeeper's verdict), logging "Moving <from> to <to>"
// first. The move is refused when anything already exists at the destination, so that a network of the
// same name is never replaced; a refused or failed move is logged with its reason and leaves the directory
// where it was. Returns whether the directory was moved.
bool moveModelDir(const std::string& fromDir, const std::string& toDir, Logger& logger);

#endif  // COMMANDS_MODELDIRMOVE_H_
