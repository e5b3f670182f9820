#pragma once

// The paths of the programs the tests start as separate processes, and of the checkout. They are compiled
// into one small file of their own, so that the absolute build paths do not reach (and un-cache) the test
// files that use them.

#include <QString>

namespace quorvel::testing {

QString serverProgram();
QString adminProgram();
QString memberProgram();
// The checkout the tests were built from.
QString sourceTree();

}  // namespace quorvel::testing
