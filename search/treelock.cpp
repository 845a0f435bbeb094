#include "search/treelock.h"

thread_local std::mutex* TreeLock::heldByThisThread = nullptr;
