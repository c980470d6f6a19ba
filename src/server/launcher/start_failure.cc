/*
 * Turns the kind of a start-up failure into an exit status; the detail plays no part.
 */
#include "server/launcher/start_failure.h"

namespace vorbelune {

int exitStatus(const StartFailure& failure) { return failure.kind == StartFailure::Kind::noRandomness ? 2 : 1; }

}  // namespace vorbelune
