#pragma once

#include <QString>

#include <utility>
#include <vector>

// What can stand at a document's path instead of a document, as tests of the documents and of
// the application lay it out.
enum class HostileFile { linkToZero, linkToRandom, fifo, folder, truncated, overTheLimit };

// Each kind with the name of its test row.
const std::vector<std::pair<const char*, HostileFile>>& hostileFiles();
// False when it could not be made.
bool makeHostileFile(HostileFile kind, const QString& path);
// What is at the path is still what was made there (a set-aside document keeps its kind).
bool isStillHostile(HostileFile kind, const QString& path);
