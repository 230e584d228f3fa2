/*
 * Tells a test run from a normal start by which environment variables are set; their values are
 * not read, so an empty one counts too.
 */
#include "core/TestMode.h"

#include <QtGlobal>

bool isRunningUnderTests()
{
    for (const char* name : {"XCTestConfigurationFilePath", "XCTestBundlePath", "XCTestSessionIdentifier"}) {
        if (qEnvironmentVariableIsSet(name)) {
            return true;
        }
    }
    return false;
}

bool isRunningTestBundle()
{
    return qEnvironmentVariableIsSet("XCTestConfigurationFilePath") || qEnvironmentVariableIsSet("XCTestBundlePath");
}
