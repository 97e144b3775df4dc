/*
 * Registers the gate procedure under the name that the fixture's Start puts first in its list.
 */
#include "tests/procedures/CodeEntryFixture.h"

using codeentry_test::GateProcedure;
FRAMEWORK_REGISTER_PROCEDURE(GateProcedure, "Test.CodeEntryGate")
