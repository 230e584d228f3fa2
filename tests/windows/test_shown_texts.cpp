#include "WindowsHarness.h"

#include "platform/LoginItem.h"
#include "windows/MainWindowRoot.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Names that belong to another desktop system: its name, its settings and permissions, its
// keys and its own applications. A Linux user would look for them in vain.
const QRegularExpression& otherSystemNames()
{
    static const QRegularExpression names(QStringLiteral(
        "\\b(?:Mac|macOS|Apple|Finder|Command|Option|Safari|Automation|Login Items|Input Monitoring)\\b|"
        "System Settings|Privacy & Security|⌘|⌥|⌃"));
    return names;
}

class AwaitingApprovalLoginItem final : public platform::LoginItem {
public:
    Status status() override { return Status::requiresApproval; }
    std::optional<QString> registerItem() override { return std::nullopt; }
    std::optional<QString> unregisterItem() override { return std::nullopt; }
};

// Every text a widget and its children can show or say, hidden ones included: a hidden
// button is the one shown in another state.
QStringList textsOf(const QWidget& top)
{
    QList<const QWidget*> widgets{&top};
    for (const QWidget* child : top.findChildren<QWidget*>()) {
        widgets.append(child);
    }
    QStringList texts;
    for (const QWidget* widget : widgets) {
        texts << widget->windowTitle() << widget->toolTip() << widget->accessibleName()
              << widget->accessibleDescription();
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            texts << label->text();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            texts << button->text();
        } else if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
            texts << group->title();
        } else if (const auto* field = qobject_cast<const QLineEdit*>(widget)) {
            texts << field->placeholderText();
        } else if (const auto* box = qobject_cast<const QComboBox*>(widget)) {
            for (int i = 0; i < box->count(); ++i) {
                texts << box->itemText(i);
            }
        } else if (const auto* list = qobject_cast<const QListWidget*>(widget)) {
            for (int i = 0; i < list->count(); ++i) {
                texts << list->item(i)->text();
            }
        }
    }
    texts.removeAll(QString());
    return texts;
}

QStringList foreignTexts(const QStringList& texts)
{
    QStringList found;
    for (const QString& text : texts) {
        if (text.contains(otherSystemNames())) {
            found << text;
        }
    }
    return found;
}

}  // namespace

class TestShownTexts : public QObject {
    Q_OBJECT

private slots:
    // The setup window and every section, in the states that bring up their other texts:
    // no microphone access, no paste permission, a login item awaiting approval, a system
    // sound to pick.
    void noWindowNamesAnotherSystem()
    {
        AwaitingApprovalLoginItem loginItem;
        WindowsHarness w(nullptr, &loginItem);
        w.h.microphone.current = platform::MicrophoneAuthorizationStatus::denied;
        w.h.accessibility.trusted = false;
        w.h.cues.systemSounds = {QStringLiteral("bell"), QStringLiteral("complete")};
        QVERIFY(w.start());

        w.controller().showSetupWindow();
        QVERIFY(w.setup.window());
        const QStringList setupTexts = textsOf(*w.setup.window());
        QVERIFY(setupTexts.contains(QStringLiteral("Set up Sorbelin")));
        QVERIFY2(foreignTexts(setupTexts).isEmpty(), qPrintable(foreignTexts(setupTexts).join(u'\n')));

        w.controller().showMainWindow();
        QVERIFY(w.mainWindow.window());
        auto* root = qobject_cast<MainWindowRoot*>(w.mainWindow.window()->centralWidget());
        QVERIFY(root);
        for (int row = 0; row < root->sidebar()->count(); ++row) {
            root->sidebar()->setCurrentRow(row);
            QVERIFY(root->detail());
            QVERIFY2(!textsOf(*root->detail()).isEmpty(), qPrintable(root->sidebar()->item(row)->text()));
            const QStringList foreign = foreignTexts(textsOf(*w.mainWindow.window()));
            QVERIFY2(foreign.isEmpty(), qPrintable(foreign.join(u'\n')));
        }
    }
};

QTEST_MAIN(TestShownTexts)
#include "test_shown_texts.moc"
