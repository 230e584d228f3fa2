#include "platform/Log.h"
#include "platform/linux/JournalLogSink.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sorbelin"));
    QApplication::setOrganizationDomain(QStringLiteral("orvendale.com"));
    QApplication::setQuitOnLastWindowClosed(false);
    platform::installLogSink(platform::linux_::makeSystemLogSink());
    return app.exec();
}
