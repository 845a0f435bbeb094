/*
 * Gives tests an assertion macro that hands a failing expression's text and position to a function
 * that does not return.
 */
#ifndef TOOLS_TESTASSERT_H_
#define TOOLS_TESTASSERT_H_

#include <string>

#include "core/global.h"

namespace Tests {

// Reports a failed test assertion through Global::fatalError; never returns.
[[noreturn]] inline void failTestAssert(const char* expr, const char* file, int line) {
  std::string msg = std::string("Failed test assert: ") + expr + "\n" + "file: " + file + "\n" +
                    "line: " + std::to_string(line);
  Global::fatalError(msg);
}

}  // namespace Tests

// The do/while wrapper makes the macro a single statement, so it fits an unbraced if/else.
#define testAssert(EXPR)                                          \
  do {                                                            \
    if(!(EXPR)) Tests::failTestAssert(#EXPR, __FILE__, __LINE__); \
  } while(0)

#endif  // TOOLS_TESTASSERT_H_
