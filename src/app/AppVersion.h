#pragma once

#include <QString>

// The version shown in the status menu: the application's version when one is set, else "0.1.0".
QString appVersionString();
