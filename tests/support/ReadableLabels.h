#pragma once

#include <QStringList>

class QWidget;

// The visible labels of a shown window whose text a screen reader cannot reach, read through
// Qt's accessibility interfaces as the AT-SPI bridge reads them: a label outside the window's
// accessible tree, or one whose name and description both leave its text out (an accessible
// name given to a label replaces its text). Each is described with its text, name and
// description; empty when every label can be read.
QStringList unreadableLabels(QWidget& window);
