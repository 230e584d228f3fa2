#pragma once

// True when an automated test runner started the process: the environment holds
// "XCTestConfigurationFilePath", "XCTestBundlePath" or "XCTestSessionIdentifier" (presence
// is enough). The controller and the notices stay quiet then: no hotkeys, no windows at
// launch, no consent prompts.
bool isRunningUnderTests();

// The narrower check of the quit road: "XCTestConfigurationFilePath" or "XCTestBundlePath" is
// set. A test session identifier alone does not keep the quit fallback from starting.
bool isRunningTestBundle();
