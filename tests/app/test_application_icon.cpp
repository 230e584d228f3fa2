#include "app/TrayAppearance.h"

#include <QDir>
#include <QImage>
#include <QtTest>

#include <cstdlib>

namespace {

QString launcherIconPath(int size)
{
    return QDir(qEnvironmentVariable("SORBELIN_SOURCE_DIR"))
        .filePath(QStringLiteral("desktop/icons/hicolor/%1x%1/apps/com.orvendale.kib.png").arg(size));
}

QImage drawn(const QIcon& icon, int size)
{
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// How far apart two pictures of one size are: the mean difference of their premultiplied
// channels, 0 for the same picture and 1 for black on white against white on black. Two
// renderers' antialiasing differs a little along the edges; another drawing differs a lot.
double difference(const QImage& a, const QImage& b)
{
    double total = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            total += std::abs(qAlpha(p) - qAlpha(q)) + std::abs(qRed(p) - qRed(q)) +
                     std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return total / (4.0 * 255.0 * a.width() * a.height());
}

constexpr double kSameDrawing = 0.02;

}  // namespace

class TestApplicationIcon : public QObject {
    Q_OBJECT

private slots:
    // The launcher's icon, rendered from its SVG, is the microphone the windows carry and the
    // tray shows while idle, at every size the theme holds.
    void theLauncherShowsTheTraysMicrophone_data()
    {
        QTest::addColumn<int>("size");
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            QTest::addRow("%d px", size) << size;
        }
    }
    void theLauncherShowsTheTraysMicrophone()
    {
        QFETCH(int, size);
        const QImage launcher =
            QImage(launcherIconPath(size)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(launcher.size(), QSize(size, size));
        const QImage window = drawn(applicationIcon(), size);
        QCOMPARE(window.size(), QSize(size, size));
        const double apart = difference(launcher, window);
        QVERIFY2(apart < kSameDrawing, qPrintable(QString::number(apart)));
        if (size <= 64) {
            QCOMPARE(drawn(trayIcon(TraySymbol::mic), size), window);
        }
    }

    // The comparison tells another drawing apart, even one of the same strokes and colours.
    void anotherSymbolIsNotTheIcon()
    {
        const QImage launcher = QImage(launcherIconPath(48)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (TraySymbol other : {TraySymbol::micFill, TraySymbol::ellipsisCircle, TraySymbol::exclamationTriangle}) {
            const double apart = difference(launcher, drawn(trayIcon(other), 48));
            QVERIFY2(apart > 1.5 * kSameDrawing, qPrintable(traySymbolName(other) + QStringLiteral(": ") +
                                                          QString::number(apart)));
        }
    }
};

QTEST_MAIN(TestApplicationIcon)
#include "test_application_icon.moc"
