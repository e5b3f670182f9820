/*
 * Returns paths that the build supplies as string literal macros, fixed when this file is
 * compiled.
 */
#include "support/test_programs.h"

namespace quorvel::testing {

QString serverProgram() { return QStringLiteral(QUORVEL_SERVER_PROGRAM); }
QString adminProgram() { return QStringLiteral(QUORVEL_ADMIN_PROGRAM); }
QString memberProgram() { return QStringLiteral(QUORVEL_MEMBER_PROGRAM); }
QString sourceTree() { return QStringLiteral(QUORVEL_SOURCE_TREE); }

}  // namespace quorvel::testing
