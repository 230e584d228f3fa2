/*
 * Runs the hotkey dialog as one blocking call. present() keeps the model, the dialog, a nested
 * event loop and a key filter on its stack, and returns once the loop has ended and the focus has
 * been handed back. Key presses go from the application-wide filter to the model, whose changed
 * signal refreshes the labels and the Save button. The local flag ended is shared by the ways of
 * closing, so that the loop is quit once, whichever comes first.
 */
#include "windows/HotkeyRecorderWindow.h"

#include "dictation/controller/ForegroundWindows.h"
#include "platform/Workspace.h"
#include "windows/HotkeyRecorderModel.h"
#include "windows/RecorderKeyEvents.h"
#include "windows/SectionForm.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr int kWidth = 440;
constexpr int kHeight = 250;

// The application-wide filter of the recorder's key presses.
class RecorderEventFilter final : public QObject {
public:
    RecorderEventFilter(HotkeyRecorderModel& model, QWidget& window,
                        std::function<bool(const QKeyEvent&)> passesOn)
        : model_(model), window_(window), passesOn_(std::move(passesOn))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Passed to the model with each key event, so that presses meant for another window of the
        // application are not swallowed.
        const bool recorderIsKey = QApplication::activeWindow() == &window_;
        if (event->type() == QEvent::ShortcutOverride) {
            // Claimed, so that no shortcut of a menu fires instead of the key press reaching us.
            if (recorderIsKey && !passesOn_(static_cast<const QKeyEvent&>(*event))) {
                event->accept();
                return true;
            }
            return false;
        }
        const std::optional<RecorderKeyEvent> key = recorderKeyEvent(*event);
        if (!key) {
            return QObject::eventFilter(watched, event);
        }
        // Asked before the model sees the key, so a command key neither becomes a draft nor is
        // consumed here. The cast relies on recorderKeyEvent giving a value for key events alone.
        if (passesOn_(static_cast<const QKeyEvent&>(*event))) {
            return false;
        }
        // A modifier change passes on, so it may be offered again for each widget it
        // propagates to; the hint it sets is the same each time.
        return model_.handleEvent(*key, recorderIsKey);
    }

private:
    HotkeyRecorderModel& model_;
    QWidget& window_;
    std::function<bool(const QKeyEvent&)> passesOn_;
};

// The window's view: the model's texts and the two buttons.
void buildView(QDialog& window, HotkeyRecorderModel& model)
{
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto* headline = new QLabel(QStringLiteral("Press a new shortcut"));
    QFont headlineFont = headline->font();
    headlineFont.setBold(true);
    headline->setFont(headlineFont);
    layout->addWidget(headline);

    auto* current = new QLabel(model.currentText());
    current->setForegroundRole(QPalette::PlaceholderText);
    current->setAccessibleName(model.currentText());
    layout->addWidget(current);

    auto* draft = new QLabel;
    QFont draftFont = draft->font();
    draftFont.setPointSize(28);
    draftFont.setWeight(QFont::Medium);
    draft->setFont(draftFont);
    draft->setFixedHeight(40);
    draft->setAccessibleName(QStringLiteral("Shortcut"));
    layout->addWidget(draft);

    auto* instruction = new QLabel;
    instruction->setWordWrap(true);
    layout->addWidget(instruction);
    layout->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    auto* save = new QPushButton(QStringLiteral("Save"));
    save->setDefault(true);
    // The buttons are clicked, never pressed from the keyboard: the recorder takes every key.
    cancel->setFocusPolicy(Qt::NoFocus);
    save->setFocusPolicy(Qt::NoFocus);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);

    QObject::connect(cancel, &QPushButton::clicked, &model, [&model] { model.onClose(); });
    QObject::connect(save, &QPushButton::clicked, &model, [&model] { model.save(); });

    // The widget pointers are captured by value because the connection below outlives this
    // function; the widgets themselves belong to the window through its layout.
    const auto refresh = [&model, draft, instruction, save] {
        setValueText(*draft, model.draftText());
        instruction->setText(model.instructionText());
        instruction->setAccessibleName(model.instructionText());
        QPalette palette = instruction->palette();
        // Just the WindowText role is overwritten, so the PlaceholderText colour can still be read
        // from the same palette when an error clears and the line turns from red back to grey.
        palette.setColor(QPalette::WindowText, model.error() ? QColor(Qt::red)
                                                             : instruction->palette().color(QPalette::PlaceholderText));
        instruction->setPalette(palette);
        save->setEnabled(model.canSave());
    };
    QObject::connect(&model, &HotkeyRecorderModel::changed, &window, refresh);
    // The model has emitted nothing yet, so the first texts and the state of the Save button have
    // to be set by hand.
    refresh();
}

}  // namespace

HotkeyRecorderWindow::HotkeyRecorderWindow(Services services) : services_(std::move(services)) {}

HotkeyRecorderWindow::~HotkeyRecorderWindow() = default;

void HotkeyRecorderWindow::present(const HotkeyChord& current, const std::optional<QString>& label,
                                   bool requireModifier, bool escapeCloses, SaveCallback onSave)
{
    // Declared before the window, so it is destroyed after it: the window's buttons and refresh
    // hold references to the model.
    HotkeyRecorderModel model(current, label, requireModifier, escapeCloses, std::move(onSave));

    QDialog window;
    window.setWindowTitle(QStringLiteral("Change Hotkey"));
    window.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    // Set before show(), since Qt does not apply a change of modality to a window that is already
    // visible.
    window.setWindowModality(Qt::ApplicationModal);
    window.setFixedSize(kWidth, kHeight);
    buildView(window, model);

    QEventLoop modalLoop;
    bool ended = false;
    // The title bar's close button.
    QObject::connect(&window, &QDialog::finished, &modalLoop, [&ended, &modalLoop] {
        if (!ended) {
            ended = true;
            modalLoop.quit();
        }
    });
    // Escape, Cancel and a successful save; closing the window then finds the loop ended.
    model.onClose = [&ended, &window, &modalLoop] {
        if (!ended) {
            ended = true;
            window.close();
            modalLoop.quit();
        }
    };

    RecorderEventFilter filter(model, window, services_.passesOn);
    qApp->installEventFilter(&filter);

    // Read before the recorder is shown and activated; afterwards the answer could be this
    // application instead of the one the user came from.
    const std::optional<platform::RunningApplication> frontmost = services_.workspace.frontmostApplication();
    services_.foreground.enterForegroundWindow();

    centerOnMouseScreen(window);
    window.show();
    window.raise();
    window.activateWindow();
    window_ = &window;
    if (whileOpen) {
        whileOpen(window);
    }
    // whileOpen may already have closed the recorder. A quit() sent before exec() has no effect,
    // so entering the loop then would wait for an end that has already happened.
    if (!ended) {
        modalLoop.exec();
    }
    window_ = nullptr;

    // From here on keys take their normal way again. The filter must be off before the window and
    // model it refers to go out of scope.
    qApp->removeEventFilter(&filter);
    // The old callback refers to locals of this call, so it is replaced before they go.
    model.onClose = [] {};
    window.hide();
    services_.foreground.leaveForegroundWindow();

    // A visible main window has precedence over the application that was in front before. That one
    // is activated again only if it isn't this application, as there would be nothing to hand
    // back.
    QWidget* mainWindow = services_.mainWindow();
    if (mainWindow && mainWindow->isVisible()) {
        mainWindow->raise();
        mainWindow->activateWindow();
    } else if (frontmost && frontmost->bundleIdentifier != services_.workspace.currentBundleIdentifier()) {
        services_.workspace.activate(*frontmost);
    }
}

void HotkeyRecorderWindow::centerOnMouseScreen(QWidget& window)
{
    // No screen is found when the cursor lies outside them all; with no primary screen either, the
    // window stays where it is.
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return;
    }
    const QRect visible = screen->availableGeometry();
    // The size must be fixed before this runs. With an available area of 1920 by 1040 at the
    // origin, the centre is (959, 519), and a window of 440 by 250 goes to (739, 394).
    window.move(visible.center() - QPoint(window.width() / 2, window.height() / 2));
}
